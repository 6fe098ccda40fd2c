// The selection and search overlays: every field checked, each fault with its message.

#include "text_test_support.h"

#include "windows/search_highlight.h"
#include "windows/selection.h"

#include <functional>

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

// Takes wrapped values and not doubles, so that rows can pass integers or NaN as coordinates.
V point(V x, V y) { return V(EncodableList{std::move(x), std::move(y)}); }
// Point k lies at (0.25k, 0.5). Even 1025 points reach only x = 256, far inside the coordinate
// limit, so a long list can fail for its length alone.
V points(int count) {
  EncodableList list;
  for (int k = 0; k < count; ++k) list.push_back(point(V(0.25 * k), V(0.5)));
  return V(list);
}

// A reply that decodes without fault. The rotation handle's y of −0.1 shows that selection
// coordinates may lie outside 0 to 1, and the empty lasso that a lasso is not required to have
// points.
EncodableMap selection() {
  return EncodableMap{{V("page"), V(int32_t(2))},      {V("count"), V(int32_t(3))},
                      {V("active"), V(true)},          {V("locked"), V(false)},
                      {V("canRotate"), V(true)},       {V("frame"), points(4)},
                      {V("lasso"), points(0)},         {V("pageId"), V(std::string(32, 'a'))},
                      {V("rotationHandle"), point(V(0.5), V(-0.1))}};
}

// The messages tell the kind of fault apart: state for page, count and flags, geometry for a list
// that is absent or too long, and point for a single bad coordinate pair.
TEST(OverlayTest, SelectionFieldsAreCheckedInTurn) {
  const std::string state = "FormatException: Invalid desktop selection state";
  const std::string geometry = "FormatException: Invalid desktop selection geometry";
  const std::string badPoint = "FormatException: Invalid desktop selection point";
  struct Row {
    const char* name;
    std::function<void(EncodableMap&)> change;
    std::string expected;
  };
  // A frame has either no points or four: three is reported as incomplete, while five is over the
  // limit and becomes a geometry fault. The page id may be left out but not malformed, whereas the
  // active flag must be there. Limits are tried on both sides, such as a count of 2000 and 2001.
  const std::vector<Row> rows = {
      {"as sent", [](EncodableMap&) {}, "ok"},
      {"a frame of 3 points", [](EncodableMap& m) { m[V("frame")] = points(3); },
       "FormatException: Incomplete desktop selection frame"},
      {"a frame of 0 points", [](EncodableMap& m) { m[V("frame")] = points(0); }, "ok"},
      {"a null rotation handle", [](EncodableMap& m) { m[V("rotationHandle")] = V(); }, "ok"},
      {"a rotation handle of 1 number",
       [](EncodableMap& m) { m[V("rotationHandle")] = V(std::vector<double>{1}); }, badPoint},
      {"a frame of 5 points", [](EncodableMap& m) { m[V("frame")] = points(5); }, geometry},
      {"no frame", [](EncodableMap& m) { m.erase(V("frame")); }, geometry},
      {"coordinate 131072", [](EncodableMap& m) { m[V("lasso")] = V(EncodableList{point(V(131072.0), V(-131072.0))}); }, "ok"},
      {"coordinate 131072.5", [](EncodableMap& m) { m[V("lasso")] = V(EncodableList{point(V(131072.5), V(0.0))}); }, badPoint},
      {"non-finite coordinate", [](EncodableMap& m) { m[V("lasso")] = V(EncodableList{point(V(std::nan("")), V(0.0))}); }, badPoint},
      {"integer coordinates", [](EncodableMap& m) { m[V("lasso")] = V(EncodableList{point(V(int32_t(1)), V(int32_t(0)))}); }, "ok"},
      {"a point of 3 numbers", [](EncodableMap& m) { m[V("lasso")] = V(EncodableList{V(std::vector<double>{1, 2, 3})}); }, badPoint},
      {"a lasso of 1024", [](EncodableMap& m) { m[V("lasso")] = points(1024); }, "ok"},
      {"a lasso of 1025", [](EncodableMap& m) { m[V("lasso")] = points(1025); }, geometry},
      {"count 2000", [](EncodableMap& m) { m[V("count")] = V(int32_t(2000)); }, "ok"},
      {"count 2001", [](EncodableMap& m) { m[V("count")] = V(int32_t(2001)); }, state},
      {"page 0", [](EncodableMap& m) { m[V("page")] = V(int32_t(0)); }, state},
      {"page 10000 as int64", [](EncodableMap& m) { m[V("page")] = V(int64_t(10000)); }, "ok"},
      {"no active flag", [](EncodableMap& m) { m.erase(V("active")); }, state},
      {"upper-case page id", [](EncodableMap& m) { m[V("pageId")] = V(std::string(32, 'A')); },
       "FormatException: Invalid desktop selection page identity"},
      {"no page id", [](EncodableMap& m) { m.erase(V("pageId")); }, "ok"},
      {"bad rotation handle", [](EncodableMap& m) { m[V("rotationHandle")] = V("up"); }, badPoint},
  };
  for (const Row& row : rows) {
    // Each row starts from a new valid map, so changes do not add up.
    EncodableMap map = selection();
    row.change(map);
    EXPECT_EQ(outcome([&] { WindowsSelection::decode(V(map)); }), row.expected) << row.name;
  }
  // Null means that there is no selection and gives an empty result, while a value of another type
  // is a fault.
  EXPECT_FALSE(WindowsSelection::decode(V()));
  EXPECT_EQ(outcome([] { WindowsSelection::decode(V("x")); }), state);
  const auto decoded = WindowsSelection::decode(V(selection()));
  // Stops the test if nothing was decoded, because the lines below dereference the result.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->page, 2);
  EXPECT_EQ(decoded->count, 3);
  EXPECT_EQ(decoded->pageId, QString(32, QChar('a')));
  ASSERT_EQ(decoded->frame.size(), 4u);
  // The last of points(4) has x = 0.25 × 3 = 0.75, so this also shows that the order is kept.
  EXPECT_EQ(decoded->frame[3], QPointF(0.75, 0.5));
  EXPECT_TRUE(decoded->canRotate);
  EXPECT_FALSE(decoded->locked);
}

