// The floating tools over the editor in a real window under Xvfb, in English and Arabic: the
// palette with its pen strip, favourites and dock, the pen and tape style panels, the
// favourites sheet and the text toolbar with its paragraph palette open.

#include "chrome/favorite_tools.h"
#include "chrome/icons.h"
#include "chrome/style_panel.h"
#include "chrome/text_chrome.h"
#include "chrome/tool_palette.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "editor/window_tests/window_test_support.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;

// Adds two helpers to the shared fixture: one fills the favourites, the other builds a style panel
// that changes nothing in the editor.
class ToolChromeWindowTest : public EditorWindowShotTest {
 protected:

  // Each favourite starts from its tool's default style and changes the colour, and the third also
  // the shape. The tests look up favourites by numbered keys, so the number added here matters to
  // them.
  static void addFavorites(QuillaryEditor* editor) {
    QuillaryToolStyle blue = quillaryDefaultToolStyle(QuillaryTool::pen);
    blue.color = 0xFF295CDB;
    QuillaryToolStyle marker = quillaryDefaultToolStyle(QuillaryTool::marker);
    marker.color = 0xFFFFFF00;
    QuillaryToolStyle coral = quillaryDefaultToolStyle(QuillaryTool::shapes);
    coral.color = 0xFFE45D60;
    coral.shape = QuillaryShape::arrow;
    editor->uxPreferences().addFavorite({QuillaryTool::pen, blue});
    editor->uxPreferences().addFavorite({QuillaryTool::marker, marker});
    editor->uxPreferences().addFavorite({QuillaryTool::shapes, coral});
  }
  // Builds the panel with the style the editor currently holds for the tool. The context becomes
  // the parent, and the panel is returned for _presentChrome() to place.
  QuillaryStylePanel* stylePanel(QuillaryEditor* editor, QuillaryTool tool, QWidget* context) {
    QuillaryStylePanel::Inputs inputs;
    inputs.tool = tool;
    inputs.style = editor->toolPreferences().styleFor(tool);
    // Changes are dropped on purpose: the panel is here to be pictured, and the editor's
    // preferences should stay as the test left them.
    inputs.onChanged = [](QuillaryToolStylePatch) {};
    inputs.onClose = [] {};
    inputs.trackTransient = tracker(editor);
    inputs.configuration = editor->inputs().configuration;
    auto* panel = new QuillaryStylePanel(inputs, context);
    // Sets a lower limit for the width, so the container it is placed in cannot squeeze the
    // panel's controls below 360.
    panel->setMinimumWidth(360);
    return panel;
  }

};

// Assembles the floating tools by hand over a running editor. Favourites and the pen are set
// before the palette is built, so its first layout already has them.
TEST_P(ToolChromeWindowTest, Palette) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  ASSERT_TRUE(editor->ready());
  addFavorites(editor);
  (void)editor->toolPreferences().select(QuillaryTool::pen);
  host.settle();
  ASSERT_EQ(editor->toolPreferences().tool(), QuillaryTool::pen);
  // Palette and favourites strip get pointers to the same preferences as the editor, so the three
  // agree on the selected tool and the list of favourites.
  QuillaryToolPreferences* preferences = &editor->toolPreferences();
  QuillaryUxPreferences* ux = &editor->uxPreferences();
  const QuillaryChromeConfiguration configuration = editor->inputs().configuration;
  QuillaryToolPalette::Inputs inputs;
  inputs.preferences = preferences;
  inputs.onToolPressed = [](QuillaryTool) {};
  inputs.onStyleChanged = [](QuillaryTool, QuillaryToolStylePatch) {};
  inputs.onTransientRoute = tracker(editor);
  inputs.configuration = configuration;
  // The palette calls this to create the strip inside a parent of its choosing. The captures are
  // two pointers and a copy of the configuration, so nothing refers to this function's locals.
  inputs.favorites = [preferences, ux, configuration](QWidget* parent) {
    return new QuillaryFavoriteTools({.preferences = preferences, .ux = ux, .configuration = configuration}, parent);
  };
  auto* floating = new QuillaryFloatingTools(
      {.palette = new QuillaryToolPalette(inputs), .overlay = new QWidget, .bottomInset = 24}, editor);
  // There is no layout to size the floating tools, so they are stretched over the editor by hand;
  // the palette then finds its place inside that area.
  floating->setGeometry(editor->rect());
  floating->show();
  // Tells the editor which palette is in use. It has to come before the check on _dockRect()
  // below, which expects the editor to know where the dock is.
  editor->_setPalette(floating->palette());
  host.settle();
  ASSERT_NE(findByKey(floating, "quillary-compact-tool-settings"), nullptr);
  ASSERT_NE(findByKey(floating, "quillary-favorite-3"), nullptr);
  ASSERT_NE(findByKey(floating, "quillary-tool-pen"), nullptr);
  EXPECT_TRUE(editor->_dockRect().has_value());
  // Waits 250 ms for painting, a little longer than the default of 200 ms.
  expectEditorShot(host, "reader_palette", locale(), 250);
}

