#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

inline constexpr uint32_t kRectangleOutline = 1;
inline constexpr uint32_t kEllipseOutline = 2;
inline constexpr size_t kShapeOutlinePoints = 13;
inline constexpr double kEllipseKappa = 0.5522847498307936;
inline constexpr double kConstraintAngleStep = 0.2617993877991494;  // 15 degrees

// The closed 4-segment cubic outline spanned by two opposite corners, in their own unit.
// Throws "Invalid shape outline".
std::vector<Point> shapeOutline(uint32_t outlineKind, Point cornerA, Point cornerB);

// Barb A and barb B of the head at `to`; page points. Throws "Invalid arrow geometry".
std::array<Point, 2> arrowHeadPoints(Point from, Point to, double width);

// The end of a constrained drag in normalized coordinates: lines and arrows snap to 15° steps,
// rectangles and ellipses to squares, and the result is shortened to stay on the page.
// Throws "Invalid shape constraint".
Point constrainShapeEnd(uint32_t tool, Point start, Point end, PageSize pageSize);

}  // namespace quillary::drawing
