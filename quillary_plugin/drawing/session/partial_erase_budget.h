#pragma once

#include "drawing/geometry/mark.h"
#include "drawing/geometry/partial_erase.h"
#include "drawing/session/drawing_session.h"

namespace quillary::drawing {

// What the session's budgets leave for the fragments of `erased`, in its validation mode. The
// erase replaces that drawing, so its count, points and budget bytes are given back first.
// Strict mode lowers any budget to the session caps (10,000 drawings, 500,000 points,
// 1,048,576 bytes) in any case.
PartialEraseBudget partialEraseBudget(const DrawingSession& session, const Mark& erased);

}  // namespace quillary::drawing
