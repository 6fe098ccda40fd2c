#pragma once

#include <utility>
#include <vector>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing::testing {

// A drawing of one kind through the given points, with its bounds computed.
inline Mark drawingOf(uint32_t kind, std::vector<Point> points, double width,
                      uint32_t pathKind = kStraightPath) {
  Mark mark;
  mark.kind = kind;
  mark.points = std::move(points);
  mark.pathKind = pathKind;
  mark.style.width = width;
  refreshMarkBounds(mark);
  return mark;
}

}  // namespace quillary::drawing::testing
