// Decoding of the engine's state map, search and notes replies and note-sheet labels.

#include "controller/codec_values.h"
#include "controller/note_editor_presentation.h"
#include "controller/search_results.h"
#include "controller/state.h"
#include "model/localization.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quillary_vexa {
namespace {

using V = vexa::EncodableValue;
using Entries = std::initializer_list<std::pair<const char*, V>>;
V map(Entries entries) { return V(codecMap(entries)); }
V list(std::initializer_list<V> values) { return V(vexa::EncodableList(values)); }
// Decodes straight from key and value pairs, so a test names only the keys it cares about and the
// rest take their defaults.
QuillaryState decode(Entries entries) { return QuillaryState::fromMap(codecMap(entries)); }

// Fixes what each absent key means. Two defaults are easy to break: the page is 1 although there
// are 0 pages, and photo import is supported unless the map says otherwise.
TEST(QuillaryStateTest, EmptyMapIsTheDefaultState) {
  const QuillaryState state = decode({});
  EXPECT_EQ(state.page, 1);
  EXPECT_EQ(state.pages, 0);
  EXPECT_EQ(state.revision, 0);
  EXPECT_TRUE(state.supportsPhotoImport);
  EXPECT_EQ(state.saveState, "loading");
  EXPECT_EQ(state.restoredFrom, "new");
  EXPECT_TRUE(state.error.isEmpty());
  EXPECT_EQ(state.textInputMode, QuillaryTextInputMode::textBox);
  EXPECT_EQ(state.pdfTextSelection.phase, QuillaryTextSelectionPhase::idle);
  EXPECT_FALSE(state.writingCapabilities.straightLineHold);
  // These four are optionals, where unset means that the map said nothing. One check covers them
  // together, so a failure does not tell which one was set.
  EXPECT_FALSE(state.supportedTools || state.selectionRect || state.textStyle || state.textMode);
  EXPECT_TRUE(state.errorDetails.empty() && state.presentationIssues.empty() &&
              state.removablePages.empty());
}

// One decoding case: the map to decode and the checks on its result. The generic lambdas in the
// table fit the std::function because it calls them with a QuillaryState.
struct Row {
  const char* name;
  vexa::EncodableMap entries;
  std::function<void(const QuillaryState&)> check;
};

// For the keys in this table a bad value is dropped or replaced by the default and the rest of the
// map still decodes. A flag that is on only for true ignores the number 1, and a null leaves photo
// import at its default.
TEST(QuillaryStateTest, TolerantDecodingRules) {
  // In the removable pages row, pages is 3, so 0 and 4 are out of range and the string "2" is no
  // number. The 64-bit 2 counts, which leaves 1, 3, 2 in the order of the list. Without pages no
  // number is in range, so the list is empty.
  const std::vector<Row> rows = {
      {"photo import null keeps true", codecMap({{"supportsPhotoImport", V()}}),
       [](const auto& s) { EXPECT_TRUE(s.supportsPhotoImport); }},
      {"photo import false", codecMap({{"supportsPhotoImport", V(false)}}),
       [](const auto& s) { EXPECT_FALSE(s.supportsPhotoImport); }},
      {"true-only flag given 1", codecMap({{"accessSuspended", V(1)}}),
       [](const auto& s) { EXPECT_FALSE(s.accessSuspended); }},
      {"removable pages within 1..pages in list order",
       codecMap({{"pages", V(3)}, {"removablePages", list({V(0), V(1), V(3), V(4), V("2"), V(int64_t(2))})}}),
       [](const auto& s) { EXPECT_EQ(s.removablePages, (std::vector<int64_t>{1, 3, 2})); }},
      {"removable pages without pages", codecMap({{"removablePages", list({V(1)})}}),
       [](const auto& s) { EXPECT_TRUE(s.removablePages.empty()); }},
      {"text mode box", codecMap({{"textMode", V("box")}, {"textInputMode", V("box")}}),
       [](const auto& s) {
         // The map's word is "box" although the enumerator is textBox. A later row shows that
         // "textBox" itself is unknown and leaves textMode unset.
         EXPECT_EQ(s.textMode, QuillaryTextInputMode::textBox);
         EXPECT_EQ(s.textInputMode, QuillaryTextInputMode::textBox);
       }},
      {"text modes page", codecMap({{"textMode", V("page")}, {"textInputMode", V("page")}}),
       [](const auto& s) {
         EXPECT_EQ(s.textMode, QuillaryTextInputMode::page);
         EXPECT_EQ(s.textInputMode, QuillaryTextInputMode::page);
       }},
      {"unknown text mode", codecMap({{"textMode", V("textBox")}}), [](const auto& s) { EXPECT_FALSE(s.textMode); }},
      {"stage outside its operation is not copied",
       codecMap({{"errorDetails", map({{"operation", V("render")}, {"stage", V("pdf_open")}, {"reason", V("x")}})}}),
       [](const auto& s) {
         // The stage does not belong to the operation "render", so neither of the two is copied,
         // while the independent reason is kept.
         EXPECT_EQ(s.errorDetails, (std::map<QString, QString>{{"reason", "x"}}));
       }},
      {"non-string phase is dropped",
       codecMap({{"errorDetails", map({{"operation", V("render")}, {"stage", V("page_text")}, {"phase", V(3)}})}}),
       [](const auto& s) {
         // Only the phase is lost for being a number. The operation and stage form a valid pair
         // and stay.
         EXPECT_EQ(s.errorDetails,
                   (std::map<QString, QString>{{"operation", "render"}, {"stage", "page_text"}}));
       }},
      {"presentation issue past the 16th element",
       codecMap({{"presentationIssues",
         list({V("a"), V("b"), V("c"), V("d"), V("e"), V("f"), V("g"), V("h"), V("i"), V("j"),
               V("k"), V("l"), V("m"), V("n"), V("o"), V("p"), V("page_text")})}}),
       [](const auto& s) { EXPECT_TRUE(s.presentationIssues.empty()); }},
      {"presentation issues in enumeration order, once",
       codecMap({{"presentationIssues", list({V("draft_overlay"), V("ink_render"), V("ink_render"), V(3)})}}),
       [](const auto& s) {
         // The result follows the enumeration, not the reply: draft_overlay came first but ends up
         // last, the repeated ink_render counts once and the 3 is ignored. In the row before,
         // page_text stands behind sixteen other elements and is not read at all.
         EXPECT_EQ(s.presentationIssues, (std::vector<QuillaryPresentationIssue>{
                                             QuillaryPresentationIssue::ink,
                                             QuillaryPresentationIssue::draftOverlay}));
       }},
      {"zero-width selection rect", codecMap({{"selectionRect", list({V(10), V(20), V(0), V(5.0)})}}),
       [](const auto& s) {
         // The optional must be set before the next line dereferences it, hence an assertion that
         // ends the check.
         ASSERT_TRUE(s.selectionRect);
         // Integers and doubles may be mixed in one rect, and a width of 0 is allowed. A negative
         // width or a string, as in the two rows that follow, drops the whole rect.
         EXPECT_EQ(*s.selectionRect, QRectF(10, 20, 0, 5));
       }},
      {"negative width", codecMap({{"selectionRect", list({V(10), V(20), V(-1), V(5)})}}),
       [](const auto& s) { EXPECT_FALSE(s.selectionRect); }},
      {"string in rect", codecMap({{"selectionRect", list({V(10), V(20), V("3"), V(5)})}}),
       [](const auto& s) { EXPECT_FALSE(s.selectionRect); }},
      {"zero-width text-selection rect",
       codecMap({{"pdfTextSelection", map({{"rect", list({V(10), V(20), V(0), V(5)})}, {"phase", V("empty")}})}}),
       [](const auto& s) {
         // The text selection is stricter than selectionRect: here a width of 0 drops the rect,
         // while the phase beside it is still decoded.
         EXPECT_FALSE(s.pdfTextSelection.rect);
         EXPECT_EQ(s.pdfTextSelection.phase, QuillaryTextSelectionPhase::empty);
       }},
      {"supported tools in tool order",
       codecMap({{"supportedTools", list({V("select"), V("pen"), V("laser")})}}),
       [](const auto& s) {
         ASSERT_TRUE(s.supportedTools);
         // The unknown "laser" is left out, and pen comes before select because the order is that
         // of the tools, not of the list.
         EXPECT_EQ(*s.supportedTools, (std::vector<QuillaryTool>{QuillaryTool::pen, QuillaryTool::select}));
       }},
      {"transition with a zero application id",
       codecMap({{"reviewedNoteTransition", map({{"applicationId", V(std::string(32, '0'))},
                                        {"sourceToken", V("a")}, {"resultToken", V("b")}})}}),
       [](const auto& s) { EXPECT_FALSE(s.reviewedNoteTransition); }},
      {"transition with upper-case hex",
       codecMap({{"reviewedNoteTransition", map({{"applicationId", V(std::string(32, 'A'))},
                                        {"sourceToken", V("a")}, {"resultToken", V("b")}})}}),
       [](const auto& s) { EXPECT_FALSE(s.reviewedNoteTransition); }},
      {"valid transition",
       codecMap({{"reviewedNoteTransition", map({{"applicationId", V(std::string(32, 'a'))},
                                        {"sourceToken", V("a")}, {"resultToken", V("b")}})}}),
       [](const auto& s) { EXPECT_TRUE(s.reviewedNoteTransition); }},
      {"flip follows image editing", codecMap({{"canEditSelectedImage", V(true)}}),
       [](const auto& s) { EXPECT_TRUE(s.canFlipSelectedImage); }},
      {"writing capabilities true-only",
       codecMap({{"writingCapabilities", map({{"straightLineHold", V(true)}, {"shapeHoldRecognition", V(1)}})}}),
       [](const auto& s) {
         // Each capability is on only for a real true, so the 1 given for the other one leaves it
         // off.
         EXPECT_TRUE(s.writingCapabilities.straightLineHold);
         EXPECT_FALSE(s.writingCapabilities.shapeHoldRecognition);
       }},
  };
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, as the checks in the lambdas do not say which row
    // they belong to.
    SCOPED_TRACE(row.name);
    row.check(QuillaryState::fromMap(row.entries));
  }
}

