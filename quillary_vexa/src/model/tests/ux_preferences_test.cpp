/*
 * Checks how QuillaryUxPreferences reads, changes and saves one JSON document through an in-memory
 * store on a virtual clock. A load replaces the state in memory or, when it fails, leaves that
 * state alone and keeps changes from being written until a retry succeeds. After a successful
 * load, a change that takes effect is saved as a snapshot of the whole document, one write at a
 * time. Advancing the clock decides when delayed reads and writes answer, so the tests can act
 * while either is still pending.
 */
#include "model/ux_preferences.h"
#include "model/tests/preferences_test_support.h"
#include "testing/memory_ux_store.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillary_vexa {
namespace {

using namespace std::chrono_literals;
using talvo::Json;
using test_support::errorMessage;
using testing::MemoryQuillaryUxStore;

// An opaque paper whose JSON text has exactly `length` characters.
Json paperOfLength(std::size_t length, const char* type = "page") {
  Json paper = Json::object();
  paper["type"] = type;
  paper["fill"] = "";
  // Measures the text with an empty fill, then pads with a character that needs no escaping, so
  // each one adds exactly one to the length. With type "page" the base is 25, so a length of 4096
  // gets 4071 fill characters. The length must not be below the base, or the unsigned subtraction
  // wraps.
  const std::size_t base = talvo::writeJson(paper).size();
  paper["fill"] = std::string(length - base, 'x');
  return paper;
}

Json numberedPaper(int number) {
  Json paper = Json::object();
  paper["type"] = "page";
  paper["kind"] = 1;
  // The spacing makes papers with different numbers differ, while the same number gives an equal
  // paper again.
  paper["spacing"] = 10.0 + number;
  return paper;
}

class UxPreferencesTest : public ::testing::Test {
 protected:
  UxPreferencesTest()
      : store(std::make_shared<MemoryQuillaryUxStore>(clock)), preferences(store, clock) {
    subscription = preferences.addListener([this] { ++notifications; });
  }

  // Loads from what the store holds now; the store answers at once unless delayed.
  void load(std::optional<std::string> stored = std::nullopt) {
    // Without an argument the store keeps its present text, which in a new fixture means nothing
    // is stored.
    if (stored) store->setStoredText(std::move(*stored));
    (void)preferences.load();
    clock.flush();
  }

