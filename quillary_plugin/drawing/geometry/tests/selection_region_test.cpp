/*
 * Checks which drawings count as inside a selection region. A region is built from normalized
 * points and a page size, then queried in page points for a point, a segment, a polyline or a
 * whole drawing. Queries take the region as mutable because they add the edges they test to its
 * steps counter, a budget that carries over from one query to the next and raises an error once
 * exceeded. Tests therefore build a new region, or reset steps, when they need a fresh budget. The
 * largest test runs the same queries with and without the edge index and demands equal answers.
 */
#include "drawing/geometry/selection_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"
#include "drawing/geometry/tests/region_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;
using testing::errorOf;

// Page of 100 × 100 points, so page points read as hundredths.
constexpr PageSize kRegionPage{100, 100};

// The fixed 100 ties this helper to kRegionPage; on another page size the points would land
// elsewhere. The argument is a copy, edited in place and returned.
std::vector<Point> normalized(std::vector<Point> pagePoints) {
  for (Point& p : pagePoints) p = {p.x / 100, p.y / 100};
  return pagePoints;
}

Mark strokeThrough(uint32_t kind, std::vector<Point> pagePoints) {
  return drawingOf(kind, normalized(std::move(pagePoints)), 2);
}

// Accepted sizes run from 3 to 2,048 points. A page side of 0 gets the same message as a bad
// count, while a coordinate out of range has its own.
TEST(SelectionRegion, RegionChecks) {
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2049, Point{0.5, 0.5}), kRegionPage);
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2, Point{0.5, 0.5}), kRegionPage);
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}}, {0, 100});
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>{{0, 0}, {4.5, 0}, {1, 1}}, kRegionPage);
            }),
            "Invalid selection point");
  // All these points coincide, so a region without area is valid input; the count alone separates
  // this from the 2,049-point case.
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2048, Point{0.5, 0.5}), kRegionPage);
            }),
            "<no error>");

  // Moving one corner from x = 10 to x = 20 is enough to lose the rectangle flag, and so is having
  // only three corners.
  EXPECT_TRUE(selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}, {10, 90}}), kRegionPage)
                  .isRectangle);
  EXPECT_FALSE(selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}, {20, 90}}), kRegionPage)
                   .isRectangle);
  EXPECT_FALSE(
      selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}}), kRegionPage).isRectangle);
}

TEST(SelectionRegion, BoundaryToleranceCountsAsInside) {
  const Mark square = strokeThrough(kRectangleKind, {{20, 20}, {60, 60}});
  // The box region's edge passes 0.2 points outside the drawing's corner.
  SelectionRegion box =
      selectionRegion(normalized({{20.2, 20.2}, {80, 20.2}, {80, 80}, {20.2, 80}}), kRegionPage);
  // The drawing's corner sticks out by 0.2 in both x and y, about 0.28 in a straight line, and
  // still passes. At 0.3 each way it fails.
  EXPECT_TRUE(drawingInRegion(square, kRegionPage, box));
  SelectionRegion tight =
      selectionRegion(normalized({{20.3, 20.3}, {80, 20.3}, {80, 80}, {20.3, 80}}), kRegionPage);
  EXPECT_FALSE(drawingInRegion(square, kRegionPage, tight));

  // A freeform triangle: the same tolerance along a slanted edge.
  SelectionRegion triangle = selectionRegion(normalized({{0, 0}, {100, 0}, {0, 100}}), kRegionPage);
  // The slanted edge is x + y = 100. Adding out / 2 to both coordinates puts the point 0.2 beyond
  // it, within the tolerance of 0.25; adding the whole of out puts it 0.4 beyond.
  const double out = 0.2 * std::sqrt(2.0);
  EXPECT_TRUE(pointInRegion(triangle, {50 + out / 2, 50 + out / 2}));
  EXPECT_FALSE(pointInRegion(triangle, {50 + out, 50 + out}));
  EXPECT_TRUE(pointInRegion(triangle, {10, 10}));
}

