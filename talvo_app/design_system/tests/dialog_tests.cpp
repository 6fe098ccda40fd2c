/*
 * Opens content dialogs, confirmations, text prompts and sheets on a Navigator above a blank page,
 * and checks their size, their layout and the answer they give on closing. observe() turns the
 * pending answer into a probe whose `done` and `value` are read later. The usual rhythm is open,
 * settle(), act, settle(): settling ends the route animations and runs pending events, so that
 * content can be examined and answers have arrived.
 */
#include "design_fixture.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/text_field.h"

#include <QScrollArea>
#include <QScrollBar>

namespace talvo::testing {
namespace {

using vexa::ui::testing::observe;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;
using vexa::ui::testing::tapKey;

// Taller than any window used here, so a sheet that holds it has to scroll. It is a plain function
// so that its address can be passed as the content builder.
QWidget* tallPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("tall-panel"));
  panel->setMinimumHeight(1000);
  return panel;
}

class Dialogs : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    navigator = new vexa::ui::Navigator(host);
    column->addWidget(navigator);
    // Created without a parent; the route's builder puts it under the parent it is handed. The
    // tests keep the pointer as the place from which dialogs are opened.
    page = new QWidget;
    QWidget* built = page;
    auto* route = new vexa::ui::PageRoute([built](QWidget* parent) {
      built->setParent(parent);
      return built;
    });
    navigator->push(std::unique_ptr<vexa::ui::Route>(route));
    // Comes last because it also shows the window and settles the first route.
    resize(1000, 900);
  }
  void resize(int w, int h) {
    window->resize(w, h);
    // The environment is told the size directly as well, so that it agrees with the window before
    // anything is opened.
    environment->setWindowSize({w, h});
    show();
    navigator->finishAnimations();
    pumpEvents();
  }
  // Gives null when the top route is not a modal one, for example after the dialog has closed;
  // tests assert on it before use.
  QWidget* content() const {
    auto* route = dynamic_cast<vexa::ui::ModalRoute*>(navigator->currentRoute());
    return route ? route->content() : nullptr;
  }
  void settle() {
    navigator->finishAnimations();
    pumpEvents();
  }
  QWidget* frameChild(const char* key) const {
    return content()->findChild<QWidget*>(QString::fromLatin1(key));
  }

  vexa::ui::Navigator* navigator = nullptr;
  QWidget* page = nullptr;
};

TEST_F(Dialogs, ContentDialogSizeFromTheWindow) {
  auto shown = observe(AppDialogs::showContentDialog(page, {}, vexa::ui::findIcon(u"search"),
                                                     QStringLiteral("Pick")));
  settle();
  ASSERT_NE(content(), nullptr);
  // No factor is passed here: 675 is 0.75 of the 900 px window.
  EXPECT_EQ(content()->size(), QSize(560, 675));
  navigator->pop();
  settle();
  EXPECT_TRUE(shown->done);
  // A pop without a result still completes the answer, with an invalid QVariant.
  EXPECT_FALSE(shown->value->isValid());

  resize(1000, 700);
  // In a 700 px window 0.5 gives 350. The outer rows show the limits: 0.1 is raised to 0.2, giving
  // 140, and 1.0 is lowered to 0.95, giving 665.
  const std::pair<qreal, int> factors[] = {{0.1, 140}, {1.0, 665}, {0.5, 350}};
  for (const auto& [factor, height] : factors) {
    SCOPED_TRACE(factor);
    observe(AppDialogs::showContentDialog(page, {}, nullptr, QStringLiteral("Pick"), factor));
    settle();
    EXPECT_EQ(content()->sizeHint().height(), height);
    navigator->pop();
    settle();
  }
}

TEST_F(Dialogs, ConfirmAnswersTrueFalseOrNothing) {
  // Opens the same confirmation afresh for each way of closing it and returns its probe once the
  // dialog has settled.
  const auto open = [this] {
    auto probe = observe(AppDialogs::showConfirm(page, QStringLiteral("Cancel"),
                                                 QStringLiteral("Leave"), vexa::ui::findIcon(u"close"),
                                                 QStringLiteral("Leave the quiz?"),
                                                 QStringLiteral("Leave")));
    settle();
    return probe;
  };
  auto byBarrier = open();
  // The window's corner lies outside the dialog, so this tap lands on the barrier.
  vexa::ui::testing::tapAt(window.get(), QPoint(4, 4));
  settle();
  ASSERT_TRUE(byBarrier->done);
  // Dismissal is an empty optional, not false; callers can tell "closed" from "cancelled".
  EXPECT_EQ(*byBarrier->value, std::nullopt);

  auto byClose = open();
  ASSERT_TRUE(tapKey(content(), QStringLiteral("talvo-modal-close")));
  settle();
  ASSERT_TRUE(byClose->done);
  EXPECT_EQ(*byClose->value, std::nullopt);

  auto cancelled = open();
  ASSERT_TRUE(tapKey(content(), QStringLiteral("talvo-dialog-cancel")));
  settle();
  ASSERT_TRUE(cancelled->done);
  EXPECT_EQ(*cancelled->value, std::optional<bool>(false));

  auto confirmed = open();
  ASSERT_TRUE(tapKey(content(), QStringLiteral("talvo-dialog-confirm")));
  settle();
  ASSERT_TRUE(confirmed->done);
  EXPECT_EQ(*confirmed->value, std::optional<bool>(true));
}

