#pragma once

#include <cstddef>
#include <cstdint>

#include "drawing/geometry/geometry_types.h"

// The segment constructions of ink paths, shared by the path builder and the streams that build
// their segments one at a time, so that both produce the same bits.
namespace quillary::drawing::path_construction {

inline CubicSegment quadraticToCubic(Point a, Point control, Point b) {
  return {a, interpolate(a, control, kTwoThirds), interpolate(b, control, kTwoThirds), b};
}

inline CubicSegment straightSegment(Point a, Point b) {
  return {a, interpolate(a, b, kOneThird), interpolate(a, b, kTwoThirds), b};
}

// Segments a well-formed path of n points has.
inline size_t segmentCount(size_t n, uint32_t pathKind) {
  if (n < 2) return 0;
  if (pathKind == 2) return (n - 1) / 3;
  if (pathKind == 1 && n > 2) return n;
  return n - 1;
}

// Segment i of a well-formed path; `at(k)` gives point k.
template <class PointAt>
CubicSegment segmentAt(const PointAt& at, size_t n, uint32_t pathKind, size_t i) {
  if (pathKind == 2) return {at(3 * i), at(3 * i + 1), at(3 * i + 2), at(3 * i + 3)};
  if (pathKind == 1 && n > 2) {
    const auto midpoint = [&](size_t k) { return interpolate(at(k), at(k + 1), 0.5); };
    if (i + 1 == n) return quadraticToCubic(midpoint(n - 2), at(n - 1), at(n - 1));
    const Point start = i == 0 ? at(0) : midpoint(i - 1);
    return quadraticToCubic(start, at(i), midpoint(i));
  }
  return straightSegment(at(i), at(i + 1));
}

}  // namespace quillary::drawing::path_construction
