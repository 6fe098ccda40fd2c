#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary {

// A visible piece of a patterned stroke: a dash, or a dot when start equals end.
struct StrokePatternPiece {
  Point start;
  Point end;
  friend bool operator==(const StrokePatternPiece&, const StrokePatternPiece&) = default;
};

}  // namespace quillary

namespace quillary::drawing {

struct StrokePatternLengths {
  double dash = 0;
  double gap = 0;
  friend bool operator==(const StrokePatternLengths&, const StrokePatternLengths&) = default;
};

inline constexpr size_t kMaxStrokePatternBatch = 4096;
inline constexpr size_t kMaxDottedStrokeCenters = 262144;

// The pattern, phase, cap and join fields; the width is not examined.
bool isValidStrokePattern(const StrokeStyle& style);

// Dash and gap in the unit of the width. Throws "Invalid stroke pattern".
StrokePatternLengths strokePatternLengths(const StrokeStyle& style);

// Dot centres in order along a dotted stroke.
std::vector<Point> dottedStrokeCenters(std::span<const Point> points, uint32_t pathKind,
                                       const StrokeStyle& style);

// The span is valid only during the call.
using StrokePatternConsumer = std::function<void(std::span<const StrokePatternPiece>)>;

// Walks a dashed or dotted stroke and hands its pieces over in batches of batchSize (1..4096),
// the remainder last. Memory stays bounded by the batch whatever the stroke's length.
void streamStrokePattern(std::span<const Point> points, uint32_t pathKind, const StrokeStyle& style,
                         const StrokePatternConsumer& consumer, size_t batchSize);

}  // namespace quillary::drawing