TEST_F(Dialogs, ActionsStackWhenNarrowOrWithLargeText) {
  auto* actions = new AppDialogActions(
      {QStringLiteral("Cancel"), QStringLiteral("Confirm"), [] {}, [] {}, std::nullopt}, host);
  column->addWidget(actions);
  // The limit is 300 px: one pixel less stacks the buttons, 300 itself does not.
  EXPECT_TRUE(actions->stackedAt(299));
  EXPECT_FALSE(actions->stackedAt(300));
  environment->setTextScaleFactor(1.375);  // 16 px become 22
  EXPECT_FALSE(actions->stackedAt(400));
  // 16 px become 22.4, just above the 22 that still fits side by side, so the buttons stack
  // although 400 px would be wide enough.
  environment->setTextScaleFactor(1.4);
  EXPECT_TRUE(actions->stackedAt(400));

  // Back to normal text, so the 280 px width is the only reason for stacking below.
  environment->setTextScaleFactor(1.0);
  actions->setFixedWidth(280);
  show();
  // When stacked, confirm stands above cancel, and it takes the full width.
  EXPECT_LT(actions->confirmButton()->geometry().bottom(), actions->cancelButton()->geometry().top());
  EXPECT_EQ(actions->confirmButton()->width(), 280);
}

TEST_F(Dialogs, InputRefusesBlankAndAnswersTrimmed) {
  auto blank = observe(AppDialogs::showInput(page, QStringLiteral("Cancel"), QStringLiteral("Save"),
                                             vexa::ui::findIcon(u"edit"), std::nullopt,
                                             QStringLiteral("Folder name"),
                                             QStringLiteral("New folder")));
  settle();
  auto* dialog = content()->findChild<AppInputDialog*>();
  // findChild searches descendants only, so the case where the content is the dialog itself needs
  // the cast.
  if (!dialog) dialog = qobject_cast<AppInputDialog*>(content());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->field()->controller()->hasFocus());
  // Spaces alone count as blank: confirming must leave the dialog open and show the error.
  vexa::ui::testing::typeText(dialog->field()->controller(), QStringLiteral("   "));
  ASSERT_TRUE(tapKey(content(), QStringLiteral("talvo-dialog-confirm")));
  settle();
  EXPECT_FALSE(blank->done);
  EXPECT_EQ(dialog->errorText(), std::optional<QString>(QStringLiteral("Enter a name to continue.")));
  EXPECT_TRUE(dialog->field()->showsError());
  // The error goes with the next typed character, without another confirm.
  vexa::ui::testing::typeText(dialog->field()->controller(), QStringLiteral("a"));
  EXPECT_FALSE(dialog->field()->showsError());
  ASSERT_TRUE(tapKey(content(), QStringLiteral("talvo-dialog-cancel")));
  settle();
  ASSERT_TRUE(blank->done);
  EXPECT_EQ(*blank->value, std::nullopt);

  auto initial = observe(AppDialogs::showInput(
      page, QStringLiteral("Cancel"), QStringLiteral("Save"), vexa::ui::findIcon(u"edit"),
      std::nullopt, QStringLiteral("Folder name"), QStringLiteral("Rename"), std::nullopt,
      QStringLiteral("  Anatomy  ")));
  settle();
  dialog = qobject_cast<AppInputDialog*>(content());
  ASSERT_NE(dialog, nullptr);
  // The initial text is shown untouched; trimming applies to the answer only.
  EXPECT_EQ(dialog->field()->controller()->text(), QStringLiteral("  Anatomy  "));
  // Return in the field submits just as the confirm button does.
  vexa::ui::testing::pressKey(dialog->field()->controller(), Qt::Key_Return);
  settle();
  ASSERT_TRUE(initial->done);
  EXPECT_EQ(*initial->value, std::optional<QString>(QStringLiteral("Anatomy")));
}

