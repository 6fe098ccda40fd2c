// The design system's pieces on one page in a real window under Xvfb, in English and in
// Arabic; the screenshots land in the build folder for a person to look at.

#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace talvo::testing {
namespace {

// The texts of one screenshot run. Both constants below fill it by position, so a new field must
// go into the same place in each of them. variants must hold six entries, as buttonsSection()
// reads indexes 0 to 5 in the order of its variant list. locale sets the environment's language
// and also becomes part of the file name.
struct Strings {
  QString locale, title, subtitle, buttons, cards, chips;
  QStringList variants;
  QString busy, disabled, wrap, standard, inset, featured, info, chipAll, chipCardio, chipPharma,
      pill, emptyTitle, emptyMessage, emptyAction, save, close;
};

const Strings kEnglish{"en",
                       "Design system",
                       "Every piece in one place",
                       "Buttons",
                       "Cards",
                       "Chips and status",
                       {"Primary", "Accent", "Tonal", "Outline", "Danger", "Ghost"},
                       "Saving",
                       "Unavailable",
                       "A long label that has to wrap onto a second line",
                       "Standard card",
                       "Inset card",
                       "Featured card",
                       "Information card",
                       "All",
                       "Cardiology",
                       "Pharmacology",
                       "Watching",
                       "No notes yet",
                       "Notes you write in your books appear here.",
                       "Open library",
                       "Save changes",
                       "Close"};

// The literals are UTF-8 and are decoded explicitly. The order of the entries must match kEnglish
// exactly, because a swapped pair would still compile and only show in the picture.
const Strings kArabic{
    "ar",
    QString::fromUtf8("نظام التصميم"),
    QString::fromUtf8("كل العناصر في مكان واحد"),
    QString::fromUtf8("الأزرار"),
    QString::fromUtf8("البطاقات"),
    QString::fromUtf8("الشرائح والحالة"),
    {QString::fromUtf8("أساسي"), QString::fromUtf8("مميز"), QString::fromUtf8("هادئ"),
     QString::fromUtf8("محدد"), QString::fromUtf8("حذف"), QString::fromUtf8("شفاف")},
    QString::fromUtf8("جارٍ الحفظ"),
    QString::fromUtf8("غير متاح"),
    QString::fromUtf8("تسمية طويلة يجب أن تلتف إلى سطر ثانٍ داخل الزر"),
    QString::fromUtf8("بطاقة عادية"),
    QString::fromUtf8("بطاقة داخلية"),
    QString::fromUtf8("بطاقة بارزة"),
    QString::fromUtf8("بطاقة معلومات"),
    QString::fromUtf8("الكل"),
    QString::fromUtf8("أمراض القلب"),
    QString::fromUtf8("علم الأدوية"),
    QString::fromUtf8("قيد المتابعة"),
    QString::fromUtf8("لا توجد ملاحظات بعد"),
    QString::fromUtf8("تظهر هنا الملاحظات التي تكتبها في كتبك."),
    QString::fromUtf8("افتح المكتبة"),
    QString::fromUtf8("حفظ التغييرات"),
    QString::fromUtf8("إغلاق")};

// Keeps handling events until the time is up. Sleeping instead would leave the window without
// layout or painting, since nothing else runs the event loop here.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TalvoText* heading(const QString& text, QWidget* parent) {
  return new TalvoText(text, myThemeData().textTheme.titleLarge, parent);
}

