#include "drawing/geometry/tape_pattern.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

const PageSize kA4{595, 842};
const BoundingBox kWholePage{0, 0, 1, 1};

TEST(TapePattern, PlainAndInvalidArguments) {
  EXPECT_TRUE(tapePatternGeometry(0, kA4, kWholePage, 12).empty());
  EXPECT_EQ(errorOf([] { tapePatternGeometry(9, kA4, kWholePage, 12); }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(1, {0, 842}, kWholePage, 12);
            }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(1, {595, 65537}, kWholePage, 12);
            }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] { tapePatternGeometry(1, kA4, kWholePage, 0.2); }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] { tapePatternGeometry(1, kA4, kWholePage, 41); }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(1, kA4, {0.5, 0, 0.4, 1}, 12);
            }),
            "Invalid Tape pattern bounds");
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(1, kA4, {0, NAN, 1, 1}, 12);
            }),
            "Invalid Tape pattern bounds");
  // Geometry is checked before bounds, and plain tape still checks its bounds.
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(9, kA4, {0, NAN, 1, 1}, 12);
            }),
            "Invalid Tape pattern geometry");
  EXPECT_EQ(errorOf([] {
              tapePatternGeometry(0, kA4, {0, NAN, 1, 1}, 12);
            }),
            "Invalid Tape pattern bounds");
  EXPECT_EQ(errorOf([] { tapePatternGeometry(2, kA4, {0.5, 0.2, 0.5, 0.4}, 12); }), "<no error>");
}

TEST(TapePattern, GridOverAClampedBox) {
  // Width 12 on A4: step s = max(6, 6, √30.58) = 6, line width max(0.54, 0.5).
  const auto grid = tapePatternGeometry(2, kA4, {-0.5, 0, 2, 1}, 12);
  EXPECT_EQ(grid.size(), 100u + 141u);  // x = 0..594 and y = 0..840 in steps of 6
  const auto& first = grid.front();
  EXPECT_EQ(first.x1, 0);
  EXPECT_EQ(first.y1, 0);
  EXPECT_EQ(first.x2, 0);
  EXPECT_EQ(first.y2, 1);
  EXPECT_DOUBLE_EQ(first.size, 0.54);
  EXPECT_TRUE(first.polygon.empty());
  const auto& lastVertical = grid[99];
  EXPECT_DOUBLE_EQ(lastVertical.x1, 594.0 / 595);
  const auto& firstHorizontal = grid[100];
  EXPECT_EQ(firstHorizontal.x1, 0);
  EXPECT_EQ(firstHorizontal.x2, 1);
  EXPECT_DOUBLE_EQ(grid.back().y1, 840.0 / 842);

  // The same box given inside the page gives the same grid.
  const auto inside = tapePatternGeometry(2, kA4, kWholePage, 12);
  ASSERT_EQ(inside.size(), grid.size());
  // A thin tape uses the line-width floor.
  EXPECT_EQ(tapePatternGeometry(2, kA4, kWholePage, 4).front().size, 0.5);
}

TEST(TapePattern, DotsOnTheLattice) {
  const auto dots = tapePatternGeometry(3, kA4, {0, 0, 13.0 / 595, 13.0 / 842}, 12);
  // x and y each 0, 6, 12: nine dots of size max(12·0.12, 1).
  ASSERT_EQ(dots.size(), 9u);
  for (const auto& dot : dots) {
    EXPECT_EQ(dot.x1, dot.x2);
    EXPECT_EQ(dot.y1, dot.y2);
    EXPECT_DOUBLE_EQ(dot.size, 1.44);
  }
  EXPECT_DOUBLE_EQ(dots[1].y1, 6.0 / 842);  // y runs inside x
  EXPECT_DOUBLE_EQ(dots[3].x1, 6.0 / 595);
}

TEST(TapePattern, StripesFromTheCornerLine) {
  // 480 × 480 page, box from 60 to 120 points: the first line x + y = 120 touches only the
  // corner (60, 60) and becomes a dot; the last, x + y = 240, touches only (120, 120).
  const auto stripes = tapePatternGeometry(1, {480, 480}, {0.125, 0.125, 0.25, 0.25}, 12);
  ASSERT_EQ(stripes.size(), 21u);
  const auto& corner = stripes.front();
  EXPECT_EQ(corner.x1, 0.125);
  EXPECT_EQ(corner.y1, 0.125);
  EXPECT_EQ(corner.x2, 0.125);
  EXPECT_EQ(corner.y2, 0.125);
  EXPECT_EQ(corner.size, 0.54);
  // Next: d = 126 from (60, 66) to (66, 60).
  EXPECT_EQ(stripes[1].x1, 60.0 / 480);
  EXPECT_EQ(stripes[1].y1, 66.0 / 480);
  EXPECT_EQ(stripes[1].x2, 66.0 / 480);
  EXPECT_EQ(stripes[1].y2, 60.0 / 480);
  EXPECT_EQ(stripes.back().x1, 0.25);
  EXPECT_EQ(stripes.back().y2, 0.25);
}

