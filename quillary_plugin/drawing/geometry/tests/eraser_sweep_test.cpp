/*
 * Checks when an eraser moving along a straight segment touches a mark, and the segment distance
 * such tests build on. Most cases come in pairs placed just inside and just outside the reach,
 * which for stroked marks is half the stroke width plus the eraser radius. Marks and sweeps are
 * given as page fractions, while widths and radii are in page points. The remaining tests fix
 * which kinds are exempt, what a fill changes, and that input checks and the bounds check come
 * before path work.
 */
#include "drawing/geometry/eraser_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;
using testing::errorOf;

// Dyadic fractions of a 128-point page scale to whole points exactly.
constexpr PageSize kPage{128, 128};

// Converts points on the 128-point page to fractions. Dividing by a power of two loses nothing for
// the whole and half values used here, so a case can sit exactly on the limit.
Point at(double x, double y) { return {x / 128, y / 128}; }

TEST(SegmentDistance, CrossingTouchingParallelAndDegenerate) {
  struct Case {
    Point a, b, c, d;
    double expected;
  };
  const Case cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 0},   // crossing
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, 0},   // collinear, overlapping
      {{0, 0}, {2, 0}, {1, 0}, {1, 5}, 0},   // an end on the other segment
      {{0, 0}, {4, 0}, {1, 1}, {3, 1}, 1},   // parallel
      {{0, 0}, {1, 0}, {4, 4}, {5, 4}, 5},   // ends (1,0) and (4,4)
      {{0, 0}, {0, 0}, {3, -1}, {3, 1}, 3},  // a point against a segment
      {{1, 1}, {1, 1}, {4, 5}, {4, 5}, 5},   // two points
      {{0, 0}, {10, 0}, {5, 3}, {5, 1}, 1},  // near end over the middle
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(segmentDistance(c.a, c.b, c.c, c.d), c.expected);
    // The distance must not depend on which segment is passed first.
    EXPECT_DOUBLE_EQ(segmentDistance(c.c, c.d, c.a, c.b), c.expected);
  }
}

TEST(SweepHitsMark, EraserTapCountsTheInsideOnlyOfFilledShapes) {
  Mark rectangle = drawingOf(kRectangleKind, {at(32, 32), at(96, 96)}, 2);
  // The centre is 32 points from each edge, far beyond the reach of 1 + 4, so without a fill the
  // inside does not count.
  EXPECT_FALSE(sweepHitsMark(rectangle, at(64, 64), at(64, 64), kPage, 4));
  EXPECT_FALSE(sweepHitsMark(rectangle, at(50, 60), at(70, 60), kPage, 4));
  EXPECT_TRUE(sweepHitsMark(rectangle, at(36, 64), at(36, 64), kPage, 4));  // 4 from the edge
  rectangle.hasFill = true;
  EXPECT_TRUE(sweepHitsMark(rectangle, at(64, 64), at(64, 64), kPage, 4));
  EXPECT_TRUE(sweepHitsMark(rectangle, at(50, 60), at(70, 60), kPage, 4));
  // A fill adds the inside but does not extend the outside: the sweep starts 4 points from the
  // edge at x = 96 and the reach is 1 + 2 = 3.
  EXPECT_FALSE(sweepHitsMark(rectangle, at(100, 60), at(120, 60), kPage, 2));
}

TEST(SweepHitsMark, LineReachIsHalfItsWidthPlusTheRadius) {
  // Width 4 at y = 64; the sweep runs 10 points below it.
  const Mark line = drawingOf(kLineKind, {at(32, 64), at(96, 64)}, 4);
  // The distance is 10 and the reach 2 + 8 = 10, so touching exactly counts as a hit. A radius of
  // 7.9 reaches just 9.9.
  EXPECT_TRUE(sweepHitsMark(line, at(40, 74), at(88, 74), kPage, 8));
  EXPECT_FALSE(sweepHitsMark(line, at(40, 74), at(88, 74), kPage, 7.9));
  EXPECT_TRUE(sweepHitsMark(line, at(60, 50), at(60, 80), kPage, 0));  // crossing it
}

