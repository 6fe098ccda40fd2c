#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

struct Mark;

inline constexpr size_t kMaxFreehandPoints = 8192;
inline constexpr size_t kMaxCubicPathPoints = 24577;  // 8192 segments
inline constexpr double kInkCoordinateLimit = 10000000;
inline constexpr size_t kFlattenPointLimit = 262144;
inline constexpr int kFlattenDepthLimit = 20;

// The path as cubic Bézier segments. Throws "Invalid ink path" or "Invalid ink point".
std::vector<CubicSegment> inkPathSegments(std::span<const Point> points, uint32_t pathKind);

bool isStorablePathLength(size_t count, uint32_t pathKind);
bool isWellFormedPathLength(size_t count, uint32_t pathKind);

// The exact box of the curve (derivative roots, not samples). Throws "Empty ink bounds".
BoundingBox inkPathBounds(std::span<const Point> points, uint32_t pathKind);

// The box of a stored drawing's curve, clamped to the unit square. Throws
// "Invalid normalized ink point" or "Drawing curve outside page".
BoundingBox normalizedCurveBounds(std::span<const Point> points, uint32_t pathKind);

// Rewrites mark.bounds from its points; the mark is unchanged when this throws.
void refreshMarkBounds(Mark& mark);

// Throws "Invalid arc length geometry" or "Stroke arc length complexity limit".
double cubicArcLength(const CubicSegment& segment);

// A polyline within `tolerance` of the path. Throws "Invalid ink flattening tolerance",
// "Flattened ink path exceeds point limit" or "Cannot flatten ink to requested tolerance".
std::vector<Point> flattenInkPath(std::span<const Point> points, uint32_t pathKind,
                                  double tolerance);

// Appends the flattening of one segment (without its start) to `output`.
void flattenCubicInto(const CubicSegment& segment, double tolerance, std::vector<Point>& output);

// de Casteljau at t = 0.5.
std::pair<CubicSegment, CubicSegment> splitCubicHalves(const CubicSegment& segment);

// The point at t by three levels of interpolation.
Point cubicPointAt(const CubicSegment& segment, double t);

}  // namespace quillary::drawing
