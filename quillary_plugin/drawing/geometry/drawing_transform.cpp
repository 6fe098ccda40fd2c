/*
 * Moves, resizes and rotates copies of drawings whose points are fractions of the page, 0 to 1 on
 * both axes. A translation that would leave the page is cut short, while a resize or rotation that
 * cannot fit throws. Resize and rotation first call toCubicPath, because mapping the control
 * points of a cubic maps its curve exactly. Pencil texture frames go through the same map as the
 * points, so the texture stays with the ink.
 */
#include "drawing/geometry/drawing_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/error.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/variable_ink.h"

namespace quillary::drawing {
namespace {

bool isFiniteValue(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Above the upper end takes the upper end, else below the lower end takes the lower end.
double clampDisplacement(double value, double lower, double upper) {
  // The order matters when the bounds are wider than the page, where std::clamp would be
  // undefined. Bounds from -0.1 to 1.1 give lower 0.1 and upper -0.1, and a value of 0 becomes
  // -0.1.
  if (value > upper) return upper;
  if (value < lower) return lower;
  return value;
}

void clampPoints(Mark& drawing) {
  // Control points of a cubic may lie off the page while the curve stays on it, so clamping them
  // would bend the curve.
  if (drawing.pathKind == kCubicPath) return;
  for (Point& p : drawing.points) {
    p.x = std::clamp(p.x, 0.0, 1.0);
    p.y = std::clamp(p.y, 0.0, 1.0);
  }
}

bool isFreehandKind(uint32_t kind) {
  return kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind;
}

// p ↦ origin + p.x·a + p.y·b, on normalized page coordinates.
struct AffineMap {
  Point origin;
  Point a;
  Point b;
  Point operator()(Point p) const {
    return {origin.x + p.x * a.x + p.y * b.x, origin.y + p.x * a.y + p.y * b.y};
  }
};

void mapPencilFrame(Mark& drawing, const AffineMap& map) {
  if (!drawing.hasPencil) return;
  drawing.pencilFrame = transformPencilTextureFrame(drawing.pencilFrame, map.origin, map.a, map.b);
}

bool isPageSide(double side) { return std::isfinite(side) && side > 0 && side <= 65536; }

}  // namespace

Mark translateMark(const Mark& drawing, Point& displacement) {
  if (!isFiniteValue(displacement) || drawing.points.empty()) throw Error("Invalid translation");
  const BoundingBox& b = drawing.bounds;
  const Point d{clampDisplacement(displacement.x, -b[0], 1 - b[2]),
                clampDisplacement(displacement.y, -b[1], 1 - b[3])};
  Mark moved = drawing;
  mapPencilFrame(moved, {d, {1, 0}, {0, 1}});
  for (Point& p : moved.points) p = {p.x + d.x, p.y + d.y};
  clampPoints(moved);
  refreshMarkBounds(moved);
  displacement = d;
  return moved;
}

std::vector<Mark> translateSelection(std::span<const Mark> drawings, Point& displacement) {
  if (!isFiniteValue(displacement)) throw Error("Invalid selection translation");
  const BoundingBox b = selectionBounds(drawings);
  const Point d{clampDisplacement(displacement.x, -b[0], 1 - b[2]),
                clampDisplacement(displacement.y, -b[1], 1 - b[3])};
  std::vector<Mark> moved;
  moved.reserve(drawings.size());
  for (const Mark& drawing : drawings) {
    // translateMark writes to its argument, so it gets a copy. As long as the whole selection fits
    // the page, its limits are at least as tight as those of one drawing, so d passes unchanged
    // and the drawings keep their spacing.
    Point each = d;
    moved.push_back(translateMark(drawing, each));
  }
  displacement = d;
  return moved;
}

OrientedResizeResult orientedResize(std::span<const Mark> drawings, const SelectionFrame& frame,
                                    uint64_t handle, Point point) {
  if (!summarizeSelectionStyle(drawings).canTransform || handle >= 4 || !isFiniteValue(point) ||
      std::fabs(point.x) > 8 || std::fabs(point.y) > 8) {
    throw Error("Invalid oriented resize");
  }
  selectionBounds(drawings);
  const FrameBasis basis = frameBasis(frame);
  const Point o = basis.origin;
  const Point u = basis.u;
  const Point v = basis.v;
  const double dx = point.x - o.x;
  const double dy = point.y - o.y;
  // Solves point - o = a·u + b·v by Cramer's rule, which gives the dragged point in frame
  // coordinates, where the old frame runs from 0 to 1 both ways.
  const double a = (dx * v.y - dy * v.x) / basis.determinant;
  const double b = (dy * u.x - dx * u.y) / basis.determinant;

  // The side opposite the dragged corner stays put. Dragging handle 0 to a = 0.25 gives lowU 0.25
  // and su 0.75, so the U range runs from 0.25 to the fixed 1.
  const bool leftFixed = handle == 1 || handle == 2;  // the U range starts at 0
  const bool topFixed = handle == 2 || handle == 3;   // the V range starts at 0
  const double lowU = leftFixed ? 0 : a;
  const double su = leftFixed ? a : 1 - a;
  const double lowV = topFixed ? 0 : b;
  const double sv = topFixed ? b : 1 - b;
  // Dragging onto or past the fixed side makes the scale zero or negative. The negated test also
  // catches NaN.
  if (!(su > 1e-8)) throw SelectionFrameSizeError();
  if (!(sv > 1e-8)) throw SelectionFrameSizeError();

  // Frame coordinates (a', b') ↦ O + (lowU + a'·su)·U + (lowV + b'·sv)·V.
  const auto inFrame = [&](double fa, double fb) {
    const double ku = lowU + fa * su;
    const double kv = lowV + fb * sv;
    return Point{o.x + ku * u.x + kv * v.x, o.y + ku * u.y + kv * v.y};
  };
  const Point corner = frame.corners[static_cast<size_t>(handle)];
  // A handle that has not moved returns the drawings as they are, without turning them into cubic
  // paths.
  if (std::hypot(point.x - corner.x, point.y - corner.y) <= 1e-12) {
    return {std::vector<Mark>(drawings.begin(), drawings.end()), frame};
  }

  // The same map on page coordinates: frame coordinates first, then the resized frame.
  const auto mapPoint = [&](Point p) {
    const double pdx = p.x - o.x;
    const double pdy = p.y - o.y;
    return inFrame((pdx * v.y - pdy * v.x) / basis.determinant,
                   (pdy * u.x - pdx * u.y) / basis.determinant);
  };
  // The map is affine, so the images of (0, 0), (1, 0) and (0, 1) determine it fully; AffineMap
  // needs it in this form for the Pencil frame.
  const Point m0 = mapPoint({0, 0});
  const Point mu = mapPoint({1, 0});
  const Point mv = mapPoint({0, 1});
  const AffineMap map{m0, {mu.x - m0.x, mu.y - m0.y}, {mv.x - m0.x, mv.y - m0.y}};

  OrientedResizeResult result;
  result.drawings.reserve(drawings.size());
  for (const Mark& drawing : drawings) {
    Mark resized = drawing;
    mapPencilFrame(resized, map);
    toCubicPath(resized);
    for (Point& p : resized.points) p = mapPoint(p);
    const BoundingBox box = inkPathBounds(resized.points, resized.pathKind);
    // The margin of 1e-10 absorbs rounding for drawings that touch the page edge. One drawing
    // outside it discards the whole resize.
    if (box[0] < -1e-10 || box[1] < -1e-10 || box[2] > 1.0000000001 || box[3] > 1.0000000001) {
      throw SelectionFrameFitError();
    }
    clampPoints(resized);
    resized.bounds = normalizedCurveBounds(resized.points, resized.pathKind);
    result.drawings.push_back(std::move(resized));
  }
  // The corners keep the order of the handles, so the same handle can go on being dragged with the
  // new frame.
  result.frame = {{inFrame(0, 0), inFrame(1, 0), inFrame(1, 1), inFrame(0, 1)}};
  frameBasis(result.frame);
  return result;
}

RotationResult rotateSelection(std::span<const Mark> drawings, PageSize pageSize, double angle,
                               Point pivot) {
  if (!summarizeSelectionStyle(drawings).canTransform || !isPageSide(pageSize.width) ||
      !isPageSide(pageSize.height) || !std::isfinite(angle)) {
    throw Error("This selection cannot be rotated");
  }
  selectionBounds(drawings);
  if (!isFiniteValue(pivot) || std::fabs(pivot.x) > 1e7 || std::fabs(pivot.y) > 1e7) {
    throw Error("Invalid selection rotation pivot");
  }
  // Brings the angle into -π to π, so a full turn counts as no rotation and returns the drawings
  // unchanged.
  const double reduced = std::remainder(angle, 2 * std::numbers::pi);
  if (std::fabs(reduced) < 1e-12) {
    return {std::vector<Mark>(drawings.begin(), drawings.end()), {pivot, 0, 0, 0}};
  }

  const double w = pageSize.width;
  const double h = pageSize.height;
  const double c = std::cos(reduced);
  const double s = std::sin(reduced);
  std::vector<Mark> rotated;
  rotated.reserve(drawings.size());
  BoundingBox unionBox{1e9, 1e9, -1e9, -1e9};
  for (const Mark& drawing : drawings) {
    Mark copy = drawing;
    toCubicPath(copy);
    for (Point& p : copy.points) {
      // Rotation is done in page units, the units of the pivot. Turning the fractions directly
      // would skew shapes on a page that is not square.
      const double qx = p.x * w - pivot.x;
      const double qy = p.y * h - pivot.y;
      p = {qx * c - qy * s + pivot.x, qx * s + qy * c + pivot.y};
    }
    const BoundingBox box = inkPathBounds(copy.points, copy.pathKind);
    unionBox = {std::min(unionBox[0], box[0]), std::min(unionBox[1], box[1]),
                std::max(unionBox[2], box[2]), std::max(unionBox[3], box[3])};
    rotated.push_back(std::move(copy));
  }
  // The size is checked before shifting, because a selection larger than the page cannot be
  // brought back by moving it. After this, a single shift per axis is enough: on a side of 612, a
  // range from 400 to 630 moves by -18.
  if (unionBox[2] - unionBox[0] > w + 1e-8 || unionBox[3] - unionBox[1] > h + 1e-8) {
    throw RotationFitError();
  }
  const auto shiftFor = [](double low, double high, double side) {
    if (low < 0) return -low;
    if (high > side) return side - high;
    return 0.0;
  };
  const double shiftX = shiftFor(unionBox[0], unionBox[2], w);
  const double shiftY = shiftFor(unionBox[1], unionBox[3], h);

  // The whole path in one map: scale to page units, rotate about the pivot, shift, scale back. A
  // quarter turn on a 612 by 792 page gives a ≈ (0, 0.773) and b ≈ (-1.294, 0).
  const AffineMap normalized{{(pivot.x - pivot.x * c + pivot.y * s + shiftX) / w,
                              (pivot.y - pivot.x * s - pivot.y * c + shiftY) / h},
                             {c, s * w / h},
                             {-s * h / w, c}};
  for (Mark& copy : rotated) {
    // The frame is still in its original coordinates and takes the full map, while the points were
    // rotated above and only need the shift and the division.
    mapPencilFrame(copy, normalized);
    for (Point& p : copy.points) p = {(p.x + shiftX) / w, (p.y + shiftY) / h};
    clampPoints(copy);
    copy.bounds = normalizedCurveBounds(copy.points, copy.pathKind);
  }
  return {std::move(rotated), {pivot, shiftX, shiftY, reduced}};
}

// Applies the transform returned by rotateSelection to one point in page units. With pivot (100,
// 100), a quarter turn and no shift, (110, 100) goes to (100, 110).
Point rotatePoint(const RotationTransform& transform, Point point) {
  if (!isFiniteValue(point) || !isFiniteValue(transform.pivot) ||
      !std::isfinite(transform.shiftX) || !std::isfinite(transform.shiftY) ||
      !std::isfinite(transform.angle)) {
    throw Error("Invalid rotation transform");
  }
  const double c = std::cos(transform.angle);
  const double s = std::sin(transform.angle);
  const double dx = point.x - transform.pivot.x;
  const double dy = point.y - transform.pivot.y;
  const Point mapped{dx * c - dy * s + transform.pivot.x + transform.shiftX,
                     dx * s + dy * c + transform.pivot.y + transform.shiftY};
  // Finite inputs can still overflow in the sums, so the result is checked as well.
  if (!isFiniteValue(mapped)) throw Error("Rotation transform exceeds coordinate range");
  return mapped;
}

void toCubicPath(Mark& drawing) {
  if (drawing.pathKind == kCubicPath || drawing.points.empty()) return;
  const uint32_t kind = drawing.kind;
  if (kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind) {
    drawing.points = shapeOutline(kind == kRectangleKind ? kRectangleOutline : kEllipseOutline,
                                  drawing.points.front(), drawing.points.back());
    drawing.pathKind = kCubicPath;
    return;
  }
  if (!isFreehandKind(kind)) return;

  const auto segments = inkPathSegments(drawing.points, drawing.pathKind);
  std::vector<Point> cubic;
  // Neighbouring segments share an end point, so n segments need 1 + 3n points. Without segments
  // the first point alone is kept.
  cubic.reserve(1 + 3 * segments.size());
  cubic.push_back(segments.empty() ? drawing.points.front() : segments.front().start);
  for (const CubicSegment& segment : segments) {
    cubic.push_back(segment.control1);
    cubic.push_back(segment.control2);
    cubic.push_back(segment.end);
  }
  if (!drawing.widthProfile.empty()) {
    // The width factors are split the same way as the points, so two segments give seven of each.
    // This has to happen before pathKind changes, since the old kind tells how to read the
    // profile.
    const auto widths = inkWidthSegments(drawing.widthProfile, drawing.pathKind);
    std::vector<double> factors;
    factors.reserve(1 + 3 * widths.size());
    factors.push_back(drawing.widthProfile.front());
    for (const CubicSegment& segment : widths) {
      factors.push_back(segment.control1.x);
      factors.push_back(segment.control2.x);
      factors.push_back(segment.end.x);
    }
    drawing.widthProfile = std::move(factors);
  }
  drawing.points = std::move(cubic);
  drawing.pathKind = kCubicPath;
}

}  // namespace quillary::drawing
