// The page navigator over the engine double: the page number filter, the debounced PDF text
// search, bookmarks, insertion of a paper page, removal of added pages, and the compact panel.

#include "reader_panels_test_support.h"

#include "editor/page_navigator.h"
#include "utils/json.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/text_field.h"

#include <QTest>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using namespace std::chrono_literals;
using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// The parser strips outer blanks, takes a sign and reads hexadecimal after 0x, so "0x1A" is 1 × 16
// + 10 = 26. It doesn't check the range: "0" and "-3" still come back as numbers, and the panel
// turns them into an empty filter. nullopt means the text isn't a whole number, which is the case
// the panel treats as a word to search for.
TEST(PageNumberTest, ReadsArabicDigitsSignsAndHexadecimal) {
  const struct {
    QString text;
    std::optional<int64_t> page;
  } rows[] = {
      {QStringLiteral("12"), 12},
      {QString::fromUtf8("١٢"), 12},
      {QString::fromUtf8("۱۲"), 12},
      {QStringLiteral(" 7 "), 7},
      {QStringLiteral("0x1A"), 26},
      {QStringLiteral("+5"), 5},
      {QStringLiteral("-3"), -3},
      {QStringLiteral("0"), 0},
      {QStringLiteral(""), std::nullopt},
      {QStringLiteral("0x"), std::nullopt},
      {QStringLiteral("1.5"), std::nullopt},
      {QStringLiteral("12a"), std::nullopt},
      {QStringLiteral("motion"), std::nullopt},
      {QStringLiteral("--2"), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(quillaryParsePageNumber(row.text), row.page) << row.text.toStdString();
}

// Builds the panel directly over an opened editor instead of going through the editor's own
// button, so a test can pick the size and read the panel's state. Pages the panel asks to open end
// up in `chosen`, and requests to the engine are read back from the host.
class PageNavigatorTest : public EditorTest {
 protected:
  PageNavigatorTest() { host.engine.setSchemaChecked(false); }

  // `script` sets the engine's replies before the panel loads its bookmarks.
  QuillaryPageNavigator* showPanel(vexa::EncodableMap state, QSize size = {400, 700},
                                   std::function<void()> script = {}) {
    // The state is stored first because open() reports it to the controller, and the panel reads
    // its page count and supported features from there.
    host.openState = std::move(state);
    open();
    // Runs after open(), so the script can use the editor's channel name, and before the panel
    // exists, so its replies are in place for the panel's first requests.
    if (script) script();
    QuillaryPageNavigator::Inputs inputs;
    inputs.controller = host.controller();
    inputs.uxPreferences = &host.editor()->uxPreferences();
    inputs.docked = true;
    // A QCoro task starts running when it is called, so the page is recorded before the caller
    // gets the task back. The co_return is what makes this lambda a coroutine.
    inputs.onPageChosen = [this](int64_t page) -> QCoro::Task<void> {
      chosen.push_back(page);
      co_return;
    };
    inputs.configuration = host.editor()->inputs().configuration;
    QuillaryEditor* editor = host.editor();
    inputs.describeError = [editor](const std::exception_ptr& error) { return editor->_message(error); };
    inputs.trackTransient = [editor](QWidget* content, bool dismiss) { return editor->_trackTransient(content, dismiss); };
    // The panel's search pause and long press run on the host's virtual clock. Nothing elapses
    // until a test calls advance(), so timing checks don't depend on the speed of the machine.
    inputs.timers = &host.clock;
    // The editor is the Qt parent and deletes the panel with itself. The fixture's pointer doesn't
    // own it.
    panel = new QuillaryPageNavigator(inputs, host.editor());
    panel->setGeometry(QRect(QPoint(0, 0), size));
    panel->show();
    host.settle();
    return panel;
  }
  // Keys for Latin text, an input method's commit for other scripts.
  void type(const QString& text) {
    // One character at 128 or above sends the whole text through insert(). Like typing, insert()
    // replaces the selected text, so a selectAll() before type() swaps the old query for the new
    // one on both paths.
    const bool latin = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (latin) {
      typeInto(panel->field(), text);
    } else {
      panel->field()->insert(text);
    }
    host.settle();
  }
  // Settling after the clock moves lets the work started by expired timers finish before the test
  // looks at the panel.
  void advance(std::chrono::milliseconds by) {
    host.clock.advance(by);
    host.settle();
  }
  // Returns the pages in the order the calls were sent. It suits methods whose argument is a map
  // with a "page" entry, because the entry is read without a check for its absence.
  std::vector<int64_t> pagesOf(const char* method) const {
    std::vector<int64_t> pages;
    for (const auto& call : host.sent(method)) {
      pages.push_back(entryOf(std::get<vexa::EncodableMap>(call.argument), "page")->LongValue());
    }
    return pages;
  }
  std::string channel() const { return host.editorChannel(); }

  QuillaryPageNavigator* panel = nullptr;
  std::vector<int64_t> chosen;
};

// The opened document has 12 pages, so "0", "-3" and "13" parse as numbers but match no tile. They
// must show the empty text and not fall back to a text search.
TEST_F(PageNavigatorTest, APageNumberFiltersToThatPageWithoutSearching) {
  showPanel(defaultOpenState());
  const struct {
    const char* text;
    std::vector<int64_t> visible;
  } rows[] = {{"١٢", {12}}, {"۱۲", {12}}, {"12", {12}}, {" 7 ", {7}}, {"0x0A", {10}}, {"0", {}}, {"-3", {}}, {"13", {}}};
  for (const auto& row : rows) {
    // Selecting the old text makes the next row replace it. Without this, "12" typed after "۱۲"
    // would be appended to it.
    panel->field()->selectAll();
    host.engine.clearCalls();
    type(QString::fromUtf8(row.text));
    // 500 ms is well past the search pause, so a search wrongly started by a number would have
    // been sent by now.
    advance(500ms);
    EXPECT_EQ(panel->visiblePages(), row.visible) << row.text;
    EXPECT_FALSE(panel->searching());
    EXPECT_TRUE(host.sent("search").empty()) << row.text;
    if (row.visible.empty()) {
      EXPECT_EQ(panel->bodyText(), QStringLiteral("No matching pages")) << row.text;
    }
  }
  // The last row was "13", so the grid itself must hold no tiles, in step with visiblePages().
  EXPECT_EQ(panel->grid()->itemCount(), 0);
}

TEST_F(PageNavigatorTest, AWordSearchesOnceAfterThePauseAndClearsAtEachEdit) {
  showPanel(defaultOpenState());
  // Page 9 comes twice and the reply is marked as truncated. The panel must list page 9 once and
  // show its notice that the results are limited.
  host.engine.answerValue(channel(), "search", searchReply({2, 9, 9}, true));
  host.engine.clearCalls();
  // The letters land at 0, 100 and 200 ms and the loop ends at 300 ms. Each edit restarts the
  // pause, so only 100 ms count towards it here and the search is still pending.
  for (const char* letter : {"f", "o", "r"}) {
    type(QString::fromLatin1(letter));
    advance(100ms);
  }
  EXPECT_TRUE(panel->searching());
  // Every edit drops the engine's earlier results at once, without waiting for the pause, hence
  // one clearSearch per letter.
  EXPECT_EQ(count(host.sentMethods(), "clearSearch"), 3);
  // This brings the time since the last letter to 100 + 180 = 280 ms, enough for the pause to end.
  // One search goes out with the whole word, and none for "f" or "fo".
  advance(180ms);
  ASSERT_EQ(host.sent("search").size(), 1u);
  EXPECT_EQ(std::get<std::string>(host.sent("search")[0].argument), "for");
  EXPECT_EQ(panel->visiblePages(), (std::vector<int64_t>{2, 9}));
  EXPECT_TRUE(shown(panel, "quillary-pages-limited"));
}

// With nothing to wait for, the panel skips the pause and the spinner and gives the empty result
// immediately. Even after a second no call has gone out, not even the clearSearch that an edit
// sends when search is supported.
TEST_F(PageNavigatorTest, WithoutSearchSupportAWordMatchesNothingAtOnce) {
  showPanel(withEntries(defaultOpenState(), {{"supportsSearch", V(false)}}));
  host.engine.clearCalls();
  type(QStringLiteral("word"));
  EXPECT_FALSE(panel->searching());
  EXPECT_FALSE(shown(panel, "quillary-pages-spinner"));
  EXPECT_EQ(panel->bodyText(), QStringLiteral("No matching pages"));
  advance(1000ms);
  EXPECT_TRUE(host.sentMethods().empty());
}

TEST_F(PageNavigatorTest, LeavingTheForegroundEmptiesTheQuery) {
  showPanel(defaultOpenState());
  vexa::ui::Environment& environment = vexa::ui::Environment::of(panel);
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  // Another window taking the keyboard is not leaving: the filter stays.
  type(QStringLiteral("5"));
  environment.setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  host.settle();
  EXPECT_EQ(panel->field()->text(), QStringLiteral("5"));
  EXPECT_EQ(panel->visiblePages(), std::vector<int64_t>{5});
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  host.settle();
  // The field still holds "5" from the check above, so the first round has to type over it.
  // Otherwise the text would be "55", which matches no page and would stop the test at the
  // assertion below.
  panel->field()->selectAll();
  for (auto state : {vexa::ui::AppLifecycleState::hidden, vexa::ui::AppLifecycleState::paused}) {
    type(QStringLiteral("5"));
    ASSERT_EQ(panel->visiblePages(), std::vector<int64_t>{5});
    host.engine.clearCalls();
    environment.setLifecycleState(state);
    host.settle();
    EXPECT_TRUE(panel->field()->text().isEmpty());
    // An empty query shows the whole document again, which is 12 pages.
    EXPECT_EQ(panel->visiblePages().size(), 12u);
    advance(500ms);
    EXPECT_TRUE(host.sent("search").empty());
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    host.settle();
    // Returning to the foreground doesn't bring the old query back.
    EXPECT_TRUE(panel->field()->text().isEmpty());
  }
}

TEST_F(PageNavigatorTest, BookmarkingASelectionSendsEveryPageInOrder) {
  showPanel(defaultOpenState(), {400, 700}, [this] {
    host.engine.answerValue(host.editorChannel(), "bookmarks", V(vexa::EncodableList{V(int64_t(7))}));
  });
  EXPECT_EQ(panel->bookmarks(), std::set<int64_t>{7});
  // Selection mode starts with page 9 already selected. The toggles then add 7, which has a
  // bookmark, and 3, giving a mixed selection in an order that isn't sorted.
  panel->setSelecting(true, 9);
  panel->toggleSelected(7);
  panel->toggleSelected(3);
  host.settle();
  // One bookmarked page in the selection isn't enough to turn the button into a removal: with 3
  // and 9 still unmarked it offers to add.
  EXPECT_EQ(vexa::ui::testing::findByKey(panel, QStringLiteral("quillary-pages-bookmark-selection"))->toolTip(),
            QStringLiteral("Bookmark page"));
  tap(findByKey(panel, QStringLiteral("quillary-pages-bookmark-selection")));
  host.settle();
  // The calls follow page order, not the order of selection, and page 7 is sent again with enabled
  // set to true. A per-page toggle would have removed its bookmark.
  EXPECT_EQ(pagesOf("setBookmark"), (std::vector<int64_t>{3, 7, 9}));
  for (const auto& call : host.sent("setBookmark")) {
    EXPECT_TRUE(std::get<bool>(*entryOf(std::get<vexa::EncodableMap>(call.argument), "enabled")));
  }
  EXPECT_EQ(panel->bookmarks(), (std::set<int64_t>{3, 7, 9}));
  EXPECT_TRUE(panel->selecting());
  panel->setShowingBookmarks(true);
  EXPECT_EQ(panel->visiblePages(), (std::vector<int64_t>{3, 7, 9}));
}

// Pages are sent one after another, so the failure on page 2 means page 4 is never tried.
// Bookmarks then stay locked until the user taps retry.
TEST_F(PageNavigatorTest, AFailedBookmarkStopsTheRestAndLocksBookmarksUntilRetried) {
  showPanel(defaultOpenState());
  host.engine.fail(channel(), "setBookmark", "bookmark_failed", "Bookmark failed");
  panel->setSelecting(true, 2);
  panel->toggleSelected(4);
  panel->bookmarkSelection();
  host.settle();
  EXPECT_EQ(pagesOf("setBookmark"), std::vector<int64_t>{2});
  EXPECT_EQ(labelText(panel, "quillary-pages-error-text"), "Bookmark failed");
  EXPECT_FALSE(panel->_editable());
  tap(findByKey(panel, QStringLiteral("quillary-pages-retry")));
  host.settle();
  EXPECT_TRUE(panel->_editable());
}

TEST_F(PageNavigatorTest, InsertingAsksTheNeighbourSizeAndOpensTheNewPage) {
  showPanel(withEntries(defaultOpenState(), {{"supportsPageInsertion", V(true)}}));
  host.engine.answerValue(channel(), "pageSize", V(std::vector<double>{612, 792}));
  // A new page takes its suggested size from the page it follows. Position 0 has no page before
  // it, so page 1 is asked instead. The page opened afterwards is `after` + 1: 0 gives 1 and 5
  // gives 6.
  const struct {
    int64_t after, asked, opened;
  } rows[] = {{0, 1, 1}, {5, 5, 6}};
  for (const auto& row : rows) {
    // The call waits at the paper sheet, so the test carries on after settling and answers the
    // sheet by tapping its button.
    QCoro::Task<void> inserting = panel->_insertAfter(row.after);
    host.settle();
    EXPECT_EQ(host.sent("pageSize").back().argument.LongValue(), row.asked);
    QWidget* add = findByKey(host.root.get(), QStringLiteral("quillary-page-paper-add"));
    ASSERT_NE(add, nullptr);
    tap(add);
    host.settle();
    const auto calls = host.sent("insertPage");
    ASSERT_FALSE(calls.empty());
    const auto& inserted = std::get<vexa::EncodableMap>(calls.back().argument);
    EXPECT_EQ(entryOf(inserted, "afterPage")->LongValue(), row.after);
    EXPECT_EQ(entryOf(inserted, "expectedRevision")->LongValue(), 1);
    EXPECT_EQ(chosen.back(), row.opened);
    EXPECT_FALSE(panel->busy());
  }
  // An inserted paper is remembered in the editor's preferences, where the list of recent papers
  // is kept.
  EXPECT_FALSE(host.editor()->uxPreferences().recentPapers().empty());
}

TEST_F(PageNavigatorTest, AClosedPaperSheetInsertsNothing) {
  showPanel(withEntries(defaultOpenState(), {{"supportsPageInsertion", V(true)}}));
  host.engine.answerValue(channel(), "pageSize", V(std::vector<double>{612, 792}));
  QCoro::Task<void> inserting = panel->_insertAfter(3);
  host.settle();
  // The panel counts as busy for as long as the sheet is open. Cancelling has to release it too,
  // or the panel would stay blocked after a sheet that changed nothing.
  EXPECT_TRUE(panel->busy());
  tap(findByKey(host.root.get(), QStringLiteral("quillary-page-paper-cancel")));
  host.settle();
  EXPECT_TRUE(host.sent("insertPage").empty());
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(panel->busy());
}

// A page can be deleted when the engine lists it as removable and no text edit, image crop,
// selection work or selected object is in the way. The epoch seen when the dialog opens must still
// hold when it is confirmed.
TEST_F(PageNavigatorTest, DeletingIsOfferedOnAddedPagesAndDroppedWhenTheEpochMoved) {
  const vexa::EncodableMap state = withEntries(defaultOpenState(), {{"supportsPageRemoval", V(true)},
                                                                    {"removablePages", V(vexa::EncodableList{V(int64_t(4))})}});
  showPanel(state);
  EXPECT_TRUE(panel->_canRemove(4));
  EXPECT_FALSE(panel->_canRemove(3));
  for (const char* blocker : {"textEditing", "imageCropping", "selectionBusy"}) {
    // Each push starts from the same base state, so one blocker is tested at a time.
    host.pushState(withEntries(state, {{blocker, V(true)}}));
    EXPECT_FALSE(panel->_canRemove(4)) << blocker;
  }
  host.pushState(withEntries(state, {{"selectionCount", V(int64_t(1))}}));
  EXPECT_FALSE(panel->_canRemove(4));
  host.pushState(state);

  // Confirmed after the epoch moved: nothing is sent.
  QCoro::Task<void> first = panel->_remove(4);
  host.settle();
  ASSERT_NE(findByKey(host.root.get(), QStringLiteral("quillary-pages-remove-confirm")), nullptr);
  // The epoch changes while the dialog is open, so the confirmation below belongs to an outdated
  // page list.
  host.pushState(withEntries(state, {{"pageRemovalEpoch", V(int64_t(1))}}));
  tap(findByKey(host.root.get(), QStringLiteral("quillary-pages-remove-confirm")));
  host.settle();
  EXPECT_TRUE(host.sent("removePage").empty());

  // Confirmed with the same epoch: removed, then the current page is chosen.
  QCoro::Task<void> second = panel->_remove(4);
  host.settle();
  tap(findByKey(host.root.get(), QStringLiteral("quillary-pages-remove-confirm")));
  host.settle();
  const auto removed = host.sent("removePage");
  ASSERT_EQ(removed.size(), 1u);
  const auto& argument = std::get<vexa::EncodableMap>(removed[0].argument);
  EXPECT_EQ(entryOf(argument, "page")->LongValue(), 4);
  // The last pushed state still has epoch 1, so the second dialog opens and is confirmed under the
  // same value, and that value goes to the engine with the page.
  EXPECT_EQ(entryOf(argument, "expectedEpoch")->LongValue(), 1);
  // A single entry also shows that the dropped first attempt didn't move the reader to another
  // page.
  EXPECT_EQ(chosen, std::vector<int64_t>{1});
}

TEST_F(PageNavigatorTest, TheTileMenuOffersDeleteOnlyOnAddedPages) {
  showPanel(withEntries(defaultOpenState(), {{"supportsPageRemoval", V(true)},
                                             {"removablePages", V(vexa::EncodableList{V(int64_t(2))})}}));
  for (int64_t page : {1, 2}) {
    QWidget* more = findByKey(panel, QStringLiteral("quillary-page-menu-%1").arg(page));
    ASSERT_NE(more, nullptr) << page;
    tap(more);
    host.settle();
    // The menu is looked up from the root because it opens outside the panel's own widget tree.
    EXPECT_NE(findByKey(host.root.get(), QStringLiteral("quillary-page-menu-open")), nullptr);
    EXPECT_EQ(findByKey(host.root.get(), QStringLiteral("quillary-page-menu-remove")) != nullptr, page == 2) << page;
    // Choosing "open" also closes the menu, so the next round finds the entries of its own menu.
    tap(findByKey(host.root.get(), QStringLiteral("quillary-page-menu-open")));
    host.settle();
    EXPECT_EQ(chosen.back(), page);
  }
}

TEST_F(PageNavigatorTest, ACompactPanelHidesTheFooterButALongPressStillSelects) {
  showPanel(defaultOpenState(), {400, 270});
  EXPECT_TRUE(panel->compact());
  EXPECT_FALSE(shown(panel, "quillary-pages-footer"));
  EXPECT_FALSE(shown(panel, "quillary-pages-title"));
  QWidget* face = findByKey(panel, QStringLiteral("quillary-page-face-1"));
  ASSERT_NE(face, nullptr);
  // The button is never released. Holding it while the virtual clock passes kLongPress is what
  // selects the page.
  QTest::mousePress(face, Qt::LeftButton);
  advance(QuillaryPageNavigator::kLongPress);
  EXPECT_TRUE(panel->selecting());
  EXPECT_EQ(panel->selection(), std::set<int64_t>{1});
  // Compactness follows the height: 270 is compact and 600 isn't. Growing the panel brings the
  // footer back even while a selection is active.
  panel->setGeometry(0, 0, 400, 600);
  host.settle();
  EXPECT_FALSE(panel->compact());
  EXPECT_TRUE(shown(panel, "quillary-pages-footer"));
}

TEST_F(PageNavigatorTest, TheFooterSelectsWithBookmarksAndOtherwiseReadsDone) {
  // "Select" needs bookmark support and an editable document. Missing either one leaves "Done".
  const struct {
    bool bookmarks, preview;
    const char* label;
  } rows[] = {{true, false, "Select"}, {false, false, "Done"}, {true, true, "Done"}};
  showPanel(defaultOpenState());
  for (const auto& row : rows) {
    host.pushState(withEntries(defaultOpenState(), {{"supportsBookmarks", V(row.bookmarks)},
                                                    {"readOnlyPreview", V(row.preview)}}));
    // Every rebuild raises the editor's own chrome; the stand-in panel is put back on top.
    panel->raise();
    auto* button = findByKey<QPushButton>(panel, QStringLiteral("quillary-pages-select"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), row.label);
    tap(button);
    host.settle();
    // Docked, "Done" does nothing; "Select" enters selection mode.
    EXPECT_EQ(panel->selecting(), std::string(row.label) == "Select") << row.bookmarks << row.preview;
    // Leaves selection mode so that the next row starts from the plain footer.
    panel->setSelecting(false);
    host.settle();
  }
}

TEST_F(PageNavigatorTest, TheGridBuildsOnlyTheTilesInView) {
  showPanel(withEntries(defaultOpenState(), {{"pages", V(int64_t(10000))}}));
  EXPECT_EQ(panel->grid()->itemCount(), 10000);
  EXPECT_GT(panel->grid()->builtCount(), 0);
  // The grid counts 10000 items but makes widgets for the few that fit into 400 × 700. A long
  // document must not cost a widget per page.
  EXPECT_LE(panel->grid()->builtCount(), 8);
}

}  // namespace
}  // namespace quillary_vexa::testing
