// unity: own unit (its file-scope names repeat those of a neighbour in its target)
#include "drawing/geometry/selection_region.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/error.h"
#include "drawing/geometry/hit_test.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/shape_outline.h"

namespace quillary::drawing {
namespace {

void countStep(SelectionRegion& region) {
  if (++region.steps > kRegionStepLimit) {
    throw Error("Selection complexity limit reached \u2014 select a smaller area");
  }
}

double distanceToSegment(Point x, Point p, Point q) {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  const double lengthSquared = dx * dx + dy * dy;
  double t = 0;
  if (lengthSquared > 0) {
    t = std::clamp(((x.x - p.x) * dx + (x.y - p.y) * dy) / lengthSquared, 0.0, 1.0);
  }
  return std::hypot(x.x - (p.x + t * dx), x.y - (p.y + t * dy));
}

// Within the tolerance of the edge p–q. A point farther than the tolerance from the edge's box
// along either axis is farther from the edge too, so the distance is only computed near it.
bool nearEdge(Point x, Point p, Point q) {
  if (x.x < std::min(p.x, q.x) - kRegionTolerance || x.x > std::max(p.x, q.x) + kRegionTolerance ||
      x.y < std::min(p.y, q.y) - kRegionTolerance || x.y > std::max(p.y, q.y) + kRegionTolerance) {
    return false;
  }
  return distanceToSegment(x, p, q) <= kRegionTolerance;
}

bool isPageSide(double side) { return std::isfinite(side) && side > 0 && side <= 65536; }

bool isRectangleLoop(std::span<const Point> p) {
  if (p.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const Point a = p[i];
    const Point b = p[(i + 1) % 4];
    const Point c = p[(i + 2) % 4];
    if ((a.x == b.x) == (a.y == b.y)) return false;  // exactly one shared coordinate
    const bool firstVertical = a.x == b.x;
    const bool secondVertical = b.x == c.x;
    if (firstVertical == secondVertical) return false;
  }
  return true;
}

std::vector<Point> toPagePoints(std::span<const Point> points, PageSize pageSize) {
  std::vector<Point> scaled;
  scaled.reserve(points.size());
  for (const Point& p : points) scaled.push_back({p.x * pageSize.width, p.y * pageSize.height});
  return scaled;
}

std::vector<Point> boxCorners(const BoundingBox& b) {
  return {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}};
}

bool pathInRegion(SelectionRegion& region, std::span<const Point> points, uint32_t pathKind) {
  if (points.empty()) return false;
  if (!pointInRegion(region, points.front()) || !pointInRegion(region, points.back())) {
    return false;
  }
  const std::vector<Point> flat = flattenInkPath(points, pathKind, kRegionFlattenTolerance);
  if (flat.empty()) return false;
  if (!pointInRegion(region, flat.front())) return false;
  for (size_t i = 0; i + 1 < flat.size(); ++i) {
    if (!segmentInRegion(region, flat[i], flat[i + 1])) return false;
  }
  return true;
}

bool ellipseInRegion(SelectionRegion& region, const BoundingBox& b) {
  const Point centre{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
  const double rx = (b[2] - b[0]) / 2;
  const double ry = (b[3] - b[1]) / 2;
  const int n = ellipseSegmentCount(rx, ry);
  std::vector<Point> loop;
  loop.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    loop.push_back({centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)});
  }
  return polylineInRegion(region, loop, true);
}

}  // namespace

SelectionRegion selectionRegion(std::span<const Point> points, PageSize pageSize) {
  if (!isPageSide(pageSize.width) || !isPageSide(pageSize.height) ||
      points.size() < kMinRegionPoints || points.size() > kMaxRegionPoints) {
    throw Error("Invalid selection region");
  }
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kRegionPointLimit ||
        std::fabs(p.y) > kRegionPointLimit) {
      throw Error("Invalid selection point");
    }
  }
  SelectionRegion region;
  region.points = toPagePoints(points, pageSize);
  const Point first = region.points.front();
  region.bounds = {first.x, first.y, first.x, first.y};
  for (const Point& p : region.points) {
    region.bounds = {std::min(region.bounds[0], p.x), std::min(region.bounds[1], p.y),
                     std::max(region.bounds[2], p.x), std::max(region.bounds[3], p.y)};
  }
  region.isRectangle = isRectangleLoop(region.points);
  return region;
}