// These keys are the opposite of the tolerant ones: a present value of the wrong kind makes the
// whole decode throw. A caller therefore gets no state at all, not one with a default in that
// place.
TEST(QuillaryStateTest, StrictKeysOfTheWrongKindFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Near misses count as wrong too: 1 is no bool, 1.0 is no integer page and "3" is no number. A
  // NaN has the right type, double, but is refused for its value.
  const std::vector<std::pair<const char*, V>> rows = {
      {"isOpen", V(1)},       {"page", V(1.0)},         {"saveState", V(true)},
      {"strokes", V("3")},    {"canFlipSelectedImage", V(1)}, {"reviewStorageEpoch", V(nan)},
      {"reviewStorageEpoch", V("1")},
  };
  for (const auto& [key, value] : rows) {
    SCOPED_TRACE(key);
    EXPECT_THROW(QuillaryState::fromMap(codecMap({{key, value}})), talvo::TypeError);
  }
  // The epoch may be a fraction such as 2.5, and an integer may arrive in 64 bits.
  EXPECT_NO_THROW(decode({{"reviewStorageEpoch", V(2.5)}, {"strokes", V(int64_t(4))}}));
}

V match(V page, std::string excerpt = "x") { return map({{"page", page}, {"excerpt", V(excerpt)}}); }

