#include "drawing/geometry/shape_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drawing/geometry/mark.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

TEST(ShapeOutline, RectangleStartsAtItsMinimumCornerBitExact) {
  // Edge points are (b − a)·k + a of the corners; (0.2 − 0.6)·1/3 + 0.6 gives
  // 0.4666666666666667, while the first edge's 2/3 point is 0.4666666666666666.
  const std::vector<Point> expected{{0.2, 0.1},
                                    {0.3333333333333333, 0.1},
                                    {0.4666666666666666, 0.1},
                                    {0.6, 0.1},
                                    {0.6, 0.2},
                                    {0.6, 0.30000000000000004},
                                    {0.6, 0.4},
                                    {0.4666666666666667, 0.4},
                                    {0.33333333333333337, 0.4},
                                    {0.2, 0.4},
                                    {0.2, 0.30000000000000004},
                                    {0.2, 0.2},
                                    {0.2, 0.1}};
  EXPECT_EQ(shapeOutline(kRectangleOutline, {0.2, 0.4}, {0.6, 0.1}), expected);
  EXPECT_EQ(shapeOutline(kRectangleOutline, {0.6, 0.1}, {0.2, 0.4}), expected);
}

TEST(ShapeOutline, EllipseStartsMidwayOnTheMaxXSide) {
  const double k = kEllipseKappa;  // (2 − 0)·0.5·kappa
  const auto outline = shapeOutline(kEllipseOutline, {0, 0}, {2, 2});
  const std::vector<Point> expected{{2, 1},     {2, 1 + k}, {1 + k, 2}, {1, 2},     {1 - k, 2},
                                    {0, 1 + k}, {0, 1},     {0, 1 - k}, {1 - k, 0}, {1, 0},
                                    {1 + k, 0}, {2, 1 - k}, {2, 1}};
  EXPECT_EQ(outline, expected);
}

TEST(ShapeOutline, RefusesFlatOrInvalidShapes) {
  for (uint32_t kind : {kRectangleOutline, kEllipseOutline}) {
    EXPECT_EQ(errorOf([&] {
                shapeOutline(kind, {0.5, 0.1}, {0.5, 0.9});
              }),
              "Invalid shape outline");
    EXPECT_EQ(errorOf([&] {
                shapeOutline(kind, {0.1, 0.5}, {0.9, 0.5});
              }),
              "Invalid shape outline");
    EXPECT_EQ(errorOf([&] {
                shapeOutline(kind, {NAN, 0.5}, {0.9, 0.1});
              }),
              "Invalid shape outline");
  }
  EXPECT_EQ(errorOf([] { shapeOutline(3, {0, 0}, {1, 1}); }), "Invalid shape outline");
  EXPECT_EQ(errorOf([] { shapeOutline(0, {0, 0}, {1, 1}); }), "Invalid shape outline");
}

TEST(ArrowHead, LengthGrowsWithWidthAndStaysWithinTheLine) {
  struct Case {
    Point from;
    Point to;
    double width;
    Point barbA;
    Point barbB;
  };
  const Case cases[] = {
      {{0, 0}, {100, 0}, 1, {92, 4}, {92, -4}},         // 8-point minimum head
      {{0, 0}, {100, 0}, 5, {80, 10}, {80, -10}},       // 4·width
      {{0, 0}, {10, 0}, 5, {5.5, 2.25}, {5.5, -2.25}},  // 45 % of the line
      {{0, 0}, {30, 40}, 1, {22, 36}, {28.4, 31.2}},    // diagonal: base (25.2, 33.6)
  };
  for (const Case& c : cases) {
    const auto barbs = arrowHeadPoints(c.from, c.to, c.width);
    EXPECT_NEAR(barbs[0].x, c.barbA.x, 1e-12);
    EXPECT_NEAR(barbs[0].y, c.barbA.y, 1e-12);
    EXPECT_NEAR(barbs[1].x, c.barbB.x, 1e-12);
    EXPECT_NEAR(barbs[1].y, c.barbB.y, 1e-12);
  }
  EXPECT_EQ(errorOf([] { arrowHeadPoints({1, 1}, {1, 1}, 1); }), "Invalid arrow geometry");
  EXPECT_EQ(errorOf([] { arrowHeadPoints({0, 0}, {1, 1}, 0); }), "Invalid arrow geometry");
  EXPECT_EQ(errorOf([] { arrowHeadPoints({0, 0}, {INFINITY, 1}, 1); }), "Invalid arrow geometry");
}

