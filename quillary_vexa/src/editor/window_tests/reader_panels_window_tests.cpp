// The search bar, the page and notes navigators and the PDF text selection bar over the editor
// in a real window under Xvfb, in English and Arabic, placed where the editor's view puts them.
// The screenshots land in the build folder.

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/notes_navigator.h"
#include "editor/page_navigator.h"
#include "editor/pdf_text_selection.h"
#include "editor/search.h"
#include "vexa/ui/text_field.h"
#include "window_test_support.h"

#include <QVBoxLayout>

namespace quillary_vexa::testing {
namespace {

using V = vexa::EncodableValue;

using ReaderPanelsWindowTest = EditorWindowShotTest;

// A chrome surface over the editor: white, rounded, a faint outline.
QWidget* surface(QWidget* editor, const QRect& area, const char* key) {
  // The editor owns the surface. The key serves both as object name and as style selector, so it
  // has to be a valid selector name; it also keeps the border off the child widgets.
  auto* made = new QWidget(editor);
  made->setObjectName(QString::fromLatin1(key));
  made->setAttribute(Qt::WA_StyledBackground);
  made->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 20px; border: 1px solid #DDE2EA; }")
                          .arg(QLatin1String(key)));
  made->setGeometry(area);
  // Callers add their panel through layout(), which would be null without this one. The zero
  // margins let the panel fill the whole surface.
  auto* column = new QVBoxLayout(made);
  column->setContentsMargins(0, 0, 0, 0);
  made->show();
  return made;
}

// The end is the right edge, or the left one in a right-to-left editor, 12 pixels in. For an
// editor of 1000 by 760 with width 296, top 76 and bottom 16, the height is 668 and x is 692, or
// 12 when mirrored.
QRect atEnd(const QWidget* editor, int width, int top, int bottom) {
  const int height = editor->height() - top - bottom;
  return editor->isRightToLeft() ? QRect(12, top, width, height) : QRect(editor->width() - width - 12, top, width, height);
}

TEST_P(ReaderPanelsWindowTest, SearchBar) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 700)});
  host.engine.setSchemaChecked(false);
  QuillaryEditor* editor = host.show();
  host.settle();
  vexa::EncodableList matches;
  // Three matches on pages that do not adjoin; their number is what the status text is checked
  // against below.
  for (int64_t page : {2, 5, 9}) matches.push_back(V(codecMap({{"page", V(page)}, {"excerpt", V(std::string("force"))}})));
  // The answer has to be in place before the debounce runs out, because that is when the bar sends
  // its search.
  host.engine.answerValue(host.editorChannel(), "search",
                          V(codecMap({{"token", V(std::string("r1"))}, {"matches", V(matches)}, {"truncated", V(false)}})));
  QWidget* chrome = surface(editor, QRect(12, 8, editor->width() - 24, 96), "search-surface");
  QuillarySearchBar::Inputs inputs;
  inputs.controller = host.controller();
  inputs.configuration = editor->inputs().configuration;
  inputs.message = [editor](const std::exception_ptr& error) { return editor->_message(error); };
  // Starts a search without any typing, so the test needs no key events.
  inputs.initialQuery = QStringLiteral("force");
  // The bar takes its time from the host's clock, so the debounce passes only when the test
  // advances it and not while settling.
  inputs.timers = &host.clock;
  inputs.frames = &host.frames;
  auto* bar = new QuillarySearchBar(inputs, chrome);
  chrome->layout()->addWidget(bar);
  host.settle();
  // The first settle lets the bar start its timer, the advance makes it fire and the second settle
  // delivers the answer. Without the advance there would be no matches to count.
  host.clock.advance(QuillarySearchBar::kDebounce);
  host.settle();
  // The first of the three matches is current once the results arrive.
  ASSERT_EQ(bar->statusText(), QStringLiteral("1 / 3"));
  expectEditorShot(host, "reader_search", locale());
}

TEST_P(ReaderPanelsWindowTest, PageNavigator) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  host.engine.setSchemaChecked(false);
  // Laid over the default state before show(), so the editor opens with 40 pages and page 3 as the
  // current one.
  host.openState = withEntries(defaultOpenState(), {{"pages", V(int64_t(40))}, {"page", V(int64_t(3))},
                                                    {"supportsPageInsertion", V(true)}});
  QuillaryEditor* editor = host.show();
  host.settle();
  // Set before the panel is created, since the panel asks for the bookmarks while the host
  // settles. The same two pages are expected from bookmarks() below.
  host.engine.answerValue(host.editorChannel(), "bookmarks", V(vexa::EncodableList{V(int64_t(2)), V(int64_t(4))}));
  QWidget* chrome = surface(editor, atEnd(editor, 296, 76, 16), "pages-surface");
  QuillaryPageNavigator::Inputs inputs;
  inputs.controller = host.controller();
  inputs.uxPreferences = &editor->uxPreferences();
  inputs.docked = true;
  // A coroutine that finishes at once, so choosing a page has no effect. It captures nothing, so
  // it does not depend on the lambda's lifetime.
  inputs.onPageChosen = [](int64_t) -> QCoro::Task<void> { co_return; };
  inputs.configuration = editor->inputs().configuration;
  inputs.describeError = [editor](const std::exception_ptr& error) { return editor->_message(error); };
  inputs.trackTransient = [editor](QWidget* content, bool dismiss) { return editor->_trackTransient(content, dismiss); };
  inputs.timers = &host.clock;
  auto* panel = new QuillaryPageNavigator(inputs, chrome);
  chrome->layout()->addWidget(panel);
  host.settle();
  ASSERT_EQ(panel->bookmarks(), (std::set<int64_t>{2, 4}));
  // At 296 pixels wide and docked, the panel must still use its full layout; a compact one would
  // make a different picture.
  ASSERT_FALSE(panel->compact());
  expectEditorShot(host, "reader_page_navigator", locale());
}

