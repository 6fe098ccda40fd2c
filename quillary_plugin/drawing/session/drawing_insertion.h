#pragma once

#include <cstdint>
#include <optional>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// One change at one position: replace (inside the list, drawing given), remove (inside the
// list, no drawing) or append (at or past the end, drawing given). An appended drawing gets a
// fresh identity and must not carry one.
void putDrawing(DrawingSession& session, uint64_t position, std::optional<Mark> drawing);

}  // namespace quillary::drawing
