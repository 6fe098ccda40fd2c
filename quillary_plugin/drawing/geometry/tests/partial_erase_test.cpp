#include "drawing/geometry/partial_erase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

constexpr PageSize kErasePage{100, 100};
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr PartialEraseBudget kRoomy{1000, 100000, 100000, 0};
const std::string kFragmentBudget = "Partial erase fragment budget reached; use a shorter gesture";
const std::string kPointLimit = "Partial erase point limit reached";

Mark strokeOf(std::vector<Point> points, double width = 2, uint32_t kind = kPenKind) {
  Mark mark = testing::drawingOf(kind, std::move(points), width);
  mark.identity = Uuid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  return mark;
}

// From 10 to 90 points at y = 50; a vertical sweep at x = 50 with radius 3 reaches the centre
// line from 46 to 54 (3 + half the width 2).
Mark straightStroke() { return strokeOf({{0.1, 0.5}, {0.9, 0.5}}); }
PartialEraseResult cutMiddle(const Mark& stroke, PartialEraseBudget budget = kRoomy) {
  return partialErase(stroke, {0.5, 0.4}, {0.5, 0.6}, kErasePage, 3, budget);
}

TEST(PartialErase, CutAcrossTheMiddleLeavesTwoFragments) {
  Mark stroke = straightStroke();
  stroke.group = Uuid{9};
  stroke.stickyParent = Uuid{8};
  stroke.legacyMetadata = {{"name", "x"}};
  stroke.style.red = 0.25;
  const PartialEraseResult result = cutMiddle(stroke);
  ASSERT_TRUE(result.erased);
  ASSERT_EQ(result.fragments.size(), 2u);
  const Mark& first = result.fragments[0];
  const Mark& second = result.fragments[1];

  EXPECT_EQ(first.identity, stroke.identity);
  EXPECT_EQ(second.identity, Uuid{});
  // The ends of the stroke are kept bit for bit; the cut ends lie within 0.01 point outside the
  // erased zone.
  ASSERT_EQ(first.points.size(), 4u);
  ASSERT_EQ(second.points.size(), 4u);
  EXPECT_EQ(first.points.front(), (Point{0.1, 0.5}));
  EXPECT_EQ(second.points.back(), (Point{0.9, 0.5}));
  EXPECT_LT(first.points.back().x * 100, 46);
  EXPECT_GT(first.points.back().x * 100, 45.99);
  EXPECT_GT(second.points.front().x * 100, 54);
  EXPECT_LT(second.points.front().x * 100, 54.01);
  for (const Mark& fragment : result.fragments) {
    EXPECT_EQ(fragment.kind, kPenKind);
    EXPECT_EQ(fragment.pathKind, kCubicPath);
    EXPECT_EQ(fragment.style, stroke.style);
    EXPECT_EQ(fragment.group, stroke.group);
    EXPECT_EQ(fragment.stickyParent, stroke.stickyParent);
    EXPECT_EQ(fragment.legacyMetadata, stroke.legacyMetadata);
    EXPECT_TRUE(fragment.widthProfile.empty());
    EXPECT_EQ(fragment.bounds, normalizedCurveBounds(fragment.points, kCubicPath));
    for (const Point& p : fragment.points) EXPECT_EQ(p.y, 0.5);
  }
  EXPECT_EQ(first.bounds[0], 0.1);
  EXPECT_EQ(second.bounds[2], 0.9);
}

TEST(PartialErase, UntouchedOrUncuttableDrawingsStayWithoutConsultingTheBudget) {
  // Mode 7 would be refused by the admission.
  const PartialEraseBudget refused{0, 0, 0, 7};
  const Mark stroke = straightStroke();
  const PartialEraseResult miss =
      partialErase(stroke, {0.5, 0.6}, {0.6, 0.7}, kErasePage, 3, refused);
  EXPECT_FALSE(miss.erased);
  EXPECT_TRUE(miss.fragments.empty());

  for (uint32_t kind : {kRectangleKind, kLineKind, kArrowKind, kTapeKind, kTextHighlightKind}) {
    Mark other = stroke;
    other.kind = kind;
    EXPECT_FALSE(cutMiddle(other, refused).erased);
  }
  for (uint32_t kind : {kPenKind, kMarkerKind, kPencilKind}) {
    Mark cuttable = stroke;
    cuttable.kind = kind;
    EXPECT_EQ(errorOf([&] { cutMiddle(cuttable, refused); }), "Invalid erase admission");
    EXPECT_TRUE(cutMiddle(cuttable).erased);
  }
}

