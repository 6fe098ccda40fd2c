// The PDF text search bar over the engine double: debounced queries, dropped late answers,
// the match counter, the lifecycle, the initial phrase, and the editor's opening of the bar.

#include "reader_panels_test_support.h"

#include "editor/search.h"
#include "vexa/ui/environment.h"

TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

using namespace std::chrono_literals;

// Puts a search bar of its own on the opened editor. It shares the editor's controller and
// configuration but takes its timers and frames from the host, so a test moves the typing pause
// forward by hand instead of waiting for it.
class SearchBarTest : public EditorTest {
 protected:
  void SetUp() override { open(); }

  QuillarySearchBar* showBar(QString initialQuery = {}) {
    QuillarySearchBar::Inputs inputs;
    inputs.controller = host.controller();
    inputs.configuration = host.editor()->inputs().configuration;
    QuillaryEditor* editor = host.editor();
    // Error texts come from the editor, so a refused phrase reads the same in the bar as in the
    // editor's own messages.
    inputs.message = [editor](const std::exception_ptr& error) { return editor->_message(error); };
    inputs.onClose = [this] { closed = true; };
    inputs.initialQuery = std::move(initialQuery);
    inputs.timers = &host.clock;
    inputs.frames = &host.frames;
    // The editor is the parent. A test that deletes the bar must not use this pointer again until
    // showBar has set a new one.
    bar = new QuillarySearchBar(inputs, host.editor());
    bar->show();
    host.settle();
    return bar;
  }
  // Settles after moving the clock, so that the work started by a timer that fired is done before
  // the test looks.
  void advance(std::chrono::milliseconds by) {
    host.clock.advance(by);
    host.settle();
  }
  // Keeps the three search methods in the order they were sent and leaves out other traffic, so a
  // test can compare the whole list or count one name.
  std::vector<std::string> searchCalls() const {
    std::vector<std::string> out;
    for (const auto& method : host.sentMethods()) {
      if (method == "search" || method == "clearSearch" || method == "showSearchResult") out.push_back(method);
    }
    return out;
  }
  std::string channel() const { return host.editorChannel(); }

  QuillarySearchBar* bar = nullptr;
  bool closed = false;
};

TEST_F(SearchBarTest, QuickTypingClearsAtEachEditAndSearchesOnceAfterThePause) {
  showBar();
  host.engine.answerValue(channel(), "search", searchReply({2, 5}));
  // Forgets the calls made while opening, so that the counts below belong to the typing alone.
  host.engine.clearCalls();
  // The letters land at 0, 200 and 400 ms and each restarts a pause of 280 ms. At 600 ms nothing
  // has been searched; the next 80 ms reach 680 ms, and a single search carries the whole text.
  for (const char* letter : {"a", "b", "c"}) {
    typeInto(bar->field(), QString::fromLatin1(letter));
    host.settle();
    advance(200ms);
  }
  EXPECT_EQ(count(searchCalls(), "clearSearch"), 3);
  EXPECT_EQ(count(searchCalls(), "search"), 0);
  EXPECT_EQ(bar->statusText(), QStringLiteral("Searching…"));
  advance(80ms);
  const auto searches = host.sent("search");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(std::get<std::string>(searches[0].argument), "abc");
  // The first match is shown at once.
  const auto shown = host.sent("showSearchResult");
  ASSERT_EQ(shown.size(), 1u);
  // The reply holds two matches and index 0 is shown; the counter adds one to the index.
  EXPECT_EQ(bar->statusText(), QStringLiteral("1 / 2"));
}

TEST_F(SearchBarTest, SpacesClearWithoutSearchingAndShowTheHint) {
  showBar();
  host.engine.clearCalls();
  typeInto(bar->field(), QStringLiteral("   "));
  // Well past the 280 ms pause, so a search wrongly scheduled for blank text would have been sent
  // by now.
  advance(1000ms);
  EXPECT_EQ(count(searchCalls(), "search"), 0);
  // One clear for each of the three spaces, as each is an edit of its own.
  EXPECT_EQ(count(searchCalls(), "clearSearch"), 3);
  EXPECT_FALSE(bar->searchPending());
  EXPECT_EQ(bar->statusText(), QStringLiteral("Find text in the original PDF"));
}

TEST_F(SearchBarTest, AnAnswerToAnOlderQueryIsDropped) {
  showBar();
  // Keeps the answer back, so that the text can change while the search for "ab" is still on its
  // way.
  host.engine.hold(channel(), "search");
  typeInto(bar->field(), QStringLiteral("ab"));
  advance(300ms);
  ASSERT_EQ(host.engine.waiting(channel(), "search"), 1u);
  typeInto(bar->field(), QStringLiteral("c"));
  host.settle();
  // The answer is a valid one with a match. It is dropped only because the text became "abc" after
  // its search was sent.
  ASSERT_TRUE(host.engine.release(channel(), "search", vexa::MethodReply::Success(searchReply({4}))));
  host.settle();
  EXPECT_FALSE(bar->results().has_value());
  EXPECT_TRUE(host.sent("showSearchResult").empty());
  // The clock has not moved since the last edit, so the newer query is still waiting for its
  // pause.
  EXPECT_EQ(bar->statusText(), QStringLiteral("Searching…"));
}

