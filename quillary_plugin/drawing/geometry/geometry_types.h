#pragma once

#include <array>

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

inline constexpr double kOneThird = 0.3333333333333333;
inline constexpr double kTwoThirds = 0.6666666666666666;

}  // namespace quillary
