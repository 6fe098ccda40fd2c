#include "drawing/geometry/hit_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/polygon.h"
#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;
using testing::errorOf;

constexpr PageSize kHitPage{100, 100};

// Test-side distance from x to the segment a–b.
double distanceTo(Point x, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t =
      std::clamp(((x.x - a.x) * dx + (x.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x.x - (a.x + t * dx), x.y - (a.y + t * dy));
}

Point normalized(Point p, PageSize page) { return {p.x / page.width, p.y / page.height}; }

TEST(PointHitsMark, RectangleOutlineInteriorAndFill) {
  // Corners at 10 and 50 points, width 2: r = 1 with tolerance 0.
  for (bool cubic : {false, true}) {
    SCOPED_TRACE(cubic ? "13-point outline" : "two corners");
    Mark rectangle =
        cubic ? drawingOf(kRectangleKind, shapeOutline(kRectangleOutline, {0.1, 0.1}, {0.5, 0.5}),
                          2, kCubicPath)
              : drawingOf(kRectangleKind, {{0.1, 0.1}, {0.5, 0.5}}, 2);
    EXPECT_TRUE(pointHitsMark(rectangle, {0.109, 0.3}, kHitPage, 0, false));  // 0.9 inside
    EXPECT_FALSE(pointHitsMark(rectangle, {0.111, 0.3}, kHitPage, 0, false));
    EXPECT_TRUE(pointHitsMark(rectangle, {0.3, 0.091}, kHitPage, 0, false));  // 0.9 outside
    EXPECT_FALSE(pointHitsMark(rectangle, {0.3, 0.3}, kHitPage, 0, false));
    EXPECT_TRUE(pointHitsMark(rectangle, {0.3, 0.3}, kHitPage, 0, true));
    EXPECT_FALSE(pointHitsMark(rectangle, {0.6, 0.3}, kHitPage, 0, true));
    // Tolerance widens the stroke: 1.1 inside is hit with 0.2 more.
    EXPECT_TRUE(pointHitsMark(rectangle, {0.111, 0.3}, kHitPage, 0.2, false));
    rectangle.hasFill = true;
    EXPECT_TRUE(pointHitsMark(rectangle, {0.3, 0.3}, kHitPage, 0, false));
  }
}

TEST(PointHitsMark, ArrowBarbsAreHitOutsideTheFlatBounds) {
  // A 100-point shaft of width 2: the head is 8 points long and its barbs end at (142, 54) and
  // (142, 46), 4 points off bounds of zero height.
  const PageSize page{200, 100};
  Mark arrow = drawingOf(kArrowKind, {{0.25, 0.5}, {0.75, 0.5}}, 2);
  EXPECT_TRUE(pointHitsMark(arrow, {0.71, 0.54}, page, 0, false));
  EXPECT_TRUE(pointHitsMark(arrow, {0.71, 0.46}, page, 0, false));
  EXPECT_TRUE(pointHitsMark(arrow, {0.73, 0.52}, page, 0, false));    // on the barb's middle
  EXPECT_FALSE(pointHitsMark(arrow, {0.71, 0.555}, page, 0, false));  // 1.5 beyond the barb
  EXPECT_TRUE(pointHitsMark(arrow, {0.71, 0.555}, page, 0.6, false));

  Mark line = arrow;
  line.kind = kLineKind;
  EXPECT_FALSE(pointHitsMark(line, {0.71, 0.54}, page, 0, false));
  EXPECT_TRUE(pointHitsMark(line, {0.5, 0.509}, page, 0, false));
}

TEST(PointHitsMark, ButtCapsEndAtTheEndPoints) {
  // From 10 to 90 points at y = 50, width 2, tolerance 0.5.
  Mark line = drawingOf(kLineKind, {{0.1, 0.5}, {0.9, 0.5}}, 2);
  struct Case {
    Point tap;
    bool butt;
    bool round;
  };
  const Case cases[] = {
      {{0.904, 0.5}, true, true},    // 0.4 beyond the end
      {{0.906, 0.5}, false, true},   // 0.6 beyond: only the round end reaches
      {{0.914, 0.5}, false, true},   // 1.4 beyond
      {{0.916, 0.5}, false, false},  // 1.6 beyond
      {{0.094, 0.5}, false, true},   // 0.6 before the start
      {{0.5, 0.514}, true, true},    // 1.4 beside the centre line
      {{0.5, 0.516}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tap.x * 100);
    line.style.buttCaps = 1;
    const bool butt = pointHitsMark(line, c.tap, kHitPage, 0.5, false);
    line.style.buttCaps = 0;
    const bool round = pointHitsMark(line, c.tap, kHitPage, 0.5, false);
    EXPECT_EQ(butt, c.butt);
    EXPECT_EQ(round, c.round);
  }
}

TEST(PointHitsMark, OnePointStrokeIsADisc) {
  const Mark dot = drawingOf(kPenKind, {{0.5, 0.5}}, 2, kSmoothedPath);
  EXPECT_TRUE(pointHitsMark(dot, {0.514, 0.5}, kHitPage, 0.5, false));
  EXPECT_TRUE(pointHitsMark(dot, {0.51, 0.51}, kHitPage, 0.5, false));  // 1.414
  EXPECT_FALSE(pointHitsMark(dot, {0.516, 0.5}, kHitPage, 0.5, false));
  EXPECT_FALSE(pointHitsMark(dot, {0.511, 0.511}, kHitPage, 0.5, false));  // 1.556
}

TEST(PointHitsMark, CurvedStrokeFollowsItsCubics) {
  // One cubic arch in points (0,0) (0,10) (10,10) (10,0) shifted by 40: its apex (45, 47.5) is
  // a subdivision point, so the reach above it is exact.
  const Mark pen =
      drawingOf(kPenKind, {{0.4, 0.4}, {0.4, 0.5}, {0.5, 0.5}, {0.5, 0.4}}, 2, kCubicPath);
  EXPECT_TRUE(pointHitsMark(pen, {0.45, 0.484}, kHitPage, 0, false));   // 0.9 beyond the apex
  EXPECT_FALSE(pointHitsMark(pen, {0.45, 0.486}, kHitPage, 0, false));  // 1.1 beyond
  EXPECT_FALSE(pointHitsMark(pen, {0.45, 0.45}, kHitPage, 0, true));    // pens have no inside
}

TEST(PointHitsMark, TextHighlightWithThreePointsTestsOnlyItsFirstRectangle) {
  const Mark highlight = drawingOf(kTextHighlightKind, {{0.1, 0.1}, {0.2, 0.2}, {0.5, 0.5}}, 2);
  EXPECT_TRUE(pointHitsMark(highlight, {0.15, 0.15}, kHitPage, 0, false));
  EXPECT_TRUE(pointHitsMark(highlight, {0.205, 0.15}, kHitPage, 0.6, false));
  EXPECT_FALSE(pointHitsMark(highlight, {0.205, 0.15}, kHitPage, 0.4, false));
  EXPECT_FALSE(pointHitsMark(highlight, {0.4, 0.4}, kHitPage, 0, false));
}

TEST(PointHitsMark, CommentIsItsRectangle) {
  const Mark comment = drawingOf(kCommentKind, {{0.2, 0.2}, {0.4, 0.4}}, 1);
  EXPECT_TRUE(pointHitsMark(comment, {0.3, 0.3}, kHitPage, 0, false));
  EXPECT_TRUE(pointHitsMark(comment, {0.405, 0.3}, kHitPage, 1, false));
  EXPECT_FALSE(pointHitsMark(comment, {0.415, 0.3}, kHitPage, 1, false));
}

TEST(PointHitsMark, PlacedDrawingsUseAParallelogramInsideAndAllFourEdges) {
  // p2 is not p1 + p3 − p0: inside is the square of p0, p1 and p3, the edges run through p2.
  const std::vector<Point> corners{{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.9}, {0.1, 0.5}};
  for (uint32_t kind : {kImageKind, kTextBoxKind, kStickyNoteKind}) {
    SCOPED_TRACE(kind);
    Mark placed = drawingOf(kind, corners, 1);
    EXPECT_TRUE(pointHitsMark(placed, {0.3, 0.3}, kHitPage, 0, false));
    EXPECT_FALSE(pointHitsMark(placed, {0.6, 0.45}, kHitPage, 1, false));  // in the quad only
    EXPECT_TRUE(pointHitsMark(placed, {0.7, 0.5}, kHitPage, 0.5, false));  // on edge p1→p2
    // (70, 80) lies on edge p2→p3 outside the square; 0.4 below it is 0.36 off the edge.
    EXPECT_TRUE(pointHitsMark(placed, {0.7, 0.804}, kHitPage, 0.5, false));
    EXPECT_FALSE(pointHitsMark(placed, {0.7, 0.81}, kHitPage, 0.5, false));

    placed.points.push_back({0.1, 0.1});
    EXPECT_EQ(errorOf([&] {
                pointHitsMark(placed, {0.3, 0.3}, kHitPage, 0, false);
              }),
              "Invalid image geometry");
  }
}

TEST(PointHitsMark, FlatEllipseIsNeverHit) {
  const Mark ellipse = drawingOf(kEllipseKind, {{0.2, 0.5}, {0.8, 0.5}}, 2);
  for (Point tap : {Point{0.5, 0.5}, Point{0.2, 0.5}, Point{0.8, 0.5}}) {
    EXPECT_FALSE(pointHitsMark(ellipse, tap, kHitPage, 1, true));
  }
}

TEST(PointHitsMark, EllipseSegmentCountGrowsWithTheSquareRootOfItsRadius) {
  // ceil(√(100 / 0.2)·π) = ceil(70.25) = 71; ceil(√5·π) = 8 is raised to 32.
  EXPECT_EQ(ellipseSegmentCount(100, 50), 71);
  EXPECT_EQ(ellipseSegmentCount(50, 100), 71);
  EXPECT_EQ(ellipseSegmentCount(1, 1), 32);
  EXPECT_EQ(ellipseSegmentCount(1e9, 1), 4096);

  struct Case {
    PageSize page;
    Point corner0;
    Point corner1;
    Point centre;
    double a;
    double b;
    int n;
    int chord;
  };
  // Radii 100 and 50, and a unit circle (corners at 63 and 65 of 128).
  const Case cases[] = {
      {{400, 200}, {0.25, 0.25}, {0.75, 0.75}, {200, 100}, 100, 50, 71, 17},
      {{128, 128}, {63.0 / 128, 63.0 / 128}, {65.0 / 128, 65.0 / 128}, {64, 64}, 1, 1, 32, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Mark ellipse = drawingOf(kEllipseKind, {c.corner0, c.corner1}, 0);
    const auto vertex = [&](int k) {
      const double theta = (k * 2 * std::numbers::pi) / c.n;
      return Point{c.centre.x + std::cos(theta) * c.a, c.centre.y + std::sin(theta) * c.b};
    };
    const Point v0 = vertex(c.chord);
    const Point v1 = vertex(c.chord + 1);
    // The true ellipse halfway between two vertices is one sagitta off that chord; with any
    // neighbouring count the polygon passes nearer, and only this polygon runs through the
    // chord's midpoint.
    const double theta = ((2 * c.chord + 1) * std::numbers::pi) / c.n;
    const Point onEllipse{c.centre.x + std::cos(theta) * c.a, c.centre.y + std::sin(theta) * c.b};
    const double sagitta = distanceTo(onEllipse, v0, v1);
    const Point midChord{(v0.x + v1.x) / 2, (v0.y + v1.y) / 2};
    EXPECT_FALSE(
        pointHitsMark(ellipse, normalized(onEllipse, c.page), c.page, sagitta * 0.9, false));
    EXPECT_TRUE(
        pointHitsMark(ellipse, normalized(onEllipse, c.page), c.page, sagitta * 1.1, false));
    EXPECT_TRUE(pointHitsMark(ellipse, normalized(midChord, c.page), c.page, sagitta * 0.1, false));
    EXPECT_FALSE(pointHitsMark(ellipse, normalized(c.centre, c.page), c.page, 0, false));
    EXPECT_TRUE(pointHitsMark(ellipse, normalized(c.centre, c.page), c.page, 0, true));
  }
}

TEST(PointHitsMark, PolygonInsideByTheEvenOddRule) {
  const Mark triangle = drawingOf(
      kPolygonKind, polygonPathPoints(std::vector<Point>{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}), 2,
      kCubicPath);
  EXPECT_FALSE(pointHitsMark(triangle, {0.5, 0.4}, kHitPage, 0, false));
  EXPECT_TRUE(pointHitsMark(triangle, {0.5, 0.4}, kHitPage, 0, true));
  EXPECT_TRUE(pointHitsMark(triangle, {0.5, 0.109}, kHitPage, 0, false));
  EXPECT_FALSE(pointHitsMark(triangle, {0.2, 0.6}, kHitPage, 0, true));  // outside a slanted edge
}

TEST(PointHitsMark, MiterRectangleReachesIntoItsCorners) {
  // Width 4 (h = 2) on corners 10 and 50: the miter fills the square 8..10 at each corner.
  for (bool cubic : {false, true}) {
    SCOPED_TRACE(cubic ? "13-point outline" : "two corners");
    Mark rectangle =
        cubic ? drawingOf(kRectangleKind, shapeOutline(kRectangleOutline, {0.1, 0.1}, {0.5, 0.5}),
                          4, kCubicPath)
              : drawingOf(kRectangleKind, {{0.1, 0.1}, {0.5, 0.5}}, 4);
    rectangle.style.miterJoins = 1;
    EXPECT_TRUE(pointHitsMark(rectangle, {0.085, 0.085}, kHitPage, 0, false));
    EXPECT_TRUE(pointHitsMark(rectangle, {0.515, 0.485}, kHitPage, 0, false));
    EXPECT_FALSE(pointHitsMark(rectangle, {0.079, 0.079}, kHitPage, 0, false));
    EXPECT_TRUE(pointHitsMark(rectangle, {0.079, 0.079}, kHitPage, 0.2, false));
    EXPECT_FALSE(pointHitsMark(rectangle, {0.3, 0.3}, kHitPage, 0, false));
    EXPECT_TRUE(pointHitsMark(rectangle, {0.3, 0.3}, kHitPage, 0, true));
    // Round corners (no miter) leave (8.5, 8.5) 2.12 from the corner, beyond r = 2.
    rectangle.style.miterJoins = 0;
    EXPECT_FALSE(pointHitsMark(rectangle, {0.085, 0.085}, kHitPage, 0, false));
  }
}

TEST(PointHitsMark, SharpMiterCornerFallsBackToABevel) {
  // Corners (10,50) (90,46) (95,50) (90,54): at (10,50) the miter would reach 40 points out,
  // beyond 10 half widths, so only the bevel triangle reaching to x ≈ 9.9 covers the tip.
  const Point corners[4] = {{0.1, 0.5}, {0.9, 0.46}, {0.95, 0.5}, {0.9, 0.54}};
  std::vector<Point> path{corners[0]};
  for (int i = 0; i < 4; ++i) {
    const Point a = corners[i];
    const Point b = corners[(i + 1) % 4];
    path.push_back(interpolate(a, b, kOneThird));
    path.push_back(interpolate(a, b, kTwoThirds));
    path.push_back(b);
  }
  Mark shape = drawingOf(kRectangleKind, path, 4, kCubicPath);
  shape.style.miterJoins = 1;
  EXPECT_TRUE(pointHitsMark(shape, {0.0995, 0.5}, kHitPage, 0, false));
  EXPECT_FALSE(pointHitsMark(shape, {0.09, 0.5}, kHitPage, 0, false));
  EXPECT_TRUE(pointHitsMark(shape, {0.5, 0.47}, kHitPage, 0, false));  // on the band of edge 0

  shape.points.pop_back();
  EXPECT_EQ(errorOf([&] {
              pointHitsMark(shape, {0.5, 0.47}, kHitPage, 0, false);
            }),
            "Invalid miter rectangle path");
}

TEST(PointHitsMark, DegenerateMiterRectangleIsNeverHit) {
  Mark flat = drawingOf(kRectangleKind, {{0.1, 0.5}, {0.5, 0.5}}, 4);
  flat.style.miterJoins = 1;
  EXPECT_FALSE(pointHitsMark(flat, {0.3, 0.5}, kHitPage, 1, true));
}

TEST(PointHitsMark, RefusesInvalidInput) {
  const Mark pen = drawingOf(kPenKind, {{0.5, 0.5}, {0.6, 0.6}}, 2);
  const std::string invalid = "Invalid hit-test geometry";
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, 0.5}, kHitPage, -1, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, 0.5}, kHitPage, NAN, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {NAN, 0.5}, kHitPage, 0, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, INFINITY}, kHitPage, 0, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, 0.5}, {0, 100}, 0, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, 0.5}, {100, NAN}, 0, false); }), invalid);
  Mark empty = pen;
  empty.points.clear();
  EXPECT_EQ(errorOf([&] { pointHitsMark(empty, {0.5, 0.5}, kHitPage, 0, false); }), invalid);
  EXPECT_EQ(errorOf([&] { pointHitsMark(pen, {0.5, 0.5}, kHitPage, 0, false); }), "<no error>");

  // A zero-length arrow reaches the head test and passes its refusal on.
  const Mark arrow = drawingOf(kArrowKind, {{0.5, 0.5}, {0.5, 0.5}}, 2);
  EXPECT_TRUE(pointHitsMark(arrow, {0.5, 0.505}, kHitPage, 0, false));
  EXPECT_EQ(errorOf([&] {
              pointHitsMark(arrow, {0.5, 0.52}, kHitPage, 0, false);
            }),
            "Invalid arrow geometry");
}

