/*
 * Checks the pieces that forms and settings pages are made of: text fields, settings groups,
 * breadcrumbs and the searchable choice picker. The tests fill a Fields struct or an item list,
 * place the piece in `column`, show it, and then type or tap as a user would. State is read back
 * through the pieces' own accessors, and child widgets without one are found by object name.
 * Visibility and focus are only meaningful after show().
 */
#include "design_fixture.h"
#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/text_field.h"

namespace talvo::testing {
namespace {

// Without a second argument the error is absent, which differs from an empty string; the first
// test uses both forms.
TalvoTextField::Fields fieldFields(QString label, std::optional<QString> error = std::nullopt) {
  TalvoTextField::Fields f;
  f.label = std::move(label);
  f.error = std::move(error);
  return f;
}

using vexa::ui::testing::tap;
using FormPieces = DesignTest;

TEST_F(FormPieces, TextFieldErrorRowBordersAndDisabledFill) {
  // The error is given but empty, which must count as no error.
  auto* plain = new TalvoTextField(fieldFields(QStringLiteral("Name"), QString()), host);
  auto* failing = new TalvoTextField(
      fieldFields(QStringLiteral("Name"), QStringLiteral("value_not_empty")), host);
  TalvoTextField::Fields off = fieldFields(QStringLiteral("Name"));
  off.enabled = false;
  auto* disabled = new TalvoTextField(off, host);
  for (auto* f : {plain, failing, disabled}) column->addWidget(f);
  show();
  // A focused field has the brand border, so focus is removed before the resting colours are read.
  plain->controller()->clearFocus();

  const QColor line = QColor::fromRgba(TalvoColors::line);
  const QColor error = QColor::fromRgba(TalvoColors::error);
  EXPECT_FALSE(plain->showsError());
  // The error row exists even without an error and is only hidden; code that looks for it must
  // test visibility, not null.
  EXPECT_FALSE(plain->findChild<QWidget*>(QStringLiteral("talvo-field-error"))->isVisible());
  EXPECT_EQ(plain->box()->borderColor(), line);
  EXPECT_EQ(plain->box()->fillColor(), QColor(Qt::white));

  EXPECT_TRUE(failing->findChild<QWidget*>(QStringLiteral("talvo-field-error"))->isVisible());
  EXPECT_EQ(failing->box()->borderColor(), error);
  EXPECT_EQ(disabled->box()->fillColor(), QColor::fromRgba(TalvoColors::page));
  EXPECT_EQ(disabled->box()->borderColor(), line);
  EXPECT_FALSE(disabled->controller()->isEnabled());

  // Focus thickens the border in brand; the text survives a rebuild.
  plain->controller()->setFocus();
  vexa::ui::testing::typeText(plain->controller(), QStringLiteral("Mona"));
  EXPECT_EQ(plain->box()->borderColor(), QColor::fromRgba(TalvoColors::brand));
  EXPECT_DOUBLE_EQ(plain->box()->borderWidth(), 1.6);
  // The field still has focus here, so the check on the border below also shows that an error
  // outranks focus.
  plain->setFields(fieldFields(QStringLiteral("Name"), QStringLiteral("bad")));
  EXPECT_EQ(plain->controller()->text(), QStringLiteral("Mona"));
  EXPECT_EQ(plain->box()->borderColor(), error);
}

TEST_F(FormPieces, ObscureToggleShowsOnlyWithItsCallback) {
  int toggles = 0;
  TalvoTextField::Fields f = fieldFields(QStringLiteral("Password"));
  f.obscure = true;
  // Takes its own copy of `f`, so the callback added on the next line reaches the second field
  // only.
  auto* without = new TalvoTextField(f, host);
  f.onToggleObscure = [&toggles] { ++toggles; };
  auto* with = new TalvoTextField(f, host);
  column->addWidget(without);
  column->addWidget(with);
  show();
  // The button object is there even without a callback, only hidden; the accessor does not give
  // null.
  EXPECT_FALSE(without->box()->toggleButton()->isVisible());
  EXPECT_EQ(with->controller()->echoMode(), QLineEdit::Password);
  ASSERT_TRUE(with->box()->toggleButton()->isVisible());
  tap(with->box()->toggleButton());
  EXPECT_EQ(toggles, 1);
}

TEST_F(FormPieces, SettingsGroupDividersAndDestructiveRow) {
  // Makes rows without a parent, as a group is given its rows as ready pointers. An empty `onTap`
  // gives a row that cannot be tapped.
  const auto row = [](QString title, bool destructive, std::function<void()> onTap) {
    return new TalvoSettingsRow({std::move(title), vexa::ui::findIcon(u"delete"), std::nullopt,
                                 std::nullopt, std::move(onTap), destructive});
  };
  auto* one = new TalvoSettingsGroup({std::nullopt, {row(QStringLiteral("A"), false, {})}}, host);
  int taps = 0;
  TalvoSettingsRow* danger = row(QStringLiteral("Delete account"), true, [&taps] { ++taps; });
  auto* three = new TalvoSettingsGroup(
      {QStringLiteral("Account"),
       {row(QStringLiteral("A"), false, {}), row(QStringLiteral("B"), false, {}), danger}},
      host);
  column->addWidget(one);
  column->addWidget(three);
  show();
  // Dividers stand between rows only: one row has 0, three rows have 2.
  EXPECT_EQ(one->dividerCount(), 0);
  EXPECT_EQ(three->dividerCount(), 2);

  const QColor error = QColor::fromRgba(TalvoColors::error);
  EXPECT_EQ(danger->tone(), error);
  EXPECT_EQ(danger->titleText()->style().color, error);
  QColor tint = error;
  // The icon box uses the error colour at 7 % opacity. The expected value is made the same way, so
  // rounding of the alpha matches.
  tint.setAlphaF(0.07);
  EXPECT_EQ(danger->iconBoxColor(), tint);
  // No trailing view was passed, so a tappable row supplies one by itself; the last check shows
  // the opposite case.
  ASSERT_NE(danger->trailingView(), nullptr);
  EXPECT_TRUE(danger->trailingView()->isVisible());
  tap(danger);
  EXPECT_EQ(taps, 1);
  // Not tappable and nothing given: no trailing view.
  EXPECT_EQ(row(QStringLiteral("C"), false, {})->trailingView(), nullptr);
}

TEST_F(FormPieces, BreadcrumbCurrentItemAndSeparators) {
  int taps = 0;
  // The only item is also the last one, so it is the current page and its callback must stay
  // unused.
  auto* single = new TalvoBreadcrumb({{QStringLiteral("Home"), [&taps] { ++taps; }}}, host);
  auto* trail = new TalvoBreadcrumb({{QStringLiteral("Home"), [&taps] { ++taps; }},
                                     {QStringLiteral("Anatomy"), {}},
                                     {QStringLiteral("Upper limb"), [&taps] { ++taps; }}},
                                    host);
  column->addWidget(single);
  column->addWidget(trail);
  show();
  ASSERT_EQ(single->segments().size(), 1u);
  EXPECT_TRUE(single->segments()[0]->isCurrent());
  EXPECT_FALSE(single->segments()[0]->isTappable());
  EXPECT_EQ(single->separatorCount(), 0);
  EXPECT_EQ(single->segments()[0]->textColor(), QColor::fromRgba(TalvoColors::trail));

  EXPECT_EQ(trail->separatorCount(), 2);
  const auto segments = trail->segments();
  ASSERT_EQ(segments.size(), 3u);
  // The three cases in turn: a callback and not last, no callback, and a callback but last. Only
  // the first can be tapped.
  EXPECT_TRUE(segments[0]->isTappable());
  EXPECT_FALSE(segments[1]->isTappable());
  EXPECT_FALSE(segments[2]->isTappable());
  tap(segments[2]);
  EXPECT_EQ(taps, 0);
  tap(segments[0]);
  EXPECT_EQ(taps, 1);
}

TEST_F(FormPieces, ChoicePickerFiltersByTrimmedCaseFreeQuery) {
  TalvoChoicePicker::Fields fields;
  // The key is the upper-case form of the label, so the two differ while the picker must list the
  // labels.
  for (const char* label : {"Arabic", "Cardiology", "A r spaced", "Pharmacology", "STAR"})
    fields.options.emplace_back(QString::fromLatin1(label).toUpper(), QString::fromLatin1(label));
  auto* picker = new TalvoChoicePicker(fields, host);
  column->addWidget(picker);
  show();
  const QStringList all{QStringLiteral("Arabic"), QStringLiteral("Cardiology"),
                        QStringLiteral("A r spaced"), QStringLiteral("Pharmacology"),
                        QStringLiteral("STAR")};
  EXPECT_EQ(picker->shownLabels(), all);
  // The query becomes "ar" and matches anywhere in a label: cARdiology, phARmacology, STAR. "A r
  // spaced" drops out, since only the outer spaces are trimmed and its letters stand apart.
  vexa::ui::testing::typeText(picker->searchBox()->input(), QStringLiteral(" aR "));
  EXPECT_EQ(picker->shownLabels(), (QStringList{QStringLiteral("Arabic"), QStringLiteral("Cardiology"),
                                                QStringLiteral("Pharmacology"), QStringLiteral("STAR")}));
  EXPECT_FALSE(picker->showsNoResults());
  // Typing adds to what is there, so the old query is cleared first.
  picker->searchBox()->input()->clear();
  vexa::ui::testing::typeText(picker->searchBox()->input(), QStringLiteral("zzz"));
  EXPECT_TRUE(picker->shownLabels().isEmpty());
  EXPECT_TRUE(picker->showsNoResults());
  EXPECT_EQ(picker->findChild<TalvoText*>(QStringLiteral("talvo-choice-empty"))->text(),
            QStringLiteral("choice_no_results"));
  // Empties the box by keyboard, as a user would; an empty query must bring back all labels in
  // their first order.
  picker->searchBox()->input()->selectAll();
  vexa::ui::testing::pressKey(picker->searchBox()->input(), Qt::Key_Backspace);
  EXPECT_EQ(picker->shownLabels(), all);
  EXPECT_FALSE(picker->showsNoResults());
}

}  // namespace
}  // namespace talvo::testing
