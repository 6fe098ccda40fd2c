#pragma once

#include <optional>
#include <span>
#include <string>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// The fixed style of comments.
StrokeStyle commentStyle();

// Adds a text highlight of the rectangles (left, top, right, bottom in normalized page
// coordinates) through the active drawing path. A stroke that was being drawn is gone
// afterwards, and back in place when this throws.
void addTextHighlight(DrawingSession& session, uint32_t page, const StrokeStyle& style,
                      std::span<const BoundingBox> rectangles);

// Adds a comment note with corners `topLeft` and `bottomRight`, in the same way.
void addCommentNote(DrawingSession& session, uint32_t page, Point topLeft, Point bottomRight,
                    const std::string& text, const std::optional<PdfTextAnchor>& anchor);

}  // namespace quillary::drawing
