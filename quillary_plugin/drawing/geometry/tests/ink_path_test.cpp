#include "drawing/geometry/ink_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/geometry/mark.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// Golden segments, worked out from the constructions with interpolation as (b − a)·k + a and
// k = 0.3333333333333333, 0.6666666666666666, 0.5. Several values differ in the last bit from
// a + (b − a)/3 or (a + b)/2 (for instance 0.36666666666666664 against 0.3666666666666667, and
// the midpoint x 0.44999999999999996 against 0.45), so any other order fails here.
const std::vector<Point> kSamples{{0.2, 0.85}, {0.7, 0.05}, {0.05, 0.95}};

TEST(InkPathSegments, StraightPathIsBitExact) {
  const std::vector<CubicSegment> expected{
      {{0.2, 0.85},
       {0.36666666666666664, 0.5833333333333334},
       {0.5333333333333332, 0.31666666666666676},
       {0.7, 0.05}},
      {{0.7, 0.05},
       {0.48333333333333334, 0.3499999999999999},
       {0.2666666666666667, 0.6499999999999999},
       {0.05, 0.95}},
  };
  EXPECT_EQ(inkPathSegments(kSamples, kStraightPath), expected);
  // Two smoothed samples are one straight segment too.
  EXPECT_EQ(inkPathSegments(std::span(kSamples).first(2), kSmoothedPath),
            std::vector<CubicSegment>{expected[0]});
}

TEST(InkPathSegments, SmoothedPathRunsThroughMidpointsBitExact) {
  const std::vector<CubicSegment> expected{
      {{0.2, 0.85},
       {0.2, 0.85},
       {0.2833333333333333, 0.7166666666666666},
       {0.44999999999999996, 0.45}},
      {{0.44999999999999996, 0.45},
       {0.6166666666666666, 0.18333333333333335},
       {0.5916666666666666, 0.2},
       {0.375, 0.49999999999999994}},
      {{0.375, 0.49999999999999994},
       {0.15833333333333333, 0.7999999999999999},
       {0.05, 0.95},
       {0.05, 0.95}},
  };
  EXPECT_EQ(inkPathSegments(kSamples, kSmoothedPath), expected);
}

