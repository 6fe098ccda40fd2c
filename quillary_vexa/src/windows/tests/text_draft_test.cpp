// Decoding the engine's text draft: every rule at its edge, and the one-box scene it builds.

#include "text_test_support.h"

#include "windows/scene.h"
#include "windows/scene_text.h"
#include "windows/text_draft.h"

#include <QGuiApplication>

#include <functional>

// Decodes engine replies into text drafts and checks the refusals, the placement on the page and
// the scrolling. draftReply() builds one valid reply, and the tests replace single entries of it,
// so a difference in the outcome comes from those entries. Refusals are compared by their exact
// message, which also shows the stage that refused. The later tests look into the scene and the
// laid out box of an accepted draft.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

// Thirty-two lower-case hex digits, and different from the target id, so that mixing up the two
// would show.
const char* const kDraftPage = "0123456789abcdef0123456789abcdef";
const char* const kDraftTarget = "fedcba9876543210fedcba9876543210";
const char* const kNone = "00000000000000000000000000000000";

V point(double x, double y) { return V(EncodableList{V(x), V(y)}); }

// The selection is a start and a length: 1 and 3 select offsets 1 to 4, "ell" in "Hello". A caller
// passing a text shorter than four units must replace the selection as well. Corners are fractions
// of the page size, clockwise from the top left. The integer widths are part of the reply: the
// generation is 64 bits wide, the page 32.
EncodableMap draftReply(const std::string& text = "Hello") {
  return EncodableMap{
      {V("generation"), V(int64_t(4))},
      {V("page"), V(int32_t(2))},
      {V("pageId"), V(kDraftPage)},
      {V("targetId"), V(kDraftTarget)},
      {V("archive"), V(engineArchive({engineParagraph(text)}))},
      {V("markers"), V(EncodableList{V("")})},
      {V("pageSize"), V(EncodableList{V(600.0), V(800.0)})},
      {V("corners"),
       V(EncodableList{point(0.1, 0.1), point(0.6, 0.1), point(0.6, 0.35), point(0.1, 0.35)})},
      {V("selection"), V(EncodableList{V(int64_t(1)), V(int64_t(3))})},
      {V("opacity"), V(1.0)},
  };
}

