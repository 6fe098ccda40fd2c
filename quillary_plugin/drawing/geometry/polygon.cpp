/*
 * Validates simple polygons and converts between their vertices and closed cubic paths with
 * straight edges. polygonPathPoints turns n checked vertices into 3n + 1 points;
 * validatePolygonPath reverses this, accepting only controls at the thirds of each edge, and
 * passes the recovered vertices to validatePolygon. One tolerance serves all the geometric
 * comparisons.
 */
#include "drawing/geometry/polygon.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr double kTolerance = 1e-12;

bool strictlyOpposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

bool onSegment(Point p, Point s, Point t) {
  // This is the distance from the line times the segment's length, not a plain distance. For a
  // segment of no length it is 0 and the box test alone decides.
  const double offLine = std::fabs(crossProduct(subtractPoints(t, s), subtractPoints(p, s)));
  if (!(offLine <= kTolerance)) return false;
  return p.x >= std::min(s.x, t.x) - kTolerance && p.x <= std::max(s.x, t.x) + kTolerance &&
         p.y >= std::min(s.y, t.y) - kTolerance && p.y <= std::max(s.y, t.y) + kTolerance;
}

bool onPage(Point p) { return isUnitValue(p.x) && isUnitValue(p.y); }

}  // namespace

bool segmentsIntersect(Point a, Point b, Point c, Point d) {
  const double d1 = crossProduct(subtractPoints(b, a), subtractPoints(c, a));
  const double d2 = crossProduct(subtractPoints(b, a), subtractPoints(d, a));
  const double d3 = crossProduct(subtractPoints(d, c), subtractPoints(b, c));
  const double d4 = crossProduct(subtractPoints(d, c), subtractPoints(a, c));
  // A proper crossing puts each segment's ends on opposite sides of the other. Touching or
  // collinear segments give zero products and are left to onSegment.
  if (strictlyOpposite(d1, d2) && strictlyOpposite(d3, d4)) return true;
  return onSegment(c, a, b) || onSegment(d, a, b) || onSegment(a, c, d) || onSegment(b, c, d);
}

void validatePolygon(std::span<const Point> vertices) {
  const size_t n = vertices.size();
  if (n < kPolygonMinVertices || n > kPolygonMaxVertices) {
    throw Error("Polygon requires 3 to 32 vertices");
  }
  for (const Point& vertex : vertices) {
    if (!onPage(vertex)) throw Error("Polygon vertex outside page");
  }
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point a = vertices[i];
    const Point b = vertices[(i + 1) % n];
    const Point c = vertices[(i + 2) % n];
    if (!(std::hypot(b.x - a.x, b.y - a.y) > kTolerance)) throw Error("Polygon has an empty edge");
    const Point ab = subtractPoints(b, a);
    const Point ac = subtractPoints(c, a);
    const Point bc = subtractPoints(c, b);
    const Point ba = subtractPoints(a, b);
    // Catches an edge that doubles back on the one before, which the crossing loop skips. For x
    // values 0, 0.4, 0.2 on one line the dot product is 0.08 and fails; for 0, 0.4, 0.8 it is
    // -0.16, so a straight continuation is allowed.
    if (std::fabs(crossProduct(ab, ac)) <= kTolerance && bc.x * ba.x + bc.y * ba.y > 0) {
      throw Error("Polygon has overlapping adjacent edges");
    }
    // Sums to twice the signed area; the sign depends on the winding, and both windings are
    // accepted.
    area += a.x * b.y - b.x * a.y;
    // Starts at i + 2 because the next edge shares vertex b and would always count as touching.
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // the first and last edge share vertex 0
      if (segmentsIntersect(a, b, vertices[j], vertices[(j + 1) % n])) {
        throw Error("Polygon edges cross or touch");
      }
    }
  }
  if (!(std::fabs(area) > kTolerance)) throw Error("Polygon has no area");
}

std::vector<Point> polygonPathPoints(std::span<const Point> vertices) {
  validatePolygon(vertices);
  const size_t n = vertices.size();
  std::vector<Point> path;
  path.reserve(1 + 3 * n);
  path.push_back(vertices[0]);
  for (size_t i = 0; i < n; ++i) {
    const Point v = vertices[i];
    const Point w = vertices[(i + 1) % n];
    path.push_back({v.x + (w.x - v.x) / 3, v.y + (w.y - v.y) / 3});
    path.push_back({v.x + 2 * (w.x - v.x) / 3, v.y + 2 * (w.y - v.y) / 3});
    // The last edge pushes vertex 0 again, so the path closes exactly.
    path.push_back(w);
  }
  return path;
}

std::vector<Point> validatePolygonPath(std::span<const Point> path) {
  const size_t count = path.size();
  // 3 to 32 edges at three points each, plus the start: 10 to 97.
  if (count < 10 || count > 97 || (count - 1) % 3 != 0) {
    throw Error("Invalid closed polygon path");
  }
  const Point first = path.front();
  const Point last = path.back();
  if (!(std::hypot(last.x - first.x, last.y - first.y) <= kTolerance)) {
    throw Error("Invalid closed polygon path");
  }
  for (const Point& point : path) {
    if (!onPage(point)) throw Error("Polygon path outside page");
  }
  const size_t edges = (count - 1) / 3;
  std::vector<Point> vertices;
  vertices.reserve(edges);
  for (size_t k = 0; k < edges; ++k) {
    const Point s = path[3 * k];
    const Point e = path[3 * k + 3];
    const Point third{s.x + (e.x - s.x) / 3, s.y + (e.y - s.y) / 3};
    const Point twoThirds{s.x + 2 * (e.x - s.x) / 3, s.y + 2 * (e.y - s.y) / 3};
    const Point c1 = path[3 * k + 1];
    const Point c2 = path[3 * k + 2];
    if (!(std::hypot(c1.x - third.x, c1.y - third.y) <= kTolerance) ||
        !(std::hypot(c2.x - twoThirds.x, c2.y - twoThirds.y) <= kTolerance)) {
      throw Error("Polygon path contains curved edges");
    }
    // Only the start is stored, as each edge's end is the next one's start and the last end closes
    // the path.
    vertices.push_back(s);
  }
  // Straight edges may still cross or enclose nothing, so the vertices need the full check.
  validatePolygon(vertices);
  return vertices;
}

}  // namespace quillary::drawing
