#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/ink_path.h"

namespace quillary {

struct InkDisc {
  double x = 0;
  double y = 0;
  double radius = 0;
  friend bool operator==(const InkDisc&, const InkDisc&) = default;
};

// The outline of variable-width ink: discs along the stroke, and for neighbouring discs the
// quadrilateral between their outer tangents, corners c0 + r0·nA, c0 + r0·nB, c1 + r1·nB,
// c1 + r1·nA (held like a cubic's four points).
struct InkRibbon {
  std::vector<InkDisc> discs;
  std::vector<CubicSegment> quads;
};

}  // namespace quillary

namespace quillary::drawing {

inline constexpr size_t kMaxFootprintDiscs = 32768;
inline constexpr size_t kMaxInkRibbonBatch = 4096;

// The width factors as a curve of points (factor, 0) in the stroke's path kind. Throws
// "Invalid ink width profile" or "Invalid ink width factor".
std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, uint32_t pathKind);

// Positions and width in page points; tolerance 0.001..0.25.
InkRibbon variableInkFootprint(std::span<const Point> points, std::span<const double> factors,
                               uint32_t pathKind, double width, double tolerance);

// The ribbon is valid only during the call.
using InkRibbonConsumer = std::function<void(const InkRibbon&)>;

// The footprint in batches of batchSize (1..4096) discs, the remainder last; a disc equal to
// the one before is left out, and each batch's first quad joins the previous batch's last disc.
void streamVariableInk(std::span<const Point> points, std::span<const double> factors,
                       uint32_t pathKind, double width, const InkRibbonConsumer& consumer,
                       double tolerance, size_t batchSize);

}  // namespace quillary::drawing