TEST_F(SearchBarTest, ATruncatedAnswerCountsWithAPlusAndTheButtonsStopAtTheEnds) {
  // A thousand matches with the truncated flag set: the plus in the counter comes from the flag,
  // not from the number.
  std::vector<int64_t> pages(1000, 3);
  host.engine.answerValue(channel(), "search", searchReply(pages, true));
  showBar();
  typeInto(bar->field(), QStringLiteral("cell"));
  advance(280ms);
  EXPECT_EQ(bar->statusText(), QStringLiteral("1 / 1000+"));
  EXPECT_FALSE(enabled(bar, "quillary-search-previous"));
  EXPECT_TRUE(enabled(bar, "quillary-search-next"));
  vexa::ui::testing::tapKey(bar, QStringLiteral("quillary-search-next"));
  host.settle();
  EXPECT_EQ(bar->statusText(), QStringLiteral("2 / 1000+"));
  EXPECT_TRUE(enabled(bar, "quillary-search-previous"));
  // Takes an index from zero, so 999 is the last match received. Next is disabled there although
  // the answer was truncated.
  QCoro::Task<void> last = bar->_show(999);
  host.settle();
  EXPECT_EQ(bar->statusText(), QStringLiteral("1000 / 1000+"));
  EXPECT_FALSE(enabled(bar, "quillary-search-next"));
  const auto shown = host.sent("showSearchResult");
  // One call for the automatic first match, one for the tap on next and one for the jump.
  ASSERT_EQ(shown.size(), 3u);
  const auto& argument = std::get<vexa::EncodableMap>(shown.back().argument);
  // The engine gets the index from zero, 999 where the counter says 1000, along with the token of
  // the result set.
  EXPECT_EQ(entryOf(argument, "index")->LongValue(), 999);
  EXPECT_EQ(std::get<std::string>(*entryOf(argument, "token")), "results-1");
}

TEST_F(SearchBarTest, LeavingTheForegroundClearsAndReturningSearchesAgain) {
  host.engine.answerValue(channel(), "search", searchReply({1}));
  showBar();
  vexa::ui::Environment& environment = vexa::ui::Environment::of(bar);
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  typeInto(bar->field(), QStringLiteral("word"));
  advance(280ms);
  ASSERT_TRUE(bar->results().has_value());
  host.engine.clearCalls();
  // Another window taking the keyboard is not leaving: the results stay.
  environment.setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  host.settle();
  ASSERT_TRUE(bar->results().has_value());
  EXPECT_TRUE(searchCalls().empty());
  // Unlike inactive, hidden drops the results and clears the engine's search.
  environment.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  host.settle();
  EXPECT_FALSE(bar->results().has_value());
  advance(1000ms);
  // Comparing the whole list shows that inactive and hidden together sent a single clear, and that
  // no search ran during the 1000 ms in the background.
  EXPECT_EQ(searchCalls(), std::vector<std::string>{"clearSearch"});
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  host.settle();
  // Returning starts a full pause again rather than searching at once: nothing at 279 ms, the kept
  // text at 280 ms.
  advance(279ms);
  EXPECT_EQ(count(searchCalls(), "search"), 0);
  advance(1ms);
  ASSERT_EQ(host.sent("search").size(), 1u);
  EXPECT_EQ(std::get<std::string>(host.sent("search")[0].argument), "word");
}

TEST_F(SearchBarTest, TheInitialPhraseIsSearchedTrimmedUnlessItIsInvalid) {
  // The refused phrases are one unit over the limit of 256 and one with a null character inside. A
  // blank phrase is no error and gives the usual hint.
  const struct {
    QString phrase;
    bool searched;
    QString status;
  } rows[] = {
      {QStringLiteral("  laws of motion "), true, QStringLiteral("Searching…")},
      {QString(257, QChar(u'x')), false, QStringLiteral("The editor could not finish this action.")},
      {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false, QStringLiteral("The editor could not finish this action.")},
      {QStringLiteral("    "), false, QStringLiteral("Find text in the original PDF")},
  };
  for (const auto& row : rows) {
    host.engine.clearCalls();
    showBar(row.phrase);
    // Read before the clock moves, so the accepted phrase is still waiting for its pause here.
    EXPECT_EQ(bar->statusText(), row.status) << row.phrase.toStdString();
    advance(280ms);
    const auto searches = host.sent("search");
    EXPECT_EQ(searches.size(), row.searched ? 1u : 0u) << row.phrase.toStdString();
    if (row.searched) {
      EXPECT_EQ(std::get<std::string>(searches[0].argument), "laws of motion");
    }
    EXPECT_EQ(count(searchCalls(), "clearSearch"), row.searched ? 1 : 0);
    // Removes the bar before the next row adds its own. Calls made by the removal are forgotten by
    // clearCalls at the top of the loop.
    delete bar;
    host.settle();
  }
}