TEST(TapePattern, MotifCellGrowsUntilTheLatticeFits) {
  // Width 4 on A4: c = √(595·842/4096) ≈ 11.06 gives (54 + 2)·(77 + 2) = 4424 cells; the
  // growth factor √(4424/4096) ≈ 1.039 is raised to 1.05, so c ≈ 11.61 and 54·75 = 4050 fit.
  const double c = 1.05 * std::sqrt(595.0 * 842 * 0.000244140625);
  const auto checker = tapePatternGeometry(8, kA4, kWholePage, 4);
  // Lattice x = 0..52·c, y = 0..73·c (both run to the box end plus one cell): 53 · 74 points,
  // every other one a square.
  ASSERT_EQ(checker.size(), 53u * 37u);
  const auto& square = checker.front().polygon;
  ASSERT_EQ(square.size(), 4u);
  EXPECT_EQ(square[0], (Point{0, 0}));
  EXPECT_NEAR(square[1].x * 595, c, 1e-9);
  EXPECT_NEAR(square[2].y * 842, c, 1e-9);
  EXPECT_DOUBLE_EQ(checker.front().size, 0.5);

  const auto waves = tapePatternGeometry(7, kA4, kWholePage, 4);
  EXPECT_EQ(waves.size(), 53u * 74u * 12u);
  // The first wave segment starts at its lattice point and rises by c·0.18·sin(π/6).
  EXPECT_EQ(waves[0].x1, 0);
  EXPECT_EQ(waves[0].y1, 0);
  EXPECT_NEAR(waves[0].x2 * 595, c / 12, 1e-9);
  EXPECT_NEAR(waves[0].y2 * 842, c * 0.18 * 0.5, 1e-9);
  EXPECT_NEAR(waves[11].x2 * 595, c, 1e-9);
  EXPECT_NEAR(waves[11].y2 * 842, 0, 1e-9);
}

TEST(TapePattern, MotifPolygons) {
  const PageSize page{100, 100};
  // A small box: lattice points 0 and c on each axis (c = 10 on this page).
  const BoundingBox box{0, 0, 0.01, 0.01};
  const double r = 10 * 0.29;
  const auto stars = tapePatternGeometry(4, page, box, 1);
  ASSERT_EQ(stars.size(), 4u);
  ASSERT_EQ(stars[0].polygon.size(), 10u);
  // Vertex 0 points straight up at the outer radius, vertex 1 lies at the inner one.
  EXPECT_NEAR(stars[0].polygon[0].x, 0, 1e-15);
  EXPECT_NEAR(stars[0].polygon[0].y * 100, -r, 1e-12);
  EXPECT_NEAR(std::hypot(stars[0].polygon[1].x, stars[0].polygon[1].y) * 100, r * 0.44, 1e-12);

  const auto flowers = tapePatternGeometry(5, page, box, 1);
  ASSERT_EQ(flowers[0].polygon.size(), 32u);
  // At φ = 0 the petal reaches (0.27 + 0.73)·r.
  EXPECT_NEAR(flowers[0].polygon[0].y * 100, -r, 1e-12);

  const auto hearts = tapePatternGeometry(6, page, box, 1);
  ASSERT_EQ(hearts[0].polygon.size(), 32u);
  // At φ = 0: (0, −(13 − 5 − 2 − 1)·r/17); at φ = π: (0, (−13 − 5 + 2 − 1)·(−r/17)).
  EXPECT_NEAR(hearts[0].polygon[0].x, 0, 1e-15);
  EXPECT_NEAR(hearts[0].polygon[0].y * 100, -5 * r / 17, 1e-12);
  EXPECT_NEAR(hearts[0].polygon[16].y * 100, 17 * r / 17, 1e-12);
  // The second lattice point (y = c) carries the same motif 10 points lower.
  EXPECT_NEAR((hearts[1].polygon[0].y - hearts[0].polygon[0].y) * 100, 10, 1e-12);
}

TEST(TapeDetailStyle, ContrastsWithTheTape) {
  StrokeStyle darkBlue;
  darkBlue.red = 0.1, darkBlue.green = 0.1, darkBlue.blue = 0.5, darkBlue.opacity = 0.4;
  darkBlue.width = 12;
  const StrokeStyle lighter = tapeDetailStyle(darkBlue);
  EXPECT_DOUBLE_EQ(lighter.red, 0.415);
  EXPECT_DOUBLE_EQ(lighter.green, 0.415);
  EXPECT_DOUBLE_EQ(lighter.blue, 0.675);
  EXPECT_EQ(lighter.opacity, 1);
  EXPECT_EQ(lighter.width, 12);

  StrokeStyle yellow;
  yellow.red = 1, yellow.green = 1, yellow.blue = 0;
  const StrokeStyle darker = tapeDetailStyle(yellow);
  EXPECT_EQ(darker.red, 0.72);
  EXPECT_EQ(darker.green, 0.72);
  EXPECT_EQ(darker.blue, 0);
}

}  // namespace
}  // namespace quillary::drawing
