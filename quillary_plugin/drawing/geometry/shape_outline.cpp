/*
 * Computes page geometry for shapes from a few points: cubic outlines from two corners, the two
 * barbs of an arrow head, and the adjusted end of a constrained drag. The functions share no
 * state, and each checks its input and throws before computing. The outline and the barbs keep the
 * unit of their input, while the constraint converts from normalized coordinates to page units and
 * back.
 */
#include "drawing/geometry/shape_outline.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

std::vector<Point> shapeOutline(uint32_t outlineKind, Point a, Point b) {
  if ((outlineKind != kRectangleOutline && outlineKind != kEllipseOutline) || !std::isfinite(a.x) ||
      !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) || a.x == b.x ||
      a.y == b.y) {
    throw Error("Invalid shape outline");
  }
  // Sorting the corners makes the outline start and wind the same way whichever way the drag went.
  const double minX = std::min(a.x, b.x);
  const double maxX = std::max(a.x, b.x);
  const double minY = std::min(a.y, b.y);
  const double maxY = std::max(a.y, b.y);
  std::vector<Point> outline;
  outline.reserve(kShapeOutlinePoints);
  if (outlineKind == kRectangleOutline) {
    const Point corners[5] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}, {minX, minY}};
    outline.push_back(corners[0]);
    for (int i = 0; i < 4; ++i) {
      // Control points on the edge itself keep the cubic straight. The start point plus three
      // points for each of four edges gives the 13 reserved.
      outline.push_back(interpolate(corners[i], corners[i + 1], kOneThird));
      outline.push_back(interpolate(corners[i], corners[i + 1], kTwoThirds));
      outline.push_back(corners[i + 1]);
    }
    return outline;
  }
  const double cx = (maxX + minX) * 0.5;
  const double cy = (maxY + minY) * 0.5;
  // Control point distance for a quarter ellipse: a box 200 wide has a half-width of 100, so kx is
  // about 55.23.
  const double kx = (maxX - minX) * 0.5 * kEllipseKappa;
  const double ky = (maxY - minY) * 0.5 * kEllipseKappa;
  outline = {{maxX, cy},      {maxX, cy + ky}, {cx + kx, maxY}, {cx, maxY},      {cx - kx, maxY},
             {minX, cy + ky}, {minX, cy},      {minX, cy - ky}, {cx - kx, minY}, {cx, minY},
             {cx + kx, minY}, {maxX, cy - ky}, {maxX, cy}};
  return outline;
}

std::array<Point, 2> arrowHeadPoints(Point from, Point to, double width) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  if (!std::isfinite(length) || length <= 0 || !std::isfinite(width) || width <= 0) {
    throw Error("Invalid arrow geometry");
  }
  // Four widths, at least 8, but never more than 45% of the shaft. Width 5 on length 100 gives 20;
  // width 1 on length 10 gives 8, cut to 4.5.
  const double head = std::min(std::max(4 * width, 8.0), 0.45 * length);
  const double hx = dx / length * head;
  const double hy = dy / length * head;
  const Point base{to.x - hx, to.y - hy};
  // The barbs sit half a head to either side of the base. An arrow to (100, 0) along x with head 8
  // has its base at (92, 0) and barbs at (92, 4) and (92, -4).
  return {Point{base.x - hy / 2, base.y + hx / 2}, Point{base.x + hy / 2, base.y - hx / 2}};
}

Point constrainShapeEnd(uint32_t tool, Point start, Point end, PageSize pageSize) {
  const double width = pageSize.width;
  const double height = pageSize.height;
  if (!pageSideInRange(width) || !pageSideInRange(height) || !isUnitValue(start.x) ||
      !isUnitValue(start.y) || !isUnitValue(end.x) || !isUnitValue(end.y)) {
    throw Error("Invalid shape constraint");
  }
  // Angles and squares only hold in page units, because the two normalized axes scale differently
  // on a page that is not square.
  double dx = (end.x - start.x) * width;
  double dy = (end.y - start.y) * height;
  if (tool == kLineKind || tool == kArrowKind) {
    const double angle = std::atan2(dy, dx);
    const double snapped = std::round(angle / kConstraintAngleStep) * kConstraintAngleStep;
    const double length = std::hypot(dx, dy);
    const double cosine = std::cos(snapped);
    const double sine = std::sin(snapped);
    // The cosine of a right angle comes out as a tiny non-zero number; zeroing it keeps vertical
    // lines exactly vertical, and the sine does the same for horizontal ones.
    dx = std::fabs(cosine) < 1e-12 ? 0 : cosine * length;
    dy = std::fabs(sine) < 1e-12 ? 0 : sine * length;
  } else if (tool == kRectangleKind || tool == kEllipseKind) {
    const double side = std::max(std::fabs(dy), std::fabs(dx));
    // The longer side wins and each axis keeps its direction: (30, -50) becomes (50, -50).
    dx = std::copysign(side, dx);
    dy = std::copysign(side, dy);
  } else {
    return end;
  }
  // One factor shortens both axes, which preserves the angle or the square. From x 0.9 on a page
  // 600 wide, a dx of 120 has room for 60, so the scale is 0.5.
  double scale = 1;
  if (dx != 0) {
    const double room = dx > 0 ? 1 - start.x : -start.x;
    scale = std::min(room * width / dx, 1.0);
  }
  if (dy > 0) scale = std::min((1 - start.y) * height / dy, scale);
  if (dy < 0) scale = std::min((-start.y) * height / dy, scale);
  // The clamp absorbs rounding that could land just outside the page.
  return {std::clamp(start.x + scale * dx / width, 0.0, 1.0),
          std::clamp(start.y + scale * dy / height, 0.0, 1.0)};
}

}  // namespace quillary::drawing
