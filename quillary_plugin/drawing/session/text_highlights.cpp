/*
 * Adds text highlights and comment notes to a session by driving its ordinary drawing steps. The
 * arguments and, in strict sessions, the remaining budget are checked first, while the active
 * drawing is untouched. Then that drawing is set aside, a pen or rectangle is begun in its place,
 * turned into the wanted kind and finished. Success drops the drawing that was set aside; an
 * exception brings it back.
 */
#include "drawing/session/text_highlights.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/error.h"
#include "drawing/session/active_drawing.h"
#include "drawing/geometry/note_text.h"
#include "drawing/geometry/pdf_text_anchor.h"

namespace quillary::drawing {
namespace {

// Charged for an anchor whatever its contents.
constexpr uint64_t kAnchorBudgetBytes = 64;

// Runs `add` with the session's active drawing set aside; puts it back when `add` throws.
template <class Add>
void withActiveSetAside(std::optional<Mark>& active, Add&& add) {
  // Moving from an optional leaves it engaged, so the reset below is what really empties it.
  std::optional<Mark> setAside = std::move(active);
  active.reset();
  try {
    add();
  } catch (...) {
    // Also replaces a half-built drawing that `add` may have left behind.
    active = std::move(setAside);
    throw;
  }
}

}  // namespace

StrokeStyle commentStyle() {
  StrokeStyle style;
  style.red = 1;
  style.green = 224.0 / 255.0;
  style.blue = 77.0 / 255.0;
  style.width = 1;
  style.opacity = 1;
  style.patternKind = kSolidPattern;
  style.patternPhase = 0;
  style.buttCaps = 0;
  style.miterJoins = 0;
  return style;
}

void addTextHighlight(DrawingSession& session, uint32_t page, const StrokeStyle& style,
                      std::span<const BoundingBox> rectangles) {
  if (style.patternKind != kSolidPattern || style.patternPhase != 0) {
    throw Error("Text highlights require solid fill");
  }
  if (rectangles.empty() || (session.isStrict() && rectangles.size() > kMaxHighlightRectangles)) {
    throw Error("Invalid highlight geometry count");
  }
  for (const BoundingBox& r : rectangles) {
    if (!isUnitValue(r[0]) || !isUnitValue(r[1]) || !isUnitValue(r[2]) || !isUnitValue(r[3]) ||
        !(r[0] < r[2]) || !(r[1] < r[3])) {
      throw Error("Invalid highlight geometry");
    }
  }
  const uint64_t points = 2 * static_cast<uint64_t>(rectangles.size());
  // Comparing with the room left avoids an overflowing sum, and the first test keeps the unsigned
  // subtraction from wrapping. With 3 points left, two rectangles need 4 and are refused.
  if (session.isStrict() && (session.pointTotal() > kSessionMaxPoints ||
                             points > kSessionMaxPoints - session.pointTotal())) {
    throw Error("Session point limit reached");
  }
  withActiveSetAside(session.active_, [&] {
    Point first{rectangles[0][0], rectangles[0][1]};
    session.beginDrawing(kPenKind, page, style, first, kStraightPath, 0, FillRequest{});
    Mark& drawing = *session.active_;
    // The pen and its first point only serve to begin the drawing. Both are replaced here, and
    // since the points are written directly, the bounds must be gathered alongside.
    drawing.kind = kTextHighlightKind;
    drawing.points.clear();
    drawing.points.reserve(points);
    BoundingBox bounds = rectangles[0];
    for (const BoundingBox& r : rectangles) {
      drawing.points.push_back({r[0], r[1]});
      drawing.points.push_back({r[2], r[3]});
      bounds = {std::min(bounds[0], r[0]), std::min(bounds[1], r[1]), std::max(bounds[2], r[2]),
                std::max(bounds[3], r[3])};
    }
    drawing.bounds = bounds;
    finishDrawing(session);
  });
}

void addCommentNote(DrawingSession& session, uint32_t page, Point topLeft, Point bottomRight,
                    const std::string& text, const std::optional<PdfTextAnchor>& anchor) {
  validateNoteText(text);
  // Called for the errors it throws; the corners are used again below.
  noteRectangle(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
  if (anchor) validatePdfTextAnchor(*anchor);
  const uint64_t bytes = text.size() + (anchor ? kAnchorBudgetBytes : 0);
  if (session.isStrict() && (session.contentBytes() > kSessionMaxContentBytes ||
                             bytes > kSessionMaxContentBytes - session.contentBytes())) {
    throw Error("Session note text limit reached");
  }
  withActiveSetAside(session.active_, [&] {
    Point first = topLeft;
    session.beginDrawing(kRectangleKind, page, commentStyle(), first, kStraightPath, 0,
                         FillRequest{});
    Point second = bottomRight;
    // Added while the drawing is still a rectangle, so this sample becomes its opposite corner.
    appendStrokeSamples(session, second, std::nullopt);
    Mark& drawing = *session.active_;
    drawing.kind = kCommentKind;
    drawing.noteText = text;
    drawing.sourceAnchor = anchor;
    finishDrawing(session);
  });
}

}  // namespace quillary::drawing