TEST_F(SearchBarTest, TheFieldKeepsAtMost256UnitsAndClosingClears) {
  showBar();
  // Goes in as one insertion, of which the first 256 units fit.
  bar->field()->insert(QString(300, QChar(u'q')));
  host.settle();
  EXPECT_EQ(bar->field()->text().size(), 256);
  host.engine.clearCalls();
  delete bar;
  host.settle();
  // Checks all methods, not just the search ones: removing the bar sends the clear and nothing
  // else.
  EXPECT_EQ(host.sentMethods(), std::vector<std::string>{"clearSearch"});
}

TEST_F(SearchBarTest, AFailedSearchShowsItsTextAndTheNextEditClearsIt) {
  host.engine.fail(channel(), "search", "search_failed", "Search failed");
  showBar();
  typeInto(bar->field(), QStringLiteral("x"));
  advance(280ms);
  EXPECT_EQ(bar->statusText(), QStringLiteral("Search failed"));
  // Replaces the failure set above, so the next search succeeds with no matches.
  host.engine.answerValue(channel(), "search", searchReply({}));
  typeInto(bar->field(), QStringLiteral("y"));
  host.settle();
  // The old error is gone as soon as the text changes, before the new search is sent.
  EXPECT_EQ(bar->statusText(), QStringLiteral("Searching…"));
  advance(280ms);
  EXPECT_EQ(bar->statusText(), QStringLiteral("No matching PDF text"));
}

// The editor's opening: reading mode first, unless already reading or previewing; closing
// returns to the mode found.
class StartSearchTest : public EditorTest {};

TEST_F(StartSearchTest, OpeningEntersReadingModeOnlyWhenNeeded) {
  const struct {
    bool preview, alreadyReading, toggles;
  } rows[] = {{false, false, true}, {false, true, false}, {true, false, false}};
  for (const auto& row : rows) {
    // Each row gets a host of its own, because the preview flag has to be in the open state before
    // the editor is shown.
    EditorTestHost local;
    if (row.preview) local.openState = withEntries(local.openState, {{"readOnlyPreview", V(true)}});
    local.show();
    local.settle();
    QuillaryEditor* editor = local.editor();
    ASSERT_TRUE(editor->ready());
    if (row.alreadyReading) {
      talvo::SharedTask<void> toggled = editor->toolPreferences().toggleReading();
      local.settle();
      ASSERT_TRUE(editor->toolPreferences().reading());
    }
    const bool before = editor->toolPreferences().reading();
    QCoro::Task<void> started = editor->_startSearch(QStringLiteral("phrase"));
    local.settle();
    EXPECT_TRUE(editor->searching());
    EXPECT_EQ(editor->initialQuery(), QStringLiteral("phrase"));
    EXPECT_EQ(editor->searchGeneration(), 1);
    // Compares with the mode found, not with reading itself: the second row stays in reading mode
    // and the third stays as the preview had it.
    EXPECT_EQ(editor->toolPreferences().reading() != before, row.toggles) << row.preview << row.alreadyReading;
    QCoro::Task<void> again = editor->_startSearch();
    local.settle();
    // Opening again while the bar is open still counts as a new opening, even without a phrase.
    EXPECT_EQ(editor->searchGeneration(), 2);
    QCoro::Task<void> closing = editor->_closeSearch();
    local.settle();
    EXPECT_FALSE(editor->searching());
    // Closing gives back the mode the student was in, the writing tools included.
    EXPECT_EQ(editor->toolPreferences().reading(), before) << row.preview << row.alreadyReading;
  }
}

TEST_F(StartSearchTest, NothingOpensWhileTextIsEditedOrAnImageCropped) {
  open();
  for (const char* flag : {"textEditing", "imageCropping"}) {
    // Built from the untouched open state on each pass, so that only one of the two flags is set
    // at a time.
    host.pushState(withEntries(host.openState, {{flag, V(true)}}));
    QCoro::Task<void> started = host.editor()->_startSearch();
    host.settle();
    EXPECT_FALSE(host.editor()->searching()) << flag;
    // A refused opening must not raise the generation either.
    EXPECT_EQ(host.editor()->searchGeneration(), 0) << flag;
  }
}

}  // namespace
}  // namespace quillary_vexa::testing