TEST_F(Dialogs, SheetStopsAtMostOfAShortWindowAndScrolls) {
  resize(1000, 400);
  auto sheet = observe(AppDialogs::showSheet(page, &tallPanel, vexa::ui::findIcon(u"image"),
                                             QStringLiteral("Choose")));
  settle();
  ASSERT_NE(content(), nullptr);
  // 344 is 0.86 of the 400 px window, far less than the panel's 1000.
  EXPECT_EQ(content()->height(), 344);
  EXPECT_EQ(content()->width(), 600);
  // QRect::bottom() is the last row inside the rectangle, hence the -1 for a sheet that touches
  // the lower edge.
  EXPECT_EQ(content()->geometry().bottom(), navigator->height() - 1);
  auto* scroll = content()->findChild<QScrollArea*>(QStringLiteral("talvo-modal-scroll"));
  ASSERT_NE(scroll, nullptr);
  // A maximum above 0 means that part of the panel lies outside the view and can be scrolled to.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  vexa::ui::testing::tapAt(window.get(), QPoint(4, 4));
  settle();
  EXPECT_TRUE(sheet->done);
}

QWidget* languagePicker(QWidget* parent) {
  TalvoChoicePicker::Fields fields;
  fields.options = {{QStringLiteral("en"), QStringLiteral("English")},
                    {QStringLiteral("ar"), QStringLiteral("Arabic")}};
  // English is preselected so that the tapped "ar" cannot be mistaken for the starting choice.
  fields.selected = QStringLiteral("en");
  return new TalvoChoicePicker(fields, parent);
}

TEST_F(Dialogs, ChoicePickerInAContentDialogAnswersTheTappedKey) {
  auto chosen = observe(AppDialogs::showContentDialog(page, &languagePicker,
                                                      vexa::ui::findIcon(u"search"),
                                                      QStringLiteral("Language")));
  settle();
  auto* picker = content()->findChild<TalvoChoicePicker*>();
  ASSERT_NE(picker, nullptr);
  const auto tiles = picker->findChildren<QWidget*>(QStringLiteral("talvo-choice-tile"));
  // Guards the access to tiles[1] below.
  ASSERT_EQ(tiles.size(), 2);
  tap(tiles[1]);
  settle();
  ASSERT_TRUE(chosen->done);
  EXPECT_EQ(chosen->value->toString(), QStringLiteral("ar"));
}

// The list under the choices shows the dialog's own surface, not the toolkit's window grey.
TEST_F(Dialogs, AChoicePickersListSitsOnTheDialogsSurface) {
  // The window gets a known grey on purpose: a list that merely let the inherited window colour
  // through would then be seen in the picture.
  QPalette grey = window->palette();
  grey.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // the toolkit's own window colour
  window->setPalette(grey);
  observe(AppDialogs::showContentDialog(page, &languagePicker, vexa::ui::findIcon(u"search"),
                                        QStringLiteral("Language")));
  settle();
  auto* picker = content()->findChild<TalvoChoicePicker*>();
  ASSERT_NE(picker, nullptr);
  auto* scroll = picker->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->height(), 150);  // room below the two choices
  const QImage shot = window->grab().toImage();
  // Half way across and 8 px above the lower edge of the list, under the last choice.
  const QPoint below =
      scroll->mapTo(window.get(), QPoint(scroll->width() / 2, scroll->height() - 8));
  // 6 px left of the picker, on the dialog itself; this is the colour to compare with.
  const QPoint beside = picker->mapTo(window.get(), QPoint(-6, picker->height() / 2));
  // Needed besides the next check, which would also pass if both points were grey.
  EXPECT_NE(shot.pixelColor(below), QColor(0xEF, 0xEF, 0xEF));
  EXPECT_EQ(shot.pixelColor(below), shot.pixelColor(beside));
}

TEST_F(Dialogs, ReducedMotionShowsAndClosesAtOnce) {
  observe(AppDialogs::showSheet(page, {}, nullptr, QStringLiteral("Sheet")));
  // Read before settle(), which would end the animation.
  EXPECT_TRUE(navigator->isAnimating());
  settle();
  navigator->pop();
  settle();

  environment->setReducedMotion(true);
  observe(AppDialogs::showConfirm(page, QStringLiteral("No"), QStringLiteral("Yes"), nullptr,
                                  QStringLiteral("Sure?"), QStringLiteral("Confirm")));
  // Nothing is settled in between: with reduced motion both opening and closing must be finished
  // when the call returns.
  EXPECT_FALSE(navigator->isAnimating());
  navigator->pop();
  EXPECT_FALSE(navigator->isAnimating());
  observe(AppDialogs::showSheet(page, {}, nullptr, QStringLiteral("Sheet")));
  EXPECT_FALSE(navigator->isAnimating());
}

}  // namespace
}  // namespace talvo::testing