TEST(SelectionRegion, StrokesInsideACShapedRegion) {
  // The opening of the C spans x 30..90, y 40..60.
  SelectionRegion c = selectionRegion(
      normalized({{10, 10}, {90, 10}, {90, 40}, {30, 40}, {30, 60}, {90, 60}, {90, 90}, {10, 90}}),
      kRegionPage);
  const Mark spine = strokeThrough(kPenKind, {{20, 25}, {20, 50}, {20, 75}});
  const Mark acrossGap = strokeThrough(kPenKind, {{60, 25}, {60, 50}, {60, 75}});
  // Both ends lie in the arms and only the stretch between them leaves the region, so testing a
  // stroke's points is not enough.
  const Mark acrossGapStraight = strokeThrough(kLineKind, {{60, 25}, {60, 75}});
  // This joins the same two ends by way of the spine at x = 20, so each of its segments stays
  // inside.
  const Mark armToArm = strokeThrough(kPenKind, {{60, 25}, {20, 30}, {20, 70}, {60, 75}});
  EXPECT_TRUE(drawingInRegion(spine, kRegionPage, c));
  EXPECT_FALSE(drawingInRegion(acrossGap, kRegionPage, c));
  EXPECT_FALSE(drawingInRegion(acrossGapStraight, kRegionPage, c));
  EXPECT_TRUE(drawingInRegion(armToArm, kRegionPage, c));
  EXPECT_TRUE(segmentInRegion(c, {60, 25}, {20, 30}));
  EXPECT_FALSE(segmentInRegion(c, {60, 25}, {60, 75}));
  // A polyline without points is not inside, although no point of it lies outside.
  EXPECT_FALSE(polylineInRegion(c, {}, false));
}

