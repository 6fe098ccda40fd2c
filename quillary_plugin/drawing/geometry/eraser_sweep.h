#pragma once

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// Whether one step of the eraser, the segment p0–p1 (normalized) with `radius` (page points),
// touches the drawing's visible shape. Images, text boxes and sticky notes are never touched.
// Throws "Invalid sweep geometry" and what the hit tests and path code throw.
bool sweepHitsMark(const Mark& drawing, Point p0, Point p1, PageSize pageSize, double radius);

// The test for strokes with a width profile; p0 and p1 are in page points. Stops streaming the
// ink outline at the first hit.
bool hitVariableSweep(const Mark& drawing, Point p0, Point p1, PageSize pageSize, double radius);

// The distance between the segments a–b and c–d; 0 when they cross.
double segmentDistance(Point a, Point b, Point c, Point d);

// The distance from x to the segment a–b; a segment of zero length measures to a.
double pointSegmentDistance(Point x, Point a, Point b);

}  // namespace quillary::drawing
