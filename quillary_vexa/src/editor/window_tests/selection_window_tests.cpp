// The selection's context actions and the study tape sheet over the editor in a real window
// under Xvfb, in English and Arabic. The screenshots land in the build folder.

#include "chrome/selection_chrome.h"
#include "controller/codec_values.h"
#include "editor/editor.h"
#include "editor/tool_actions.h"
#include "vexa/ui/navigator.h"
#include "window_test_support.h"

namespace quillary_vexa::testing {
namespace {

using V = vexa::EncodableValue;
using vexa::ui::testing::findByKey;

// Packs a rectangle as a list of four doubles in the order left, top, width, height. The last two
// are sizes, not corners: rect(380, 330, 240, 150) reaches from x 380 to 620 and from y 330 to
// 480.
V rect(double left, double top, double width, double height) {
  return V(vexa::EncodableList{V(left), V(top), V(width), V(height)});
}

using SelectionWindowTest = EditorWindowShotTest;

// Builds the selection overlay by hand over a running editor and wires its callbacks to the
// editor's own methods. The state is pushed first, the overlay is built from it, and its "more"
// group is opened last.
TEST_P(SelectionWindowTest, SelectionActionsWithMoreOpen) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 720)});
  host.engine.setSchemaChecked(false);
  QuillaryEditor* editor = host.show();
  host.settle();
  // The colour is a list of three doubles and the width a single double. This map is nested under
  // selectionStyle in the state pushed next.
  const V style(codecMap({{"token", V(std::string("sel-1"))},
                          {"canColor", V(true)},
                          {"canWidth", V(true)},
                          {"canOpacity", V(true)},
                          {"canFill", V(true)},
                          {"color", V(vexa::EncodableList{V(0.89), V(0.36), V(0.38)})},
                          {"width", V(4.0)}}));
  // Adds the selection to the state the editor was opened with, so the other entries stay as they
  // were. It must come before quillarySelectionFacts() below, which reads the engine state once
  // for the overlay's inputs.
  host.pushState(withEntries(host.openState, {{"selectionCount", V(int32_t(2))},
                                              {"selectionRect", rect(380, 330, 240, 150)},
                                              {"canReorderSelection", V(true)},
                                              {"canStepReorderSelection", V(true)},
                                              {"canGroupSelection", V(true)},
                                              {"canCopySelection", V(true)},
                                              {"canCutSelection", V(true)},
                                              {"selectionStyle", style}}));
  QuillarySelectionOverlay::Inputs inputs;
  inputs.state = quillarySelectionFacts(editor->engineState());
  // The callbacks can outlive the editor, and a QPointer turns null when its widget is deleted,
  // which a plain pointer would not do.
  QPointer<QuillaryEditor> held(editor);
  inputs.onAction = [held](QuillarySelectionAction action) {
    if (held) QCoro::Task<void> run = held->_selectionAction(action);
  };
  inputs.onStyleChanged = [held](QString token, QuillarySelectionStylePatch patch) {
    return held->_changeSelectionStyle(std::move(token), patch);
  };
  inputs.onChangeStickyPaper = [held] {
    if (held) QCoro::Task<void> change = held->_changeStickyPaper();
  };
  // Falls back to the untouched content when the editor is gone, so the caller still gets a widget
  // to place.
  inputs.trackTransient = [held](QWidget* content, bool dismiss) {
    return held ? held->_trackTransient(content, dismiss) : content;
  };
  // Read after the editor has settled, since the value depends on the finished layout.
  inputs.top = editor->_topChromeBottom();
  inputs.configuration = editor->_configuration();
  auto* overlay = new QuillarySelectionOverlay(inputs, editor);
  // No layout manages the overlay, so it gets the editor's full area by hand. It also needs its
  // own show(), because a child added to a visible parent starts hidden.
  overlay->setGeometry(editor->rect());
  overlay->show();
  host.settle();
  ASSERT_TRUE(overlay->panelVisible());
  auto* actions = findByKey<QuillaryContextActions>(overlay, QStringLiteral("selection-context-actions"));
  ASSERT_NE(actions, nullptr);
  // Kept in a local and not awaited, so the test can go on and take its picture while the group is
  // open. The group is then searched for from the navigator, not inside the overlay.
  QCoro::Task<void> more = actions->openMore();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "selection-more-group"), nullptr);
  expectEditorShot(host, "reader_selection_actions", locale());
}

TEST_P(SelectionWindowTest, StudyTapeSheet) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 720)});
  host.engine.setSchemaChecked(false);
  // Changed before show(), so the editor opens with tape actions supported from the start. The
  // selection test instead pushes its change into an editor that is already open.
  host.openState = withEntries(defaultOpenState(), {{"supportsTapeActions", V(true)}});
  QuillaryEditor* editor = host.show();
  host.settle();
  QCoro::Task<void> sheet = editor->_studyTape();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-study-tape"), nullptr);
  expectEditorShot(host, "reader_study_tape", locale());
}

// The suite name is an alias of the shared fixture, so both tests get the display check and
// locale() from there.
INSTANTIATE_TEST_SUITE_P(Locales, SelectionWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