  // Order matters: the store is built on the clock, and the preferences on both. Destruction runs
  // the other way, so the clock outlives its users.
  talvo::VirtualClock clock;
  std::shared_ptr<MemoryQuillaryUxStore> store;
  QuillaryUxPreferences preferences;
  talvo::Subscription subscription;
  int notifications = 0;
};

// Each case loads one document into new preferences. Unknown tools, entries of the wrong kind and
// unknown enumeration names are skipped or replaced by defaults, whereas a bad colour, a bad
// width, an oversized paper or a wrong version fails the whole load.
TEST_F(UxPreferencesTest, StoredDocumentsReadByTheirRules) {
  using Check = std::function<void(const QuillaryUxPreferences&)>;
  struct Case {
    const char* name;
    std::string text;
    const char* failure;  // nullptr: the load succeeds
    Check check;
  };
  // Ten entries around a limit of eight. Entry 2 is skipped but still uses up a place, so entries
  // 0 to 7 yield seven favourites. Entries 8 and 9 have a width of 41, which would fail the load
  // if they were read.
  std::string tenFavorites;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) tenFavorites += ",";
    if (i == 2) {
      tenFavorites += "7";  // not an object: skipped
    } else if (i >= 8) {
      tenFavorites += R"({"tool":"pen","style":{"color":1,"width":41}})";  // never read
    } else {
      tenFavorites += R"({"tool":"pen","style":{"color":1,"width":)" + std::to_string(i + 1) + "}}";
    }
  }
  // One character over the limit for a single paper; the next line builds one exactly at it, which
  // is accepted.
  const std::string bigPaper = talvo::writeJson(paperOfLength(4097));
  const std::string fullPaper = talvo::writeJson(paperOfLength(4096));
  const Case cases[] = {
      {"ten favourites", R"({"version":1,"favorites":[)" + tenFavorites + "]}", nullptr,
       [](const QuillaryUxPreferences& p) {
         ASSERT_EQ(p.favorites().size(), 7u);
         // Entry i has width i + 1. With entry 2 skipped, position 2 holds entry 3, hence width 4,
         // and position 6 holds entry 7, hence width 8.
         EXPECT_EQ(p.favorites()[2].style.width, 4);
         EXPECT_EQ(p.favorites()[6].style.width, 8);
       }},
      {"recent stickers", R"({"version":1,"recentStickers":["a","","a",5,"b"]})", nullptr,
       [](const QuillaryUxPreferences& p) {
         // The empty text, the repeated "a" and the number are dropped, and the order of the rest
         // is kept.
         EXPECT_EQ(p.recentStickers(), (QStringList{"a", "b"}));
       }},
      {"unknown tool",
       R"({"version":1,"favorites":[{"tool":"laser","style":{"color":1}},)"
       R"({"tool":"tape","style":{"color":1}},{"tool":"pen","style":3}]})",
       nullptr,
       [](const QuillaryUxPreferences& p) {
         // Of three entries the unknown tool and the style that is not an object are skipped,
         // which leaves tape.
         ASSERT_EQ(p.favorites().size(), 1u);
         EXPECT_EQ(p.favorites()[0].tool, QuillaryTool::tape);
       }},
      {"width 41", R"({"version":1,"favorites":[{"tool":"pen","style":{"color":1,"width":41}}]})",
       "Invalid tool preference", nullptr},
      {"width as text", R"({"version":1,"styles":{"pen":{"color":1,"width":"3"}}})",
       "Invalid tool preference", nullptr},
      {"no colour", R"({"version":1,"styles":{"pen":{"width":3}}})", "Invalid tool color", nullptr},
      {"colour as a double", R"({"version":1,"styles":{"pen":{"color":4.0}}})",
       "Invalid tool color", nullptr},
      {"colour above 32 bits", R"({"version":1,"styles":{"pen":{"color":4294967296}}})",
       "Invalid tool color", nullptr},
      {"defaults and kinds",
       R"({"version":1,"styles":{"pen":{"color":2148676694},"marker":{"color":1,"width":2.0,)"
       R"("shape":"arrow","tapePattern":"checker","eraserRadius":null,"constrainShape":1},)"
       R"("tape":{"color":1,"width":2,"constrainShape":true,"strokePattern":"Dotted"},)"
       R"("laser":{"color":1},"eraser":[]}})",
       nullptr,
       [](const QuillaryUxPreferences& p) {
         const auto styles = p.styles();
         // Pen, marker and tape remain: "laser" is not a tool, and the eraser's style is a list
         // instead of an object.
         ASSERT_EQ(styles.size(), 3u);
         QuillaryToolStyle pen;
         // The stored 2148676694 is 0x80123456; its colour part is kept and its alpha replaced by
         // FF.
         pen.color = 0xFF123456;  // alpha 0x80 read as opaque
         EXPECT_EQ(styles.at(QuillaryTool::pen), pen);
         EXPECT_EQ(styles.at(QuillaryTool::marker).width, 2);
         EXPECT_EQ(styles.at(QuillaryTool::marker).shape, QuillaryShape::arrow);
         EXPECT_EQ(styles.at(QuillaryTool::marker).tapePattern, QuillaryTapePattern::checker);
         // A null radius counts as absent and gives the default of 8, unlike the width given as
         // text above, which fails the load.
         EXPECT_EQ(styles.at(QuillaryTool::marker).eraserRadius, 8);
         // The stored 1 is not a JSON boolean, so it is not taken as true.
         EXPECT_FALSE(styles.at(QuillaryTool::marker).constrainShape);
         EXPECT_TRUE(styles.at(QuillaryTool::tape).constrainShape);
         // "Dotted" does not match the lower-case name, so the default pattern is used and the
         // load still succeeds.
         EXPECT_EQ(styles.at(QuillaryTool::tape).strokePattern, QuillaryStrokePattern::solid);
       }},
      {"version 2", R"({"version":2,"dock":"top"})", "Unsupported preferences", nullptr},
      {"no version", R"({"dock":"top"})", "Unsupported preferences", nullptr},
      {"paper too large", R"({"version":1,"recentPapers":[)" + bigPaper + "]}",
       "Paper preference too large", nullptr},
      {"papers",
       R"({"version":1,"recentPapers":[)" + fullPaper +
           R"(,[],{"type":"sticky"}],)"
           R"("favoritePapers":{"type":"page"}})",
       nullptr,
       [&](const QuillaryUxPreferences& p) {
         // The empty list between the two papers is skipped. A favoritePapers value that is an
         // object instead of a list counts as no favourites.
         ASSERT_EQ(p.recentPapers().size(), 2u);
         EXPECT_EQ(talvo::writeJson(p.recentPapers()[0]), fullPaper);
         EXPECT_TRUE(p.favoritePapers().empty());
       }},
      {"dock and stylus", R"({"version":1,"dock":"TOP","stylusOnly":1})", nullptr,
       [](const QuillaryUxPreferences& p) {
         // Names are case-sensitive, so "TOP" falls back to the default position.
         EXPECT_EQ(p.dock(), QuillaryDockPosition::bottom);
         // The load also overwrites the true that was set before it: the document's 1 is no
         // boolean and reads as false.
         EXPECT_FALSE(p.stylusOnly());
       }},
      {"top and stylus only", R"({"version":1.0,"dock":"top","stylusOnly":true})", nullptr,
       [](const QuillaryUxPreferences& p) {
         // A version written as 1.0 is accepted as version 1.
         EXPECT_EQ(p.dock(), QuillaryDockPosition::top);
         EXPECT_TRUE(p.stylusOnly());
       }},
      {"not an object", "[1]", "Invalid preferences", nullptr},
      {"too long", R"({"version":1,"x":")" + std::string(65536, 'x') + "\"}",
       "Preference size exceeded", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talvo::VirtualClock clock;
    auto store = std::make_shared<MemoryQuillaryUxStore>(clock);
    store->setStoredText(c.text);
    QuillaryUxPreferences preferences(store, clock);
    preferences.setStylusOnly(true);  // a change made before the load ended
    const auto loading = preferences.load();
    ASSERT_TRUE(loading.isDone());
    // The load task itself finishes either way; failure is reported through loadFailed and
    // lastError.
    EXPECT_EQ(preferences.loadFailed(), c.failure != nullptr);
    if (c.failure) {
      EXPECT_EQ(errorMessage(preferences.lastError()), c.failure);
      EXPECT_TRUE(preferences.stylusOnly());  // a failed load leaves the state alone
    } else {
      EXPECT_EQ(preferences.lastError(), nullptr);
      c.check(preferences);
    }
    // Neither the change made before the load nor the load itself may write, otherwise defaults
    // could replace the stored document.
    EXPECT_EQ(store->writeAttempts(), 0);
  }
}