TEST(PointHitsMark, FarTapIsRejectedBeforeAnyPathWork) {
  // Two points cannot form a cubic path; the bounds reject the tap before the path is built.
  Mark broken = drawingOf(kPenKind, {{0.1, 0.1}, {0.2, 0.2}}, 2);
  broken.pathKind = kCubicPath;
  EXPECT_FALSE(pointHitsMark(broken, {0.8, 0.8}, kHitPage, 0, false));
  EXPECT_EQ(errorOf([&] {
              pointHitsMark(broken, {0.15, 0.15}, kHitPage, 0, false);
            }),
            "Invalid ink path");
}

TEST(ConvexPolygon, InsideWithinAMarginAndEmptyContainsAll) {
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_TRUE(pointInConvexPolygon(square, {0.5, 0.5}));
  EXPECT_TRUE(pointInConvexPolygon(square, {1, 1}));
  EXPECT_TRUE(pointInConvexPolygon(square, {0.5, -1e-10}));
  EXPECT_FALSE(pointInConvexPolygon(square, {0.5, -1e-8}));
  EXPECT_FALSE(pointInConvexPolygon(square, {2, 0.5}));
  EXPECT_TRUE(pointInConvexPolygon({}, {1e6, -1e6}));

  EXPECT_TRUE(segmentHitsConvexPolygon({2, 0.5}, {3, 0.5}, 1, square));
  EXPECT_FALSE(segmentHitsConvexPolygon({2, 0.5}, {3, 0.5}, 0.9, square));
  EXPECT_TRUE(segmentHitsConvexPolygon({-1, 0.5}, {2, 0.5}, 0, square));  // passes through
  EXPECT_TRUE(segmentHitsConvexPolygon({0.2, 0.2}, {0.3, 0.3}, 0, square));
}

