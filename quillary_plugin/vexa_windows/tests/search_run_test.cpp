/*
 * Checks text search from the query's decoding to the hits shown on a page. A search runs one page
 * at a time on the editor's worker, queueing its next page behind whatever arrived meanwhile, so
 * other commands can slip in between or end it. The tests make that order repeatable by parking
 * blocker jobs on the worker, sending commands behind them and then releasing them. Results are
 * addressed by a token that holds good until a newer search or a clear replaces it.
 */
#include <gtest/gtest.h>

#include <future>

#include "desktop/error.h"
#include "document/tests/test_pdf.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/search_query.h"
#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

const MethodReply kNoLongerCurrent =
    MethodReply::Error("search_cancelled", std::string("PDF search is no longer current"));

// "find me" twice on page 1, not on page 2, once on page 3; page 4 only pads the run.
std::vector<uint8_t> phraseBook() {
  // Each entry gives x, y, font size and text, with y counted up from the bottom of the page.
  // Reusing the second page as the fourth makes "nothing" occur on pages 2 and 4.
  desktop::testing::TestPage first;
  first.words = {{72, 700, 24, "find me here"}, {72, 500, 24, "and find me again"}};
  desktop::testing::TestPage second;
  second.words = {{72, 700, 24, "nothing to see"}};
  desktop::testing::TestPage third;
  third.words = {{300, 100, 24, "find me"}};
  return desktop::testing::makeTestPdf({first, second, third, second});
}

// 400 hits of "ab" on each of three pages.
std::vector<uint8_t> crowdedBook() {
  desktop::testing::TestPage page;
  // 40 lines of ten words make 400 hits a page, 1200 in the book. The last line sits at 770 - 39 ×
  // 18 = 68, still on the page.
  for (int line = 0; line < 40; ++line) {
    page.words.push_back({20, 770.0 - line * 18, 10, "ab ab ab ab ab ab ab ab ab ab"});
  }
  return desktop::testing::makeTestPdf({page, page, page});
}

// A job of the test's own on the editor's worker that blocks it until released; it is queued
// behind whatever is already there, and the test may go on without waiting for it.
struct Blocker {
  // May be set once; a second set_value throws. Destroying it unset also ends the job's wait,
  // because a broken promise makes its future ready.
  std::promise<void> release;
  std::shared_future<void> started;
};

class SearchRuns : public EditorCommandsTest {
 protected:
  // Opens the book in a new editor and keeps its revision, which the tokens and strokes in the
  // tests are built from. Opening another book overwrites it. The check is an EXPECT because the
  // fatal ASSERT forms need a function returning void.
  int64_t openBook(const std::vector<uint8_t>& pdf, const std::string& documentId = "book-1") {
    const int64_t editor = createEditor();
    const MethodReply opened =
        call(editor, "open",
             EncodableMap{{"bytes", pdf}, {"memberId", "member-1"}, {"documentId", documentId}});
    EXPECT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    revision = std::get<int64_t>(at(opened.value, "revision"));
    return editor;
  }

  Editor& editorOf(int64_t editor) { return *plugin->editorsForTesting().at(editor); }

  // Queues a job that reports its start and then waits for release. The job holds the promise and
  // future it needs but not the Blocker itself, so the test may drop the Blocker without leaving
  // the job a dangling reference.
  std::shared_ptr<Blocker> block(int64_t editor) {
    auto blocker = std::make_shared<Blocker>();
    auto started = std::make_shared<std::promise<void>>();
    blocker->started = started->get_future().share();
    std::shared_future<void> released = blocker->release.get_future().share();
    editorOf(editor).executorForTesting().submit([started, released] {
      started->set_value();
      // A job never released ends, so that teardown can join it.
      released.wait_for(std::chrono::seconds(30));
    });
    return blocker;
  }