// Lays the buttons out in a grid of three columns: the six variants in rows 0 and 1, then a busy,
// a disabled and a wrapping button in row 2, and the icon buttons with a link in row 3.
QWidget* buttonsSection(const Strings& s, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* grid = new QGridLayout(section);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  // Equal stretch shares the width evenly, whatever the length of the labels in either language.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  const TalvoButtonVariant variants[] = {TalvoButtonVariant::primary, TalvoButtonVariant::accent,
                                         TalvoButtonVariant::tonal,   TalvoButtonVariant::outline,
                                         TalvoButtonVariant::danger,  TalvoButtonVariant::ghost};
  // Fills the grid row by row: i = 4 lands in row 1, column 1. Leading alignment keeps each button
  // at its own width instead of stretching it over the cell, and follows the text direction. Only
  // the first button carries an icon.
  for (int i = 0; i < 6; ++i) {
    grid->addWidget(new TalvoButton({s.variants[i], [] {}, variants[i], TalvoButtonSize::large,
                                     i == 0 ? vexa::ui::findIcon(u"check") : nullptr},
                                    section),
                    i / 3, i % 3, Qt::AlignLeading);
  }
  // The final true puts the button into its busy state.
  grid->addWidget(new TalvoButton({s.busy, [] {}, TalvoButtonVariant::primary,
                                   TalvoButtonSize::large, nullptr, true},
                                  section),
                  2, 0, Qt::AlignLeading);
  // An empty callback is what disables this button; there is no separate flag for it.
  grid->addWidget(new TalvoButton({s.disabled, {}, TalvoButtonVariant::tonal}, section), 2, 1,
                  Qt::AlignLeading);
  // The long label has only a third of the row, so it has to wrap.
  grid->addWidget(new TalvoButton({s.wrap, [] {}, TalvoButtonVariant::outline,
                                   TalvoButtonSize::medium, vexa::ui::findIcon(u"upload")},
                                  section),
                  2, 2, Qt::AlignLeading);
  auto* icons = new QHBoxLayout;
  icons->setSpacing(12);
  icons->addWidget(new TalvoIconButton(
      {vexa::ui::findIcon(18069), [] {}, TalvoIconButtonVariant::soft}, section));
  icons->addWidget(new TalvoIconButton(
      {vexa::ui::findIcon(18159), [] {}, TalvoIconButtonVariant::filled}, section));
  icons->addWidget(new TalvoIconButton(
      {vexa::ui::findIcon(17550), [] {}, TalvoIconButtonVariant::plain}, section));
  // The stretch takes up the spare width and moves the link to the far end of the row.
  icons->addStretch(1);
  icons->addWidget(new TalvoStyledButton(
      s.close, talvoLinkStyle(parent), [] {}, section));
  // One cell high and three columns wide, so the row of icons does not widen the first column.
  grid->addLayout(icons, 3, 0, 1, 3);
  return section;
}

// Shows the four card variants side by side; the same stretch for each gives them equal widths.
QWidget* cardsSection(const Strings& s, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* row = new QHBoxLayout(section);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const std::pair<TalvoCardVariant, QString> cards[] = {{TalvoCardVariant::standard, s.standard},
                                                        {TalvoCardVariant::inset, s.inset},
                                                        {TalvoCardVariant::featured, s.featured},
                                                        {TalvoCardVariant::info, s.info}};
  for (const auto& [variant, label] : cards) {
    TalvoTextStyle style = myThemeData().textTheme.bodyMedium.withWeight(600);
    // The text carries its own colour, so it has to be chosen to suit the card: white on the
    // featured variant, dark on the others.
    style.color =
        variant == TalvoCardVariant::featured ? QColor(Qt::white) : QColor(0x29, 0x13, 0x38);
    auto* text = new TalvoText(label, style);
    row->addWidget(new TalvoCard(text, {[] {}, variant, QMargins(16, 16, 16, 16)}, section), 1);
  }
  return section;
}

// Shows a chip that is on, one that is off, and one without a callback, followed by a status pill.
// The stretch at the end keeps them together at the leading edge.
QWidget* chipsSection(const Strings& s, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* row = new QHBoxLayout(section);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new TalvoChip({s.chipAll, true, [](bool) {}}, section));
  row->addWidget(
      new TalvoChip({s.chipCardio, false, [](bool) {}, vexa::ui::findIcon(16370)}, section));
  row->addWidget(new TalvoChip({s.chipPharma, false, {}, vexa::ui::findIcon(17229)}, section));
  row->addSpacing(8);
  row->addWidget(new TalvoStatusPill({s.pill}, section), 0, Qt::AlignVCenter);
  row->addStretch(1);
  return section;
}

// Builds the scrolling body of the page: three headed sections and an empty state in a centred
// band, all inside a transparent scroll area.
QWidget* showcase(const Strings& s, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The second selector reaches the content widget through the viewport. Both must be transparent,
  // or their own fill would hide the page colour.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 24);
  column->setSpacing(14);
  auto* inner = new QWidget;
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  innerColumn->setSpacing(14);
  innerColumn->addWidget(heading(s.buttons, inner));
  innerColumn->addWidget(buttonsSection(s, inner));
  innerColumn->addWidget(heading(s.cards, inner));
  innerColumn->addWidget(cardsSection(s, inner));
  innerColumn->addWidget(heading(s.chips, inner));
  innerColumn->addWidget(chipsSection(s, inner));
  // The illustration path is empty, so the empty state shows its icon.
  auto* empty = new TalvoEmptyState(
      {{}, s.emptyMessage, s.emptyAction, vexa::ui::findIcon(15458), s.emptyTitle, [] {}, 240},
      inner);
  innerColumn->addWidget(empty);
  // The same limit of 1040 is given to the frame in shoot(), so the sections line up with the
  // header.
  column->addWidget(new TalvoPageWidth(inner, 1040, content));
  column->addStretch(1);
  // The scroll area takes ownership of content here. Qt wants the layout to be in place before
  // this call, so it comes last.
  scroll->setWidget(content);
  return scroll;
}

