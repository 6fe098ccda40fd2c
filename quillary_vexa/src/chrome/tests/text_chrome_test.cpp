/*
 * Tests the text toolbar, its popup menus and the text mode picker, from the filtered lists of
 * sizes and families up to taps on live widgets. The toolbar tests show it beside a line edit, tap
 * a control, run pending events and then search the popup. Choices arrive through callbacks as
 * style patches or paragraph actions and are recorded, not applied, so the toolbar keeps the style
 * it was given. The line edit plays the text being edited: opening a menu and choosing from it
 * must leave the focus there.
 */
#include "chrome/color_picker.h"
#include "chrome/text_chrome.h"
#include "chrome/tool_dock.h"
#include "chrome_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;
using A = QuillaryParagraphAction;

TEST(TextToolbarListsTest, SizesAndFamiliesAreFilteredOnce) {
  // Sizes from 4 to 300 pass, both ends included: 3 and 300.5 fall out, as do NaN and the second
  // 12. The rest keep their given order, so 10.5 stays behind 18.
  const double sizes[] = {12, 3, 18, 12, 300.5, 10.5, std::numeric_limits<double>::quiet_NaN(), 4, 300};
  EXPECT_EQ(quillaryTextFontSizes(sizes), (std::vector<double>{12, 18, 10.5, 4, 300}));
  // At 129 characters the name is too long to be kept. The string must outlive the array below,
  // which holds only a pointer to its text.
  const std::string tooLong(129, 'x');
  const char* families[] = {"Helvetica", "", "Georgia", "Helvetica", tooLong.c_str(), "Menlo"};
  EXPECT_EQ(quillaryTextFontFamilies(families), (QStringList{"Helvetica", "Georgia", "Menlo"}));
  // A whole size prints without decimals, while 10.5 keeps its fraction.
  EXPECT_EQ(quillaryFontSizeText(18), "18 pt");
  EXPECT_EQ(quillaryFontSizeText(10.5), "10.5 pt");
}

TEST(ParagraphPaletteTest, MarksFollowAlignmentAndListOnly) {
  QuillaryTextStyleState style;
  style.alignment = QStringLiteral("left");
  style.list = QStringLiteral("bullet");
  // Alignment and list are separate choices, so two actions are marked at the same time.
  for (A action : QuillaryChromeConfiguration::paragraphActions()) {
    SCOPED_TRACE(quillaryName(action));
    EXPECT_EQ(QuillaryTextToolbar::paragraphSelected(action, style), action == A::alignLeft || action == A::listBullet);
  }
  // alignNatural shares the symbol of alignLeft but is its own choice.
  EXPECT_EQ(QuillaryTextToolbar::paragraphSymbol(A::alignNatural), QuillaryTextToolbar::paragraphSymbol(A::alignLeft));
  // Without a style there is no alignment to match, so nothing is marked.
  EXPECT_FALSE(QuillaryTextToolbar::paragraphSelected(A::alignLeft, std::nullopt));
}

class TextToolbarTest : public ChromeWindowTest {
 protected:
  QuillaryTextToolbar* showToolbar(std::optional<QuillaryTextStyleState> style, bool enabled = true) {
    return showOnPage<QuillaryTextToolbar>([=, this](QWidget* parent) {
      // The field and the toolbar share a parent, so a popup or button that grabs the focus would
      // take it from this field.
      field = new QLineEdit(parent);
      field->setObjectName("edited-text");
      field->setGeometry(20, 300, 300, 30);
      QuillaryTextToolbar::Inputs inputs;
      inputs.style = style;
      inputs.onStyle = [this](QuillaryTextStylePatch patch) { patches.push_back(patch); };
      inputs.onParagraph = [this](QuillaryParagraphAction action) { paragraphs.push_back(action); };
      inputs.trackTransient = [this](QWidget* content, bool dismissOnLocaleChange) {
        ++tracked;
        // Checked inside the callback, so a menu that asks to be dismissed on a locale change
        // fails the test that opened it.
        EXPECT_FALSE(dismissOnLocaleChange);
        return content;
      };
      inputs.enabled = enabled;
      return new QuillaryTextToolbar(inputs, parent);
    });
  }
  QPushButton* control(QuillaryTextAction action) const {
    // The temporary byte array lives until the end of the full expression, long enough for the
    // call to read the key. The cast gives null for a missing control or one of another type.
    return qobject_cast<QPushButton*>(find((QStringLiteral("quillary-text-") + quillaryName(action)).toLatin1().constData()));
  }
  // Null when no popup is found, so callers run pending events after a tap and check the result
  // before using it.
  QWidget* menu() const { return find("vexa-popup-menu"); }

