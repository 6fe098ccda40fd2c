#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// Checks a list of drawings that enters from outside and installs it in the session: the
// count and page-count limits, the sticky rules over the whole list, then replayDrawings.
void validateDrawingSession(DrawingSession& session, std::span<const Mark> drawings,
                            uint32_t pageCount);

// Rebuilds every drawing through the editing operations a user's input takes and, when all
// of them pass, replaces the session's whole content by the result. On failure the session
// is unchanged.
void replayDrawings(DrawingSession& session, std::span<const Mark> drawings, uint32_t pageCount);

// The drawings as a fresh session of the mode holds them after validateDrawingSession.
std::vector<Mark> validatedDrawings(std::span<const Mark> drawings, uint32_t pageCount,
                                    uint32_t validationMode);

// One drawing rebuilt alone in a scratch session of the mode, on a document of 10,000 pages.
Mark rebuildDrawing(const Mark& drawing, uint32_t validationMode);

}  // namespace quillary::drawing