bool pointInRegion(SelectionRegion& region, Point point) {
  const BoundingBox& b = region.bounds;
  if (!(point.x >= b[0] - kRegionTolerance && point.x <= b[2] + kRegionTolerance &&
        point.y >= b[1] - kRegionTolerance && point.y <= b[3] + kRegionTolerance)) {
    return false;
  }
  if (region.isRectangle) return true;
  const auto& polygon = region.points;
  if (polygon.empty()) return false;
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    countStep(region);
    const Point p = polygon[j];
    const Point q = polygon[i];
    if (nearEdge(point, p, q)) return true;
    if ((p.y > point.y) != (q.y > point.y) &&
        (point.y - p.y) * (q.x - p.x) / (q.y - p.y) + p.x > point.x) {
      inside = !inside;
    }
  }
  return inside;
}

bool segmentInRegion(SelectionRegion& region, Point a, Point b) {
  if (!pointInRegion(region, a) || !pointInRegion(region, b)) return false;
  std::vector<double> parameters{0, 1};
  const Point d{b.x - a.x, b.y - a.y};
  const auto& polygon = region.points;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    countStep(region);
    const Point p = polygon[j];
    const Point q = polygon[i];
    const Point e{q.x - p.x, q.y - p.y};
    const double den = d.x * e.y - d.y * e.x;
    if (std::fabs(den) < 1e-12) continue;
    const double t = ((p.x - a.x) * e.y - (p.y - a.y) * e.x) / den;
    const double s = (d.y * (p.x - a.x) - d.x * (p.y - a.y)) / den;
    if (t > 0 && t < 1 && s >= 0 && s <= 1) parameters.push_back(t);
  }
  std::sort(parameters.begin(), parameters.end());
  for (size_t i = 0; i + 1 < parameters.size(); ++i) {
    const double mid = (parameters[i] + parameters[i + 1]) / 2;
    if (!pointInRegion(region, {a.x + mid * d.x, a.y + mid * d.y})) return false;
  }
  return true;
}

bool polylineInRegion(SelectionRegion& region, std::span<const Point> points, bool closed) {
  if (points.empty()) return false;
  if (points.size() == 1) return pointInRegion(region, points.front());
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    if (!segmentInRegion(region, points[i], points[i + 1])) return false;
  }
  return !closed || segmentInRegion(region, points.back(), points.front());
}

bool drawingInRegion(const Mark& drawing, PageSize pageSize, SelectionRegion& region) {
  const std::vector<Point> points = toPagePoints(drawing.points, pageSize);
  const BoundingBox bounds{drawing.bounds[0] * pageSize.width, drawing.bounds[1] * pageSize.height,
                           drawing.bounds[2] * pageSize.width, drawing.bounds[3] * pageSize.height};
  const uint32_t kind = drawing.kind;
  // A rectangle holds a drawing whose bounds it holds, except an arrow, whose head the bounds
  // leave out.
  if (region.isRectangle && kind != kArrowKind && pointInRegion(region, {bounds[0], bounds[1]}) &&
      pointInRegion(region, {bounds[2], bounds[3]})) {
    return true;
  }
  const bool cubicShape =
      (kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind) &&
      drawing.pathKind == kCubicPath;
  if (kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind ||
      cubicShape) {
    return pathInRegion(region, points, drawing.pathKind);
  }
  if (kind == kImageKind || kind == kTextBoxKind || kind == kStickyNoteKind) {
    return polylineInRegion(region, points, true);
  }
  if (kind == kRectangleKind || kind == kCommentKind) {
    return polylineInRegion(region, boxCorners(bounds), true);
  }
  if (kind == kTextHighlightKind) {
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
      const Point p = points[i];
      const Point q = points[i + 1];
      const BoundingBox box{p.x, p.y, q.x, q.y};
      if (!polylineInRegion(region, boxCorners(box), true)) return false;
    }
    return true;
  }
  if (kind == kEllipseKind) return ellipseInRegion(region, bounds);
  if (points.empty()) return false;
  if (!segmentInRegion(region, points.front(), points.back())) return false;
  if (kind == kArrowKind) {
    for (const Point& barb : arrowHeadPoints(points.front(), points.back(), drawing.style.width)) {
      if (!segmentInRegion(region, barb, points.back())) return false;
    }
  }
  return true;
}

}  // namespace quillary::drawing
