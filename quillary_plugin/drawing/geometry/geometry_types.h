#pragma once

#include <array>
#include <cmath>

namespace quillary {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Width and height in PDF points.
struct PageSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

struct CubicSegment {
  Point start;
  Point control1;
  Point control2;
  Point end;
  friend bool operator==(const CubicSegment&, const CubicSegment&) = default;
};

// minX, minY, maxX, maxY.
using BoundingBox = std::array<double, 4>;

// Every interpolation of the geometry goes through here, so that all callers produce the same
// points bit for bit: (b - a)·k + a, never a·(1 - k) + b·k.
inline double interpolate(double a, double b, double k) { return (b - a) * k + a; }
inline Point interpolate(Point a, Point b, double k) {
  return {interpolate(a.x, b.x, k), interpolate(a.y, b.y, k)};
}

// Vector arithmetic on points.
inline Point addPoints(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point subtractPoints(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point scalePoint(Point a, double k) { return {a.x * k, a.y * k}; }
inline double crossProduct(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double pointDistance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Unit page coordinates to PDF points.
inline Point toPagePoint(Point p, PageSize pageSize) {
  return {p.x * pageSize.width, p.y * pageSize.height};
}
inline CubicSegment toPageSegment(const CubicSegment& s, PageSize pageSize) {
  return {toPagePoint(s.start, pageSize), toPagePoint(s.control1, pageSize),
          toPagePoint(s.control2, pageSize), toPagePoint(s.end, pageSize)};
}

// Finiteness and range checks; NaN and infinities never pass.
inline bool isFinitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool isFiniteWithin(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}
inline bool isUnitValue(double value) { return isFiniteWithin(value, 0, 1); }
inline bool isFiniteMagnitude(double value, double limit) {
  return std::isfinite(value) && std::fabs(value) <= limit;
}

// The largest page side, in PDF points, that any drawing or page format accepts.
inline constexpr double kMaxPageSide = 65536;
inline bool pageSideInRange(double side) {
  return std::isfinite(side) && side > 0 && side <= kMaxPageSide;
}
inline bool pageSizeInRange(PageSize size) {
  return pageSideInRange(size.width) && pageSideInRange(size.height);
}

inline constexpr double kOneThird = 0.3333333333333333;
inline constexpr double kTwoThirds = 0.6666666666666666;

}  // namespace quillary