TEST(SweepHitsMark, ButtCapsStopAtTheEnds) {
  Mark line = drawingOf(kLineKind, {at(32, 64), at(96, 64)}, 4);
  line.style.buttCaps = 1;
  // The line ends at x = 96. With a butt cap the half width does not extend past the end, so the
  // radius alone has to cover the gap: 1 point is covered, 2.5 points are not.
  EXPECT_TRUE(sweepHitsMark(line, at(97, 60), at(97, 68), kPage, 1));
  EXPECT_FALSE(sweepHitsMark(line, at(98.5, 60), at(98.5, 68), kPage, 1));
  EXPECT_TRUE(sweepHitsMark(line, at(40, 67), at(80, 67), kPage, 1));  // 1 off the side
  line.style.buttCaps = 0;
  // The round cap adds its half width of 2, so the reach of 3 now covers the 2.5 points.
  EXPECT_TRUE(sweepHitsMark(line, at(98.5, 60), at(98.5, 68), kPage, 1));
}

TEST(SweepHitsMark, ArrowHeadIsTouchedAwayFromTheShaft) {
  // Shaft (50,50)–(150,50) of width 2 on a 200 × 100 page: barbs end at (142, 54) and (142, 46).
  const PageSize page{200, 100};
  Mark arrow = drawingOf(kArrowKind, {{0.25, 0.5}, {0.75, 0.5}}, 2);
  // The sweep runs along x = 142 from y = 53.5 to 56 and passes over the barb's end at (142, 54).
  EXPECT_TRUE(sweepHitsMark(arrow, {0.71, 0.535}, {0.71, 0.56}, page, 0));
  // (146, 46.5) is 12/√80 ≈ 1.342 from the barb (142,46)–(150,50) and 3.5 from the shaft.
  EXPECT_TRUE(sweepHitsMark(arrow, {0.73, 0.46}, {0.73, 0.465}, page, 0.4));
  EXPECT_FALSE(sweepHitsMark(arrow, {0.73, 0.46}, {0.73, 0.465}, page, 0.3));
  // This sweep starts at y = 56, 2 points past the barb's end, where the half width of 1 does not
  // reach.
  EXPECT_FALSE(sweepHitsMark(arrow, {0.71, 0.56}, {0.71, 0.6}, page, 0));
  // The same shaft without a head is missed by the first sweep, which shows that the barb was what
  // it hit.
  Mark line = arrow;
  line.kind = kLineKind;
  EXPECT_FALSE(sweepHitsMark(line, {0.71, 0.535}, {0.71, 0.56}, page, 0));
}

TEST(SweepHitsMark, PlacedDrawingsAreNeverTouched) {
  for (uint32_t kind : {kImageKind, kTextBoxKind, kStickyNoteKind}) {
    const Mark placed = drawingOf(kind, {at(32, 32), at(96, 32), at(96, 96), at(32, 96)}, 1);
    EXPECT_FALSE(sweepHitsMark(placed, at(64, 64), at(64, 64), kPage, 10));
    // Even a sweep across the whole page, straight through the mark, leaves it alone.
    EXPECT_FALSE(sweepHitsMark(placed, at(0, 0), at(128, 128), kPage, 10));
  }
}

TEST(SweepHitsMark, CommentAndHighlightAreRectanglesWithinTheRadius) {
  // Width 1 must not widen the reach of a comment: 2 points off needs radius 2.
  const Mark comment = drawingOf(kCommentKind, {at(32, 32), at(64, 64)}, 1);
  EXPECT_TRUE(sweepHitsMark(comment, at(40, 40), at(50, 50), kPage, 0));  // inside
  EXPECT_TRUE(sweepHitsMark(comment, at(40, 66), at(50, 66), kPage, 2));
  EXPECT_FALSE(sweepHitsMark(comment, at(40, 66), at(50, 66), kPage, 1.9));

  // Each pair of points is one rectangle: (10, 10) to (40, 20) and (10, 30) to (60, 40).
  const Mark highlight =
      drawingOf(kTextHighlightKind, {at(10, 10), at(40, 20), at(10, 30), at(60, 40)}, 2);
  EXPECT_TRUE(sweepHitsMark(highlight, at(50, 32), at(55, 36), kPage, 0));  // second one
  // The sweep starts 2 points right of the first rectangle. As with comments, the mark's width of
  // 2 adds nothing, so 1.9 misses.
  EXPECT_TRUE(sweepHitsMark(highlight, at(42, 12), at(44, 12), kPage, 2));
  EXPECT_FALSE(sweepHitsMark(highlight, at(42, 12), at(44, 12), kPage, 1.9));
  EXPECT_FALSE(sweepHitsMark(highlight, at(45, 22), at(50, 26), kPage, 1));  // between them
}

