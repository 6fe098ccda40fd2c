/*
 * Exercises moving, resizing and rotating selections of marks, and the cubic rewrite that resizing
 * and rotating rely on. The tests build small marks in page fractions, transform them, and compare
 * points, bounds, pencil frames and width factors with values worked out by hand. They also pin
 * down that the inputs stay unchanged and which refusals have their own exception type and which
 * are told apart by message.
 */
#include "drawing/geometry/drawing_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;
using testing::errorOf;

constexpr double kPi = std::numbers::pi;

// Corners run from the minimum corner along the minimum-y side and on around the box, so handle 2
// lies opposite corner 0. The resize tests depend on this order.
SelectionFrame boundsFrame(const BoundingBox& b) {
  return {{Point{b[0], b[1]}, Point{b[2], b[1]}, Point{b[2], b[3]}, Point{b[0], b[3]}}};
}

// Tells refusals apart by type where errorOf compares messages. A type derived from Exception
// counts as a match; another exception, or none, gives false.
template <class Exception, class Call>
bool throwsExactly(Call&& call) {
  try {
    call();
  } catch (const Exception&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

TEST(DrawingTransform, TranslationIsClampedToThePageAndWrittenBack) {
  const std::vector<Mark> drawings{drawingOf(kPenKind, {{0.5, 0.4}, {1.0, 0.45}}, 2),
                                   drawingOf(kLineKind, {{0.6, 0.2}, {0.7, 0.3}}, 2)};
  const std::vector<Mark> before = drawings;
  // The pen already touches x = 1, so the whole selection loses its horizontal move, including the
  // line that had room. The vertical part fits and is kept, and the caller reads the applied move
  // back from this variable.
  Point displacement{0.1, -0.05};
  const std::vector<Mark> moved = translateSelection(drawings, displacement);
  EXPECT_EQ(displacement.x, 0);
  EXPECT_DOUBLE_EQ(displacement.y, -0.05);
  EXPECT_DOUBLE_EQ(moved[1].points[0].x, 0.6);
  EXPECT_DOUBLE_EQ(moved[1].points[0].y, 0.15);
  EXPECT_DOUBLE_EQ(moved[1].bounds[3], 0.25);
  EXPECT_EQ(drawings[0].points, before[0].points);
  EXPECT_EQ(drawings[1].bounds, before[1].bounds);

  // A single drawing is clamped by its own bounds; a Pencil frame moves with it.
  Mark pencil = drawingOf(kPencilKind, {{0.1, 0.1}, {0.3, 0.2}}, 2);
  pencil.hasPencil = true;
  pencil.pencilFrame = {{0.1, 0.1}, {0.01, 0}, {0, 0.01}};
  // The left bound is 0.1, so only -0.1 of the -0.5 can be used, while the 0.25 downwards fits.
  Point far{-0.5, 0.25};
  const Mark shifted = translateMark(pencil, far);
  EXPECT_DOUBLE_EQ(far.x, -0.1);
  EXPECT_DOUBLE_EQ(shifted.points[0].x, 0);
  EXPECT_DOUBLE_EQ(shifted.pencilFrame.origin.x, 0);
  EXPECT_DOUBLE_EQ(shifted.pencilFrame.origin.y, 0.35);
  // The axes are directions, not positions, so a translation must leave them alone.
  EXPECT_EQ(shifted.pencilFrame.uAxis, pencil.pencilFrame.uAxis);

  Point bad{std::nan(""), 0};
  EXPECT_EQ(errorOf([&] { translateSelection(drawings, bad); }), "Invalid selection translation");
  // The displacement is the valid one written back above, so the refusal is due to the
  // default-constructed mark.
  EXPECT_EQ(errorOf([&] { translateMark(Mark{}, displacement); }), "Invalid translation");
}

TEST(DrawingTransform, OrientedResizeRefusesCrossedHandlesAndKeepsAnExactHit) {
  const std::vector<Mark> drawings{drawingOf(kPenKind, {{0.2, 0.2}, {0.4, 0.3}, {0.6, 0.5}}, 2)};
  const SelectionFrame frame = boundsFrame(drawings[0].bounds);

  // Handle 2 dragged beyond the fixed corner 0 would turn the frame inside out.
  EXPECT_TRUE(throwsExactly<SelectionFrameSizeError>([&] {
    orientedResize(drawings, frame, 2, {0.1, 0.1});
  }));
  // Dropping the handle exactly where it was must return the points untouched and still straight.
  // Going through the scaling maths would rewrite the path as cubic and could disturb the last
  // digits.
  const OrientedResizeResult same = orientedResize(drawings, frame, 2, frame.corners[2]);
  EXPECT_EQ(same.frame, frame);
  EXPECT_EQ(same.drawings[0].points, drawings[0].points);
  EXPECT_EQ(same.drawings[0].pathKind, drawings[0].pathKind);

  // Doubling along both axes from corner 0: the stroke becomes a cubic path twice as large.
  const OrientedResizeResult doubled = orientedResize(drawings, frame, 2, {1.0, 0.8});
  EXPECT_EQ(doubled.drawings[0].pathKind, kCubicPath);
  // Three points make two segments, and each cubic segment adds three points to the start: 1 + 3 *
  // 2 = 7.
  EXPECT_EQ(doubled.drawings[0].points.size(), 7u);
  EXPECT_NEAR(doubled.drawings[0].points.back().x, 1.0, 1e-12);
  EXPECT_NEAR(doubled.drawings[0].points.back().y, 0.8, 1e-12);
  EXPECT_NEAR(doubled.frame.corners[2].x, 1.0, 1e-12);
  EXPECT_NEAR(doubled.frame.corners[1].y, 0.2, 1e-12);
  EXPECT_EQ(drawings[0].pathKind, kStraightPath);

  // A Pencil texture frame is carried through the same page map as the points.
  Mark pencil = drawings[0];
  pencil.kind = kPencilKind;
  pencil.hasPencil = true;
  pencil.pencilFrame = {{0.3, 0.25}, {0.01, 0}, {0, 0.01}};
  const OrientedResizeResult textured = orientedResize({&pencil, 1}, frame, 2, {1.0, 0.8});
  const PencilTextureFrame& mapped = textured.drawings[0].pencilFrame;
  // Corner 0 at (0.2, 0.2) stays fixed and both scales are 2, so the origin goes to 0.2 + 2 * 0.1
  // = 0.4 and 0.2 + 2 * 0.05 = 0.3. The axes double in length without the offset.
  EXPECT_NEAR(mapped.origin.x, 0.4, 1e-12);
  EXPECT_NEAR(mapped.origin.y, 0.3, 1e-12);
  EXPECT_NEAR(mapped.uAxis.x, 0.02, 1e-12);
  EXPECT_NEAR(mapped.vAxis.y, 0.02, 1e-12);

  // Past the page: the copy would leave it.
  EXPECT_TRUE(throwsExactly<SelectionFrameFitError>([&] {
    orientedResize(drawings, frame, 2, {1.2, 0.8});
  }));
  // Handles are numbered 0 to 3, so 4 is a bad argument and not a size or fit problem.
  EXPECT_EQ(errorOf([&] {
              orientedResize(drawings, frame, 4, {0.5, 0.5});
            }),
            "Invalid oriented resize");
  EXPECT_EQ(errorOf([&] {
              // A target this far out is refused as invalid input, whereas 1.2 above was accepted
              // as a target and failed only on the fit.
              orientedResize(drawings, frame, 2, {8.5, 0.5});
            }),
            "Invalid oriented resize");
  Mark highlight = drawingOf(kTextHighlightKind, {{0.2, 0.2}, {0.4, 0.3}}, 2);
  EXPECT_EQ(errorOf([&] {
              orientedResize({&highlight, 1}, frame, 2, {0.5, 0.5});
            }),
            "Invalid oriented resize");
}

TEST(DrawingTransform, RotationFitsThePageOrIsRefused) {
  const PageSize wide{600, 400};
  // 500 points wide turned upright is taller than the 400-point page.
  const std::vector<Mark> bar{drawingOf(kLineKind, {{50.0 / 600, 0.5}, {550.0 / 600, 0.5}}, 2)};
  EXPECT_TRUE(throwsExactly<RotationFitError>([&] {
    rotateSelection(bar, wide, kPi / 2, {300, 200});
  }));

  // A vertical line at x = 30 turned about its lower end sticks 130 points out on the left and
  // is shifted back until it touches the edge.
  const std::vector<Mark> post{drawingOf(kLineKind, {{0.05, 0.2}, {0.05, 0.6}}, 2)};
  // The upper end (30, 80) is 160 points above the pivot (30, 240) and swings to x = -130.
  // Shifting by 130 brings it to 0 and the pivot end to 160, with both ends at y = 240.
  const RotationResult turned = rotateSelection(post, wide, -kPi / 2, {30, 240});
  EXPECT_NEAR(turned.transform.shiftX, 130, 1e-9);
  EXPECT_EQ(turned.transform.shiftY, 0);
  EXPECT_NEAR(turned.drawings[0].bounds[0], 0, 1e-12);
  EXPECT_NEAR(turned.drawings[0].bounds[2], 160.0 / 600, 1e-12);
  EXPECT_NEAR(turned.drawings[0].points[0].y, 0.6, 1e-12);
  // Mapping a point applies the turn and then the shift, so it lands where the mark's own end did.
  const Point mapped = rotatePoint(turned.transform, {30, 80});
  EXPECT_NEAR(mapped.x, 0, 1e-9);
  EXPECT_NEAR(mapped.y, 240, 1e-9);

  // One turn and a hair is no rotation at all.
  const RotationResult none = rotateSelection(post, wide, 2 * kPi + 1e-13, {30, 240});
  EXPECT_EQ(none.transform, (RotationTransform{{30, 240}, 0, 0, 0}));
  EXPECT_EQ(none.drawings[0].points, post[0].points);

  EXPECT_EQ(errorOf([&] {
              rotateSelection(post, {0, 400}, 1, {0, 0});
            }),
            "This selection cannot be rotated");
  EXPECT_EQ(errorOf([&] {
              rotateSelection(post, wide, 1, {2e7, 0});
            }),
            "Invalid selection rotation pivot");
  EXPECT_EQ(errorOf([&] {
              rotatePoint({{0, 0}, 0, 0, std::nan("")}, {1, 1});
            }),
            "Invalid rotation transform");
  EXPECT_EQ(errorOf([&] {
              // The inputs are finite, unlike the NaN above; it is the result that fails, since
              // 1e308 + 1e308 is beyond the largest double, about 1.8e308.
              rotatePoint({{0, 0}, 1e308, 0, 0}, {1e308, 0});
            }),
            "Rotation transform exceeds coordinate range");
}

TEST(DrawingTransform, RotatedStrokesBecomeCubicPathsWithMatchingWidthFactors) {
  Mark pen =
      drawingOf(kPenKind, {{0.3, 0.3}, {0.35, 0.32}, {0.4, 0.4}, {0.45, 0.38}}, 2, kSmoothedPath);
  // One factor per input point. After the rewrite there must again be one per point, or widths and
  // points would no longer line up.
  pen.widthProfile = {0.5, 0.6, 0.8, 1.0};
  const Mark original = pen;
  const RotationResult result = rotateSelection({&pen, 1}, {600, 800}, 0.3, {300, 400});
  const Mark& turned = result.drawings[0];
  const size_t segments = inkPathSegments(original.points, kSmoothedPath).size();
  EXPECT_EQ(turned.pathKind, kCubicPath);
  EXPECT_EQ(turned.points.size(), 1 + 3 * segments);
  ASSERT_EQ(turned.widthProfile.size(), 1 + 3 * segments);
  // The end factors are compared exactly, because the ends of the stroke are kept and not
  // interpolated.
  EXPECT_EQ(turned.widthProfile.front(), 0.5);
  EXPECT_EQ(turned.widthProfile.back(), 1.0);
  EXPECT_EQ(pen.points, original.points);
  EXPECT_EQ(pen.widthProfile, original.widthProfile);

  // The cubic rewrite traces the same curve: its bounds are the smoothed path's.
  Mark cubic = original;
  toCubicPath(cubic);
  const BoundingBox smooth = inkPathBounds(original.points, kSmoothedPath);
  const BoundingBox rewritten = inkPathBounds(cubic.points, kCubicPath);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(smooth[i], rewritten[i], 1e-15);

  Mark rectangle = drawingOf(kRectangleKind, {{0.2, 0.2}, {0.5, 0.6}}, 2);
  toCubicPath(rectangle);
  // Four sides of three points each plus the start make 13. Index 6 ends the second side, which is
  // the corner opposite the start.
  EXPECT_EQ(rectangle.points.size(), 13u);
  EXPECT_EQ(rectangle.points[6], (Point{0.5, 0.6}));
  // A line is left as it is: its two end points describe it fully under any rotation.
  Mark line = drawingOf(kLineKind, {{0.2, 0.2}, {0.5, 0.6}}, 2);
  toCubicPath(line);
  EXPECT_EQ(line.pathKind, kStraightPath);
  EXPECT_EQ(line.points.size(), 2u);
}

}  // namespace
}  // namespace quillary::drawing