  static void waitStarted(const Blocker& blocker) {
    // The zero-length wait just polls, so control returns to the event loop between looks instead
    // of blocking this thread.
    runEventsUntil(
        [&] {
          return blocker.started.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(20));
  }

  // A search that has run its first page and waits behind a blocker for its second.
  PendingCall searchHeldMidRun(int64_t editor, std::shared_ptr<Blocker>& second) {
    // The order matters. The first blocker holds the worker while the search's first page and then
    // the second blocker are queued. Once released, page 1 runs and queues page 2 behind the
    // second blocker, which is where the search now waits. The caller must release that blocker to
    // let it go on.
    const std::shared_ptr<Blocker> first = block(editor);
    waitStarted(*first);
    PendingCall search = send(editor, "search", std::string("find me"));
    second = block(editor);
    first->release.set_value();
    waitStarted(*second);
    return search;
  }

  // One entry per hit, so a page with two hits appears twice.
  static std::vector<int64_t> pagesOf(const MethodReply& reply) {
    std::vector<int64_t> pages;
    for (const auto& match : std::get<EncodableList>(at(reply.value, "matches"))) {
      pages.push_back(std::get<int64_t>(at(match, "page")));
    }
    return pages;
  }

  int64_t revision = 0;
};

TEST(SearchQuery, ConvertsStrictUtf8ToUtf16WithinItsLength) {
  EXPECT_EQ(readSearchQuery(std::string("find")), u"find");
  // The two-byte é and the three-byte € become one UTF-16 unit each; the four-byte emoji in the
  // next line becomes a surrogate pair of two.
  EXPECT_EQ(readSearchQuery(std::string("caf\xC3\xA9 \xE2\x82\xAC")), u"caf\u00E9 \u20AC");
  EXPECT_EQ(readSearchQuery(std::string("\xF0\x9F\x98\x80")), u"\U0001F600");

  std::string widest;
  // The limit of 256 counts UTF-16 units, not bytes: 128 emoji fill it with 512 bytes, and 256
  // plain letters fill it with 256.
  for (int i = 0; i < 128; ++i) widest += "\xF0\x9F\x98\x80";  // 256 units in 512 bytes
  EXPECT_EQ(readSearchQuery(widest).size(), 256u);
  EXPECT_EQ(readSearchQuery(std::string(256, 'a')).size(), 256u);

  struct Refused {
    std::string text;
    const char* why;
  };
  // Bad encoding and too many units share one message. C0 AF and E0 80 AF both spell U+002F in
  // more bytes than allowed, ED A0 80 spells the surrogate U+D800, and F4 90 80 80 spells
  // U+110000, one past the last code point.
  const Refused refused[] = {
      {std::string(257, 'a'), "257 units"},
      {widest + "a", "257 units with pairs"},
      {"\xC3\x28", "bad continuation"},
      {"ab\xC3", "truncated at the end"},
      {"\x80", "stray continuation"},
      {"\xC0\xAF", "overlong"},
      {"\xE0\x80\xAF", "overlong three bytes"},
      {"\xED\xA0\x80", "encoded surrogate"},
      {"\xF4\x90\x80\x80", "past U+10FFFF"},
      {"\xFF", "invalid lead"},
  };
  for (const Refused& entry : refused) {
    try {
      readSearchQuery(entry.text);
      ADD_FAILURE() << entry.why;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "Invalid PDF search Unicode or length") << entry.why;
    }
  }
  // These values fail an earlier check with its own message: empty, not a string, null, holding a
  // NUL, or longer than 1024 bytes. The explicit length 3 keeps the NUL, where a plain literal
  // would stop at "a".
  for (const EncodableValue& value :
       {EncodableValue(std::string()), EncodableValue(int64_t{3}), EncodableValue(),
        EncodableValue(std::string("a\0b", 3)), EncodableValue(std::string(1025, 'a'))}) {
    // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        {
          try {
            readSearchQuery(value);
          } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Invalid command identity or text");
            throw;
          }
        },
        Error);
  }
}