TEST(SweepHitsMark, RectangleCornersTouchOnlyTheOutline) {
  // The corners are given in reverse order, which must not change the outcome.
  const Mark rectangle = drawingOf(kRectangleKind, {at(96, 96), at(32, 32)}, 2);
  EXPECT_FALSE(sweepHitsMark(rectangle, at(40, 40), at(88, 88), kPage, 1));
  // The sweep is 2 points inside the edge at y = 32, exactly the half width of 1 plus the radius
  // of 1.
  EXPECT_TRUE(sweepHitsMark(rectangle, at(40, 34), at(88, 34), kPage, 1));
  EXPECT_FALSE(sweepHitsMark(rectangle, at(40, 34.1), at(88, 34.1), kPage, 1));
}

TEST(SweepHitsMark, EllipseChordsGetATenthOfAPointMore) {
  // Centre (256, 128), radii 128 and 64 on a 512 × 256 page: ceil(√(128 / 0.2)·π) = 80 chords,
  // the first from (384, 128). The sweep ends one point inside that vertex.
  const PageSize page{512, 256};
  const Mark ellipse = drawingOf(kEllipseKind, {{0.25, 0.25}, {0.75, 0.75}}, 0);
  const double theta = (2 * std::numbers::pi) / 80;
  const Point v0{384, 128};
  const Point v1{256 + std::cos(theta) * 128, 128 + std::sin(theta) * 64};
  const Point end{383, 128};
  const double dx = v1.x - v0.x;
  const double dy = v1.y - v0.y;
  // Perpendicular distance from the sweep's end to the first chord, from the cross product divided
  // by the chord's length. It is slightly under 1 because the chord cuts inside the true ellipse.
  const double gap = std::fabs(dx * (end.y - v0.y) - dy * (end.x - v0.x)) / std::hypot(dx, dy);
  ASSERT_NEAR(gap, 0.997, 0.001);
  const Point s0{300.0 / 512, 0.5};
  const Point s1{383.0 / 512, 0.5};
  // The width is 0, so the reach is the radius plus the extra 0.1: gap + 0.01 hits and gap - 0.01
  // misses. Both results together bracket the allowance.
  EXPECT_TRUE(sweepHitsMark(ellipse, s0, s1, page, gap - 0.09));
  EXPECT_FALSE(sweepHitsMark(ellipse, s0, s1, page, gap - 0.11));
  EXPECT_FALSE(sweepHitsMark(ellipse, {0.45, 0.5}, {0.55, 0.5}, page, 1));
  // An ellipse without height is not hit, even by a sweep that crosses it.
  const Mark flat = drawingOf(kEllipseKind, {{0.25, 0.5}, {0.75, 0.5}}, 2);
  EXPECT_FALSE(sweepHitsMark(flat, {0.5, 0.4}, {0.5, 0.6}, page, 1));
}

TEST(SweepHitsMark, MiterRectangleSweepsIntoItsCorner) {
  // Width 4 on corners 32 and 96: the miter square spans 30..32 at the corner.
  Mark rectangle = drawingOf(kRectangleKind, {at(32, 32), at(96, 96)}, 4);
  rectangle.style.miterJoins = 1;
  // The sweep ends 1.5 points from the corner on both axes, 2.12 in a straight line. A round join
  // of radius 2 would not reach it, so this hit needs the miter.
  EXPECT_TRUE(sweepHitsMark(rectangle, at(20, 30.5), at(30.5, 30.5), kPage, 0));
  EXPECT_FALSE(sweepHitsMark(rectangle, at(20, 29.5), at(29.5, 29.5), kPage, 0));
  EXPECT_FALSE(sweepHitsMark(rectangle, at(50, 60), at(70, 60), kPage, 1));
  rectangle.hasFill = true;
  EXPECT_TRUE(sweepHitsMark(rectangle, at(50, 60), at(70, 60), kPage, 1));
}

