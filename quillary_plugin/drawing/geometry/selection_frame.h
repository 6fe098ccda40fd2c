#pragma once

#include <array>
#include <optional>
#include <span>

#include "desktop/error.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// A parallelogram in normalized page coordinates. Edge 0→1 is the top edge whatever the
// rotation; a frame made from bounds runs top-left, top-right, bottom-right, bottom-left.
struct SelectionFrame {
  std::array<Point, 4> corners;
  friend bool operator==(const SelectionFrame&, const SelectionFrame&) = default;
};

struct FrameBasis {
  Point origin;  // corner 0
  Point u;       // corner 1 - corner 0
  Point v;       // corner 3 - corner 0
  double determinant = 0;
};

// The transforms' refusals, distinguishable by type for the selection gesture.
class RotationFitError : public Error {
 public:
  RotationFitError() : Error("Rotated selection does not fit this page") {}
};

class SelectionFrameFitError : public Error {
 public:
  SelectionFrameFitError() : Error("Resized selection does not fit this page") {}
};

class SelectionFrameSizeError : public Error {
 public:
  SelectionFrameSizeError() : Error("Resize would cross or collapse selection frame") {}
};

// Throws "Invalid selection frame" or "Degenerate selection frame".
FrameBasis frameBasis(const SelectionFrame& frame);

// Edges and corners count as inside; a non-finite point is outside.
bool frameContainsPoint(const SelectionFrame& frame, Point point);

// The union of the drawings' bounds. Throws "No drawings selected" or
// "Selection spans multiple pages".
BoundingBox selectionBounds(std::span<const Mark> drawings);

// The own frame of a single rectangle or ellipse, following it through rotations; absent for
// other kinds and for outlines that are no longer an affine image of the unit shape.
std::optional<SelectionFrame> shapeFrame(const Mark& drawing);

}  // namespace quillary::drawing