  QLineEdit* field = nullptr;
  std::vector<QuillaryTextStylePatch> patches;
  std::vector<QuillaryParagraphAction> paragraphs;
  int tracked = 0;
};

TEST_F(TextToolbarTest, NoStyleDisablesEveryControl) {
  showToolbar(std::nullopt);
  for (QuillaryTextAction action : QuillaryChromeConfiguration::textActions()) {
    SCOPED_TRACE(quillaryName(action));
    ASSERT_NE(control(action), nullptr);
    EXPECT_FALSE(control(action)->isEnabled());
    // NoFocus keeps a click on the toolbar from taking the focus away from the edited text.
    EXPECT_EQ(control(action)->focusPolicy(), Qt::NoFocus);
  }
  // With no size known, the button shows this sample instead of a size.
  EXPECT_EQ(control(QuillaryTextAction::fontSize)->text(), "Aa");
}

TEST_F(TextToolbarTest, FlagsToggleFromTheirDecodedValue) {
  // bold is left unset, which stands for a selection with mixed values: the button is not selected
  // and its description says so.
  QuillaryTextStyleState style;
  style.italic = true;
  style.underline = false;
  showToolbar(style);
  QPushButton* bold = control(QuillaryTextAction::bold);
  EXPECT_FALSE(bold->property("selected").toBool());
  EXPECT_EQ(bold->accessibleDescription(), "Mixed");
  EXPECT_TRUE(control(QuillaryTextAction::italic)->property("selected").toBool());
  EXPECT_TRUE(control(QuillaryTextAction::underline)->accessibleDescription().isEmpty());
  tap(bold);
  tap(control(QuillaryTextAction::italic));
  tap(control(QuillaryTextAction::underline));
  ASSERT_EQ(patches.size(), 3u);
  // Unset turns on, true turns off and false turns on. The three taps all start from the style
  // given above, since no patch is applied in between.
  EXPECT_EQ(patches[0], QuillaryTextStylePatch{.bold = true});
  EXPECT_EQ(patches[1], QuillaryTextStylePatch{.italic = false});
  EXPECT_EQ(patches[2], QuillaryTextStylePatch{.underline = true});
}

TEST_F(TextToolbarTest, SizeMenuKeepsTheEditedFieldFocused) {
  showToolbar(QuillaryTextStyleState{});
  field->setFocus();
  // hasFocus is true only in an active window, so the window is activated and its events are run
  // before the check.
  window->activateWindow();
  pumpEvents();
  ASSERT_TRUE(field->hasFocus());
  tap(control(QuillaryTextAction::fontSize));
  pumpEvents();
  ASSERT_NE(menu(), nullptr);
  // Checked with the menu open and again after the choice, since either step could take the focus.
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(findByKey(menu(), "menu-check"), nullptr);  // no size: nothing ticked
  EXPECT_GT(tracked, 0);
  QWidget* eighteen = findByKey(menu(), "text-size-18");
  ASSERT_NE(eighteen, nullptr);
  EXPECT_EQ(eighteen->height(), 48);
  tap(eighteen);
  pumpEvents();
  EXPECT_TRUE(field->hasFocus());
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], QuillaryTextStylePatch{.fontSize = 18.0});
}

TEST_F(TextToolbarTest, CurrentColourTicksItsSwatchAndStartsTheCustomButton) {
  QuillaryTextStyleState style;
  style.color = 0xFF295CDB;
  showToolbar(style);
  tap(control(QuillaryTextAction::color));
  pumpEvents();
  ASSERT_NE(menu(), nullptr);
  QWidget* blue = findByKey(menu(), "text-color-295CDB");
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->toolTip(), "Blue");
  // The tick sits inside the entry of the current colour; the other swatch probed below has none.
  EXPECT_NE(findByKey(blue, "menu-check"), nullptr);
  EXPECT_TRUE(blue->property("vexaInitial").toBool());
  EXPECT_EQ(findByKey(findByKey(menu(), "text-color-202634"), "menu-check"), nullptr);
  auto* custom = qobject_cast<QuillaryCustomColorButton*>(findByKey(menu(), "text-custom-color"));
  ASSERT_NE(custom, nullptr);
  // The custom button starts from the current colour even when a swatch already stands for it.
  EXPECT_EQ(custom->inputs().color, 0xFF295CDBu);
  EXPECT_FALSE(custom->inputs().selected);  // a palette colour
  tap(findByKey(menu(), "text-color-E45D60"));
  pumpEvents();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], QuillaryTextStylePatch{.color = 0xFFE45D60u});
}

