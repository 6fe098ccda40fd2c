#pragma once

#include <span>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/variable_ink.h"

// Whether a point or a short segment touches a drawing the way the page shows it. Drawings are
// stored normalized; every distance, tolerance and radius here is in page points.
namespace quillary::drawing {

// One page point against one drawing. `point` is normalized; `interior` also counts the inside
// of closed shapes (a filled drawing always counts it). Throws "Invalid hit-test geometry",
// "Invalid image geometry", "Invalid miter rectangle path" and what the path code throws.
bool pointHitsMark(const Mark& mark, Point point, PageSize pageSize, double tolerance,
                   bool interior);

// A rectangle outline stroked with the mark's width and miter joins, against the segment a–b
// in page points. A degenerate rectangle is never touched.
bool segmentHitsMiterRectangle(const Mark& mark, Point a, Point b, PageSize pageSize,
                               double tolerance, bool interior);

// The outline of `box` (minX, minY, maxX, maxY) within `tolerance`; with countEnds an end of the
// segment inside the box counts as well.
bool segmentHitsRectangle(Point a, Point b, const BoundingBox& box, double tolerance,
                          bool countEnds);

// The straight line p0–p1 of the given width, without caps.
bool segmentHitsThickLine(Point a, Point b, Point p0, Point p1, double width, double tolerance);

// Subdivide only near x, down to a flatness of min(radius/4, 0.05); callers start at depth 0.
bool cubicHitsPoint(const CubicSegment& segment, Point x, double radius, int depth);
bool cubicHitsSegment(const CubicSegment& segment, Point a, Point b, double radius, int depth);

// Inside or on the boundary, within 1e-9; a polygon without vertices contains every point.
bool pointInConvexPolygon(std::span<const Point> polygon, Point x);
bool segmentHitsConvexPolygon(Point a, Point b, double radius, std::span<const Point> polygon);

// How many chords stand for an ellipse of these radii (page points): grows with the square root
// of the larger radius, 32..4096.
int ellipseSegmentCount(double radiusX, double radiusY);

// Sets `hit` when the segment comes within `radius` of a disc or connector of the ribbon; does
// nothing once `hit` is set, so one flag can follow a whole stream of batches.
void segmentHitsInkRibbon(const InkRibbon& ribbon, Point a, Point b, double radius, bool& hit);

}  // namespace quillary::drawing