// Builds the page for one language in a window of its own, checks that header and title sit on the
// leading side, and saves a screenshot. The window is released on return, so the two runs share no
// widgets.
void shoot(const Strings& s) {
  auto window = std::make_unique<QWidget>();
  window->resize(1100, 1000);
  auto* environment = new vexa::ui::Environment(window.get());
  // Motion and language are set before the page is built, so the widgets start out in their final
  // state and direction.
  environment->setReducedMotion(true);
  environment->setLocale(s.locale);
  environment->setScope(window.get());
  environment->attachWindow(window.get());
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  TalvoPageFrame::Fields fields;
  fields.title = s.title;
  fields.subtitle = s.subtitle;
  fields.trailing =
      new TalvoIconButton({vexa::ui::findIcon(15194), [] {}, TalvoIconButtonVariant::soft});
  fields.body = showcase(s, window.get());
  fields.bottomBar = new TalvoStyledButton(s.save, talvoPrimaryStyle(window.get()), [] {});
  fields.maxWidth = 1040;
  auto* frame = new TalvoPageFrame(fields, window.get());
  column->addWidget(frame);
  window->show();
  // Gives the real window time to be laid out and painted; positions and pixels read earlier could
  // be out of date.
  wait(300);
  // Right to left mirrors the header: the back button sits at the right.
  const int backX = frame->backButton()->mapTo(window.get(), QPoint()).x();
  if (s.locale == "ar") {
    EXPECT_GT(backX, window->width() / 2);
  } else {
    EXPECT_LT(backX, window->width() / 2);
  }
  // The title's ink starts at the leading edge: the left in English, the right in Arabic.
  QWidget* title = frame->findChild<QWidget*>(QStringLiteral("talvo-page-title"));
  // A failed ASSERT leaves shoot() early, without a screenshot, but the test still goes on to the
  // next language.
  ASSERT_NE(title, nullptr);
  const QImage ink = title->grab().toImage();
  // Both start outside the image on opposite sides, so the first ink pixel replaces both. If none
  // is found, last stays -1.
  int first = ink.width(), last = -1;
  for (int y = 0; y < ink.height(); ++y) {
    for (int x = 0; x < ink.width(); ++x) {
      // Ink is any dark pixel that is not fully transparent. The alpha test is needed because a
      // transparent black pixel has a grey value of 0 and would count as dark.
      if (qAlpha(ink.pixel(x, y)) > 0 && qGray(ink.pixel(x, y)) < 128) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  ASSERT_GE(last, 0) << "the title drew nothing";
  if (s.locale == "ar") {
    // In a title 400 pixels wide, Arabic ink must start right of 200 and reach at least 392;
    // English ink must start by 8 and end before 200. The margin of 8 allows for the space around
    // a glyph.
    EXPECT_GT(first, ink.width() / 2);
    EXPECT_GE(last, ink.width() - 8);
  } else {
    EXPECT_LE(first, 8);
    EXPECT_LT(last, ink.width() / 2);
  }
  // The directory is a string literal from the build, joined to the file name at compile time. The
  // locale keeps the two pictures apart, for example design_system_en.png.
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/design_system_%1.png").arg(s.locale);
  const QImage image = vexa::ui::testing::screenshot(window.get(), path);
  EXPECT_FALSE(image.isNull());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// Sets up application, assets, icons and fonts in that order, since each step uses the ones before
// it, and then takes both screenshots.
TEST(DesignSystemWindow, ScreenshotsInEnglishAndArabic) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  vexa::FolderAssetBundle assets(TALVO_TEST_ASSET_DIR);
  vexa::ui::IconRegistry icons(&assets);
  // The sections look their icons up by name or number, so the registry must be in place before
  // shoot() runs.
  vexa::ui::IconRegistry::setInstance(&icons);
  // The fonts must be loaded before the theme's body font becomes the application font, or Qt
  // would substitute another family.
  EXPECT_EQ(loadTalvoFonts(assets), QString::fromLatin1(kTalvoFontFamily));
  QApplication::setFont(myThemeData().textTheme.bodyMedium.font());
  shoot(kEnglish);
  shoot(kArabic);
  // icons and assets are locals, so the global pointer is cleared before they are destroyed.
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo::testing

// Without a display the process ends with code 77 before any test runs, and no QApplication is
// created that would fail to connect. The check inside the test covers the same condition should
// it be run from another main.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) return 77;
  return RUN_ALL_TESTS();
}
