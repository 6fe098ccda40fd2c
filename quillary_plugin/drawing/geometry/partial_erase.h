#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// What the session still allows the fragments of one erase to use.
struct PartialEraseBudget {
  uint64_t drawings = 0;  // fragments that may still be created
  uint64_t points = 0;    // points they may hold in total
  uint64_t bytes = 0;     // budget bytes their legacy metadata may use
  uint32_t mode = 0;      // the session's validation mode: 0 strict, 1 trusted
};

// erased false: the drawing stays as it is and there are no fragments. erased true: the drawing
// is replaced by the fragments in order along the stroke (possibly none); the first one carries
// the drawing's identity, the others the nil identity.
struct PartialEraseResult {
  std::vector<Mark> fragments;
  bool erased = false;
};

// Working record of one call.
struct SweepCutState {
  Point sweepStart;  // page points
  Point sweepEnd;
  double radius = 0;
  double halfWidth = 0;
  uint64_t steps = 0;
  std::vector<std::pair<double, double>> keptIntervals;  // (t0, t1) of the current segment
};

inline constexpr size_t kStrictFragmentPoints = 24577;
inline constexpr uint64_t kPartialEraseSteps = 262144;
inline constexpr int kPartialEraseDepth = 30;

// Cuts the part of a pen, marker or Pencil stroke under the sweep p0–p1 (normalized) with
// `radius` (page points) out of it. Every other kind is never erased. The sweep ends are taken by
// value because they are turned into page points during the call.
PartialEraseResult partialErase(const Mark& drawing, Point p0, Point p1, PageSize pageSize,
                                double radius, PartialEraseBudget budget);

// The part of a Bézier segment between the parameters t0 and t1.
CubicSegment cubicPiece(const CubicSegment& segment, double t0, double t1);

// de Casteljau at t: start, two controls, split point, two controls, end.
std::array<Point, 7> splitCubicAt(const CubicSegment& segment, double t);

// Appends the parts of [t0, t1] of the cubic (page points) that stay outside the sweep to the
// state's kept intervals, merging adjoining ranges.
void sweepKeptIntervals(SweepCutState& state, const CubicSegment& cubic,
                        const CubicSegment& widthSegment, double t0, double t1, int depth);

}  // namespace quillary::drawing