TEST(SelectionRegion, DrawingKindsAreTestedByTheirVisibleOutline) {
  SelectionRegion band =
      selectionRegion(normalized({{10, 47}, {90, 47}, {90, 53}, {10, 53}}), kRegionPage);
  SelectionRegion roomy =
      selectionRegion(normalized({{10, 30}, {90, 30}, {90, 70}, {10, 70}}), kRegionPage);
  // The arrow's shaft and bounds fit the band, its head does not.
  const Mark arrow = strokeThrough(kArrowKind, {{20, 50}, {80, 50}});
  // At width 2 the head is 8 points long, with barbs 4 points to either side of the shaft. They
  // reach y = 46 and 54, a whole point beyond the band and well over the tolerance.
  EXPECT_FALSE(drawingInRegion(arrow, kRegionPage, band));
  EXPECT_TRUE(drawingInRegion(arrow, kRegionPage, roomy));
  const Mark line = strokeThrough(kLineKind, {{20, 50}, {80, 50}});
  EXPECT_TRUE(drawingInRegion(line, kRegionPage, band));

  // A freeform diamond holds the ellipse inscribed in its bounds' middle but not the corners of
  // a rectangle with the same bounds.
  SelectionRegion diamond =
      selectionRegion(normalized({{50, 0}, {100, 50}, {50, 100}, {0, 50}}), kRegionPage);
  EXPECT_FALSE(diamond.isRectangle);
  // The diamond holds points with |x − 50| + |y − 50| up to 50. On a circle of radius 30 that sum
  // peaks at 30 · √2, about 42.4, while the rectangle's corners give 30 + 30 = 60.
  const Mark ellipse = strokeThrough(kEllipseKind, {{20, 20}, {80, 80}});
  const Mark rectangle = strokeThrough(kRectangleKind, {{20, 20}, {80, 80}});
  EXPECT_TRUE(drawingInRegion(ellipse, kRegionPage, diamond));
  EXPECT_FALSE(drawingInRegion(rectangle, kRegionPage, diamond));
  // The first two points fit, but (100, 55) gives 50 + 5 = 55, over 50. One part outside fails the
  // whole highlight, and the shorter one below passes.
  const Mark highlight =
      strokeThrough(kTextHighlightKind, {{40, 45}, {60, 50}, {0, 50}, {100, 55}});
  EXPECT_FALSE(drawingInRegion(highlight, kRegionPage, diamond));
  const Mark shortHighlight = strokeThrough(kTextHighlightKind, {{40, 45}, {60, 50}});
  EXPECT_TRUE(drawingInRegion(shortHighlight, kRegionPage, diamond));
  const Mark image = strokeThrough(kImageKind, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  EXPECT_TRUE(drawingInRegion(image, kRegionPage, diamond));
}

// The region as the loop over every edge sees it.
SelectionRegion withoutIndex(SelectionRegion region) {
  region.edgeIndex = {};
  return region;
}

// The start point is not repeated at the end, so the closing edge is as long as the others.
std::vector<Point> circleOf(size_t count, Point centre, double radius) {
  std::vector<Point> circle;
  for (size_t i = 0; i < count; ++i) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / count;
    circle.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  return circle;
}

// 17 significant digits identify a double exactly, so a reported probe can be replayed bit for
// bit.
std::string shown(Point p) {
  std::ostringstream text;
  text.precision(17);
  text << "(" << p.x << ", " << p.y << ")";
  return text.str();
}

// The index may only save work, never change an answer. The shapes cover concave, self-crossing,
// nearly flat and many-edged regions as well as repeated points, where a wrongly skipped edge
// would show.
TEST(SelectionRegion, IndexedTestsAnswerAsTestingEveryEdge) {
  struct Case {
    const char* name;
    std::vector<Point> points;  // normalized
  };
  std::vector<Point> star;
  for (int i = 0; i < 10; ++i) {
    const double angle = 2 * std::numbers::pi * i / 10;
    const double radius = i % 2 ? 0.15 : 0.4;
    star.push_back({0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle)});
  }
  // The order matters in one place: the checks after the loop take the C as cases[1].
  const std::vector<Case> cases{
      {"triangle", normalized({{0, 0}, {100, 0}, {0, 100}})},
      {"C", normalized(
                {{10, 10}, {90, 10}, {90, 40}, {30, 40}, {30, 60}, {90, 60}, {90, 90}, {10, 90}})},
      {"diamond", normalized({{50, 0}, {100, 50}, {50, 100}, {0, 50}})},
      {"star", star},
      {"stairs",
       normalized(
           {{10, 10}, {30, 10}, {30, 30}, {50, 30}, {50, 50}, {70, 50}, {70, 90}, {10, 90}})},
      {"bow tie", normalized({{10, 10}, {90, 90}, {90, 10}, {10, 90}})},
      {"repeated and collinear points",
       normalized({{10, 10}, {50, 10}, {50, 10}, {90, 10}, {90, 50}, {90, 90}, {10, 90}})},
      {"thin sliver", normalized({{10, 50}, {90, 50.1}, {10, 50.2}})},
      {"circle of 1,024", circleOf(1024, {0.5, 0.5}, 0.4)},
      {"comb", testing::combRegion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRegion indexed = selectionRegion(c.points, kRegionPage);
    SelectionRegion plain = withoutIndex(indexed);
    // Vertices and edge middles (of about 64 edges in all), and points about the tolerance
    // away from them.
    std::vector<Point> probes;
    const auto& polygon = indexed.points;
    // Small polygons divide to 0 and are raised to 1, which visits every vertex. The comb's 2,005
    // points give a stride of 31 and so 65 vertices.
    const size_t stride = std::max<size_t>(1, polygon.size() / 64);
    for (size_t i = 0; i < polygon.size(); i += stride) {
      // Vertex 0 pairs with the last one, which brings in the closing edge.
      const size_t j = i == 0 ? polygon.size() - 1 : i - 1;
      const Point middle{(polygon[i].x + polygon[j].x) / 2, (polygon[i].y + polygon[j].y) / 2};
      for (const Point at : {polygon[i], middle}) {
        // The offsets bracket the 0.25 tolerance closely. The diagonal direction is about 0.99
        // long, so 0.26 along it is a distance of about 0.257, still just outside.
        for (const double off : {0.0, 0.2, 0.25, 0.2500001, 0.26, 1.0}) {
          for (const Point way : {Point{1, 0}, Point{0, 1}, Point{0.7, 0.7}}) {
            probes.push_back({at.x + off * way.x, at.y + off * way.y});
            probes.push_back({at.x - off * way.x, at.y - off * way.y});
          }
        }
      }
    }
    const BoundingBox& b = indexed.bounds;
    // A grid of 41 × 41 points spans the bounds widened by 2 on every side, so some probes lie
    // clearly outside the region.
    for (int gx = 0; gx <= 40; ++gx) {
      for (int gy = 0; gy <= 40; ++gy) {
        probes.push_back(
            {b[0] - 2 + (b[2] - b[0] + 4) * gx / 40, b[1] - 2 + (b[3] - b[1] + 4) * gy / 40});
      }
    }
    // Each test on its own budget; the edges tested add up.
    uint64_t indexedSteps = 0;
    uint64_t plainSteps = 0;
    const auto answer = [](SelectionRegion& region, uint64_t& total, auto test) {
      region.steps = 0;
      const bool inside = test(region);
      total += region.steps;
      return inside;
    };
    // C++ does not fix which side of == runs first. That is harmless here, as each side changes
    // only its own region and total.
    const auto same = [&](auto test) {
      return answer(indexed, indexedSteps, test) == answer(plain, plainSteps, test);
    };
    std::vector<std::string> differences;
    for (const Point p : probes) {
      if (!same([p](SelectionRegion& r) { return pointInRegion(r, p); })) {
        differences.push_back("point " + shown(p));
      }
    }
    // The fixed seed makes runs repeatable with one standard library; the distribution's mapping
    // may differ in another. Both ends may be the same probe, which makes a segment of zero
    // length.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, probes.size() - 1);
    // Fewer over the large regions, where every crossing's middle is a test of its own.
    const int segments = polygon.size() > 100 ? 150 : 2000;
    for (int k = 0; k < segments; ++k) {
      const Point a = probes[pick(random)];
      const Point z = probes[pick(random)];
      if (!same([a, z](SelectionRegion& r) { return segmentInRegion(r, a, z); })) {
        differences.push_back("segment " + shown(a) + " " + shown(z));
      }
    }
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differ, first " << differences.front();
    // Equality is allowed, since a region with few edges may leave the index nothing to skip.
    EXPECT_LE(indexedSteps, plainSteps);
  }

  // The answers themselves at a vertex, on an edge and just beyond the tolerance.
  SelectionRegion c = selectionRegion(cases[1].points, kRegionPage);
  EXPECT_TRUE(pointInRegion(c, {30, 40}));
  EXPECT_TRUE(pointInRegion(c, {60, 40}));
  EXPECT_TRUE(pointInRegion(c, {60, 40.25}));
  EXPECT_FALSE(pointInRegion(c, {60, 40.26}));
  // The C's inner edge is at x = 30. This point is 0.3 into the opening, past the tolerance; the
  // next one is 0.2 inside the spine.
  EXPECT_FALSE(pointInRegion(c, {30.3, 50}));
  EXPECT_TRUE(pointInRegion(c, {29.8, 50}));
}

TEST(SelectionRegion, EdgeTestsAreBudgeted) {
  // Under a 2,048-point circle over the page a 2,000-point stroke needs only the edges beside
  // each of its points, well within the budget.
  SelectionRegion circle = selectionRegion(circleOf(2048, {0.5, 0.5}, 0.49), kRegionPage);
  std::vector<Point> zigzag;
  for (int i = 0; i < 2000; ++i) zigzag.push_back({0.3 + 0.4 * (i % 2), 0.3 + 0.4 * i / 2000.0});
  const Mark stroke = drawingOf(kPenKind, zigzag, 2);
  EXPECT_TRUE(drawingInRegion(stroke, kRegionPage, circle));
  // Testing every edge for the points alone would take 2,000 · 2,048, about 4.1 million steps.
  EXPECT_LT(circle.steps, kRegionStepLimit / 10);

  // Inside a comb every row crosses a thousand edges, so a long stroke runs out of edge tests.
  SelectionRegion comb = selectionRegion(testing::combRegion(), kRegionPage);
  const Mark longStroke = drawingOf(kPenKind, testing::spineZigzag(3000), 2);
  EXPECT_EQ(errorOf([&] { drawingInRegion(longStroke, kRegionPage, comb); }),
            "Selection complexity limit reached \u2014 select a smaller area");
  // The counter keeps its value after the error, so this region is spent. The shorter stroke gets
  // a new region, since the old one would start over the limit.
  EXPECT_GT(comb.steps, kRegionStepLimit);
  SelectionRegion roomy = selectionRegion(testing::combRegion(), kRegionPage);
  const Mark shortStroke = drawingOf(kPenKind, testing::spineZigzag(300), 2);
  EXPECT_TRUE(drawingInRegion(shortStroke, kRegionPage, roomy));
}

}  // namespace
}  // namespace quillary::drawing