TEST_F(SearchRuns, ASearchAnswersItsHitsInPageOrderAndShowsThem) {
  const int64_t editor = openBook(phraseBook());
  const Editor& engineEditor = editorOf(editor);
  const MethodReply found = call(editor, "search", std::string("find me"));
  ASSERT_TRUE(found.isSuccess()) << ::testing::PrintToString(found);
  EXPECT_EQ(keysOf(found.value), (std::set<std::string>{"token", "matches", "truncated"}));
  const std::string token = std::get<std::string>(at(found.value, "token"));
  // The token joins session epoch, search epoch and document revision with colons. A new search
  // changes the middle part, which is how older tokens go stale.
  EXPECT_EQ(token, std::to_string(engineEditor.sessionEpoch()) + ":" +
                       std::to_string(engineEditor.searchEpoch()) + ":" +
                       std::to_string(revision));
  EXPECT_EQ(pagesOf(found), (std::vector<int64_t>{1, 1, 3}));
  for (const auto& match : std::get<EncodableList>(at(found.value, "matches"))) {
    EXPECT_EQ(keysOf(match), (std::set<std::string>{"page", "excerpt"}));
    EXPECT_EQ(at(match, "excerpt"), EncodableValue("find me"));
  }
  EXPECT_EQ(at(found.value, "truncated"), EncodableValue(false));

  // The third hit makes page 3 current, boxed where the words were written.
  const MethodReply shown =
      call(editor, "showSearchResult", EncodableMap{{"token", token}, {"index", int64_t{2}}});
  ASSERT_TRUE(shown.isSuccess()) << ::testing::PrintToString(shown);
  EXPECT_EQ(at(shown.value, "page"), EncodableValue(int64_t{3}));
  EXPECT_EQ(at(shown.value, "revision"), EncodableValue(revision));
  EXPECT_EQ(std::get<std::string>(at(shown.value, "pageId")).size(), 32u);
  const auto& boxes = std::get<EncodableList>(at(shown.value, "boxes"));
  ASSERT_FALSE(boxes.empty());
  const auto& box = std::get<EncodableList>(boxes[0]);
  // Boxes are fractions of the page. The words start at x = 300 on a page 612 wide, about 0.49.
  // They stand 100 above the bottom of 792, so counted downwards their baseline is near 1 - 100 /
  // 792 = 0.87.
  EXPECT_NEAR(std::get<double>(box[0]), 300.0 / 612, 0.02);
  EXPECT_GT(std::get<double>(box[1]), 0.8);  // near the bottom of the page, y downwards
  EXPECT_LE(std::get<double>(box[3]), 1.0);
  EXPECT_EQ(at(pushes.back(), "page"), EncodableValue(int64_t{3}));

  // A newer search makes the old token expire, and its own results answer.
  const MethodReply again = call(editor, "search", std::string("nothing"));
  ASSERT_TRUE(again.isSuccess()) << ::testing::PrintToString(again);
  EXPECT_EQ(pagesOf(again), (std::vector<int64_t>{2, 4}));
  // Index 0 exists in the new results too, so the refusal comes from the token and not from the
  // index.
  EXPECT_EQ(call(editor, "showSearchResult", EncodableMap{{"token", token}, {"index", int64_t{0}}}),
            quillaryError("Search result expired"));
  const std::string newer = std::get<std::string>(at(again.value, "token"));
  EXPECT_TRUE(
      call(editor, "showSearchResult", EncodableMap{{"token", newer}, {"index", int64_t{1}}})
          .isSuccess());
  // The token is current here, but two hits have indexes 0 and 1, so 2 gets the error about the
  // result itself.
  EXPECT_EQ(call(editor, "showSearchResult", EncodableMap{{"token", newer}, {"index", int64_t{2}}}),
            quillaryError("Invalid desktop search result"));

  // "clearSearch" drops the last search.
  ASSERT_TRUE(call(editor, "clearSearch").isSuccess());
  EXPECT_EQ(call(editor, "showSearchResult", EncodableMap{{"token", newer}, {"index", int64_t{0}}}),
            quillaryError("Search result expired"));
}

