#pragma once

#include <optional>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

// Clamps each coordinate into [0, 1]. Throws "Invalid drawing point" for a non-finite one.
Point clampDrawingPoint(Point point);

// Adds one input point (clamped and written back) to the active drawing; nothing without one.
// A width sample is required exactly when the active drawing has a width profile.
void appendStrokeSamples(DrawingSession& session, Point& point, std::optional<double> widthSample);

// Turns the active drawing into the top drawing of the list; false when there was none or it
// was dropped as degenerate.
bool finishDrawing(DrawingSession& session);

void cancelDrawing(DrawingSession& session);

// Whether the active drawing of that kind, path kind and points would be dropped by
// finishDrawing.
bool isDegenerateDrawing(const Mark& drawing);

}  // namespace quillary::drawing
