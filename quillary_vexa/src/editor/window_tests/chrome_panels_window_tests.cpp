// The chrome panels and style controls over the editor in a real window under Xvfb, in English
// and Arabic: the toolbar settings panel, the colour picker sheet, the pen strip's width menu
// and the tape strip's pattern menu. The screenshots land in the build folder.

#include "chrome/color_picker.h"
#include "chrome/icons.h"
#include "chrome/compact_settings.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"
#include "editor/window_tests/window_test_support.h"
#include "model/tool_types.h"
#include "testing/qt_test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Each test shows the editor, opens one panel or menu, checks by object name that it is there and
// only then takes the screenshot, so a panel that failed to open stops the test before a picture
// of the bare editor is made.
class ChromePanelsWindowTest : public EditorWindowShotTest {
 protected:

  // A strip placed where the palette sits, above the bottom edge of the page.
  template <typename Strip>
  Strip* placeStrip(QuillaryEditor* editor, Strip* strip) {
    // The editor becomes the owner of the strip. Reparenting hides a widget, so show() has to come
    // after it.
    strip->setParent(editor);
    strip->setAutoFillBackground(true);
    strip->setFixedWidth(440);
    // Centred across the editor: at a width of 1000 the 440 wide strip starts at (1000 - 440) / 2
    // = 280. Its top is 140 above the bottom edge, so at y 540 in an editor 680 high.
    const int x = (editor->width() - 440) / 2;
    strip->move(x, editor->height() - 140);
    strip->show();
    return strip;
  }

};

TEST_P(ChromePanelsWindowTest, ToolbarSettings) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  ASSERT_TRUE(editor->ready());
  // The task is kept but not awaited, since it finishes only when the presented panel is done. The
  // test goes on while the panel is open, which is the state to be shot.
  QCoro::Task<void> settings = editor->_toolbarSettings();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "toolbar-settings"), nullptr);
  // This row is built only if the engine state has supportsStylusOnly and the editor is no
  // read-only preview, so the check depends on the host's default state too.
  ASSERT_NE(findByKey(host.navigator, "toolbar-stylus-only"), nullptr);
  expectEditorShot(host, "reader_toolbar_settings", locale());
}

TEST_P(ChromePanelsWindowTest, ColorPicker) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  QuillaryEditor* editor = host.show();
  host.settle();
  QuillaryCustomColorButton* button = editor->_configuration().customColorButton(
      0xFFE45D61, [](quint32) {}, tracker(editor), QuillaryCustomColorOptions{true, QStringLiteral("custom-pen"), true,
                                                                            QuillaryTool::pen});
  placeStrip(editor, button);
  // Opens the picker by calling choose() directly. The sheet is then looked up from the navigator,
  // as it is not part of the strip below the page.
  QCoro::Task<void> open = button->choose();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-color-picker"), nullptr);
  expectEditorShot(host, "reader_color_picker", locale());
}

TEST_P(ChromePanelsWindowTest, PenStripWidthMenu) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  QuillaryCompactToolSettings::Inputs inputs;
  inputs.tool = QuillaryTool::pen;
  inputs.style = quillaryDefaultToolStyle(QuillaryTool::pen);
  inputs.configuration = editor->inputs().configuration;
  // Changes made in the strip go nowhere, so it keeps the default pen style it was given.
  inputs.onChanged = [](QuillaryToolStylePatch) {};
  inputs.trackTransient = tracker(editor);
  auto* strip = placeStrip(editor, new QuillaryCompactToolSettings(inputs));
  host.settle();
  // The menu is opened through the strip's own method, so this test does not cover the press that
  // would open it; the tape test below goes through its button.
  QCoro::Task<void> menu = strip->openWidthMenu();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-width-control"), nullptr);
  expectEditorShot(host, "reader_pen_strip_width_menu", locale());
}

TEST_P(ChromePanelsWindowTest, TapeMenu) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  QuillaryCompactToolSettings::Inputs inputs;
  inputs.tool = QuillaryTool::tape;
  inputs.style = quillaryDefaultToolStyle(QuillaryTool::tape);
  // The pattern is set here so that the picture does not depend on the default style. The check
  // further down looks for the checker entry, which shows that the menu offers patterns other than
  // the current one.
  inputs.style.tapePattern = QuillaryTapePattern::stars;
  inputs.configuration = editor->inputs().configuration;
  inputs.onChanged = [](QuillaryToolStylePatch) {};
  inputs.trackTransient = tracker(editor);
  placeStrip(editor, new QuillaryCompactToolSettings(inputs));
  host.settle();
  // The button is searched for under the editor, the strip's parent, while the menu entry is
  // searched for under the navigator. The null check has to stop the test before the tap uses the
  // pointer.
  QWidget* button = findByKey(editor, "tape-pattern-button");
  ASSERT_NE(button, nullptr);
  tap(button);
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "tape-pattern-checker"), nullptr);
  expectEditorShot(host, "reader_tape_menu", locale());
}

// The parameter is the locale, so the four tests run twice, once left to right and once right to
// left.
INSTANTIATE_TEST_SUITE_P(Locales, ChromePanelsWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
