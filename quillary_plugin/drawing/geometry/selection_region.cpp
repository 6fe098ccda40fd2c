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

// The band of the row y. Monotonic in y, so a value between two others never falls outside
// their bands: an edge filed under the bands of its widened rows is met by every point that
// can cross or touch it.
size_t bandOf(const RegionEdgeIndex& index, double y) {
  const double band = std::floor((y - index.top) / index.bandHeight);
  const double last = static_cast<double>(index.bandStarts.size() - 2);
  if (!(band > 0)) return 0;
  if (band >= last) return index.bandStarts.size() - 2;
  return static_cast<size_t>(band);
}

// About one band per edge, but no thinner than the tolerance and thick enough that zigzag
// edges, which run through many bands, fill only a few times as many entries as there are
// edges.
RegionEdgeIndex edgeIndexOf(std::span<const Point> polygon, const BoundingBox& bounds) {
  RegionEdgeIndex index;
  const size_t n = polygon.size();
  index.top = bounds[1] - kRegionTolerance;
  const double height = bounds[3] + kRegionTolerance - index.top;
  double rise = 0;
  for (size_t i = 0, j = n - 1; i < n; j = i++) rise += std::fabs(polygon[i].y - polygon[j].y);
  index.bandHeight = std::max(
      {height / static_cast<double>(n), rise / (4 * static_cast<double>(n)), kRegionTolerance});
  const auto bands = static_cast<size_t>(
      std::clamp(std::ceil(height / index.bandHeight), 1.0, static_cast<double>(n)));
  index.bandStarts.assign(bands + 1, 0);
  std::vector<uint32_t> lastBand(n);
  index.firstBand.resize(n);
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    // The same widened rows nearEdge accepts.
    const Point p = polygon[j];
    const Point q = polygon[i];
    index.firstBand[i] =
        static_cast<uint32_t>(bandOf(index, std::min(p.y, q.y) - kRegionTolerance));
    lastBand[i] = static_cast<uint32_t>(bandOf(index, std::max(p.y, q.y) + kRegionTolerance));
    for (size_t band = index.firstBand[i]; band <= lastBand[i]; ++band) {
      ++index.bandStarts[band + 1];
    }
  }
  for (size_t band = 0; band < bands; ++band) {
    index.bandStarts[band + 1] += index.bandStarts[band];
  }
  index.edges.resize(index.bandStarts.back());
  std::vector<uint32_t> filled(index.bandStarts.begin(), index.bandStarts.end() - 1);
  for (uint32_t i = 0; i < n; ++i) {
    for (size_t band = index.firstBand[i]; band <= lastBand[i]; ++band) {
      index.edges[filled[band]++] = i;
    }
  }
  return index;
}

// Calls visit(p, q) once for each edge that a point or segment spanning the rows low..high can
// cross or touch, counting each, until visit answers true; every edge in order without bands.
template <typename Visit>
void visitEdges(SelectionRegion& region, double low, double high, Visit&& visit) {
  const auto& polygon = region.points;
  const auto test = [&](size_t i) {
    countStep(region);
    return visit(polygon[i == 0 ? polygon.size() - 1 : i - 1], polygon[i]);
  };
  const RegionEdgeIndex& index = region.edgeIndex;
  if (index.bandStarts.empty()) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      if (test(i)) return;
    }
    return;
  }
  const size_t first = bandOf(index, low);
  const size_t last = bandOf(index, high);
  for (size_t band = first; band <= last; ++band) {
    for (uint32_t k = index.bandStarts[band]; k < index.bandStarts[band + 1]; ++k) {
      const uint32_t i = index.edges[k];
      // An edge over several of these bands is tested in the first of them.
      if (std::max<size_t>(index.firstBand[i], first) != band) continue;
      if (test(i)) return;
    }
  }
}

bool isRegionPageSide(double side) { return std::isfinite(side) && side > 0 && side <= 65536; }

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
  if (!isRegionPageSide(pageSize.width) || !isRegionPageSide(pageSize.height) ||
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
  region.edgeIndex = edgeIndexOf(region.points, region.bounds);
  return region;
}

bool pointInRegion(SelectionRegion& region, Point point) {
  const BoundingBox& b = region.bounds;
  if (!(point.x >= b[0] - kRegionTolerance && point.x <= b[2] + kRegionTolerance &&
        point.y >= b[1] - kRegionTolerance && point.y <= b[3] + kRegionTolerance)) {
    return false;
  }
  if (region.isRectangle) return true;
  if (region.points.empty()) return false;
  // Edges the index leaves out neither touch the point nor cross its row, so they change
  // neither answer; parity does not depend on the order.
  bool inside = false;
  bool near = false;
  visitEdges(region, point.y, point.y, [&](Point p, Point q) {
    if (nearEdge(point, p, q)) {
      near = true;
      return true;
    }
    if ((p.y > point.y) != (q.y > point.y) &&
        (point.y - p.y) * (q.x - p.x) / (q.y - p.y) + p.x > point.x) {
      inside = !inside;
    }
    return false;
  });
  return near || inside;
}

bool segmentInRegion(SelectionRegion& region, Point a, Point b) {
  if (!pointInRegion(region, a) || !pointInRegion(region, b)) return false;
  std::vector<double> parameters{0, 1};
  const Point d{b.x - a.x, b.y - a.y};
  // An edge outside the segment's rows cannot cross it; the crossings are sorted below.
  visitEdges(region, std::min(a.y, b.y), std::max(a.y, b.y), [&](Point p, Point q) {
    const Point e{q.x - p.x, q.y - p.y};
    const double den = d.x * e.y - d.y * e.x;
    if (std::fabs(den) < 1e-12) return false;
    const double t = ((p.x - a.x) * e.y - (p.y - a.y) * e.x) / den;
    const double s = (d.y * (p.x - a.x) - d.x * (p.y - a.y)) / den;
    if (t > 0 && t < 1 && s >= 0 && s <= 1) parameters.push_back(t);
    return false;
  });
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
  const BoundingBox bounds{drawing.bounds[0] * pageSize.width, drawing.bounds[1] * pageSize.height,
                           drawing.bounds[2] * pageSize.width, drawing.bounds[3] * pageSize.height};
  // Nothing of a drawing whose bounds miss the region's can be inside. The margin is doubled
  // for curves, whose bounds are clamped to the page.
  const BoundingBox& r = region.bounds;
  const double margin = 2 * kRegionTolerance;
  if (bounds[2] < r[0] - margin || bounds[0] > r[2] + margin || bounds[3] < r[1] - margin ||
      bounds[1] > r[3] + margin) {
    return false;
  }
  const std::vector<Point> points = toPagePoints(drawing.points, pageSize);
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
