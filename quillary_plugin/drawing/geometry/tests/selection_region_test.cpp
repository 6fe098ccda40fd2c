// unity: own unit (its file-scope names repeat those of a neighbour in its target)
#include "drawing/geometry/selection_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;
using testing::errorOf;

// Page of 100 × 100 points, so page points read as hundredths.
constexpr PageSize kPage{100, 100};

std::vector<Point> normalized(std::vector<Point> pagePoints) {
  for (Point& p : pagePoints) p = {p.x / 100, p.y / 100};
  return pagePoints;
}

Mark strokeThrough(uint32_t kind, std::vector<Point> pagePoints) {
  return drawingOf(kind, normalized(std::move(pagePoints)), 2);
}

TEST(SelectionRegion, RegionChecks) {
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2049, Point{0.5, 0.5}), kPage);
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2, Point{0.5, 0.5}), kPage);
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}}, {0, 100});
            }),
            "Invalid selection region");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>{{0, 0}, {4.5, 0}, {1, 1}}, kPage);
            }),
            "Invalid selection point");
  EXPECT_EQ(errorOf([] {
              selectionRegion(std::vector<Point>(2048, Point{0.5, 0.5}), kPage);
            }),
            "<no error>");

  EXPECT_TRUE(
      selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}, {10, 90}}), kPage).isRectangle);
  EXPECT_FALSE(
      selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}, {20, 90}}), kPage).isRectangle);
  EXPECT_FALSE(selectionRegion(normalized({{10, 10}, {90, 10}, {90, 90}}), kPage).isRectangle);
}

TEST(SelectionRegion, BoundaryToleranceCountsAsInside) {
  const Mark square = strokeThrough(kRectangleKind, {{20, 20}, {60, 60}});
  // The box region's edge passes 0.2 points outside the drawing's corner.
  SelectionRegion box =
      selectionRegion(normalized({{20.2, 20.2}, {80, 20.2}, {80, 80}, {20.2, 80}}), kPage);
  EXPECT_TRUE(drawingInRegion(square, kPage, box));
  SelectionRegion tight =
      selectionRegion(normalized({{20.3, 20.3}, {80, 20.3}, {80, 80}, {20.3, 80}}), kPage);
  EXPECT_FALSE(drawingInRegion(square, kPage, tight));

  // A freeform triangle: the same tolerance along a slanted edge.
  SelectionRegion triangle = selectionRegion(normalized({{0, 0}, {100, 0}, {0, 100}}), kPage);
  const double out = 0.2 * std::sqrt(2.0);
  EXPECT_TRUE(pointInRegion(triangle, {50 + out / 2, 50 + out / 2}));
  EXPECT_FALSE(pointInRegion(triangle, {50 + out, 50 + out}));
  EXPECT_TRUE(pointInRegion(triangle, {10, 10}));
}

TEST(SelectionRegion, StrokesInsideACShapedRegion) {
  // The opening of the C spans x 30..90, y 40..60.
  SelectionRegion c = selectionRegion(
      normalized({{10, 10}, {90, 10}, {90, 40}, {30, 40}, {30, 60}, {90, 60}, {90, 90}, {10, 90}}),
      kPage);
  const Mark spine = strokeThrough(kPenKind, {{20, 25}, {20, 50}, {20, 75}});
  const Mark acrossGap = strokeThrough(kPenKind, {{60, 25}, {60, 50}, {60, 75}});
  const Mark acrossGapStraight = strokeThrough(kLineKind, {{60, 25}, {60, 75}});
  const Mark armToArm = strokeThrough(kPenKind, {{60, 25}, {20, 30}, {20, 70}, {60, 75}});
  EXPECT_TRUE(drawingInRegion(spine, kPage, c));
  EXPECT_FALSE(drawingInRegion(acrossGap, kPage, c));
  EXPECT_FALSE(drawingInRegion(acrossGapStraight, kPage, c));
  EXPECT_TRUE(drawingInRegion(armToArm, kPage, c));
  EXPECT_TRUE(segmentInRegion(c, {60, 25}, {20, 30}));
  EXPECT_FALSE(segmentInRegion(c, {60, 25}, {60, 75}));
  EXPECT_FALSE(polylineInRegion(c, {}, false));
}

TEST(SelectionRegion, DrawingKindsAreTestedByTheirVisibleOutline) {
  SelectionRegion band =
      selectionRegion(normalized({{10, 47}, {90, 47}, {90, 53}, {10, 53}}), kPage);
  SelectionRegion roomy =
      selectionRegion(normalized({{10, 30}, {90, 30}, {90, 70}, {10, 70}}), kPage);
  // The arrow's shaft and bounds fit the band, its head does not.
  const Mark arrow = strokeThrough(kArrowKind, {{20, 50}, {80, 50}});
  EXPECT_FALSE(drawingInRegion(arrow, kPage, band));
  EXPECT_TRUE(drawingInRegion(arrow, kPage, roomy));
  const Mark line = strokeThrough(kLineKind, {{20, 50}, {80, 50}});
  EXPECT_TRUE(drawingInRegion(line, kPage, band));

  // A freeform diamond holds the ellipse inscribed in its bounds' middle but not the corners of
  // a rectangle with the same bounds.
  SelectionRegion diamond =
      selectionRegion(normalized({{50, 0}, {100, 50}, {50, 100}, {0, 50}}), kPage);
  EXPECT_FALSE(diamond.isRectangle);
  const Mark ellipse = strokeThrough(kEllipseKind, {{20, 20}, {80, 80}});
  const Mark rectangle = strokeThrough(kRectangleKind, {{20, 20}, {80, 80}});
  EXPECT_TRUE(drawingInRegion(ellipse, kPage, diamond));
  EXPECT_FALSE(drawingInRegion(rectangle, kPage, diamond));
  const Mark highlight =
      strokeThrough(kTextHighlightKind, {{40, 45}, {60, 50}, {0, 50}, {100, 55}});
  EXPECT_FALSE(drawingInRegion(highlight, kPage, diamond));
  const Mark shortHighlight = strokeThrough(kTextHighlightKind, {{40, 45}, {60, 50}});
  EXPECT_TRUE(drawingInRegion(shortHighlight, kPage, diamond));
  const Mark image = strokeThrough(kImageKind, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  EXPECT_TRUE(drawingInRegion(image, kPage, diamond));
}

TEST(SelectionRegion, EdgeTestsAreBudgeted) {
  // A 2,048-point circle over the page and a stroke long enough to need millions of edge tests.
  std::vector<Point> circle;
  for (int i = 0; i < 2048; ++i) {
    const double angle = 2 * std::numbers::pi * i / 2048;
    circle.push_back({0.5 + 0.49 * std::cos(angle), 0.5 + 0.49 * std::sin(angle)});
  }
  SelectionRegion region = selectionRegion(circle, kPage);
  std::vector<Point> zigzag;
  for (int i = 0; i < 2000; ++i) zigzag.push_back({0.3 + 0.4 * (i % 2), 0.3 + 0.4 * i / 2000.0});
  const Mark stroke = drawingOf(kPenKind, zigzag, 2);
  EXPECT_EQ(errorOf([&] { drawingInRegion(stroke, kPage, region); }),
            "Selection complexity limit reached \u2014 select a smaller area");
  EXPECT_GT(region.steps, kRegionStepLimit);
}

}  // namespace
}  // namespace quillary::drawing
