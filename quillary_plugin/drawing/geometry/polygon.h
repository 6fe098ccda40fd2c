#pragma once

#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

inline constexpr size_t kPolygonMinVertices = 3;
inline constexpr size_t kPolygonMaxVertices = 32;

// Whether the segments ab and cd cross, or one's end point lies on the other (within 1e-12).
bool segmentsIntersect(Point a, Point b, Point c, Point d);

// A simple polygon of 3..32 vertices on the page with a non-zero area.
void validatePolygon(std::span<const Point> vertices);

// The closed cubic path of straight edges: vertex 0, then per edge its thirds and its end.
std::vector<Point> polygonPathPoints(std::span<const Point> vertices);

// Recovers the vertices of a stored polygon path and checks them.
std::vector<Point> validatePolygonPath(std::span<const Point> path);

}  // namespace quillary::drawing