TEST_P(ReaderPanelsWindowTest, NotesNavigator) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 760)});
  host.engine.setSchemaChecked(false);
  QuillaryEditor* editor = host.show();
  host.settle();
  vexa::EncodableList entries;
  // One row of each kind used here, with a locked one and two without an excerpt, so the picture
  // also covers these variants.
  const struct {
    const char* kind;
    int64_t page;
    const char* excerpt;
    bool locked;
  } rows[] = {{"highlight", 2, "Newton's second law: force equals mass times acceleration.", false},
              {"comment", 3, "Ask about friction in the lab session", false},
              {"sticky", 5, "Revise chapter 4 before Friday", true},
              {"bookmark", 7, "", false},
              {"ink", 9, "", false}};
  int n = 0;
  for (const auto& row : rows) {
    ++n;
    // Builds a 32 character id from 31 zeros and the row number, so the third row ends in 3. This
    // holds for up to nine rows; a tenth would make the id one character longer.
    vexa::EncodableMap entry = codecMap({{"pageId", V(std::string(31, '0') + std::to_string(n))},
                                         {"page", V(row.page)},
                                         {"kind", V(std::string(row.kind))},
                                         {"excerpt", V(std::string(row.excerpt))},
                                         {"locked", V(row.locked)}});
    // The bookmark row carries no objectId. The other rows get one of the same length as the page
    // id, ending in the same number.
    if (std::string(row.kind) != "bookmark") entry[V(std::string("objectId"))] = V(std::string(31, 'a') + std::to_string(n));
    entries.push_back(V(entry));
  }
  // The total is written by hand and has to agree with the number of rows above.
  host.engine.answerValue(host.editorChannel(), "annotationQuery",
                          V(codecMap({{"token", V(std::string("n1"))}, {"revision", V(int64_t(1))}, {"total", V(int64_t(5))},
                                      {"truncated", V(false)}, {"entries", V(entries)}})));
  QWidget* chrome = surface(editor, atEnd(editor, 380, 76, 16), "notes-surface");
  QuillaryNotesNavigator::Inputs inputs;
  inputs.controller = host.controller();
  inputs.configuration = editor->inputs().configuration;
  inputs.describeError = [editor](const std::exception_ptr& error) { return editor->_message(error); };
  inputs.onClose = [] {};
  inputs.timers = &host.clock;
  inputs.frames = &host.frames;
  auto* panel = new QuillaryNotesNavigator(inputs, chrome);
  chrome->layout()->addWidget(panel);
  host.settle();
  // As with the search bar, the panel's pause is on the host's clock: settle to start it, advance
  // to end it, settle again to receive the entries.
  host.clock.advance(QuillaryNotesNavigator::kPause);
  host.settle();
  ASSERT_TRUE(panel->results().has_value());
  expectEditorShot(host, "reader_notes", locale());
}

TEST_P(ReaderPanelsWindowTest, PdfTextSelection) {
  EditorTestHost host(EditorTestHost::Options{locale(), QSize(1000, 700)});
  host.engine.setSchemaChecked(false);
  // The selection is part of the opening state, so it is already in the controller's value when
  // the overlay's inputs are filled from it. The rect is given as x, y, width and height.
  host.openState = withEntries(
      defaultOpenState(),
      {{"pdfTextSelection",
        V(codecMap({{"active", V(true)}, {"canCopy", V(true)}, {"canHighlight", V(true)}, {"canSearch", V(true)},
                    {"canComment", V(true)}, {"phase", V(std::string("selected"))}, {"token", V(std::string("t1"))},
                    {"error", V(std::string())},
                    {"rect", V(vexa::EncodableList{V(260.0), V(360.0), V(420.0), V(60.0)})}}))}});
  QuillaryEditor* editor = host.show();
  host.settle();
  // The selected lines, drawn where the engine reports them.
  auto* marked = new QWidget(editor);
  marked->setAttribute(Qt::WA_StyledBackground);
  marked->setStyleSheet(QStringLiteral("background: rgba(41, 92, 219, 60);"));
  // The same four numbers as the rect in the engine state. They have to change together, along
  // with the 360 in the last check, or the mark and the bar no longer match.
  marked->setGeometry(260, 360, 420, 60);
  marked->show();
  QuillaryTextSelectionOverlay::Inputs inputs;
  inputs.state = host.controller()->value().pdfTextSelection;
  inputs.configuration = editor->inputs().configuration;
  inputs.top = editor->_topChromeBottom() + 8;
  inputs.bottom = 16;
  auto* overlay = new QuillaryTextSelectionOverlay(inputs, editor);
  // The overlay covers the whole editor from the same origin, so the engine's rect applies in it
  // without conversion.
  overlay->setGeometry(editor->rect());
  overlay->show();
  host.settle();
  ASSERT_NE(overlay->bar(), nullptr);
  // QRect::bottom() is the last pixel row inside the rectangle, so 359 still passes: the bar may
  // touch the selection, which starts at 360, but not cover it.
  ASSERT_LT(overlay->bar()->geometry().bottom(), 360);
  expectEditorShot(host, "reader_pdf_selection", locale());
}

// Each of the four tests runs in both locales, so atEnd() is used with both of its branches.
INSTANTIATE_TEST_SUITE_P(Locales, ReaderPanelsWindowTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quillary_vexa::testing
