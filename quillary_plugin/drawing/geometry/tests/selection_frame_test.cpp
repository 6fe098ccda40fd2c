/*
 * Pins how a four-corner selection frame is validated, hit-tested and recovered from a drawing.
 * Most tests start from one axis-aligned frame, kUnit, and either move a corner just past a limit
 * or turn a shape's outline and expect the equally turned box back. Calls that should fail run
 * inside errorOf, which gives the error's message as text, or "<no error>" when nothing is thrown,
 * so both outcomes compare as strings. Corner order matters: the first corner is the origin, and
 * the second and fourth end the two sides that leave it.
 */
#include "drawing/geometry/selection_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>

#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// The sides are 0.4 and 0.3 long. The corners close a parallelogram: first plus third equals
// second plus fourth.
const SelectionFrame kUnit{{Point{0.2, 0.2}, Point{0.6, 0.2}, Point{0.6, 0.5}, Point{0.2, 0.5}}};

// Bounds are left at their default, so a frame found for such a mark has to come from its kind,
// path kind and points.
Mark shape(uint32_t kind, uint32_t pathKind, std::vector<Point> points, uint32_t page = 0) {
  Mark mark;
  mark.kind = kind;
  mark.pathKind = pathKind;
  mark.points = std::move(points);
  mark.page = page;
  return mark;
}

// Positive angles turn +x towards +y: 90° about (0, 0) takes (1, 0) to (0, 1). The page's aspect
// ratio plays no part.
std::vector<Point> rotated(const std::vector<Point>& points, double degrees, Point centre) {
  const double angle = degrees * std::numbers::pi / 180;
  std::vector<Point> out;
  for (const Point& p : points) {
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    out.push_back({centre.x + dx * std::cos(angle) - dy * std::sin(angle),
                   centre.y + dx * std::sin(angle) + dy * std::cos(angle)});
  }
  return out;
}

TEST(FrameBasis, AxesAndChecks) {
  const FrameBasis basis = frameBasis(kUnit);
  EXPECT_EQ(basis.origin, (Point{0.2, 0.2}));
  EXPECT_NEAR(basis.u.x, 0.4, 1e-15);
  EXPECT_EQ(basis.u.y, 0);
  // v runs from the first corner to the fourth, 0.5 − 0.2 = 0.3, and the determinant is the
  // frame's area, 0.4 · 0.3.
  EXPECT_NEAR(basis.v.y, 0.3, 1e-15);
  EXPECT_NEAR(basis.determinant, 0.12, 1e-15);

  // The third corner must close the parallelogram. A miss of 2e-9 is refused and one of 5e-10
  // accepted, so the tolerance lies between them.
  SelectionFrame off = kUnit;
  off.corners[2].y += 2e-9;
  EXPECT_EQ(errorOf([&] { frameBasis(off); }), "Degenerate selection frame");
  // Set from kUnit, not added to the moved corner, or the two offsets would pile up to 2.5e-9.
  off.corners[2].y = kUnit.corners[2].y + 5e-10;
  EXPECT_EQ(errorOf([&] { frameBasis(off); }), "<no error>");

  // These corners do close (0.2 + 1.0 = 0.6 + 0.6), but both sides are (0.4, 0), so the
  // determinant is 0 and the area alone causes the refusal.
  const SelectionFrame flat{{Point{0.2, 0.2}, Point{0.6, 0.2}, Point{1.0, 0.2}, Point{0.6, 0.2}}};
  EXPECT_EQ(errorOf([&] { frameBasis(flat); }), "Degenerate selection frame");
  const SelectionFrame point{{Point{0.2, 0.2}, Point{0.2, 0.2}, Point{0.2, 0.2}, Point{0.2, 0.2}}};
  EXPECT_EQ(errorOf([&] { frameBasis(point); }), "Degenerate selection frame");

  // Moving one corner also breaks the parallelogram, so the different message shows that the
  // coordinate check wins over the shape check.
  SelectionFrame far = kUnit;
  far.corners[1].x = 8.5;
  EXPECT_EQ(errorOf([&] { frameBasis(far); }), "Invalid selection frame");
  far.corners[1].x = NAN;
  EXPECT_EQ(errorOf([&] { frameBasis(far); }), "Invalid selection frame");
}

TEST(FrameContainsPoint, EdgesAndCornersAreInside) {
  EXPECT_TRUE(frameContainsPoint(kUnit, {0.4, 0.3}));
  EXPECT_TRUE(frameContainsPoint(kUnit, {0.2, 0.2}));   // corner
  EXPECT_TRUE(frameContainsPoint(kUnit, {0.2, 0.35}));  // left edge
  EXPECT_FALSE(frameContainsPoint(kUnit, {0.19, 0.3}));
  // Along v this is (0.51 − 0.2) / 0.3, about 1.03, just past the far side at 1.
  EXPECT_FALSE(frameContainsPoint(kUnit, {0.4, 0.51}));
  // A NaN point is simply outside, whereas a NaN corner in the frame is an error.
  EXPECT_FALSE(frameContainsPoint(kUnit, {NAN, 0.3}));

  // A frame turned by 45° about its centre: its old corner region is outside now.
  const SelectionFrame diamond{
      {Point{0.5, 0.3}, Point{0.7, 0.5}, Point{0.5, 0.7}, Point{0.3, 0.5}}};
  EXPECT_TRUE(frameContainsPoint(diamond, {0.5, 0.5}));
  EXPECT_TRUE(frameContainsPoint(diamond, {0.6, 0.4}));  // on an edge
  // The diamond holds points with |x − 0.5| + |y − 0.5| up to 0.2. This one gives 0.3, although it
  // lies in the diamond's bounding box.
  EXPECT_FALSE(frameContainsPoint(diamond, {0.35, 0.35}));

  // The point lies on the collapsed frame's line, yet the frame is refused before any answer is
  // given.
  const SelectionFrame flat{{Point{0.2, 0.2}, Point{0.6, 0.2}, Point{1.0, 0.2}, Point{0.6, 0.2}}};
  EXPECT_EQ(errorOf([&] { frameContainsPoint(flat, {0.3, 0.2}); }), "Degenerate selection frame");
}