TEST(PartialErase, SweepOverTheWholeStrokeLeavesNothing) {
  const PartialEraseResult result =
      partialErase(straightStroke(), {0.05, 0.5}, {0.95, 0.5}, kErasePage, 2, kRoomy);
  EXPECT_TRUE(result.erased);
  EXPECT_TRUE(result.fragments.empty());
}

TEST(PartialErase, CutAtTheStartKeepsOneFragmentWithTheIdentity) {
  // Three points: the sweep at x = 10 takes the first 4 points; the rest continues as one piece.
  const Mark stroke = strokeOf({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
  const PartialEraseResult result =
      partialErase(stroke, {0.1, 0.4}, {0.1, 0.6}, kErasePage, 3, kRoomy);
  ASSERT_TRUE(result.erased);
  ASSERT_EQ(result.fragments.size(), 1u);
  EXPECT_EQ(result.fragments[0].identity, stroke.identity);
  EXPECT_EQ(result.fragments[0].points.size(), 7u);
  EXPECT_GT(result.fragments[0].points.front().x * 100, 14);
  EXPECT_EQ(result.fragments[0].points[3], (Point{0.5, 0.5}));
  EXPECT_EQ(result.fragments[0].points.back(), (Point{0.9, 0.5}));
}

TEST(PartialErase, DashedFragmentsKeepTheirPhase) {
  // Width 2 dashes: dash 6 + gap 6. The stroke runs 20 points, then 60; the cut lies in the
  // second segment.
  Mark stroke = strokeOf({{0.1, 0.5}, {0.3, 0.5}, {0.9, 0.5}});
  stroke.style.patternKind = kDashedPattern;
  stroke.style.patternPhase = 1.5;
  const PartialEraseResult result = cutMiddle(stroke);
  ASSERT_TRUE(result.erased);
  ASSERT_EQ(result.fragments.size(), 2u);
  EXPECT_EQ(result.fragments[0].style.patternPhase, 1.5);
  EXPECT_EQ(result.fragments[0].points.size(), 7u);
  const double cut = result.fragments[1].points.front().x * 100;
  const double phase = result.fragments[1].style.patternPhase;
  EXPECT_NEAR(phase, std::fmod(1.5 + 20 + (cut - 30), 12), 1e-9);
  EXPECT_NEAR(phase, 9.5, 0.011);  // 1.5 + 44 = 45.5 = 3·12 + 9.5
}

TEST(PartialErase, WidthProfileIsCutWithTheStroke) {
  // Factors 1 → 0.5 along the stroke: the reach is 3 + the local half width.
  Mark stroke = straightStroke();
  stroke.widthProfile = {1, 0.5};
  const PartialEraseResult result = cutMiddle(stroke);
  ASSERT_EQ(result.fragments.size(), 2u);
  const Mark& first = result.fragments[0];
  const Mark& second = result.fragments[1];
  ASSERT_EQ(first.widthProfile.size(), first.points.size());
  ASSERT_EQ(second.widthProfile.size(), second.points.size());
  EXPECT_EQ(first.widthProfile.front(), 1);
  EXPECT_EQ(second.widthProfile.back(), 0.5);
  const auto factorAt = [](double x) { return 1 - 0.5 * (x - 10) / 80; };
  const double start = second.points.front().x * 100;
  EXPECT_NEAR(second.widthProfile.front(), factorAt(start), 1e-9);
  EXPECT_NEAR(start, 53.727, 0.012);  // x − 50 = 3 + factorAt(x)
  EXPECT_NEAR(first.points.back().x * 100, 46.226, 0.012);

  stroke.widthProfile = {1};
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke); }), "Invalid erase width profile");
}

TEST(PartialErase, DotIsErasedWholeWithinReach) {
  // A dot at (50, 50) of width 2; the sweep passes 2 points away.
  Mark dot = strokeOf({{0.5, 0.5}});
  const PartialEraseBudget refused{0, 0, 0, 7};
  const auto erase = [&](double radius) {
    return partialErase(dot, {0.52, 0.4}, {0.52, 0.6}, kErasePage, radius, refused);
  };
  EXPECT_TRUE(erase(1.05).erased);
  EXPECT_TRUE(erase(1.05).fragments.empty());
  EXPECT_FALSE(erase(0.9).erased);
  dot.widthProfile = {0.5};  // reach 0.5 + radius
  EXPECT_TRUE(erase(1.6).erased);
  EXPECT_FALSE(erase(1.4).erased);
}