TEST(InkPathSegments, CubicPathTakesPointsAsControls) {
  const std::vector<Point> points{{0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
  EXPECT_EQ(inkPathSegments(points, kCubicPath),
            (std::vector<CubicSegment>{{{0, 0}, {1, 2}, {3, 4}, {5, 6}},
                                       {{5, 6}, {7, 8}, {9, 10}, {11, 12}}}));
  EXPECT_TRUE(inkPathSegments(std::span(points).first(1), kCubicPath).empty());
}

TEST(InkPathSegments, RefusesMalformedPaths) {
  const double limit = 10000000;
  const double above = std::nextafter(limit, std::numeric_limits<double>::infinity());
  struct Case {
    const char* name;
    std::vector<Point> points;
    uint32_t kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cubic, no points", {}, kCubicPath, "Invalid ink path"},
      {"cubic, 2 points", {{0, 0}, {1, 1}}, kCubicPath, "Invalid ink path"},
      {"cubic, 3 points", {{0, 0}, {1, 1}, {2, 2}}, kCubicPath, "Invalid ink path"},
      {"kind 3", {{0, 0}}, 3, "Invalid ink path"},
      {"NaN", {{0, 0}, {NAN, 0}}, kStraightPath, "Invalid ink point"},
      {"infinite", {{0, INFINITY}}, kSmoothedPath, "Invalid ink point"},
      {"at the limit", {{limit, -limit}, {0, 0}}, kStraightPath, "<no error>"},
      {"above the limit", {{0, 0}, {0, -above}}, kStraightPath, "Invalid ink point"},
      // The point check runs before any segment is made, even for a single point.
      {"single bad point", {{above, 0}}, kStraightPath, "Invalid ink point"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { inkPathSegments(c.points, c.kind); }), c.message) << c.name;
  }
  EXPECT_TRUE(inkPathSegments(std::vector<Point>{{0.5, 0.5}}, kSmoothedPath).empty());
  EXPECT_TRUE(inkPathSegments({}, kStraightPath).empty());
}

TEST(InkPathLengths, StorableAndWellFormed) {
  struct Case {
    size_t count;
    uint32_t kind;
    bool storable;
    bool wellFormed;
  };
  const Case cases[] = {
      {0, 0, true, true},       {8192, 1, true, true},   {8193, 0, false, true},
      {24577, 2, true, true},   {24580, 2, false, true}, {0, 2, false, false},
      {2, 2, false, false},     {4, 2, true, true},      {1, 3, false, false},
      {100000, 1, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStorablePathLength(c.count, c.kind), c.storable) << c.count << "/" << c.kind;
    EXPECT_EQ(isWellFormedPathLength(c.count, c.kind), c.wellFormed) << c.count << "/" << c.kind;
  }
}

TEST(InkPathBounds, ExactExtremaOfTheCurve) {
  // Controls off the page pull the curve to interior extrema on both axes; the box holds the
  // curve's own extreme points (from the derivative roots), not the controls.
  const std::vector<Point> curve{{0.2, 0.1}, {1.6, 0.2}, {-0.9, 0.9}, {0.6, 0.6}};
  EXPECT_EQ(inkPathBounds(curve, kCubicPath),
            (BoundingBox{0.10154806131077412, 0.1, 0.6433966590865983, 0.6742010411314491}));
  EXPECT_EQ(normalizedCurveBounds(curve, kCubicPath),
            (BoundingBox{0.10154806131077412, 0.1, 0.6433966590865983, 0.6742010411314491}));

  // y has a vanishing quadratic term: one root at t = 0.5, where y is 0.05 up to rounding.
  const std::vector<Point> dip{{0.1, 0.5}, {0.3, -0.1}, {0.7, -0.1}, {0.9, 0.5}};
  EXPECT_EQ(inkPathBounds(dip, kCubicPath), (BoundingBox{0.1, 0.04999999999999999, 0.9, 0.5}));

  // Straight paths: the box of the points.
  EXPECT_EQ(inkPathBounds(kSamples, kStraightPath), (BoundingBox{0.05, 0.05, 0.7, 0.95}));
  EXPECT_EQ(inkPathBounds(std::vector<Point>{{0.3, 0.4}}, kSmoothedPath),
            (BoundingBox{0.3, 0.4, 0.3, 0.4}));
  EXPECT_EQ(errorOf([] { inkPathBounds({}, kCubicPath); }), "Empty ink bounds");
  EXPECT_EQ(errorOf([] {
              inkPathBounds(std::vector<Point>{{0, 0}, {1, 1}}, kCubicPath);
            }),
            "Invalid ink path");
}

TEST(NormalizedCurveBounds, PageRulesForStoredDrawings) {
  // y(0.5) = 0.125 + 0.75·c for the controls at y = c: a dip of 2e-10 or 5e-11 below the page.
  const auto dip = [](double depth) {
    const double c = (-depth - 0.125) / 0.75;
    return std::vector<Point>{{0.1, 0.5}, {0.3, c}, {0.7, c}, {0.9, 0.5}};
  };
  EXPECT_EQ(errorOf([&] { normalizedCurveBounds(dip(2e-10), kCubicPath); }),
            "Drawing curve outside page");
  const BoundingBox clamped = normalizedCurveBounds(dip(5e-11), kCubicPath);
  EXPECT_EQ(clamped[1], 0.0);
  EXPECT_LT(inkPathBounds(dip(5e-11), kCubicPath)[1], 0.0);

  struct Case {
    const char* name;
    std::vector<Point> points;
    uint32_t kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"control at -4",
       {{0.5, 0.5}, {-4, 0.5}, {0.5, 0.5}, {0.5, 0.5}},
       kCubicPath,
       "Drawing curve outside page"},
      {"control below -4",
       {{0.5, 0.5}, {-4.0000001, 0.5}, {0.5, 0.5}, {0.5, 0.5}},
       kCubicPath,
       "Invalid normalized ink point"},
      {"control above 5",
       {{0.5, 0.5}, {0.5, 5.0000001}, {0.5, 0.5}, {0.5, 0.5}},
       kCubicPath,
       "Invalid normalized ink point"},
      {"freehand off page",
       {{0.5, 0.5}, {1.01, 0.5}},
       kStraightPath,
       "Invalid normalized ink point"},
      {"NaN", {{NAN, 0.5}}, kSmoothedPath, "Invalid normalized ink point"},
      {"empty", {}, kStraightPath, "Empty ink bounds"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { normalizedCurveBounds(c.points, c.kind); }), c.message) << c.name;
  }
}

TEST(RefreshMarkBounds, UsesTheCurveOnlyForCubicPaths) {
  Mark mark;
  mark.pathKind = kSmoothedPath;
  mark.points = kSamples;
  refreshMarkBounds(mark);
  EXPECT_EQ(mark.bounds, (BoundingBox{0.05, 0.05, 0.7, 0.95}));

  mark.pathKind = kCubicPath;
  mark.points = {{0.2, 0.1}, {1.6, 0.2}, {-0.9, 0.9}, {0.6, 0.6}};
  refreshMarkBounds(mark);
  EXPECT_EQ(mark.bounds,
            (BoundingBox{0.10154806131077412, 0.1, 0.6433966590865983, 0.6742010411314491}));

  // A failure leaves the old bounds.
  mark.points[1].x = 5;
  EXPECT_EQ(errorOf([&] { refreshMarkBounds(mark); }), "Drawing curve outside page");
  EXPECT_EQ(mark.bounds,
            (BoundingBox{0.10154806131077412, 0.1, 0.6433966590865983, 0.6742010411314491}));
  mark.pathKind = kStraightPath;
  mark.points.clear();
  EXPECT_EQ(errorOf([&] { refreshMarkBounds(mark); }), "Empty ink bounds");
}