TEST(SelectionBounds, UnionOnOnePage) {
  Mark a;
  a.bounds = {0.1, 0.4, 0.3, 0.5};
  Mark b;
  b.bounds = {0.2, 0.1, 0.6, 0.45};
  // Each box supplies two sides of the union, a the left and bottom, b the top and right, so
  // returning either box unchanged would fail.
  EXPECT_EQ(selectionBounds(std::vector<Mark>{a, b}), (BoundingBox{0.1, 0.1, 0.6, 0.5}));
  EXPECT_EQ(selectionBounds(std::vector<Mark>{b}), b.bounds);
  EXPECT_EQ(errorOf([] { selectionBounds({}); }), "No drawings selected");
  b.page = 1;
  EXPECT_EQ(errorOf([&] {
              selectionBounds(std::vector<Mark>{a, b});
            }),
            "Selection spans multiple pages");
}

TEST(ShapeFrame, TwoPointShapesUseTheirBox) {
  // The maximum corner comes first, yet the frame starts at the minimum corner: drawing direction
  // does not show in the result.
  const auto frame = shapeFrame(shape(kEllipseKind, kStraightPath, {{0.6, 0.5}, {0.2, 0.2}}));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, kUnit);
  // Two equal points make a degenerate frame: none.
  EXPECT_FALSE(shapeFrame(shape(kRectangleKind, kStraightPath, {{0.3, 0.3}, {0.3, 0.3}})));
  EXPECT_FALSE(shapeFrame(shape(kRectangleKind, kStraightPath, {{0.3, 0.3}})));
  // The same two points gave a frame for an ellipse, so here the kind alone rules it out.
  EXPECT_FALSE(shapeFrame(shape(kPenKind, kStraightPath, {{0.6, 0.5}, {0.2, 0.2}})));
  EXPECT_FALSE(shapeFrame(shape(kLineKind, kStraightPath, {{0.6, 0.5}, {0.2, 0.2}})));
}

TEST(ShapeFrame, RotatedOutlinesKeepTheirOwnFrame) {
  const Point centre{0.4, 0.35};
  for (uint32_t kind : {kRectangleKind, kEllipseKind}) {
    const uint32_t outlineKind = kind == kRectangleKind ? kRectangleOutline : kEllipseOutline;
    const auto outline = rotated(shapeOutline(outlineKind, {0.2, 0.2}, {0.6, 0.5}), 30, centre);
    const auto frame = shapeFrame(shape(kind, kCubicPath, outline));
    ASSERT_TRUE(frame.has_value()) << kind;
    // The frame is the unrotated box turned by the same 30°.
    const auto box = rotated({kUnit.corners.begin(), kUnit.corners.end()}, 30, centre);
    // For example, the corner (0.2, 0.2) lands near (0.302, 0.120). The order is compared too, so
    // the first corner must stay first after turning.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(frame->corners[i].x, box[i].x, 1e-12) << kind << " corner " << i;
      EXPECT_NEAR(frame->corners[i].y, box[i].y, 1e-12) << kind << " corner " << i;
    }

    // Bent off the affine image of the unit outline by 1e-5: no own frame.
    auto bent = outline;
    // Point 1 is not a corner of the rectangle outline but a third of the way along its first
    // edge, so looking at the corners alone would miss this bend.
    bent[1].x += 1e-5;
    EXPECT_FALSE(shapeFrame(shape(kind, kCubicPath, bent))) << kind;
    // Wrong point count or the other shape's outline: none either.
    EXPECT_FALSE(shapeFrame(shape(kind, kCubicPath, {outline.begin(), outline.begin() + 10})));
    const uint32_t otherKind = kind == kRectangleKind ? kEllipseKind : kRectangleKind;
    EXPECT_FALSE(shapeFrame(shape(otherKind, kCubicPath, outline))) << kind;
  }
}

TEST(FitErrors, AreQuillaryErrorsWithFixedMessages) {
  static_assert(std::is_base_of_v<Error, RotationFitError>);
  static_assert(std::is_copy_constructible_v<SelectionFrameFitError>);
  // Taking the base class by reference reads the message as a handler for Error would.
  const auto messageOf = [](const Error& error) { return std::string(error.what()); };
  EXPECT_EQ(messageOf(RotationFitError()), "Rotated selection does not fit this page");
  EXPECT_EQ(messageOf(SelectionFrameFitError()), "Resized selection does not fit this page");
  const SelectionFrameSizeError original;
  const SelectionFrameSizeError copy = original;
  EXPECT_EQ(messageOf(copy), "Resize would cross or collapse selection frame");
  EXPECT_EQ(errorOf([] { throw SelectionFrameFitError(); }),
            "Resized selection does not fit this page");
}

}  // namespace
}  // namespace quillary::drawing