TEST(PartialErase, FragmentsAreSplitAtTheStrictPointLimit) {
  // 8194 points one point apart: the first 8192 segments stay and fill 1 + 3·8192 = 24,577
  // points; the sweep cuts into the last segment, whose kept start would continue the stroke.
  const PageSize page{10000, 100};
  std::vector<Point> points;
  for (int i = 0; i < 8194; ++i) points.push_back({i / 10000.0, 0.5});
  const Mark stroke = strokeOf(points, 1);
  const Point s0{0.8193, 0.4};
  const Point s1{0.8193, 0.6};

  const PartialEraseResult strict =
      partialErase(stroke, s0, s1, page, 0.2, {kNoLimit, kNoLimit, kNoLimit, 0});
  ASSERT_EQ(strict.fragments.size(), 2u);
  EXPECT_EQ(strict.fragments[0].points.size(), 24577u);
  EXPECT_EQ(strict.fragments[1].points.size(), 4u);
  EXPECT_EQ(strict.fragments[1].points.front(), strict.fragments[0].points.back());
  EXPECT_EQ(strict.fragments[1].points.front(), points[8192]);
  EXPECT_EQ(strict.fragments[1].identity, Uuid{});

  const PartialEraseResult trusted =
      partialErase(stroke, s0, s1, page, 0.2, {kNoLimit, kNoLimit, kNoLimit, 1});
  ASSERT_EQ(trusted.fragments.size(), 1u);
  EXPECT_EQ(trusted.fragments[0].points.size(), 24580u);
}

TEST(PartialErase, PointBudgetCountsStartsAndPieces) {
  // A new fragment needs 4 points left, a piece 3. The middle cut makes two fragments of 4.
  struct Case {
    uint64_t points;
    std::string error;
  };
  const Case middle[] = {
      {3, kFragmentBudget}, {4, kFragmentBudget}, {7, kFragmentBudget}, {8, "<no error>"}};
  for (const Case& c : middle) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(errorOf([&] { cutMiddle(straightStroke(), {10, c.points, 1000, 0}); }), c.error);
  }
  // Cut at the start of a two-segment stroke: one fragment of 1 + 3 + 3 points.
  const Mark stroke = strokeOf({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
  const Case start[] = {
      {3, kFragmentBudget}, {4, kPointLimit}, {6, kPointLimit}, {7, "<no error>"}};
  for (const Case& c : start) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(
        errorOf([&] {
          partialErase(stroke, {0.1, 0.4}, {0.1, 0.6}, kErasePage, 3, {10, c.points, 1000, 0});
        }),
        c.error);
  }
}

TEST(PartialErase, DrawingAndMetadataBudgets) {
  // One legacy entry costs 96 + 4 + 1 = 101 bytes per fragment.
  Mark stroke = straightStroke();
  stroke.legacyMetadata = {{"name", "x"}};
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke, {1, 1000, 1000, 0}); }), kFragmentBudget);
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke, {2, 1000, 1000, 0}); }), "<no error>");
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke, {2, 1000, 201, 0}); }), kFragmentBudget);
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke, {2, 1000, 202, 0}); }), "<no error>");
  EXPECT_EQ(errorOf([&] { cutMiddle(stroke, {10, 1000, 1000, 2}); }), "Invalid erase admission");
}

TEST(PartialErase, StrictModeLowersTheBudgetToTheSessionCaps) {
  // 60 zigzag segments across a horizontal sweep: each is cut once, 61 fragments. With the
  // largest legacy metadata (5·96 + 32 + 5·4096 = 20,992 bytes each) only 49 fit under
  // 1,048,576 bytes.
  std::vector<Point> points;
  for (int i = 0; i <= 60; ++i) points.push_back({0.1 + i * 0.8 / 60, i % 2 == 0 ? 0.3 : 0.7});
  Mark stroke = strokeOf(points, 1);
  const std::string value(4096, 'v');
  stroke.legacyMetadata = {{"name", value},
                           {"title", value},
                           {"subject", value},
                           {"date", value},
                           {"creationdate", value}};
  const auto erase = [&](uint32_t mode) {
    return partialErase(stroke, {0, 0.5}, {1, 0.5}, kErasePage, 1,
                        {kNoLimit, kNoLimit, kNoLimit, mode});
  };
  EXPECT_EQ(errorOf([&] { erase(0); }), kFragmentBudget);
  EXPECT_EQ(erase(1).fragments.size(), 61u);
}

TEST(PartialErase, ComplexityAndPrecisionLimits) {
  // 8192 zigzag segments, each crossing the sweep twice at its boundaries: far more than
  // 262,144 subdivision steps.
  std::vector<Point> zigzag;
  for (int i = 0; i < 8192; ++i) zigzag.push_back({0.1 + i * 0.8 / 8192, i % 2 == 0 ? 0.1 : 0.9});
  const Mark many = strokeOf(zigzag, 1);
  EXPECT_EQ(
      errorOf([&] {
        partialErase(many, {0, 0.5}, {1, 0.5}, {1000, 1000}, 1, {kNoLimit, kNoLimit, kNoLimit, 1});
      }),
      "Partial erase complexity limit reached \xE2\x80\x94 use a shorter gesture");

  // A diagonal of 2.8e7 points (the path code allows 1e7 on either axis) cannot be resolved to
  // 0.01 point in 30 halvings: 2.8e7 / 2^30 ≈ 0.026.
  const Mark huge = strokeOf({{-152, -152}, {152, 152}}, 2);
  EXPECT_EQ(errorOf([&] {
              partialErase(huge, {0.5, 0.4}, {0.5, 0.6}, {65536, 65536}, 1, kRoomy);
            }),
            "Partial erase could not meet boundary precision");
}

