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

// The running totals a session holds once drawings are loaded into it.
struct LoadedTotals {
  uint64_t points = 0;
  uint64_t contentBytes = 0;
  uint64_t historyCount = 0;
  uint64_t historyBytes = 0;
};

struct LoadedDrawings {
  std::vector<Mark> drawings;
  LoadedTotals totals;
};

// validatedDrawings with the totals the session was left with.
LoadedDrawings loadDrawings(std::span<const Mark> drawings, uint32_t pageCount,
                            uint32_t validationMode);

// What loadDrawings gives for `drawings` when its first `loaded` entries are, bit for bit, the
// drawings an earlier loadDrawings returned with `totals`: the rules over the whole list are
// checked again, but only the drawings after those are rebuilt.
LoadedDrawings loadAppendedDrawings(std::vector<Mark> drawings, size_t loaded,
                                    const LoadedTotals& totals, uint32_t pageCount,
                                    uint32_t validationMode);

// One drawing rebuilt alone in a scratch session of the mode, on a document of 10,000 pages.
Mark rebuildDrawing(const Mark& drawing, uint32_t validationMode);

}  // namespace quillary::drawing