TEST_F(UxPreferencesTest, WrittenDocumentMatchesItsTextByteForByte) {
  load();  // nothing stored
  EXPECT_FALSE(preferences.loadFailed());
  preferences.addFavorite({QuillaryTool::pen, quillaryDefaultToolStyle(QuillaryTool::pen)});
  QuillaryToolStyle tape = quillaryDefaultToolStyle(QuillaryTool::tape);
  tape.tapePattern = QuillaryTapePattern::stars;
  preferences.rememberStyle(QuillaryTool::tape, tape);
  QuillaryToolStyle marker = quillaryDefaultToolStyle(QuillaryTool::marker);
  marker.color = 0xFFFF00D4;
  marker.width = 5.5;
  marker.constrainShape = true;
  preferences.rememberStyle(QuillaryTool::marker, marker);
  preferences.useSticker("a");
  preferences.useSticker("b");
  preferences.toggleStickerFavorite("fluent-leaf_fluttering_in_wind_3d");
  preferences.rememberPaper(Json::parse(R"({"type":"sticky","kind":0,"spacing":32.0})"));
  preferences.setDock(QuillaryDockPosition::top);
  preferences.setStylusOnly(true);
  preferences.togglePaperFavorite(Json::parse(R"({"type":"page","kind":1,"margin":24.0})"));
  // The ten changes above cause one write each, since the store answers at once and none of them
  // repeats an existing value.
  EXPECT_EQ(store->writeAttempts(), 10);

  // Styles follow tool order, so marker comes before tape although tape was remembered first.
  // Recent stickers are newest first. Colours are decimal, 0xFFFF00D4 becoming 4294901972, and
  // whole doubles keep their ".0".
  const std::string expected =
      R"({"version":1,)"
      R"("favorites":[{"tool":"pen","style":{"color":4280900827,"width":2.0,"shape":"rectangle",)"
      R"("tapePattern":"plain","selectionMode":"box","eraserMode":"wholeStroke",)"
      R"("eraserRadius":8.0,"constrainShape":false,"strokePattern":"solid","markerOpacity":0.45}}],)"
      R"("styles":{"marker":{"color":4294901972,"width":5.5,"shape":"rectangle",)"
      R"("tapePattern":"plain","selectionMode":"box","eraserMode":"wholeStroke",)"
      R"("eraserRadius":8.0,"constrainShape":true,"strokePattern":"solid","markerOpacity":0.45},)"
      R"("tape":{"color":4287417283,"width":4.0,"shape":"rectangle","tapePattern":"stars",)"
      R"("selectionMode":"box","eraserMode":"wholeStroke","eraserRadius":8.0,)"
      R"("constrainShape":false,"strokePattern":"solid","markerOpacity":0.45}},)"
      R"("recentStickers":["b","a"],"favoriteStickers":["fluent-leaf_fluttering_in_wind_3d"],)"
      R"("recentPapers":[{"type":"sticky","kind":0,"spacing":32.0}],"dock":"top",)"
      R"("stylusOnly":true,"favoritePapers":[{"type":"page","kind":1,"margin":24.0}]})";
  ASSERT_TRUE(store->storedText().has_value());
  EXPECT_EQ(*store->storedText(), expected);

  // The written text reads back to the same document.
  talvo::VirtualClock otherClock;
  auto other = std::make_shared<MemoryQuillaryUxStore>(otherClock);
  other->setStoredText(expected);
  QuillaryUxPreferences reread(other, otherClock);
  (void)reread.load();
  EXPECT_FALSE(reread.loadFailed());
  // Reading and writing again must give the identical text, so no field is lost or reordered on
  // the way.
  EXPECT_EQ(talvo::writeJson(reread.toMap()), expected);
  EXPECT_TRUE(reread.isFavoritePaper(Json::parse(R"({"type":"page","kind":1,"margin":24.0})")));
  // The same members in another key order count as a different paper.
  EXPECT_FALSE(reread.isFavoritePaper(Json::parse(R"({"kind":1,"type":"page","margin":24.0})")));
}