TEST(PartialErase, RefusesInvalidGeometry) {
  const Mark stroke = straightStroke();
  const std::string invalid = "Invalid partial erase geometry";
  const auto erase = [&](Point p0, Point p1, PageSize page, double radius) {
    return errorOf([&] { partialErase(stroke, p0, p1, page, radius, kRoomy); });
  };
  EXPECT_EQ(erase({NAN, 0.4}, {0.5, 0.6}, kErasePage, 3), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, INFINITY}, kErasePage, 3), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, {0, 100}, 3), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, {65537, 100}, 3), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, {100, NAN}, 3), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, kErasePage, -1), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, kErasePage, 65537), invalid);
  EXPECT_EQ(erase({0.5, 0.4}, {0.5, 0.6}, {65536, 100}, 65536), "<no error>");
  // The sweep crosses the stroke but starts 1.3e9 points above the page.
  EXPECT_EQ(erase({0.5, -20000}, {0.5, 0.6}, {100, 65536}, 3),
            "Partial erase coordinates exceed limit");
}

TEST(CubicPieces, SplitAndPieceAgreeWithTheirEnds) {
  const CubicSegment s{{0, 0}, {0, 8}, {8, 8}, {8, 0}};
  const auto split = splitCubicAt(s, 0.5);
  EXPECT_EQ(split[0], s.start);
  EXPECT_EQ(split[1], (Point{0, 4}));
  EXPECT_EQ(split[2], (Point{2, 6}));
  EXPECT_EQ(split[3], (Point{4, 6}));
  EXPECT_EQ(split[4], (Point{6, 6}));
  EXPECT_EQ(split[5], (Point{8, 4}));
  EXPECT_EQ(split[6], s.end);
  EXPECT_EQ(cubicPiece(s, 0, 1), s);
  EXPECT_EQ(cubicPiece(s, 0, 0.5), (CubicSegment{split[0], split[1], split[2], split[3]}));
  EXPECT_EQ(cubicPiece(s, 0.5, 1), (CubicSegment{split[3], split[4], split[5], split[6]}));
  // The middle half: split at 0.75, then at 0.25 / 0.75 of that.
  const CubicSegment middle = cubicPiece(s, 0.25, 0.75);
  EXPECT_NEAR(middle.start.x, 1.25, 1e-12);  // the point at t = 0.25: (1.25, 4.5)
  EXPECT_NEAR(middle.start.y, 4.5, 1e-12);
  EXPECT_NEAR(middle.end.x, 6.75, 1e-12);
  EXPECT_NEAR(middle.end.y, 4.5, 1e-12);
}

TEST(SweepKeptIntervals, AdjoiningKeptRangesMerge) {
  // A straight 80-point segment with a sweep over its middle: two kept ranges, each one merged
  // interval, the first from 0 and the second to 1.
  SweepCutState state;
  state.sweepStart = {50, 40};
  state.sweepEnd = {50, 60};
  state.radius = 3;
  state.halfWidth = 1;
  const CubicSegment line{{10, 50}, {30, 50}, {70, 50}, {90, 50}};
  // Uneven control points (thirds would lie at 36.7 and 63.3): t no longer maps to x linearly,
  // yet the kept range must still end where x reaches 46.
  const CubicSegment flat{{1, 0}, {1, 0}, {1, 0}, {1, 0}};
  sweepKeptIntervals(state, line, flat, 0, 1, 0);
  ASSERT_EQ(state.keptIntervals.size(), 2u);
  EXPECT_EQ(state.keptIntervals[0].first, 0);
  EXPECT_EQ(state.keptIntervals[1].second, 1);
  const double x0 = cubicPiece(line, 0, state.keptIntervals[0].second).end.x;
  const double x1 = cubicPiece(line, state.keptIntervals[1].first, 1).start.x;
  EXPECT_LT(x0, 46);
  EXPECT_GT(x0, 45.99);
  EXPECT_GT(x1, 54);
  EXPECT_LT(x1, 54.01);
  EXPECT_GT(state.steps, 20u);
}

}  // namespace
}  // namespace quillary::drawing