TEST(SweepHitsMark, StrokesAndCubicShapesFollowTheirPath) {
  const Mark pen = drawingOf(kPenKind, {at(20, 20), at(60, 20), at(60, 60)}, 2);
  // The path's second leg lies at x = 60, so stopping at 62 leaves exactly the reach of 1 + 1.
  EXPECT_TRUE(sweepHitsMark(pen, at(70, 40), at(62, 40), kPage, 1));  // to 62: 2 from the path
  EXPECT_FALSE(sweepHitsMark(pen, at(70, 40), at(62.1, 40), kPage, 1));
  // A stroke of one point acts as a disc of half the width: 3 points away needs 1 + 2.
  const Mark dot = drawingOf(kMarkerKind, {at(64, 64)}, 2);
  EXPECT_TRUE(sweepHitsMark(dot, at(60, 67), at(70, 67), kPage, 2));
  EXPECT_FALSE(sweepHitsMark(dot, at(60, 67), at(70, 67), kPage, 1.9));
}

TEST(SweepHitsMark, WidthProfileUsesTheLocalWidth) {
  // Width 8 tapering from factor 1 to 0.25: the half width is 3.625 at x = 40, 1.375 at x = 88.
  Mark pen = drawingOf(kPenKind, {at(32, 64), at(96, 64)}, 8);
  // Without a profile the half width is 4 along the whole line, so a sweep starting 3 points from
  // the axis hits. This is the baseline for the tapered case.
  EXPECT_TRUE(sweepHitsMark(pen, at(88, 67), at(88, 80), kPage, 0));
  // The factor falls linearly along the line. At x = 88, 7/8 of the way, it is 1 - 0.75 * 0.875 =
  // 0.34375, and 4 times that is 1.375. The gap there is about 1.625, which a radius of 1.7
  // covers.
  pen.widthProfile = {1, 0.25};
  EXPECT_TRUE(sweepHitsMark(pen, at(40, 67), at(40, 80), kPage, 0));
  EXPECT_FALSE(sweepHitsMark(pen, at(88, 67), at(88, 80), kPage, 0));
  EXPECT_TRUE(sweepHitsMark(pen, at(88, 67), at(88, 80), kPage, 1.7));
}

TEST(SweepHitsMark, FarDrawingIsRejectedBeforeAnyCurveWork) {
  // Two points cannot form a cubic path, which only the path code would notice.
  Mark broken = drawingOf(kPenKind, {at(10, 10), at(20, 20)}, 2);
  broken.pathKind = kCubicPath;
  EXPECT_FALSE(sweepHitsMark(broken, at(100, 100), at(110, 110), kPage, 4));
  // This sweep crosses the mark's bounds, so the path is built and its error comes through. The
  // far sweep above returned false without throwing, which proves the order of the two steps.
  EXPECT_EQ(errorOf([&] { sweepHitsMark(broken, at(0, 15), at(30, 15), kPage, 4); }),
            "Invalid ink path");
}

TEST(SweepHitsMark, RefusesInvalidGeometry) {
  const Mark pen = drawingOf(kPenKind, {at(10, 10), at(20, 20)}, 2);
  const std::string invalid = "Invalid sweep geometry";
  // The non-finite value is put in the first end point here and in the second one next, so that
  // both are covered.
  EXPECT_EQ(errorOf([&] { sweepHitsMark(pen, {NAN, 0}, at(1, 1), kPage, 1); }), invalid);
  EXPECT_EQ(errorOf([&] { sweepHitsMark(pen, at(1, 1), {0, INFINITY}, kPage, 1); }), invalid);
  EXPECT_EQ(errorOf([&] { sweepHitsMark(pen, at(1, 1), at(2, 2), {0, 128}, 1); }), invalid);
  EXPECT_EQ(errorOf([&] { sweepHitsMark(pen, at(1, 1), at(2, 2), {128, NAN}, 1); }), invalid);
  EXPECT_EQ(errorOf([&] { sweepHitsMark(pen, at(1, 1), at(2, 2), kPage, -1); }), invalid);
  Mark empty = pen;
  empty.points.clear();
  EXPECT_EQ(errorOf([&] { sweepHitsMark(empty, at(1, 1), at(2, 2), kPage, 1); }), invalid);
  // Placed drawings need no points to be untouched, but the check comes first.
  empty.kind = kImageKind;
  EXPECT_EQ(errorOf([&] { sweepHitsMark(empty, at(1, 1), at(2, 2), kPage, 1); }), invalid);
}

}  // namespace
}  // namespace quillary::drawing