TEST(SegmentTests, RectangleEndsCountOnlyWhenAsked) {
  const BoundingBox box{0, 0, 10, 10};
  EXPECT_TRUE(segmentHitsRectangle({4, 4}, {6, 6}, box, 1, true));
  EXPECT_FALSE(segmentHitsRectangle({4, 4}, {6, 6}, box, 1, false));
  EXPECT_TRUE(segmentHitsRectangle({4, 4}, {6, 9.5}, box, 0.5, false));
  EXPECT_TRUE(segmentHitsRectangle({-5, 5}, {15, 5}, box, 0, false));
  EXPECT_FALSE(segmentHitsRectangle({11, -5}, {11, 15}, box, 0.9, true));
}

TEST(SegmentTests, ThickLineWithoutCaps) {
  // Width 2 from (0,0) to (10,0) along any direction.
  EXPECT_TRUE(segmentHitsThickLine({5, 2}, {5, 3}, {0, 0}, {10, 0}, 2, 1));
  EXPECT_FALSE(segmentHitsThickLine({5, 2.1}, {5, 3}, {0, 0}, {10, 0}, 2, 1));
  EXPECT_TRUE(segmentHitsThickLine({-0.5, 0}, {-0.5, 0}, {0, 0}, {10, 0}, 2, 0.5));
  EXPECT_FALSE(segmentHitsThickLine({-0.6, 0}, {-0.6, 0}, {0, 0}, {10, 0}, 2, 0.5));
  // Along (6, 8)/10 with the left normal (−0.8, 0.6): 1.4 and 1.6 across at 5 along.
  EXPECT_TRUE(segmentHitsThickLine({1.88, 4.84}, {1.88, 4.84}, {0, 0}, {6, 8}, 2, 0.5));
  EXPECT_FALSE(segmentHitsThickLine({1.72, 4.96}, {1.72, 4.96}, {0, 0}, {6, 8}, 2, 0.5));
  EXPECT_FALSE(segmentHitsThickLine({5, 0}, {5, 0}, {3, 3}, {3, 3}, 2, 10));
}