TEST_F(TextToolbarTest, ParagraphPaletteSendsItsAction) {
  QuillaryTextStyleState style;
  style.alignment = QStringLiteral("left");
  style.list = QStringLiteral("bullet");
  showToolbar(style);
  field->setFocus();
  pumpEvents();
  tap(control(QuillaryTextAction::paragraph));
  pumpEvents();
  ASSERT_NE(menu(), nullptr);
  EXPECT_TRUE(field->hasFocus());
  // Searches the popup anew at each call, so it is for use while the menu is open.
  const auto mode = [this](A action) {
    return qobject_cast<QuillaryModeButton*>(findByKey(menu(), QStringLiteral("quillary-paragraph-") + quillaryName(action)));
  };
  ASSERT_NE(mode(A::alignNatural), nullptr);
  EXPECT_FALSE(mode(A::alignNatural)->selected());
  EXPECT_TRUE(mode(A::alignLeft)->selected());
  EXPECT_TRUE(mode(A::listBullet)->selected());
  // The palette as a whole is not flagged with vexaInitial, unlike the swatch of the current
  // colour in the colour menu.
  EXPECT_FALSE(findByKey(menu(), "text-paragraph-palette")->property("vexaInitial").toBool());
  tap(mode(A::indent));
  pumpEvents();
  // Paragraph actions go through onParagraph and leave the list of style patches empty.
  EXPECT_EQ(paragraphs, std::vector<A>{A::indent});
  EXPECT_TRUE(patches.empty());
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(TextToolbarTest, ModePickerOffersPageTextOnlyWhereAllowed) {
  QuillaryChromeConfiguration::Settings screen;
  screen.pageTextEnabled = false;
  // Page text needs both the support flag and a configuration that enables it. If either is
  // missing, the text box is the one mode left.
  const struct {
    bool supported;
    QuillaryChromeConfiguration configuration;
    std::vector<QuillaryTextInputMode> offered;
  } rows[] = {
      {true, QuillaryChromeConfiguration(), {QuillaryTextInputMode::page, QuillaryTextInputMode::textBox}},
      {true, QuillaryChromeConfiguration(screen), {QuillaryTextInputMode::textBox}},
      {false, QuillaryChromeConfiguration(), {QuillaryTextInputMode::textBox}},
  };
  for (const auto& row : rows) {
    // The list of modes can be read without showing the picker, so no parent or window is needed
    // here.
    QuillaryTextModePicker picker({.pageTextSupported = row.supported, .configuration = row.configuration});
    EXPECT_EQ(picker.offered(), row.offered);
  }
  std::vector<QuillaryTextInputMode> changes;
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    QuillaryTextModePicker* picker = showOnPage<QuillaryTextModePicker>([&](QWidget* parent) {
      return new QuillaryTextModePicker({.mode = QuillaryTextInputMode::textBox,
                                         .onChanged = [&changes](QuillaryTextInputMode mode) { changes.push_back(mode); },
                                         .pageTextSupported = true,
                                         .enabled = enabled},
                                        parent);
    });
    QWidget* page = findByKey(picker, "text-mode-page");
    QWidget* box = findByKey(picker, "text-mode-textBox");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->toolTip(), "On the page");
    EXPECT_TRUE(box->property("selected").toBool());
    tap(box);  // the current mode is sent too
    tap(page);
  }
  // Both entries come from the enabled pass, in the order of the taps; the disabled picker adds
  // nothing to the list.
  EXPECT_EQ(changes, (std::vector<QuillaryTextInputMode>{QuillaryTextInputMode::textBox, QuillaryTextInputMode::page}));
}

}  // namespace
}  // namespace quillary_vexa::testing
