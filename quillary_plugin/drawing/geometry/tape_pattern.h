#pragma once

#include <cstdint>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// A segment (x1, y1)-(x2, y2) in normalized page coordinates, a dot when the ends are equal, or a
// closed polygon (then the ends are all 0). size: stroke width or dot diameter in page points.
struct TapePatternElement {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  double size = 0;
  std::vector<Point> polygon;
};

inline constexpr uint8_t kMaxTapePattern = 8;
inline constexpr size_t kMaxTapeMotifCells = 4096;

// The decoration of a Tape strip over `box` (normalized, clamped to the page): 0 plain,
// 1 stripes, 2 grid, 3 dots, 4 stars, 5 flowers, 6 hearts, 7 waves, 8 checker. Throws
// "Invalid Tape pattern geometry" or "Invalid Tape pattern bounds".
std::vector<TapePatternElement> tapePatternGeometry(uint8_t pattern, PageSize pageSize,
                                                    const BoundingBox& box, double width);

// The strip's style recoloured for contrast, at opacity 1.
StrokeStyle tapeDetailStyle(const StrokeStyle& style);

}  // namespace quillary::drawing