TEST(SegmentTests, CubicAgainstPointsAndSegments) {
  const CubicSegment arch{{0, 0}, {0, 10}, {10, 10}, {10, 0}};  // apex (5, 7.5)
  EXPECT_TRUE(cubicHitsPoint(arch, {5, 8.4}, 1, 0));
  EXPECT_FALSE(cubicHitsPoint(arch, {5, 8.6}, 1, 0));
  EXPECT_TRUE(cubicHitsPoint(arch, {5, 7.5}, 0, 0));
  EXPECT_FALSE(cubicHitsPoint(arch, {20, 0}, 5, 0));
  EXPECT_TRUE(cubicHitsSegment(arch, {-5, 5}, {15, 5}, 0, 0));
  EXPECT_TRUE(cubicHitsSegment(arch, {-5, 8.4}, {15, 8.4}, 1, 0));
  EXPECT_FALSE(cubicHitsSegment(arch, {-5, 8.6}, {15, 8.6}, 1, 0));
  EXPECT_FALSE(cubicHitsSegment(arch, {4, 3}, {6, 3}, 1, 0));  // under the arch, 2+ away
}

TEST(SegmentTests, InkRibbonDiscsAndConnectors) {
  InkRibbon ribbon;
  ribbon.discs = {{0, 0, 1}, {10, 0, 3}};
  ribbon.quads = {{{0, 1}, {0, -1}, {10, -3}, {10, 3}}};
  const auto hits = [&](Point a, Point b, double radius) {
    bool hit = false;
    segmentHitsInkRibbon(ribbon, a, b, radius, hit);
    return hit;
  };
  EXPECT_TRUE(hits({0, 1.5}, {0, 2}, 0.5));
  EXPECT_FALSE(hits({0, 1.6}, {0, 2}, 0.5));
  EXPECT_TRUE(hits({5, 1.9}, {5, 1.9}, 0));  // inside the quad, outside both discs
  EXPECT_TRUE(hits({5, 2.5}, {5, 4}, 0.5));  // 0.49 off the edge (0,1)–(10,3)
  EXPECT_FALSE(hits({5, 2.6}, {5, 4}, 0.5));
}

}  // namespace
}  // namespace quillary::drawing