// Presents the pen's panel through the editor and uses the width slider as proof that the panel
// was built.
TEST_P(ToolChromeWindowTest, PenStylePanel) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  QuillaryEditor* editor = host.show();
  host.settle();
  // The builder needs this to reach the fixture's stylePanel() helper. The task stays in a local
  // without being awaited, because the panel must remain open for the screenshot.
  QCoro::Task<void> panel = editor->_presentChrome(
      [this, editor](QWidget* context) { return stylePanel(editor, QuillaryTool::pen, context); });
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "style-width-slider"), nullptr);
  expectEditorShot(host, "reader_style_panel_pen", locale(), 250);
}

// Same path as the pen panel with another tool. The key checked here belongs to the tape's own
// controls, so a panel built for the wrong tool would not pass.
TEST_P(ToolChromeWindowTest, TapeStylePanel) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  QuillaryEditor* editor = host.show();
  host.settle();
  QCoro::Task<void> panel = editor->_presentChrome(
      [this, editor](QWidget* context) { return stylePanel(editor, QuillaryTool::tape, context); });
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "style-tape-checker"), nullptr);
  expectEditorShot(host, "reader_style_panel_tape", locale(), 250);
}

// Shows the manager for the three favourites. They are added before the sheet is presented, so its
// rows exist when it is first laid out.
TEST_P(ToolChromeWindowTest, FavoritesSheet) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  addFavorites(editor);
  host.settle();
  QuillaryToolPreferences* preferences = &editor->toolPreferences();
  QuillaryUxPreferences* ux = &editor->uxPreferences();
  const QuillaryChromeConfiguration configuration = editor->inputs().configuration;
  // The manager receives the editor's own preferences by pointer, so it lists what addFavorites()
  // has just stored there.
  QCoro::Task<void> sheet = editor->_presentChrome([preferences, ux, configuration](QWidget* context) {
    auto* manager = new QuillaryFavoriteToolsManager(
        {.preferences = preferences, .ux = ux, .configuration = configuration, .onClose = [] {}}, context);
    // Keeps room for the list of rows, since the sheet's container might otherwise shrink the
    // manager to its smallest size.
    manager->setMinimumSize(400, 360);
    return manager;
  });
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-favorite-row-2"), nullptr);
  expectEditorShot(host, "reader_favorites_sheet", locale(), 250);
}

// Places a focused text field and the toolbar over the editor, opens the paragraph palette and
// checks that the field still has the focus afterwards.
TEST_P(ToolChromeWindowTest, TextToolbarParagraphPalette) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  auto* field = new QLineEdit(editor);
  field->setText(locale() == QLatin1String("ar") ? QStringLiteral("نص قيد التحرير") : QStringLiteral("Text being edited"));
  // Centres the field across the editor: with a width of 1000 the left edge is (1000 - 420) / 2 =
  // 290.
  field->setGeometry((editor->width() - 420) / 2, 260, 420, 36);
  field->show();
  // Given before the menu opens, so that the check at the end can tell whether opening it took the
  // focus away from the text.
  field->setFocus();
  // The toolbar takes its state from these values and not from the line edit, whose own text is
  // unformatted. The bullet list gives the paragraph palette a current choice to show.
  QuillaryTextStyleState style;
  style.bold = true;
  style.fontSize = 18;
  style.color = 0xFF295CDB;
  style.alignment = QStringLiteral("left");
  style.list = QStringLiteral("bullet");
  QuillaryTextToolbar::Inputs inputs;
  inputs.style = style;
  inputs.onStyle = [](QuillaryTextStylePatch) {};
  inputs.onParagraph = [](QuillaryParagraphAction) {};
  inputs.trackTransient = tracker(editor);
  inputs.configuration = editor->inputs().configuration;
  auto* toolbar = new QuillaryTextToolbar(inputs, editor);
  toolbar->setAutoFillBackground(true);
  toolbar->setFixedWidth(420);
  // Lines up with the field, which is also 420 wide, and starts 56 above it: 260 - 56 puts the top
  // at 204.
  toolbar->move(field->x(), field->y() - 56);
  toolbar->show();
  host.settle();
  // The menu is searched for from the navigator, not from the toolbar. The task is held and not
  // awaited, so the menu is still open when the picture is taken.
  QCoro::Task<void> menu = toolbar->openMenu(QuillaryTextAction::paragraph);
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-paragraph-listBullet"), nullptr);
  // The window's own focus widget: other window tests running beside this one may hold the
  // active window.
  EXPECT_EQ(field->window()->focusWidget(), field);
  expectEditorShot(host, "reader_text_toolbar", locale(), 250);
}

// Five tests in two locales make ten runs, each with a new fixture and a new host, so favourites
// added in one do not carry over through the editor to the next.
INSTANTIATE_TEST_SUITE_P(Locales, ToolChromeWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