// The order is left, top, right, bottom, not a width and height: (0.1, 0.2, 0.3, 0.25) is 0.2 wide
// and 0.05 high.
V box(double l, double t, double r, double b) { return V(EncodableList{V(l), V(t), V(r), V(b)}); }

// The page id runs through all sixteen lower-case hex digits, so a check that missed one of them
// would refuse this valid result.
EncodableMap searchResult() {
  return EncodableMap{{V("page"), V(int32_t(4))},
                      {V("revision"), V(int64_t(12))},
                      {V("pageId"), V(std::string("0123456789abcdef0123456789abcdef"))},
                      {V("boxes"), V(EncodableList{box(0.1, 0.2, 0.3, 0.25)})}};
}

// Page, revision and page id share one identity message here. A box has two: one for bad numbers,
// one for a rectangle without area.
TEST(OverlayTest, SearchResultsAreCheckedInTurn) {
  const std::string identity = "FormatException: Invalid desktop search identity";
  const std::string rectangle = "FormatException: Invalid desktop search rectangle";
  struct Row {
    const char* name;
    std::function<void(EncodableMap&)> change;
    std::string expected;
  };
  // From 1 to 1024 boxes are allowed. The box (0, 0, 1, 1) passes, so 1 itself is a valid
  // coordinate while 1.5 is not. Right must be greater than left, so equal edges already count as
  // empty. A revision must be an integer: 12.0 is refused even though it is whole.
  const std::vector<Row> rows = {
      {"as sent", [](EncodableMap&) {}, "ok"},
      {"no boxes", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList{}); }, "FormatException: Invalid desktop search boxes"},
      {"1025 boxes", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList(1025, box(0, 0, 1, 1))); },
       "FormatException: Invalid desktop search boxes"},
      {"1024 boxes", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList(1024, box(0, 0, 1, 1))); }, "ok"},
      {"right equal to left", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList{box(0.3, 0.2, 0.3, 0.4)}); },
       "FormatException: Empty desktop search rectangle"},
      {"bottom above top", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList{box(0.1, 0.5, 0.3, 0.4)}); },
       "FormatException: Empty desktop search rectangle"},
      {"coordinate 1.5", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList{box(0.1, 0.2, 1.5, 0.4)}); }, rectangle},
      {"three numbers", [](EncodableMap& m) { m[V("boxes")] = V(EncodableList{V(EncodableList{V(0.0), V(0.0), V(1.0)})}); }, rectangle},
      {"upper-case page id", [](EncodableMap& m) { m[V("pageId")] = V(std::string("0123456789ABCDEF0123456789abcdef")); }, identity},
      {"revision -1", [](EncodableMap& m) { m[V("revision")] = V(int32_t(-1)); }, identity},
      {"page 10001", [](EncodableMap& m) { m[V("page")] = V(int32_t(10001)); }, identity},
      {"revision as a double", [](EncodableMap& m) { m[V("revision")] = V(12.0); }, identity},
  };
  for (const Row& row : rows) {
    EncodableMap map = searchResult();
    row.change(map);
    EXPECT_EQ(outcome([&] { WindowsSearchHighlight::decode(V(map)); }), row.expected) << row.name;
  }
  // Unlike a selection, a search result may not be null.
  EXPECT_EQ(outcome([] { WindowsSearchHighlight::decode(V()); }), identity);
  const WindowsSearchHighlight highlight = WindowsSearchHighlight::decode(V(searchResult()));
  EXPECT_EQ(highlight.page, 4);
  EXPECT_EQ(highlight.revision, 12);
  // The count is asserted first because the next lines index the list.
  ASSERT_EQ(highlight.boxes.size(), 1u);
  // Compared with the tolerance of a few last-place units, since a rectangle that stores left and
  // width rebuilds right as a sum: 0.1 + (0.3 − 0.1).
  EXPECT_DOUBLE_EQ(highlight.boxes[0].right(), 0.3);
  EXPECT_DOUBLE_EQ(highlight.boxes[0].top(), 0.2);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
