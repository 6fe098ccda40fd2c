/*
 * Carries one drawing gesture from its first point to a stored drawing, with the work in progress
 * held in the session's active_ slot. beginDrawing validates the style and fills the slot,
 * appendStrokeSamples extends it, and moveActiveLineEnd can shift the end of a two-point stroke.
 * finishDrawing drops a degenerate result or hands it to putDrawing, and cancelDrawing just
 * empties the slot. Points are clamped to the unit page on the way in, and strict sessions also
 * enforce size limits at begin, append and finish.
 */
#include "drawing/session/active_drawing.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/session/drawing_insertion.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/pencil_texture.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/geometry/stroke_pattern.h"
#include "drawing/session/undo_history.h"

namespace quillary::drawing {
namespace {

bool isTwoPointKind(uint32_t kind) {
  return kind == kRectangleKind || kind == kEllipseKind || kind == kLineKind ||
         kind == kArrowKind || kind == kTextHighlightKind || kind == kCommentKind;
}

bool isFreehandKind(uint32_t kind) {
  return kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind;
}

// The kinds beginDrawing accepts. Pencil, text highlight and comment are refused there, although
// appendStrokeSamples can extend an active drawing of those kinds.
bool isDrawableKind(uint32_t kind) {
  switch (kind) {
    case kPenKind:
    case kRectangleKind:
    case kEllipseKind:
    case kLineKind:
    case kArrowKind:
    case kMarkerKind:
    case kTapeKind:
    case kPolygonKind:
      return true;
    default:
      return false;
  }
}

BoundingBox boxOf(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void widen(BoundingBox& box, Point p) {
  box[0] = std::min(box[0], p.x);
  box[1] = std::min(box[1], p.y);
  box[2] = std::max(box[2], p.x);
  box[3] = std::max(box[3], p.y);
}

// Compares against the room left rather than adding, so huge values cannot wrap around. With 90
// used, 20 added and a limit of 100, 20 exceeds the 10 left and the answer is false; a total
// already over the limit also fails.
bool fits(uint64_t used, uint64_t added, uint64_t limit) {
  return used <= limit && added <= limit - used;
}

// Variable-width strokes grow their storage by doubling; the strict mode never reserves more
// than a stroke may hold.
void reserveForSample(Mark& drawing, bool strict) {
  const size_t size = drawing.points.size();
  if (size < drawing.points.capacity() && size < drawing.widthProfile.capacity()) return;
  size_t next = std::max<size_t>(size * 2, 16);
  if (strict) next = std::min(next, kMaxFreehandPoints);
  // The strict cap may cut the doubled size, so this guarantees a slot for the sample about to be
  // added.
  next = std::max(next, size + 1);
  drawing.points.reserve(next);
  drawing.widthProfile.reserve(next);
}

}  // namespace

Point clampDrawingPoint(Point point) {
  // The finite test must come before the clamp, which would quietly turn an infinity into 0 or 1.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) throw Error("Invalid drawing point");
  return {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

bool isDegenerateDrawing(const Mark& drawing) {
  const uint32_t kind = drawing.kind;
  // These kinds count as complete even with a single point, so a tap with the pen leaves a dot.
  // Cubic paths are kept whatever their points.
  if (kind == kPenKind || kind == kMarkerKind || kind == kTextHighlightKind || kind == kTapeKind ||
      kind == kPencilKind || drawing.pathKind == kCubicPath) {
    return false;
  }
  if (drawing.points.size() < 2) return true;
  const Point first = drawing.points.front();
  const Point last = drawing.points.back();
  // A shape needs extent on both axes: corners (0.2, 0.3) and (0.2, 0.8) have no width and are
  // degenerate. A line between the same points is kept, because the last test asks only whether
  // both ends coincide.
  if (kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind) {
    return first.x == last.x || first.y == last.y;
  }
  return first == last;
}

void DrawingSession::beginDrawing(uint32_t kind, uint32_t page, const StrokeStyle& style,
                                  Point& firstPoint, uint32_t pathKind, uint8_t tapePattern,
                                  const FillRequest& fill) {
  // Colour values are checked only when the fill is enabled; otherwise they are ignored and not
  // copied into the drawing.
  if (fill.enabled &&
      ((kind != kRectangleKind && kind != kEllipseKind && kind != kPolygonKind) ||
       !isUnitValue(fill.red) || !isUnitValue(fill.green) || !isUnitValue(fill.blue))) {
    throw Error("Invalid shape fill");
  }
  if (style.miterJoins != 0 && (kind != kRectangleKind || style.patternKind != kSolidPattern)) {
    throw Error("Miter joins require a rectangle");
  }
  if (style.buttCaps != 0 && kind != kLineKind) throw Error("Butt caps require a straight line");
  if (tapePattern > 8 || (tapePattern != 0 && kind != kTapeKind)) {
    throw Error("Invalid Tape pattern");
  }
  // Tape must be fully opaque and solid; its variation comes from tapePattern, which has to be 0
  // for the other kinds.
  const bool tapeStyleOk =
      kind != kTapeKind || (style.opacity == 1 && style.patternKind == kSolidPattern);
  if (!isDrawableKind(kind) || page >= kSessionMaxPages || !tapeStyleOk ||
      !isValidStrokePattern(style) || !isUnitValue(style.red) || !isUnitValue(style.green) ||
      !isUnitValue(style.blue) || !isFiniteWithin(style.width, 0.25, 40) ||
      !isFiniteWithin(style.opacity, 0.05, 1) ||
      (pathKind != kStraightPath && pathKind != kSmoothedPath)) {
    throw Error("Invalid drawing style or page");
  }
  // Refuses at the limit itself, since the new drawing would need one more slot and at least one
  // more point.
  if (isStrict() && (drawings_.size() >= kSessionMaxDrawings || pointTotal_ >= kSessionMaxPoints)) {
    throw Error("Session drawing limit reached");
  }
  // The checks and the clamp run before firstPoint and active_ are written, so a refused style or
  // point leaves both unchanged.
  const Point first = clampDrawingPoint(firstPoint);
  firstPoint = first;

  Mark drawing;
  drawing.kind = kind;
  drawing.page = page;
  drawing.style = style;
  drawing.points = {first};
  // Starts as a zero-size box on the first point, which later samples widen.
  drawing.bounds = {first.x, first.y, first.x, first.y};
  drawing.pathKind = pathKind;
  drawing.hasFill = fill.enabled;
  if (fill.enabled) drawing.fillColor = {fill.red, fill.green, fill.blue};
  drawing.tapePattern = tapePattern;
  // Replaces any drawing still in progress, which is then lost without reaching the list.
  active_ = std::move(drawing);
}

void appendStrokeSamples(DrawingSession& session, Point& point, std::optional<double> widthSample) {
  if (!session.active_) return;
  const Point clamped = clampDrawingPoint(point);
  // Written back before the width check, so the caller sees the clamped point even when the sample
  // is then refused.
  point = clamped;
  Mark& drawing = *session.active_;
  const bool variable = !drawing.widthProfile.empty();
  if (variable != widthSample.has_value() ||
      (widthSample && !isValidInkWidthSample(*widthSample))) {
    throw Error("Missing or invalid ink width sample");
  }
  if (drawing.hasPencil) pencilTextureCoordinate(drawing.pencilFrame, clamped);
  // Skips a sample that repeats the last one. On a variable-width stroke the same point with a new
  // width is still added, so the width change is not lost.
  if (!drawing.points.empty() && drawing.points.back() == clamped &&
      (!variable || drawing.widthProfile.back() == *widthSample)) {
    return;
  }
  // These kinds keep a start and an end, and each new sample moves the end. The bounds are rebuilt
  // instead of widened because the box must shrink when the end moves back.
  if (isTwoPointKind(drawing.kind)) {
    if (drawing.points.size() < 2) {
      drawing.points.push_back(clamped);
    } else {
      drawing.points[1] = clamped;
    }
    drawing.bounds = boxOf(drawing.points[0], drawing.points[1]);
    return;
  }
  if (!isFreehandKind(drawing.kind)) return;  // polygons are only rebuilt whole
  if (session.isStrict() && drawing.points.size() >= kMaxFreehandPoints) {
    throw Error("Stroke limit reached \u2014 use shorter strokes");
  }
  if (variable) reserveForSample(drawing, session.isStrict());
  drawing.points.push_back(clamped);
  if (variable) drawing.widthProfile.push_back(*widthSample);
  widen(drawing.bounds, clamped);
}

// Works only on a line, marker or tape with exactly two points and no width profile; otherwise it
// returns false and changes nothing. Smoothed strokes become straight paths.
bool DrawingSession::moveActiveLineEnd(Point point) {
  if (!active_) return false;
  Mark& drawing = *active_;
  if ((drawing.kind != kLineKind && drawing.kind != kMarkerKind && drawing.kind != kTapeKind) ||
      drawing.points.size() != 2 || !drawing.widthProfile.empty()) {
    return false;
  }
  const Point end = clampDrawingPoint(point);
  drawing.points[1] = end;
  drawing.pathKind = kStraightPath;
  drawing.bounds = boxOf(drawing.points[0], end);
  return true;
}

bool finishDrawing(DrawingSession& session) {
  if (!session.active_) return false;
  if (isDegenerateDrawing(*session.active_)) {
    session.active_.reset();
    return false;
  }
  const Mark& drawing = *session.active_;
  // Checked before the drawing is stored, and a throw leaves active_ in place, so the caller can
  // still cancel the gesture.
  if (session.isStrict()) {
    if (!fits(session.contentBytes_, drawingBudgetBytes(drawing), kSessionMaxContentBytes)) {
      throw Error("Session note text limit reached");
    }
    if (!fits(session.pointTotal_, drawing.points.size(), kSessionMaxPoints)) {
      throw Error("Session point limit reached");
    }
  }
  // The position equals the list size, which makes putDrawing append. The slot is cleared only
  // afterwards, so an error there also keeps the active drawing.
  putDrawing(session, session.drawings_.size(), drawing);
  session.active_.reset();
  return true;
}

void cancelDrawing(DrawingSession& session) { session.active_.reset(); }

// Ties the active drawing to a sticky note as its parent. Call it after beginDrawing, which would
// replace the drawing and its parent. The note must exist, lie on the same page and be unlocked;
// stickyParent is set only once every test has passed.
void DrawingSession::checkStickyWriteTarget(const Uuid& stickyNote) {
  const std::optional<size_t> index = indexOf(stickyNote);
  if (!index || !active_ || !isStickyContentType(*active_)) {
    throw Error("Invalid sticky gesture parent");
  }
  const Mark& note = drawings_[*index];
  if (!note.isStickyNote || note.kind != kStickyNoteKind || note.page != active_->page) {
    throw Error("Invalid sticky gesture parent");
  }
  if (note.locked) throw Error("Unlock the sticky note before writing on it");
  active_->stickyParent = stickyNote;
}

}  // namespace quillary::drawing