TEST(TextDraftTest, RepliesOutsideTheRulesAreRefused) {
  const std::string invalid = "FormatException: Invalid desktop text draft";
  // Used for the box and its surroundings, while the shorter message covers the generation, the
  // page number and the form of the ids.
  const std::string placement = "FormatException: Invalid desktop text draft placement";
  struct Row {
    const char* name;
    // Empty for the untouched reply, so the loop tests it first; calling an empty std::function
    // throws.
    std::function<void(EncodableMap&)> change;
    std::string expected;
  };
  const auto set = [](const char* key, V value) {
    // Captures by value, because the returned function is stored in a row and runs after this
    // helper has returned.
    return [key, value](EncodableMap& map) { map[V(key)] = value; };
  };
  // The right edge of the box moved to `x`.
  const auto corner = [](double x) {
    // Both right corners move together, so the box keeps straight edges and only the range of the
    // coordinate is under test.
    return [x](EncodableMap& map) {
      map[V("corners")] = V(EncodableList{point(0.1, 0.1), point(x, 0.1), point(x, 0.35), point(0.1, 0.35)});
    };
  };
  // Takes a length and not an end, like the reply itself.
  const auto selection = [](int64_t start, int64_t length) {
    return [start, length](EncodableMap& map) {
      map[V("selection")] = V(EncodableList{V(start), V(length)});
    };
  };
  // Limits come in pairs, the last value accepted beside one just past it: page 10000 and 10001,
  // corner 1.0 and 1.0000001, opacity 0.05 and 0.049. The two oversized selections fail at
  // different stages: a length of 1048577 breaks a fixed limit, while 2 + 4 = 6 is only too long
  // for the five characters of "Hello", which needs the decoded text to find out.
  const Row rows[] = {
      {"as sent", {}, "ok"},
      {"generation -1", set("generation", V(int64_t(-1))), invalid},
      {"generation a number", set("generation", V(4.0)), invalid},
      {"page 0", set("page", V(int32_t(0))), invalid},
      {"page 10001", set("page", V(int32_t(10001))), invalid},
      {"page 10000", set("page", V(int32_t(10000))), "ok"},
      {"page id upper case", set("pageId", V("0123456789ABCDEF0123456789abcdef")), invalid},
      {"target id short", set("targetId", V("fedcba")), invalid},
      {"page id all zeros", set("pageId", V(kNone)), placement},
      {"target id all zeros", set("targetId", V(kNone)), "ok"},
      {"archive a list", set("archive", V(EncodableList{})), placement},
      {"corner 1.0", corner(1.0), "ok"},
      {"corner 1.0000001", corner(1.0000001), placement},
      {"corner -0.1", corner(-0.1), placement},
      {"three corners",
       set("corners", V(EncodableList{point(0.1, 0.1), point(0.6, 0.1), point(0.6, 0.35)})), placement},
      {"page size 65536", set("pageSize", V(EncodableList{V(65536.0), V(800.0)})), "ok"},
      {"page size 0", set("pageSize", V(EncodableList{V(0.0), V(800.0)})), placement},
      {"page size 65537", set("pageSize", V(EncodableList{V(600.0), V(65537.0)})), placement},
      {"page size infinite",
       set("pageSize", V(EncodableList{V(600.0), V(std::numeric_limits<double>::infinity())})), placement},
      {"selection length 1048577", selection(0, 1048577), placement},
      {"selection negative", selection(-1, 1), placement},
      {"selection a number", set("selection", V(EncodableList{V(1.0), V(2.0)})), placement},
      {"selection past the text", selection(2, 4), "FormatException: Invalid desktop text selection"},
      {"opacity 0.05", set("opacity", V(0.05)), "ok"},
      {"opacity 0.049", set("opacity", V(0.049)), placement},
      {"markers missing", [](EncodableMap& map) { map.erase(V("markers")); },
       "FormatException: Invalid desktop text list labels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that one row's change does not reach the next.
    EncodableMap reply = draftReply();
    if (row.change) row.change(reply);
    EXPECT_EQ(outcome([&] { WindowsTextDraft::decode(V(reply), nullptr); }), row.expected);
  }
  // A reply that is not a map at all gets the general message too.
  EXPECT_EQ(outcome([] { WindowsTextDraft::decode(V("draft"), nullptr); }), invalid);
}

TEST(TextDraftTest, TheDraftIsOneLaidOutBoxPlacedOnThePage) {
  const std::shared_ptr<WindowsTextDraft> draft = WindowsTextDraft::decode(V(draftReply("Hello")), nullptr);
  EXPECT_EQ(draft->generation(), 4);
  EXPECT_EQ(draft->pageId(), kDraftPage);
  EXPECT_EQ(draft->targetId(), kDraftTarget);
  // Start 1 and length 3 become base 1 and extent 4; the two -1 values mean that nothing is being
  // composed.
  EXPECT_EQ(draft->value(), (WindowsTextEditingValue{"Hello", 1, 4, -1, -1}));
  const WindowsScene& scene = *draft->scene();
  EXPECT_EQ(scene.size(), QSizeF(600, 800));
  EXPECT_EQ(scene.quarterTurns(), 0);
  EXPECT_TRUE(scene.paths().empty());
  ASSERT_EQ(scene.texts().size(), 1u);
  const WindowsSceneText& box = draft->text();
  EXPECT_TRUE(box.prepared());
  EXPECT_EQ(box.id(), std::optional<QString>(kDraftTarget));
  // The fractions times the page size: 0.1 * 600 = 60 and 0.1 * 800 = 80.
  EXPECT_EQ(box.corners()[0], QPointF(60, 80));
  // The corner opposite the first: 0.6 * 600 = 360 and 0.35 * 800 = 280.
  EXPECT_EQ(box.corners()[2], QPointF(360, 280));
  EXPECT_FALSE(box.selectionRects(1, 4).empty());

  // A selection that splits a pair in the box's text is refused with the box's own check.
  EncodableMap split = draftReply("a\xF0\x9F\x98\x80");
  // The four bytes after "a" are one character but two UTF-16 units, so the text has three units
  // and offset 2 lies inside the pair. It is within the length, so a plain range check would let
  // it through.
  split[V("selection")] = V(EncodableList{V(int64_t(2)), V(int64_t(0))});
  EXPECT_EQ(outcome([&] { WindowsTextDraft::decode(V(split), nullptr); }),
            "FormatException: Invalid desktop text selection");
}

// The box is 0.25 * 800 = 200 units high, far less than either long text needs, so the caret at
// the end can only be seen after scrolling.
TEST(TextDraftTest, ALongDraftScrollsToShowItsCaret) {
  std::string words;
  for (int k = 0; words.size() < 2400; ++k) words += "cell" + std::to_string(k) + " ";
  // The words are plain ASCII, so the byte count is also the offset in UTF-16 units.
  const int end = int(words.size());
  struct Row {
    const char* name;
    std::vector<std::string> paragraphs;
    int caret;
    bool scrolls;
  };
  // In the second row a paragraph has 17 characters and a separator, 18 in all. The last one has
  // no separator, so the end lies at 40 * 18 - 1 = 719.
  const Row rows[] = {
      {"the caret at the end of one long paragraph", {words}, end, true},
      {"the caret at the end of the last of many paragraphs",
       std::vector<std::string>(40, "a line of its own"), 40 * 18 - 1, true},
      {"the caret at the start", {words}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<quillary::text::TextParagraph> paragraphs;
    for (const std::string& text : row.paragraphs) paragraphs.push_back(engineParagraph(text));
    EncodableMap reply = draftReply();
    reply[V("archive")] = V(engineArchive(paragraphs));
    // Kept as long as the paragraph list, one label for each paragraph, as in the base reply.
    reply[V("markers")] = V(EncodableList(paragraphs.size(), V("")));
    reply[V("selection")] = V(EncodableList{V(int64_t(row.caret)), V(int64_t(0))});
    const std::shared_ptr<WindowsTextDraft> draft = WindowsTextDraft::decode(V(reply), nullptr);
    const WindowsSceneText& box = draft->text();
    const std::optional<QRectF> caret = box.caretRect({row.caret, false});
    ASSERT_TRUE(caret.has_value()) << "the caret lies outside the box";
    EXPECT_GE(caret->top(), 0);
    // The small allowance absorbs rounding in the layout.
    EXPECT_LE(caret->bottom(), box.height() + 1e-6);
    // The first line leaves the box exactly when the text scrolled, and the pointer finds the
    // caret where it is drawn.
    EXPECT_EQ(!box.caretRect({0, false}).has_value(), row.scrolls);
    const std::optional<WindowsTextPosition> found = box.positionAt(caret->center());
    ASSERT_TRUE(found.has_value());
    // A hit in the middle of the caret may resolve to the character on either side, so one offset
    // of difference is accepted.
    EXPECT_NEAR(found->offset, row.caret, 1);
    draft->retire();
  }
}

}  // namespace
}  // namespace quillary_vexa::testing_support