TEST_F(UxPreferencesTest, EachChangeChainsOneWriteOfItsOwnDocument) {
  load();
  store->setWriteDelay(100ms);
  // Attempts are counted from 1. The write of the stylusOnly change is therefore the one that
  // fails, with a good write before and after it.
  store->failWriteAttempt(2);
  preferences.setDock(QuillaryDockPosition::top);
  preferences.setStylusOnly(true);
  preferences.useSticker("a");
  EXPECT_EQ(store->writeAttempts(), 1);  // one write at a time
  EXPECT_EQ(preferences.lastError(), nullptr);

  // The first write ends at 100 ms and the second starts in the same moment. At 200 ms the second
  // fails and the third still starts; at 300 ms the third succeeds.
  clock.advance(100ms);
  EXPECT_EQ(store->writeAttempts(), 2);
  clock.advance(100ms);  // the middle write fails
  EXPECT_EQ(errorMessage(preferences.lastError()), "Could not save preferences");
  EXPECT_EQ(store->writeAttempts(), 3);
  const int before = notifications;
  clock.advance(100ms);
  // The one notification here reports that the successful write has cleared the error.
  EXPECT_EQ(notifications, before + 1);
  EXPECT_EQ(preferences.lastError(), nullptr);

  // Two texts for three attempts, because the failed one saved nothing.
  ASSERT_EQ(store->savedTexts().size(), 2u);
  const Json first = Json::parse(store->savedTexts()[0]);
  EXPECT_EQ(first["dock"], "top");
  // Each write carries the document as it was when its change was made. Taking it when the write
  // starts would still pass for this first one, but the later changes must not leak into it.
  EXPECT_EQ(first["stylusOnly"], false);  // as it was at its change
  EXPECT_EQ(*store->storedText(), talvo::writeJson(preferences.toMap()));
  const auto again = preferences.retrySave();  // loaded: writes the document once more
  EXPECT_EQ(store->writeAttempts(), 4);
  EXPECT_FALSE(again.isDone());
  clock.advance(100ms);
  EXPECT_TRUE(again.isDone());
}