TEST(ConstrainShapeEnd, LinesSnapToFifteenDegrees) {
  // A drag of (10, 3) points snaps to 15° at its own length √109.
  const PageSize page{1000, 1000};
  const Point end = constrainShapeEnd(kLineKind, {0.5, 0.5}, {0.51, 0.503}, page);
  const double length = std::hypot(10.0, 3.0);
  const double step = std::numbers::pi / 12;
  EXPECT_NEAR((end.x - 0.5) * 1000, std::cos(step) * length, 1e-9);
  EXPECT_NEAR((end.y - 0.5) * 1000, std::sin(step) * length, 1e-9);

  // Vertical drags keep x exactly: the cosine of the snapped 90° is about 6e-17.
  const Point vertical = constrainShapeEnd(kArrowKind, {0.3, 0.2}, {0.3, 0.6}, {600, 800});
  EXPECT_EQ(vertical.x, 0.3);
  EXPECT_NEAR(vertical.y, 0.6, 1e-15);
}

TEST(ConstrainShapeEnd, HalfStepsRoundAwayFromZero) {
  // On a 1 × 1 page from (0, 0) the drag is the end point itself, and atan2 of this drag is
  // exactly half a step: it snaps up to 15°, where rounding half to even would give 0°.
  const double rise = 0.06582624879369792;
  ASSERT_EQ(std::atan2(rise, 0.5) / kConstraintAngleStep, 0.5);
  const double length = 0.5043144802900763;  // hypot(0.5, rise)
  const Point up = constrainShapeEnd(kLineKind, {0, 0}, {0.5, rise}, {1, 1});
  EXPECT_NEAR(up.x, 0.487130381083734, 1e-15);  // cos 15° · length
  EXPECT_NEAR(up.y, 0.13052619222005157, 1e-15);
  EXPECT_GT(length, up.x);

  // Minus half a step snaps to −15°.
  ASSERT_EQ(std::atan2((1 - rise) - 1, 0.5) / kConstraintAngleStep, -0.5);
  const Point down = constrainShapeEnd(kLineKind, {0, 1}, {0.5, 1 - rise}, {1, 1});
  EXPECT_NEAR(down.x, 0.487130381083734, 1e-15);
  EXPECT_NEAR(down.y, 1 - 0.13052619222005157, 1e-15);
}

TEST(ConstrainShapeEnd, ShapesBecomeSquaresAndEndsStayOnThePage) {
  const Point square = constrainShapeEnd(kRectangleKind, {0.5, 0.5}, {0.47, 0.55}, {100, 100});
  EXPECT_NEAR(square.x, 0.45, 1e-12);  // (−3, 5) becomes (−5, 5)
  EXPECT_NEAR(square.y, 0.55, 1e-12);

  // A drag of (10, 3.5) points from x = 0.9 snaps to 15° at length 10.6, which would end
  // past the right edge: it is cut where it meets the edge.
  const Point cut = constrainShapeEnd(kLineKind, {0.9, 0.5}, {1, 0.535}, {100, 100});
  EXPECT_NEAR(cut.x, 1, 1e-12);
  EXPECT_NEAR((cut.y - 0.5) / (cut.x - 0.9), std::tan(std::numbers::pi / 12), 1e-9);

  // An ellipse dragged up-left past the corner keeps its square, cut at the top edge.
  // (−20, −2) points become (−20, −20), halved to reach the top edge 10 points away.
  const Point corner = constrainShapeEnd(kEllipseKind, {0.3, 0.05}, {0.1, 0.04}, {100, 200});
  EXPECT_NEAR(corner.x, 0.2, 1e-12);
  EXPECT_NEAR(corner.y, 0, 1e-12);

  // Other tools leave the end alone.
  EXPECT_EQ(constrainShapeEnd(kPenKind, {0.5, 0.5}, {0.51, 0.503}, {1000, 1000}),
            (Point{0.51, 0.503}));
}

TEST(ConstrainShapeEnd, RefusesPointsOrPagesOutOfRange) {
  const char* message = "Invalid shape constraint";
  EXPECT_EQ(errorOf([] { constrainShapeEnd(kLineKind, {0, 0}, {1.1, 0}, {100, 100}); }), message);
  EXPECT_EQ(errorOf([] { constrainShapeEnd(kLineKind, {NAN, 0}, {1, 0}, {100, 100}); }), message);
  EXPECT_EQ(errorOf([] { constrainShapeEnd(kPenKind, {0, 0}, {1, 0}, {0, 100}); }), message);
  EXPECT_EQ(errorOf([] { constrainShapeEnd(kPenKind, {0, 0}, {1, 0}, {100, 65537}); }), message);
  EXPECT_EQ(errorOf([] {
              constrainShapeEnd(kPenKind, {0, 0}, {1, 0}, {65536, 65536});
            }),
            "<no error>");
}

}  // namespace
}  // namespace quillary::drawing
