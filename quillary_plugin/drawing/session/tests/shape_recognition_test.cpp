/*
 * Checks recognizeShape, which takes a freehand mark and a page size and gives back a straight
 * two-point mark, an empty optional or an error. Ordinary strokes that do not look like a line
 * give the empty result, while an unusable page, point or point count raises an error. Distances
 * are judged in page points, although marks store page fractions.
 */
#include "drawing/session/shape_recognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// With this size a step of 0.1 is 60 points across but 80 points down.
constexpr PageSize kShapePage{600, 800};

// The fixture makes a straight path, so it is overwritten here; otherwise a straight result would
// prove nothing.
Mark strokeOf(uint32_t kind, std::vector<Point> points) {
  Mark mark = testing::storedStroke(kind, std::move(points));
  mark.pathKind = kSmoothedPath;
  mark.identity = testing::identityOf(3);
  return mark;
}

TEST(ShapeRecognition, StraightensAPenStrokeIntoALine) {
  const Mark pen = strokeOf(kPenKind, {{0.1, 0.1}, {0.32, 0.28}, {0.5, 0.5}});
  const std::optional<Mark> line = recognizeShape(pen, kShapePage);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, kLineKind);
  EXPECT_EQ(line->pathKind, kStraightPath);
  EXPECT_EQ(line->points, (std::vector<Point>{{0.1, 0.1}, {0.5, 0.5}}));
  EXPECT_EQ(line->bounds, (BoundingBox{0.1, 0.1, 0.5, 0.5}));
  EXPECT_EQ(line->identity, pen.identity);
  EXPECT_EQ(line->style, pen.style);
}

TEST(ShapeRecognition, MarkerAndTapeKeepTheirKind) {
  for (uint32_t kind : {kMarkerKind, kTapeKind}) {
    // Drawn from right to left, so the bounds must take the smallest x from the last point and the
    // smallest y from the first.
    Mark stroke = strokeOf(kind, {{0.5, 0.1}, {0.45, 0.3}, {0.1, 0.4}});
    stroke.tapePattern = kind == kTapeKind ? 3 : 0;
    const std::optional<Mark> line = recognizeShape(stroke, kShapePage);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->kind, kind);
    EXPECT_EQ(line->tapePattern, stroke.tapePattern);
    EXPECT_EQ(line->bounds, (BoundingBox{0.1, 0.1, 0.5, 0.4}));
  }
}

TEST(ShapeRecognition, EndsMustBeFourPointsApart) {
  // 3.9 and 4 points along x on a 600-point-wide page.
  EXPECT_FALSE(
      recognizeShape(strokeOf(kPenKind, {{0.5, 0.5}, {0.5 + 3.9 / 600, 0.5}}), kShapePage));
  EXPECT_TRUE(recognizeShape(strokeOf(kPenKind, {{0.5, 0.5}, {0.5 + 4.0 / 600, 0.5}}), kShapePage));
}

TEST(ShapeRecognition, RefusesStrokesThatWanderAndComeBack) {
  // A circle of 40 points radius whose ends meet within 5 points.
  std::vector<Point> circle;
  // Stopping 0.12 radians short leaves a gap of about 40 × 0.12 = 4.8 points, enough to pass the
  // four-point minimum. The refusal therefore comes from the path, about 246 points long against a
  // reach of 80.
  for (int i = 0; i <= 40; ++i) {
    const double angle = (2 * std::numbers::pi - 0.12) * i / 40;
    circle.push_back({0.5 + 40 * std::cos(angle) / 600, 0.5 + 40 * std::sin(angle) / 800});
  }
  EXPECT_FALSE(recognizeShape(strokeOf(kPenKind, circle), kShapePage));

  // D = 200 points, d = 20 points: a line up to L = 2·D, nothing beyond.
  const auto zigzag = [](double detour) {
    // Out along the diagonal of a 120 × 160 box and back to 20 points from the start, with
    // one detour of the given length along the way.
    const Point start{0.1, 0.1};
    const Point far{0.1 + 120.0 / 600, 0.1 + 160.0 / 800};
    const Point end{0.1 + 12.0 / 600, 0.1 + 16.0 / 800};
    // Going to this point and back adds exactly the detour. At 0 it coincides with the far corner;
    // at 120 the length is 500, above the limit of 400, while the far corner remains the most
    // distant point.
    const Point side{far.x, 0.1 + (160.0 - detour / 2) / 800};
    return std::vector<Point>{start, far, side, far, end};
  };
  // L = 200 + 180 + detour; detour 0 gives 380 ≤ 400.
  EXPECT_TRUE(recognizeShape(strokeOf(kPenKind, zigzag(0)), kShapePage));
  EXPECT_FALSE(recognizeShape(strokeOf(kPenKind, zigzag(120)), kShapePage));
}

TEST(ShapeRecognition, OnlyPlainFreehandStrokesQualify) {
  Mark profiled = strokeOf(kPenKind, {{0.1, 0.1}, {0.5, 0.5}});
  profiled.widthProfile = {0.5, 0.5};
  Mark cubic = strokeOf(kPenKind, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}, {0.5, 0.5}});
  cubic.pathKind = kCubicPath;
  const Mark highlight = strokeOf(kTextHighlightKind, {{0.1, 0.1}, {0.5, 0.5}});
  const Mark rectangle = strokeOf(kRectangleKind, {{0.1, 0.1}, {0.5, 0.5}});
  const Mark dot = strokeOf(kPenKind, {{0.1, 0.1}});
  // Apart from the dot, the ends are 400 points apart, so distance is not what rules these marks
  // out.
  for (const Mark& mark : {profiled, cubic, highlight, rectangle, dot}) {
    EXPECT_FALSE(recognizeShape(mark, kShapePage));
  }
}

TEST(ShapeRecognition, RefusesBadInput) {
  const Mark pen = strokeOf(kPenKind, {{0.1, 0.1}, {0.5, 0.5}});
  for (PageSize page : {PageSize{0, 800}, PageSize{600, 65537},
                        PageSize{std::numeric_limits<double>::infinity(), 800}}) {
    EXPECT_EQ(errorOf([&] { recognizeShape(pen, page); }), "Invalid shape recognition page");
  }
  // The largest accepted side is 65536 itself, in both directions.
  EXPECT_EQ(errorOf([&] { recognizeShape(pen, {65536, 65536}); }), "<no error>");
  const Mark outside = strokeOf(kPenKind, {{0.1, 0.1}, {1.2, 0.5}});
  EXPECT_EQ(errorOf([&] { recognizeShape(outside, kShapePage); }), "Invalid recognition point");
  // All the points coincide, so the distance rule alone would give an empty result; the error
  // shows that the count is checked first.
  const Mark huge = strokeOf(kPenKind, std::vector<Point>(8193, Point{0.2, 0.2}));
  EXPECT_EQ(errorOf([&] { recognizeShape(huge, kShapePage); }),
            "Shape recognition point budget exceeded");
}

}  // namespace
}  // namespace quillary::drawing
