#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/selection_frame.h"

// Moved, resized and rotated copies of drawings. The inputs are never changed (except the
// displacements, which are written back clamped); the selection gesture recomputes every sample
// from the drawings as they were when it began.
namespace quillary::drawing {

// q ↦ R(angle)·(q − pivot) + pivot + shift, in page points.
struct RotationTransform {
  Point pivot;
  double shiftX = 0;
  double shiftY = 0;
  double angle = 0;  // radians, [−π, π]
  friend bool operator==(const RotationTransform&, const RotationTransform&) = default;
};

struct OrientedResizeResult {
  std::vector<Mark> drawings;
  SelectionFrame frame;
};

struct RotationResult {
  std::vector<Mark> drawings;
  RotationTransform transform;
};

// The displacement is clamped so the drawing's bounds stay on the page. Throws
// "Invalid translation".
Mark translateMark(const Mark& drawing, Point& displacement);

// One displacement for all, clamped by their union bounds. Throws "Invalid selection
// translation" and what `selectionBounds` throws.
std::vector<Mark> translateSelection(std::span<const Mark> drawings, Point& displacement);

// Corner `handle` of the frame follows `point` while the opposite corner stays. Throws
// "Invalid oriented resize", `SelectionFrameSizeError` and `SelectionFrameFitError`.
OrientedResizeResult orientedResize(std::span<const Mark> drawings, const SelectionFrame& frame,
                                    uint64_t handle, Point point);

// Rotates about a pivot in page points, then shifts the result back onto the page. Throws
// "This selection cannot be rotated", "Invalid selection rotation pivot" and
// `RotationFitError`.
RotationResult rotateSelection(std::span<const Mark> drawings, PageSize pageSize, double angle,
                               Point pivot);

// Page points in and out. Throws "Invalid rotation transform" or
// "Rotation transform exceeds coordinate range".
Point rotatePoint(const RotationTransform& transform, Point point);

// Rewrites strokes and closed shapes as cubic paths, so any affine map of their points is exact;
// other kinds are left as they are.
void toCubicPath(Mark& drawing);

}  // namespace quillary::drawing
