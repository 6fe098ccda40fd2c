/*
 * Handles selection frames, which may be rotated or skewed parallelograms, and derives them from
 * shapes. frameBasis turns the corners into an origin, two edge vectors and a determinant, and
 * frameCoordinates uses these to express a point so that the inside runs from 0 to 1 both ways.
 * frameContainsPoint and shapeFrame build on that pair, while selectionBounds merges the boxes of
 * marks on one page.
 */
#include "drawing/geometry/selection_frame.h"

#include <algorithm>
#include <cmath>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/shape_outline.h"

namespace quillary::drawing {
namespace {

// Divides by the determinant, so the basis must have passed frameBasis.
Point frameCoordinates(const FrameBasis& basis, Point p) {
  const double dx = p.x - basis.origin.x;
  const double dy = p.y - basis.origin.y;
  return {(dx * basis.v.y - dy * basis.v.x) / basis.determinant,
          (dy * basis.u.x - dx * basis.u.y) / basis.determinant};
}

SelectionFrame boundsFrame(double minX, double minY, double maxX, double maxY) {
  return {{Point{minX, minY}, Point{maxX, minY}, Point{maxX, maxY}, Point{minX, maxY}}};
}

}  // namespace

FrameBasis frameBasis(const SelectionFrame& frame) {
  for (const Point& corner : frame.corners) {
    for (double value : {corner.x, corner.y}) {
      if (!std::isfinite(value) || std::fabs(value) > 8) throw Error("Invalid selection frame");
    }
  }
  const auto& c = frame.corners;
  FrameBasis basis;
  basis.origin = c[0];
  basis.u = {c[1].x - c[0].x, c[1].y - c[0].y};
  basis.v = {c[3].x - c[0].x, c[3].y - c[0].y};
  basis.determinant = basis.u.x * basis.v.y - basis.u.y * basis.v.x;
  const double lengths = std::hypot(basis.u.x, basis.u.y) * std::hypot(basis.v.x, basis.v.y);
  const Point fourth{c[0].x + basis.u.x + basis.v.x, c[0].y + basis.u.y + basis.v.y};
  // Scaling by the edge lengths makes this a test of the angle, so small frames are not refused
  // for their size. An edge of no length fails, as 0 is not greater than 0.
  if (!(std::fabs(basis.determinant) > 1e-10 * lengths) ||
      std::hypot(c[2].x - fourth.x, c[2].y - fourth.y) > 1e-9) {
    throw Error("Degenerate selection frame");
  }
  return basis;
}

bool frameContainsPoint(const SelectionFrame& frame, Point point) {
  // A non-finite point is simply outside, whereas an invalid frame throws.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  const Point ab = frameCoordinates(frameBasis(frame), point);
  return ab.x >= 0 && ab.x <= 1 && ab.y >= 0 && ab.y <= 1;
}

BoundingBox selectionBounds(std::span<const Mark> drawings) {
  if (drawings.empty()) throw Error("No drawings selected");
  BoundingBox box = drawings.front().bounds;
  for (const Mark& drawing : drawings) {
    if (drawing.page != drawings.front().page) throw Error("Selection spans multiple pages");
    box[0] = std::min(box[0], drawing.bounds[0]);
    box[1] = std::min(box[1], drawing.bounds[1]);
    box[2] = std::max(box[2], drawing.bounds[2]);
    box[3] = std::max(box[3], drawing.bounds[3]);
  }
  return box;
}

std::optional<SelectionFrame> shapeFrame(const Mark& drawing) {
  if (drawing.kind != kRectangleKind && drawing.kind != kEllipseKind) return std::nullopt;
  const auto& p = drawing.points;
  SelectionFrame frame;
  if (drawing.pathKind != kCubicPath) {
    if (p.size() != 2) return std::nullopt;
    frame = boundsFrame(std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y),
                        std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y));
  } else {
    if (p.size() != kShapeOutlinePoints) return std::nullopt;
    if (drawing.kind == kRectangleKind) {
      // Every third point is a corner; those between are controls.
      frame = {{p[0], p[3], p[6], p[9]}};
    } else {
      // Points 0 and 6 lie opposite each other, so their midpoint is the centre and a and b are
      // half axes. With points 0, 3 and 6 at (0.6, 0.5), (0.4, 0.6) and (0.2, 0.5), the corners
      // run from (0.2, 0.4) to (0.6, 0.6).
      const Point c{(p[0].x + p[6].x) / 2, (p[0].y + p[6].y) / 2};
      const Point a{p[0].x - c.x, p[0].y - c.y};
      const Point b{p[3].x - c.x, p[3].y - c.y};
      frame = {{Point{c.x - a.x - b.x, c.y - a.y - b.y}, Point{c.x + a.x - b.x, c.y + a.y - b.y},
                Point{c.x + a.x + b.x, c.y + a.y + b.y}, Point{c.x - a.x + b.x, c.y - a.y + b.y}}};
    }
  }
  FrameBasis basis;
  // A flat or out-of-range shape has no frame here, which is not an error for the caller.
  try {
    basis = frameBasis(frame);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (drawing.pathKind != kCubicPath) return frame;

  std::vector<Point> reference;
  try {
    // In frame coordinates, a moved, scaled, rotated or skewed outline coincides with that of the
    // unit square, so any point off by more than 1e-7 means the path is no longer that shape.
    reference = shapeOutline(drawing.kind == kRectangleKind ? kRectangleOutline : kEllipseOutline,
                             {0, 0}, {1, 1});
  } catch (const Error&) {
    return std::nullopt;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const Point ab = frameCoordinates(basis, p[i]);
    if (!std::isfinite(ab.x) || !std::isfinite(ab.y) ||
        std::hypot(ab.x - reference[i].x, ab.y - reference[i].y) > 1e-7) {
      return std::nullopt;
    }
  }
  return frame;
}

}  // namespace quillary::drawing