// A refused write sets lastError but does not take back the change in memory, and the next write
// that succeeds clears the error.
TEST_F(UxPreferencesTest, StoreRefusalsAreKeptAsTheLastError) {
  load();
  store->setAccountValid(false);
  preferences.setDock(QuillaryDockPosition::top);
  EXPECT_EQ(errorMessage(preferences.lastError()), "Preference account changed");
  EXPECT_FALSE(store->storedText().has_value());
  EXPECT_EQ(preferences.dock(), QuillaryDockPosition::top);  // memory keeps the change

  store->setAccountValid(true);
  // Fourteen papers, each one character shorter than the one before it in its list so that they
  // stay distinct. Together they take 57301 characters, still below the document's limit of 65536.
  for (int i = 0; i < 6; ++i) preferences.rememberPaper(paperOfLength(4096 - i));
  for (int i = 0; i < 8; ++i) preferences.togglePaperFavorite(paperOfLength(4096 - i, "sticky"));
  EXPECT_EQ(preferences.lastError(), nullptr);
  // Pads the number with zeros to 200 characters, the longest id that is kept. Sixty-four of them,
  // with quotes and commas, add about 13000 characters and push the document over the limit.
  auto id = [](int i) { return QStringLiteral("%1").arg(i, 200, 10, QLatin1Char('0')); };
  for (int i = 0; i < 64; ++i) preferences.toggleStickerFavorite(id(i));
  EXPECT_EQ(errorMessage(preferences.lastError()), "Preference size exceeded");
  EXPECT_EQ(preferences.favoriteStickers().size(), 64);
  const std::string lastSaved = store->savedTexts().back();
  // The store still has the last text that fitted; the refused larger ones did not replace it.
  EXPECT_LT(lastSaved.size(), 65537u);
  // The same ids toggle off again. The first removals may still be too large, but once the
  // document fits, a write succeeds and clears the error.
  for (int i = 0; i < 64; ++i) preferences.toggleStickerFavorite(id(i));  // smaller again
  EXPECT_EQ(preferences.lastError(), nullptr);
  EXPECT_EQ(*store->storedText(), talvo::writeJson(preferences.toMap()));
}