TEST_F(SearchRuns, MoreThanTheLimitAnswersTheFirstThousandTruncated) {
  const int64_t editor = openBook(crowdedBook());
  const MethodReply found = call(editor, "search", std::string("ab"));
  ASSERT_TRUE(found.isSuccess()) << ::testing::PrintToString(found.code);
  const std::vector<int64_t> pages = pagesOf(found);
  ASSERT_EQ(pages.size(), 1000u);
  // The cut falls inside page 3: 400 + 400 + 200 makes 1000, and the other 200 hits there are
  // dropped.
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 1), 400);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 2), 400);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 3), 200);
  EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
  EXPECT_EQ(at(found.value, "truncated"), EncodableValue(true));
}

TEST_F(SearchRuns, BadQueriesAreRefusedBeforeAnythingIsQueued) {
  const int64_t editor = openBook(phraseBook());
  struct Case {
    EncodableValue query;
    const char* message;
  };
  // Bad encoding and excess units keep the decoder's message, while an empty, non-string or
  // oversized value gets the search command's own wording.
  const Case cases[] = {
      {std::string(257, 'a'), "Invalid PDF search Unicode or length"},
      {std::string("\xC3\x28"), "Invalid PDF search Unicode or length"},
      {std::string(), "Invalid Quillary search query"},
      {int64_t{7}, "Invalid Quillary search query"},
      {std::string(1025, 'a'), "Invalid Quillary search query"},
  };
  const uint64_t epoch = editorOf(editor).searchEpoch();
  // The worker is held: a refusal can only come from admission.
  const std::shared_ptr<Blocker> held = block(editor);
  waitStarted(*held);
  for (const Case& entry : cases) {
    EXPECT_EQ(call(editor, "search", entry.query), quillaryError(entry.message)) << entry.message;
  }
  // An unchanged epoch shows that a refused query did not count as a new search, which would have
  // expired the previous results.
  EXPECT_EQ(editorOf(editor).searchEpoch(), epoch);
  held->release.set_value();
}

TEST_F(SearchRuns, OtherCommandsRunBetweenThePagesOfASearch) {
  const int64_t editor = openBook(phraseBook());
  std::vector<std::string> answered;
  std::optional<MethodReply> found;
  std::optional<MethodReply> size;
  // Holding the worker gets both commands queued before either runs; otherwise the search could
  // finish before the page size is asked for.
  const std::shared_ptr<Blocker> held = block(editor);
  waitStarted(*held);
  // The callbacks write to locals by reference, so the test has to wait for both replies before it
  // returns.
  channels.at(editor)->invokeMethod("search", std::string("find me"), [&](MethodReply reply) {
    answered.push_back("search");
    found = std::move(reply);
  });
  channels.at(editor)->invokeMethod("pageSize", int64_t{2}, [&](MethodReply reply) {
    answered.push_back("pageSize");
    size = std::move(reply);
  });
  deliverPosted();
  held->release.set_value();
  runEventsUntil([&] { return found && size; }, std::chrono::seconds(20));
  // The page size was queued behind the search's first page, yet answered before the search.
  EXPECT_EQ(answered, (std::vector<std::string>{"pageSize", "search"}));
  ASSERT_TRUE(found && size);
  EXPECT_EQ(*size, MethodReply::Success(EncodableList{612.0, 792.0}));
  EXPECT_EQ(pagesOf(*found), (std::vector<int64_t>{1, 1, 3}));
}

