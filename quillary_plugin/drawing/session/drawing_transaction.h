#pragma once

#include <vector>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// The drawing list that results from applying the entry to a copy of the session's list.
// Throws "Invalid drawing history entry" for an entry whose positions do not fit the list.
std::vector<Mark> applyHistoryEntry(const DrawingSession& session,
                                    const DrawingHistoryEntry& entry);

// 1,272 bytes plus the history bytes of the drawings the change keeps.
uint64_t drawingChangeBytes(const DrawingChange& change);

}  // namespace quillary::drawing