TEST_F(UxPreferencesTest, AFailedLoadTurnsWritingOffUntilARetryLoads) {
  struct Case {
    const char* name;
    std::function<void(MemoryQuillaryUxStore&)> prepare;
    // How far the clock must advance before the load has to be over. The time-out case waits
    // exactly 2000 ms for a read that would answer after 2500 ms.
    std::chrono::milliseconds wait;
    const char* error;
  };
  const Case cases[] = {
      {"time-out", [](MemoryQuillaryUxStore& s) { s.setReadDelay(2500ms); }, 2000ms,
       "Future not completed"},
      {"store error",
       [](MemoryQuillaryUxStore& s) {
         s.failNextRead(std::make_exception_ptr(talvo::FormatException("Invalid preferences")));
       },
       0ms, "Invalid preferences"},
      {"format error",
       [](MemoryQuillaryUxStore& s) { s.setStoredText(R"({"version":1,"styles":{"pen":{}}})"); },
       0ms, "Invalid tool color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talvo::VirtualClock clock;
    auto store = std::make_shared<MemoryQuillaryUxStore>(clock);
    store->setStoredText(R"({"version":1,"dock":"top"})");
    c.prepare(*store);
    QuillaryUxPreferences preferences(store, clock);
    const auto loading = preferences.load();
    // A second load call while the first is pending, or after it has ended, returns the same task
    // and starts no new read.
    EXPECT_TRUE(loading.sameAs(preferences.load()));  // one shared load
    clock.advance(c.wait);
    ASSERT_TRUE(loading.isDone());
    EXPECT_FALSE(loading.hasError());
    EXPECT_TRUE(preferences.loadFailed());
    EXPECT_EQ(errorMessage(preferences.lastError()), c.error);
    // In the time-out case this passes the 2500 ms at which the store answers with "top". The load
    // has already been given up, so dock stays at its default.
    clock.advance(1000ms);  // a late answer changes nothing
    EXPECT_EQ(preferences.dock(), QuillaryDockPosition::bottom);

    preferences.useSticker("a");
    preferences.setStylusOnly(true);
    EXPECT_EQ(preferences.recentStickers(), QStringList{"a"});
    // Memory does not reflect the stored document after a failed load, so saving it would
    // overwrite data that was never read.
    EXPECT_EQ(store->writeAttempts(), 0);

    store->setReadDelay(0ms);
    store->setStoredText(R"({"version":1,"dock":"top"})");
    // After a failed load retrySave reads again instead of writing, and returns a new task.
    const auto retry = preferences.retrySave();
    EXPECT_FALSE(retry.sameAs(loading));
    EXPECT_TRUE(retry.isDone());
    EXPECT_FALSE(preferences.loadFailed());
    EXPECT_EQ(preferences.lastError(), nullptr);
    EXPECT_EQ(preferences.dock(), QuillaryDockPosition::top);  // the stored state replaced memory
    // The sticker added while writing was off is gone: the document read by the retry replaces
    // memory and is not merged with it.
    EXPECT_TRUE(preferences.recentStickers().isEmpty());
    EXPECT_EQ(store->writeAttempts(), 0);
    preferences.useSticker("b");
    // Writing is on again, and "a" and the other changes made before the retry did not add a write
    // of their own.
    EXPECT_EQ(store->writeAttempts(), 1);
  }
}

TEST_F(UxPreferencesTest, ChangesDuringTheFirstLoadAreShownButNotWritten) {
  store->setStoredText(R"({"version":1,"recentStickers":["kept"]})");
  store->setReadDelay(500ms);
  (void)preferences.load();
  preferences.useSticker("new");
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(preferences.recentStickers(), QStringList{"new"});
  // With the load still pending, retrySave returns a finished task and writes nothing.
  EXPECT_TRUE(preferences.retrySave().isDone());
  EXPECT_EQ(store->writeAttempts(), 0);

  clock.advance(500ms);
  // The loaded list replaces the change made meanwhile, so "new" is not merged in. Used again
  // after the load, it goes in front of "kept" and is saved.
  EXPECT_EQ(preferences.recentStickers(), QStringList{"kept"});
  EXPECT_EQ(store->writeAttempts(), 0);
  EXPECT_EQ(*store->storedText(), R"({"version":1,"recentStickers":["kept"]})");
  preferences.useSticker("new");
  EXPECT_EQ(Json::parse(*store->storedText())["recentStickers"], Json::parse(R"(["new","kept"])"));
}

TEST_F(UxPreferencesTest, DisposalDuringTheLoadTouchesNoState) {
  store->setStoredText(R"({"version":1,"dock":"top","recentStickers":["a"]})");
  store->setReadDelay(500ms);
  (void)preferences.load();
  preferences.dispose();
  clock.advance(500ms);
  // The answer arriving at 500 ms would have set the top position and one sticker; disposal
  // discards it. It does not count as a failed load either.
  EXPECT_EQ(preferences.dock(), QuillaryDockPosition::bottom);
  EXPECT_TRUE(preferences.recentStickers().isEmpty());
  EXPECT_FALSE(preferences.loadFailed());
  preferences.setDock(QuillaryDockPosition::top);  // applies in memory, writes nothing
  EXPECT_EQ(store->writeAttempts(), 0);
  // No notification from the discarded load, and none from the change made after disposal.
  EXPECT_EQ(notifications, 0);
}

// A reader opened without a member has no store: the preferences work in memory only.
TEST(UxPreferencesWithoutStore, LoadAndChangesWorkInMemory) {
  talvo::VirtualClock clock;
  // With a null store the load ends without failure and retrySave is already done, so callers need
  // no special case.
  QuillaryUxPreferences preferences(nullptr, clock);
  (void)preferences.load();
  clock.flush();
  EXPECT_FALSE(preferences.loadFailed());
  preferences.setDock(QuillaryDockPosition::top);
  preferences.useSticker("kept");
  clock.flush();
  EXPECT_EQ(preferences.dock(), QuillaryDockPosition::top);
  EXPECT_EQ(preferences.recentStickers(), QStringList{"kept"});
  EXPECT_TRUE(preferences.retrySave().isDone());
}

TEST_F(UxPreferencesTest, ListChangesKeepTheirLimitsAndSkipUselessWrites) {
  load();
  auto writes = [&] { return store->writeAttempts(); };

  for (const char* id : {"a", "b", "c"}) preferences.useSticker(id);
  preferences.useSticker("a");  // third: moves first without growing
  EXPECT_EQ(preferences.recentStickers(), (QStringList{"a", "c", "b"}));
  // Ten new ids on top of three make thirteen. The list stops at twelve, which pushes out "b" at
  // the end.
  for (int i = 0; i < 10; ++i) preferences.useSticker(QStringLiteral("s%1").arg(i));
  EXPECT_EQ(preferences.recentStickers().size(), 12);
  EXPECT_EQ(preferences.recentStickers().back(), "c");  // the oldest, "b", dropped
  const int beforeIgnored = writes();
  preferences.useSticker("");
  // One character above the longest accepted id of 200. Like the empty id, it is ignored without a
  // write or an error.
  preferences.useSticker(QString(201, 'x'));
  EXPECT_EQ(writes(), beforeIgnored);

  for (int i = 0; i < 8; ++i) preferences.togglePaperFavorite(numberedPaper(i));
  const int beforeNinth = writes();
  // Eight paper favourites are the maximum; a ninth is not added and does not push out an older
  // one.
  preferences.togglePaperFavorite(numberedPaper(8));
  EXPECT_EQ(preferences.favoritePapers().size(), 8u);
  EXPECT_FALSE(preferences.isFavoritePaper(numberedPaper(8)));
  EXPECT_EQ(writes(), beforeNinth + 1);  // saved even though nothing changed
  preferences.togglePaperFavorite(numberedPaper(3));
  EXPECT_EQ(preferences.favoritePapers().size(), 7u);
  EXPECT_FALSE(preferences.isFavoritePaper(numberedPaper(3)));

  const int beforeTooLarge = writes();
  // The size check runs before the list is touched, so a paper that is too large leaves neither an
  // entry nor a write.
  EXPECT_THROW(preferences.rememberPaper(paperOfLength(4097)), talvo::FormatException);
  EXPECT_TRUE(preferences.recentPapers().empty());
  EXPECT_EQ(writes(), beforeTooLarge);
  // Papers 0 to 6 leave the six newest, 6 down to 1. Using 2 again moves it to the front, giving
  // 2, 6, 5, 4, 3, 1.
  for (int i = 0; i < 7; ++i) preferences.rememberPaper(numberedPaper(i));
  preferences.rememberPaper(numberedPaper(2));
  ASSERT_EQ(preferences.recentPapers().size(), 6u);
  EXPECT_EQ(preferences.recentPapers()[0], numberedPaper(2));
  EXPECT_EQ(preferences.recentPapers()[1], numberedPaper(6));

  QuillaryToolStyle pen = quillaryDefaultToolStyle(QuillaryTool::pen);
  for (int i = 0; i < 8; ++i) {
    pen.width = i + 1;
    preferences.addFavorite({QuillaryTool::pen, pen});
  }
  // The six calls below change nothing and write nothing: a known signature, a ninth favourite,
  // moves past either end and indexes outside the list. This differs from the ninth paper
  // favourite, which did write.
  const int beforeFavorites = writes();
  preferences.addFavorite({QuillaryTool::pen, pen});  // known signature
  pen.width = 30;
  preferences.addFavorite({QuillaryTool::pen, pen});  // a ninth
  preferences.moveFavorite(0, -1);
  preferences.moveFavorite(7, +1);
  preferences.removeFavorite(8);
  preferences.removeFavorite(-1);
  EXPECT_EQ(writes(), beforeFavorites);
  EXPECT_EQ(preferences.favorites().size(), 8u);
  pen.width = 99;
  // The list is already full, yet the invalid width still throws, so validation comes before the
  // limit is considered.
  EXPECT_THROW(preferences.addFavorite({QuillaryTool::pen, pen}), talvo::ArgumentError);

  // Swaps the first two, so widths 1, 2 become 2, 1. Together with the removal that makes the two
  // writes counted below.
  preferences.moveFavorite(0, +1);
  EXPECT_EQ(preferences.favorites()[0].style.width, 2);
  EXPECT_EQ(preferences.favorites()[1].style.width, 1);
  preferences.removeFavorite(0);
  EXPECT_EQ(preferences.favorites().size(), 7u);
  EXPECT_EQ(writes(), beforeFavorites + 2);

  QuillaryToolStyle marker = quillaryDefaultToolStyle(QuillaryTool::marker);
  preferences.rememberStyle(QuillaryTool::marker, marker);
  const int beforeEqual = writes();
  preferences.rememberStyle(QuillaryTool::marker, marker);
  // Bottom and false are the values already set, so these two calls, like the repeated equal
  // style, cause no write.
  preferences.setDock(QuillaryDockPosition::bottom);
  preferences.setStylusOnly(false);
  EXPECT_EQ(writes(), beforeEqual);
  // A radius of 100 is above the maximum of 64. The call throws and the style remembered before
  // stays.
  marker.eraserRadius = 100;
  EXPECT_THROW(preferences.rememberStyle(QuillaryTool::marker, marker), talvo::ArgumentError);
  EXPECT_EQ(preferences.styles().at(QuillaryTool::marker),
            quillaryDefaultToolStyle(QuillaryTool::marker));

  for (int i = 0; i < 64; ++i) preferences.toggleStickerFavorite(QStringLiteral("f%1").arg(i));
  preferences.toggleStickerFavorite("extra");
  EXPECT_EQ(preferences.favoriteStickers().size(), 64);
  EXPECT_FALSE(preferences.favoriteStickers().contains("extra"));
  preferences.toggleStickerFavorite("f0");
  // Favourite stickers keep the order in which they were added, unlike the recent ones. Removing
  // "f0" therefore brings "f1" to the front, and "extra" was refused at the limit of 64 without
  // displacing anything.
  EXPECT_EQ(preferences.favoriteStickers().front(), "f1");
}

}  // namespace
}  // namespace quillary_vexa