TEST_F(SearchRuns, ANewerSearchClearOrSessionChangeCancelsARunningSearch) {
  struct Case {
    const char* name;
    EncodableValue argument;
  };
  const Case cases[] = {
      {"search", std::string("nothing")},
      {"clearSearch", EncodableValue()},
      {"accessSuspended", true},
      {"close", EncodableValue()},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const int64_t editor = openBook(phraseBook(), std::string("book-") + entry.name);
    // A finished search comes first, so that the end of the loop can check that its results do not
    // come back when the later run is cancelled.
    const MethodReply earlier = call(editor, "search", std::string("find me"));
    const std::string earlierToken = std::get<std::string>(at(earlier.value, "token"));
    std::shared_ptr<Blocker> second;
    PendingCall search = searchHeldMidRun(editor, second);
    PendingCall canceller = send(editor, entry.name, entry.argument);
    // Delivered before the release, so that the canceller arrives while page 2 is still waiting.
    // The other way round, the search could get ahead of it.
    deliverPosted();
    second->release.set_value();
    // The cancelled search still answers, with an error, so its caller is not left waiting.
    EXPECT_EQ(wait(search), kNoLongerCurrent);
    const MethodReply after = wait(canceller);
    EXPECT_TRUE(after.isSuccess()) << ::testing::PrintToString(after);
    if (std::string(entry.name) == "search") {
      EXPECT_EQ(pagesOf(after), (std::vector<int64_t>{2, 4}));
    }
    if (std::string(entry.name) == "search" || std::string(entry.name) == "clearSearch") {
      // The run that was cancelled left no last search, and the earlier one is gone.
      EXPECT_EQ(call(editor, "showSearchResult",
                     EncodableMap{{"token", earlierToken}, {"index", int64_t{0}}}),
                quillaryError("Search result expired"));
    }
  }
}

TEST_F(SearchRuns, ADrawingAddedDuringASearchEndsItAsChanged) {
  const int64_t editor = openBook(phraseBook());
  ASSERT_TRUE(call(editor, "tool",
                   EncodableMap{{"tool", "pen"}, {"color", EncodableList{0.9, 0.1, 0.1}},
                                {"width", 3.0}, {"strokePattern", int64_t{0}},
                                {"tapePattern", int64_t{0}}, {"selectionMode", "box"},
                                {"eraserMode", "wholeStroke"}, {"eraserRadius", 5.0}})
                  .isSuccess());
  std::shared_ptr<Blocker> second;
  PendingCall search = searchHeldMidRun(editor, second);
  // Behind the search's second page: a stroke that its third page finds committed.
  PendingCall begun =
      send(editor, "beginStroke",
           EncodableMap{{"page", int64_t{2}}, {"expectedRevision", revision},
                        {"point", EncodableList{0.2, 0.3}}, {"screenScale", 2.0}});
  // The stroke commands are sent without waiting for replies, so the id that beginStroke will hand
  // out has to be known beforehand: 1, for this editor's first gesture.
  PendingCall extended = send(
      editor, "extendStroke",
      EncodableMap{{"gestureId", int64_t{1}}, {"points", EncodableList{EncodableValue(EncodableList{0.5, 0.3})}}});
  PendingCall committed = send(editor, "commitStroke", EncodableMap{{"gestureId", int64_t{1}}});
  deliverPosted();
  // From here the worker runs page 2, then the three stroke commands, then page 3, which was
  // queued behind them and finds the document changed.
  second->release.set_value();
  EXPECT_EQ(wait(search), quillaryError("Search document changed"));
  EXPECT_TRUE(wait(begun).isSuccess());
  EXPECT_TRUE(wait(extended).isSuccess());
  const MethodReply drawn = wait(committed);
  ASSERT_TRUE(drawn.isSuccess()) << ::testing::PrintToString(drawn);
  // A failed run leaves nothing to show.
  const std::string stale = std::to_string(editorOf(editor).sessionEpoch()) + ":" +
                            std::to_string(editorOf(editor).searchEpoch()) + ":" +
                            std::to_string(revision);
  // The failed search returned no token, so this one is put together from the current epochs and
  // the opening revision, the form a successful run would have used.
  EXPECT_EQ(call(editor, "showSearchResult", EncodableMap{{"token", stale}, {"index", int64_t{0}}}),
            quillaryError("Search result expired"));
}

}  // namespace
}  // namespace quillary::vexa_windows