TEST(CubicArcLength, EstimatesWithinItsLimits) {
  // A straight cubic: the polygon equals the chord at the first step.
  const auto straight = inkPathSegments(std::vector<Point>{{0, 0}, {3, 4}}, kStraightPath)[0];
  EXPECT_NEAR(cubicArcLength(straight), 5, 1e-15);
  // The parabola y = x − x²/2 over [0, 2] as a cubic: length √2 + asinh(1).
  const CubicSegment parabola{{0, 0}, {2.0 / 3, 2.0 / 3}, {4.0 / 3, 2.0 / 3}, {2, 0}};
  EXPECT_NEAR(cubicArcLength(parabola), std::sqrt(2.0) + std::asinh(1.0), 1e-6);

  // Coordinates of magnitude 1e9 are still accepted.
  EXPECT_EQ(cubicArcLength({{-1e9, 0}, {-1e9, 1}, {-1e9, 2}, {-1e9, 3}}), 3);
  EXPECT_EQ(errorOf([] {
              cubicArcLength({{0, 0}, {1.0000001e9, 0}, {0, 0}, {1, 1}});
            }),
            "Invalid arc length geometry");
  EXPECT_EQ(errorOf([] {
              cubicArcLength({{0, 0}, {0, 0}, {0, NAN}, {1, 1}});
            }),
            "Invalid arc length geometry");
  // Bends of 1e8 units need far more than 262,144 steps to reach a 1e-4 tolerance.
  EXPECT_EQ(errorOf([] {
              cubicArcLength({{0, 0}, {1e8, 1e8}, {-1e8, 1e8}, {1, 0}});
            }),
            "Stroke arc length complexity limit");
}

TEST(FlattenInkPath, PolylineWithinTolerance) {
  EXPECT_EQ(flattenInkPath(std::vector<Point>{{0.3, 0.4}}, kSmoothedPath, 0.1),
            (std::vector<Point>{{0.3, 0.4}}));
  EXPECT_TRUE(flattenInkPath({}, kStraightPath, 0.1).empty());
  EXPECT_EQ(flattenInkPath(kSamples, kStraightPath, 0.001), kSamples);

  // The flattened points are de Casteljau split points, so they lie on the parabola itself,
  // and the subdivision stops no deeper than needed.
  const std::vector<Point> parabola{{0, 0}, {2.0 / 3, 2.0 / 3}, {4.0 / 3, 2.0 / 3}, {2, 0}};
  const auto coarse = flattenInkPath(parabola, kCubicPath, 0.01);
  const auto fine = flattenInkPath(parabola, kCubicPath, 0.0001);
  EXPECT_LT(coarse.size(), fine.size());
  for (const Point& p : fine) EXPECT_NEAR(p.y, p.x - p.x * p.x / 2, 1e-12);
  EXPECT_EQ(fine.front(), (Point{0, 0}));
  EXPECT_EQ(fine.back(), (Point{2, 0}));

  for (double tolerance : {0.0, -1.0, double{NAN}, double{INFINITY}}) {
    EXPECT_EQ(errorOf([&] { flattenInkPath(kSamples, kStraightPath, tolerance); }),
              "Invalid ink flattening tolerance");
  }
  EXPECT_EQ(errorOf([&] { flattenInkPath(parabola, kCubicPath, 1e-300); }),
            "Cannot flatten ink to requested tolerance");
  EXPECT_EQ(errorOf([&] {
              flattenInkPath(std::vector<Point>{{0, 0}, {1, 1}}, kCubicPath, 1);
            }),
            "Invalid ink path");
}

TEST(FlattenInkPath, PointLimit) {
  // Each straight segment adds its end point: 262,144 points fit, one more does not.
  std::vector<Point> points(262144);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<double>(i), 0};
  EXPECT_EQ(flattenInkPath(points, kStraightPath, 0.5).size(), 262144u);
  points.push_back({262144, 0});
  EXPECT_EQ(errorOf([&] { flattenInkPath(points, kStraightPath, 0.5); }),
            "Flattened ink path exceeds point limit");
}

TEST(SplitCubicHalves, MeetAtTheMidpoint) {
  const CubicSegment curve{{0, 0}, {1, 2}, {3, 2}, {4, 0}};
  const auto [first, second] = splitCubicHalves(curve);
  EXPECT_EQ(first, (CubicSegment{{0, 0}, {0.5, 1}, {1.25, 1.5}, {2, 1.5}}));
  EXPECT_EQ(second, (CubicSegment{{2, 1.5}, {2.75, 1.5}, {3.5, 1}, {4, 0}}));
  EXPECT_EQ(cubicPointAt(curve, 0.5), (Point{2, 1.5}));
}

}  // namespace
}  // namespace quillary::drawing
