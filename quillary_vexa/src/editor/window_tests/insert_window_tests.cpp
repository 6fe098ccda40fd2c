// Papers and insertion over the editor in a real window under Xvfb, in English and Arabic: the
// "Add page" sheet, the sticky paper panel and the "Add content" menu. The screenshots land in
// the build folder.

#include "chrome/page_paper.h"
#include "chrome/sticky_paper.h"
#include "editor/editor.h"
#include "model/ux_preferences.h"
#include "utils/json.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "window_test_support.h"

#include <QVBoxLayout>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;

using InsertWindowTest = EditorWindowShotTest;

TEST_P(InsertWindowTest, AddPageSheet) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 1040)});
  QuillaryEditor* editor = host.show();
  host.settle();
  QuillaryUxPreferences& ux = editor->uxPreferences();
  // The favourite and the recent paper are stored before the picker is built, and the favourites
  // row is asserted below. A toggle adds the paper only if it is not a favourite yet; a second
  // call with the same paper would take it out again.
  ux.togglePaperFavorite(QuillaryPagePaper{QuillaryPaperKind::grid, 0xFFFFFBF0, 0xFF9DB4D8, 20, 18, 0.5, {}}.toPreference());
  ux.rememberPaper(QuillaryPagePaper{QuillaryPaperKind::dots, 0xFFFFFFFF, 0xFF606878, 18, 24, 1.5,
                                     QuillaryPaperSize{841.89, 595.28}}.toPreference());
  // Opened as the page navigator opens it: a bottom sheet over the page, 85 % of the window.
  const QuillaryChromeConfiguration configuration = editor->_configuration();
  // The cast drops any fraction of a pixel. A navigator 1040 high gives a sheet of 884.
  const int height = static_cast<int>(0.85 * host.navigator->height());
  QPointer<QuillaryEditor> held(editor);
  // The preferences are captured by reference and come from the editor, so the builder may only
  // run while the editor lives. The editor itself is held by a guarded pointer for the tracking
  // calls.
  auto builder = [&ux, configuration, height, held](QWidget* parent) -> QWidget* {
    auto* sheet = new QWidget(parent);
    sheet->setObjectName(QStringLiteral("add-page-sheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The selector names the sheet's object name, which keeps the white background and round
    // corners off the widgets inside it. Changing one name without the other loses the style.
    sheet->setStyleSheet(QStringLiteral("#add-page-sheet { background: white; border-top-left-radius: 20px;"
                                        " border-top-right-radius: 20px; }"));
    sheet->setFixedHeight(height);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 8, 0, 0);
    QuillaryPagePaperPicker::Inputs inputs;
    inputs.configuration = configuration;
    inputs.pageSize = {612, 792};
    inputs.uxPreferences = &ux;
    // Hands back the content itself when the editor is gone, so the picker gets a widget in either
    // case.
    inputs.trackTransient = [held](QWidget* content, bool dismiss) {
      return held ? held->_trackTransient(content, dismiss) : content;
    };
    auto* picker = new QuillaryPagePaperPicker(inputs, sheet);
    // Chosen after construction, so the picture shows the grid options whatever kind the picker
    // starts with.
    picker->_setKind(QuillaryPaperKind::grid);
    column->addWidget(held ? held->_trackTransient(picker) : picker);
    return sheet;
  };
  // The task would deliver the sheet's result. It is held without being awaited, so the sheet is
  // still open for the checks and the picture.
  QCoro::Task<QVariant> sheet = vexa::ui::showModalBottomSheet(editor, builder);
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-page-paper-picker"), nullptr);
  ASSERT_NE(findByKey(host.navigator, "quillary-page-paper-favorites"), nullptr);
  expectEditorShot(host, "reader_add_page", locale());
}

TEST_P(InsertWindowTest, StickyPaperPanel) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 860)});
  QuillaryEditor* editor = host.show();
  host.settle();
  // One favourite and one remembered paper, both unlike the paper passed to the panel below, so
  // that three different papers are in play. Both are stored before the panel opens.
  editor->uxPreferences().togglePaperFavorite(
      QuillaryStickyPaper{QuillaryPaperKind::ruled, 0xFF91E5DE, 32, 240, 160}.toPreference());
  editor->uxPreferences().rememberPaper(
      QuillaryStickyPaper{QuillaryPaperKind::dots, 0xFFFFB17B, 40, 200, 200}.toPreference());
  // Waits for a choice that this test never makes, so the result is not read and the panel stays
  // open.
  QCoro::Task<std::optional<QuillaryStickyPaper>> choose =
      editor->_chooseStickyPaper(QuillaryStickyPaper{QuillaryPaperKind::grid, 0xFFFF8088, 40, 260, 180});
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-sticky-paper-picker"), nullptr);
  expectEditorShot(host, "reader_sticky_paper", locale());
}

TEST_P(InsertWindowTest, AddContentMenu) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 680)});
  QuillaryEditor* editor = host.show();
  host.settle();
  // Checked first so that an editor that failed to open is reported as such, and not as a missing
  // menu.
  ASSERT_TRUE(editor->ready());
  QCoro::Task<void> menu = editor->_insertMedia();
  host.settle();
  ASSERT_NE(findByKey(host.navigator, "quillary-insert-media"), nullptr);
  expectEditorShot(host, "reader_add_content", locale());
}

// Three tests in two locales make six runs; the locale also goes into the screenshot's name.
INSTANTIATE_TEST_SUITE_P(Locales, InsertWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