// Turns a decode into "ok" or the error's message, so the table can compare plain strings. Only
// StateError is caught; another exception escapes and fails the test.
std::string searchOutcome(const V& reply) {
  try {
    QuillarySearchResults::fromReply(reply);
    return "ok";
  } catch (const talvo::StateError& error) {
    return error.message().toStdString();
  }
}

// Faults of the reply as a whole and faults of a single match have different messages. One bad
// match fails the whole reply and is not skipped.
TEST(QuillarySearchResultsTest, RepliesDecodeOrFail) {
  // The round brackets matter: they ask for 1000 copies of one match, where braces could be read
  // as a list of elements. The limit lies between this list and the one of 1001.
  vexa::EncodableList thousand(1000, match(V(1)));
  vexa::EncodableList tooMany(1001, match(V(1)));
  const auto reply = [](V token, V matches) {
    return map({{"token", token}, {"matches", matches}, {"truncated", V(true)}});
  };
  // A token of 128 characters passes, while 129 or none fails. Pages 0 and 10001 and an excerpt of
  // 257 characters are refused.
  const std::vector<std::pair<V, std::string>> rows = {
      {reply(V(std::string(128, 't')), V(thousand)), "ok"},
      {reply(V("t"), V(tooMany)), "Missing search response"},
      {reply(V(std::string(129, 't')), list({})), "Missing search response"},
      {reply(V(""), list({})), "Missing search response"},
      {V(true), "Missing search response"},
      {reply(V("t"), list({match(V(10001))})), "Invalid search match"},
      {reply(V("t"), list({match(V(0))})), "Invalid search match"},
      {reply(V("t"), list({match(V(1), std::string(257, 'e'))})), "Invalid search match"},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(searchOutcome(value), expected);
  const auto results = QuillarySearchResults::fromReply(reply(V("t"), list({match(V(4)), match(V(2))})));
  EXPECT_TRUE(results.truncated);
  ASSERT_EQ(results.matches.size(), 2u);
  // Page 4 was listed before page 2 and stays first: the matches are not sorted by page.
  EXPECT_EQ(results.matches[0].page, 4);
}

V entry(const char* kind, std::optional<std::string> objectId, V page = V(2)) {
  auto entries = codecMap({{"pageId", V(std::string(32, 'a'))}, {"page", page}, {"kind", V(kind)},
                           {"excerpt", V("e")}, {"locked", V(false)}});
  // Without an id the key is missing from the map altogether, which is how a bookmark has to
  // arrive.
  if (objectId) entries[V("objectId")] = V(*objectId);
  return V(entries);
}

// The total is given apart from the entries so that a test can make the two disagree.
V notes(int64_t total, bool truncated, vexa::EncodableList entries) {
  return map({{"token", V("n")}, {"revision", V(4)}, {"total", V(total)},
              {"truncated", V(truncated)}, {"entries", V(std::move(entries))}});
}

std::string notesOutcome(const V& reply) {
  try {
    // The second argument is the page removal epoch. It comes from the caller and not from the
    // reply.
    QuillaryAnnotationResults::fromMap(reply, 2);
    return "ok";
  } catch (const talvo::StateError& error) {
    return error.message().toStdString();
  }
}

TEST(QuillaryAnnotationResultsTest, EntriesAndCountsFollowTheRules) {
  const std::string id(32, 'b');
  const V highlight = entry("highlight", id);
  // An untruncated reply must have a total equal to its entries (3 and 3), a truncated one a
  // greater total (5 over 3). A bookmark must have no object id and a highlight must have one. The
  // reply with 2001 entries also has a wrong total, but it is refused as a response, so its size
  // is checked before its count.
  const std::vector<std::pair<V, std::string>> rows = {
      {notes(3, false, {highlight, highlight, entry("bookmark", std::nullopt)}), "ok"},
      {notes(5, true, {highlight, highlight, highlight}), "ok"},
      {notes(3, true, {highlight, highlight, highlight}), "Invalid notes count"},
      {notes(5, false, {highlight, highlight, highlight}), "Invalid notes count"},
      {notes(2, true, {highlight, highlight, highlight}), "Invalid notes count"},
      {notes(1, false, {entry("bookmark", id)}), "Invalid note identity"},
      {notes(1, false, {entry("highlight", std::nullopt)}), "Invalid note identity"},
      {notes(1, false, {entry("Highlight", id)}), "Invalid note identity"},
      {notes(1, false, {entry("ink", std::string(32, 'B'))}), "Invalid note"},
      {notes(1, false, {entry("ink", id, V(10001))}), "Invalid note"},
      {notes(0, false, vexa::EncodableList(2001, highlight)), "Invalid notes response"},
      {map({{"token", V("n")}}), "Invalid notes response"},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(notesOutcome(value), expected);
  const auto results = QuillaryAnnotationResults::fromMap(notes(1, false, {highlight}), 2);
  EXPECT_EQ(results.pageRemovalEpoch, 2);
  EXPECT_EQ(results.entries[0].objectId, QString::fromStdString(id));
  EXPECT_EQ(results.entries[0].kind, QuillaryAnnotationKind::highlight);
}

TEST(QuillaryNoteEditorPresentationTest, LabelsAreCheckedAndLocalized) {
  // Three refusals follow: a label name outside the known set, an empty text, and one of 513
  // characters, one above the longest that passes.
  EXPECT_THROW(QuillaryNoteEditorPresentation(0xFF000000, {{"title", "T"}}, false), talvo::ArgumentError);
  EXPECT_THROW(QuillaryNoteEditorPresentation(0xFF000000, {{"done", ""}}, false), talvo::ArgumentError);
  EXPECT_THROW(QuillaryNoteEditorPresentation(0xFF000000, {{"done", QString(513, u'd')}}, false),
               talvo::ArgumentError);
  EXPECT_NO_THROW(QuillaryNoteEditorPresentation(0xFF000000, {{"done", QString(512, u'd')}}, false));

  const auto english = QuillaryNoteEditorPresentation::localized(QuillaryStrings(), 0xFF112233);
  EXPECT_EQ(english.labels().size(), 11u);
  EXPECT_EQ(english.label("saveFailure"), "Could not save this note. Your text is kept. Try again.");
  EXPECT_FALSE(english.rightToLeft());
  const auto arabic =
      QuillaryNoteEditorPresentation::localized(QuillaryStrings(QLocale(QLocale::Arabic)), 0xFF112233);
  EXPECT_TRUE(arabic.rightToLeft());
  // Shows that the Arabic text is really translated and has not fallen back to English.
  EXPECT_NE(arabic.label("done"), "Done");
  EXPECT_NE(english, arabic);
  const auto again = QuillaryNoteEditorPresentation::localized(QuillaryStrings(), 0xFF112233);
  EXPECT_EQ(english, again);
  // Equal presentations must hash alike, or a lookup in a hash container would miss one that was
  // built separately from the same strings and colour.
  EXPECT_EQ(qHash(english), qHash(again));
}

}  // namespace
}  // namespace quillary_vexa
