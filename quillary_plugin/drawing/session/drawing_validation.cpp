/*
 * Checks stored drawings and rebuilds each one by running it through the editing steps of a
 * scratch session. For each drawing, rebuild applies checkStoredDrawing, picks the path for its
 * kind, and lets fixUp put back what those steps do not carry. The scratch session keeps the
 * running totals, so the budgets see all drawings before the current one. replay moves the result
 * into the target session only after the last drawing has passed, which leaves the target's list
 * and history intact when one throws. loadDrawings returns its totals so that loadAppendedDrawings
 * can continue from them without rebuilding the earlier drawings.
 */
#include "drawing/session/drawing_validation.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "drawing/session/active_drawing.h"
#include "drawing/session/drawing_insertion.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/pdf_text_anchor.h"
#include "drawing/geometry/pencil_texture.h"
#include "drawing/geometry/polygon.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/session/text_highlights.h"
#include "drawing/session/undo_history.h"

namespace quillary::drawing {
namespace {

bool isPlacedKind(uint32_t kind) {
  return kind == kImageKind || kind == kTextBoxKind || kind == kStickyNoteKind;
}

bool isClosedShapeKind(uint32_t kind) {
  return kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind;
}

// Accepts two forms: two corners that differ in both coordinates, or a closed cubic outline whose
// four sides are straight and turn the same way. The outline may be rotated and may run in either
// direction.
void checkMiterRectangle(const Mark& drawing) {
  if (drawing.style.patternKind != kSolidPattern) {
    throw Error("Miter rectangle requires a solid border");
  }
  const auto& p = drawing.points;
  if (drawing.pathKind != kCubicPath) {
    if (p.size() != 2 || p[0].x == p[1].x || p[0].y == p[1].y) {
      throw Error("Empty miter rectangle");
    }
    return;
  }
  // Four segments of three points each plus the closing point give 13.
  if (p.size() != 13) throw Error("Invalid miter rectangle outline");
  if (std::hypot(p[12].x - p[0].x, p[12].y - p[0].y) > 1e-9) {
    throw Error("Open miter rectangle outline");
  }
  double turnSign = 0;
  // Side k runs from point 3k to 3k + 3 with its two control points between: side 2 uses points 6
  // to 9.
  for (size_t k = 0; k < 4; ++k) {
    const Point start = p[3 * k];
    const Point end = p[3 * k + 3];
    const Point edge = subtractPoints(end, start);
    const double length = std::hypot(edge.x, edge.y);
    if (!(length > 1e-12)) throw Error("Empty miter rectangle edge");
    for (size_t c = 1; c <= 2; ++c) {
      const Point offset = subtractPoints(p[3 * k + c], start);
      const double along = (offset.x * edge.x + offset.y * edge.y) / (length * length);
      // The cross product divided by the length is the distance from the side, so a control point
      // may stray by 1e-9 at most. It must also lie between the ends: on a side from (0, 0) to
      // (0.4, 0), a control point at (0.1, 0) gives along = 0.25.
      if (!(std::fabs(crossProduct(edge, offset)) <= 1e-9 * length) ||
          !(along >= 0 && along <= 1)) {
        throw Error("Curved miter rectangle edge");
      }
    }
    // The corner after this side's end wraps around: side 2 looks at point 0, side 3 at point 3.
    // Each turn is compared with the one before, so a corner that bends the other way or lies flat
    // is refused.
    const Point next = p[(3 * k + 6) % 12];
    const double turn = crossProduct(edge, subtractPoints(next, end));
    if (!(std::fabs(turn) >= 1e-12) || (k > 0 && (turn > 0) != (turnSign > 0))) {
      throw Error("Nonconvex miter rectangle");
    }
    turnSign = turn;
  }
}

bool acceptsCubicPath(uint32_t kind) {
  switch (kind) {
    case kPenKind:
    case kRectangleKind:
    case kEllipseKind:
    case kMarkerKind:
    case kTapeKind:
    case kPencilKind:
    case kPolygonKind:
      return true;
    default:
      return false;
  }
}

// Applied only to paths that are not cubic. A polygon with two such points therefore passes this
// rule and fails later for lacking an explicit boundary.
bool needsTwoPoints(uint32_t kind) {
  return kind == kRectangleKind || kind == kEllipseKind || kind == kLineKind ||
         kind == kArrowKind || kind == kCommentKind || kind == kPolygonKind;
}

// The record rules of one stored drawing, in order; the first that fails decides the message.
void checkStoredDrawing(const Mark& d, bool strict, uint32_t pageCount, uint64_t pointsSoFar) {
  legacyMetadataBytes(d.legacyMetadata);

  if (d.sourceAnchor) {
    if (d.kind != kCommentKind) throw Error("Source anchor requires a comment");
    validatePdfTextAnchor(*d.sourceAnchor);
  }

  // Flag and kind must agree in both directions; the text, image and pencil rules below follow the
  // same pattern.
  if (d.isStickyNote != (d.kind == kStickyNoteKind)) {
    throw Error("Sticky paper content/type mismatch");
  }
  // The note is checked alone and with the strict rules, whatever the session's mode.
  if (d.isStickyNote) checkStickyContent(std::span<const Mark>(&d, 1), kStrictValidation);

  if (!isNilIdentity(d.stickyParent) && !isStickyContentType(d)) {
    throw Error("Invalid sticky content type");
  }

  if (d.hasFill &&
      ((d.kind != kRectangleKind && d.kind != kEllipseKind && d.kind != kPolygonKind) ||
       !isUnitValue(d.fillColor[0]) || !isUnitValue(d.fillColor[1]) ||
       !isUnitValue(d.fillColor[2]))) {
    throw Error("Invalid shape fill");
  }

  // The crop {0, 0, 1, 1} is the one value other kinds may hold; a lock is also open to text boxes
  // and sticky notes.
  if (d.kind != kImageKind && (d.crop != std::array<double, 4>{0, 0, 1, 1} ||
                               (d.locked && d.kind != kTextBoxKind && d.kind != kStickyNoteKind))) {
    throw Error("Image edit metadata on another tool");
  }

  if ((d.richText != nullptr) != (d.kind == kTextBoxKind)) {
    throw Error("Rich text content/type mismatch");
  }
  if (d.textInputMode != 0 && !(d.textInputMode == 1 && d.kind == kTextBoxKind)) {
    throw Error("Invalid text input mode");
  }
  if ((d.image != nullptr) != (d.kind == kImageKind)) throw Error("Image asset/type mismatch");

  if (d.hasPencil != (d.kind == kPencilKind)) throw Error("Pencil material/type mismatch");
  if (d.hasPencil) {
    validatePencilTexture(d.pencilSettings);
    validatePencilTextureFrame(d.pencilFrame);
    const BoundingBox box = normalizedCurveBounds(d.points, d.pathKind);
    for (const Point corner : {Point{box[0], box[1]}, Point{box[2], box[1]}, Point{box[2], box[3]},
                               Point{box[0], box[3]}}) {
      pencilTextureCoordinate(d.pencilFrame, corner);
    }
  }

  if (d.style.miterJoins != 0) {
    if (d.kind != kRectangleKind) throw Error("Miter joins require a rectangle");
    checkMiterRectangle(d);
  }
  if (d.style.buttCaps != 0 && d.kind != kLineKind) {
    throw Error("Butt caps require a straight line");
  }

  // An empty profile is allowed here for every kind; otherwise there is one factor per point, on a
  // solid pen stroke without a phase.
  if (!d.widthProfile.empty()) {
    bool valid = d.kind == kPenKind && d.style.patternKind == kSolidPattern &&
                 d.style.patternPhase == 0 && d.widthProfile.size() == d.points.size();
    for (double factor : d.widthProfile) valid = valid && isValidInkWidthSample(factor);
    if (!valid) throw Error("Invalid ink width profile");
  }

  if (d.tapePattern > 8 || (d.tapePattern != 0 && d.kind != kTapeKind)) {
    throw Error("Invalid Tape pattern");
  }
  if (d.tapeRevealed && d.kind != kTapeKind) throw Error("Reveal state requires Tape");

  const size_t count = d.points.size();
  const bool lengthOk =
      strict ? isStorablePathLength(count, d.pathKind) : isWellFormedPathLength(count, d.pathKind);
  // The later steps rely on this rule: rebuildStroke reads the first point without asking, and
  // rebuildComment reads two, which holds because a comment cannot be cubic. The signed cast
  // refuses page numbers above 2147483647 whatever the page count.
  if (static_cast<int32_t>(d.page) < 0 || d.page >= pageCount || count == 0 || !lengthOk ||
      (d.pathKind == kCubicPath && !acceptsCubicPath(d.kind)) ||
      (needsTwoPoints(d.kind) && d.pathKind != kCubicPath && count != 2)) {
    throw Error("Invalid drawing record");
  }

  if (d.kind == kPolygonKind) {
    if (d.pathKind != kCubicPath) throw Error("Polygon requires explicit boundary");
    validatePolygonPath(d.points);
  }
  if ((d.kind == kRectangleKind || d.kind == kEllipseKind) && d.pathKind == kCubicPath &&
      (count != 13 || d.points.back() != d.points.front())) {
    throw Error("Invalid closed shape outline");
  }

  // The first comparison keeps the subtraction from wrapping once the total is past the limit.
  if (strict && (pointsSoFar > kSessionMaxPoints || count > kSessionMaxPoints - pointsSoFar)) {
    throw Error("Session point limit reached");
  }

  if (d.pathKind == kCubicPath) {
    normalizedCurveBounds(d.points, kCubicPath);
  } else {
    for (const Point& p : d.points) {
      if (!isUnitValue(p.x) || !isUnitValue(p.y)) throw Error("Drawing point outside page");
    }
  }

  if (!d.noteText.empty() && d.kind != kCommentKind) throw Error("Unexpected text on a drawing");
}

}  // namespace

// The rebuild reaches into the scratch session's state between the editing steps.
struct ReplayAccess {
  // Images, text boxes and sticky notes are appended whole instead of being drawn. They have four
  // corners and a fixed colour, width and pattern while the opacity stays free, so another value
  // in those fields marks a malformed record.
  static void rebuildPlaced(DrawingSession& scratch, const Mark& stored) {
    const StrokeStyle& s = stored.style;
    if (stored.points.size() != 4 || stored.pathKind != kStraightPath || s.red != 0 ||
        s.green != 0 || s.blue != 0 || s.width != 1 || s.patternKind != kSolidPattern ||
        s.patternPhase != 0) {
      throw Error("Invalid image record");
    }
    std::array<ImageCorner, 4> corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {stored.points[i].x, stored.points[i].y};
    validateImagePlacement(corners, s.opacity);
    validateImageCrop({stored.crop[0], stored.crop[1], stored.crop[2], stored.crop[3]});
    Mark copy = stored;
    // An appended drawing must not carry an identity; the stored one arrives through
    // replayIdentity_. The metadata is dropped too, since fixUp restores it and charges its cost.
    copy.identity = Uuid{};
    copy.legacyMetadata.clear();
    copy.bounds = normalizedCurveBounds(copy.points, kStraightPath);
    putDrawing(scratch, scratch.drawings_.size(), std::move(copy));
  }

  static void rebuildHighlight(DrawingSession& scratch, const Mark& stored) {
    // Six stored points become three rectangles; an even count is required so that i + 1 stays in
    // range.
    if (stored.points.size() % 2 != 0 || stored.pathKind != kStraightPath) {
      throw Error("Invalid highlight record");
    }
    std::vector<BoundingBox> rectangles;
    rectangles.reserve(stored.points.size() / 2);
    for (size_t i = 0; i < stored.points.size(); i += 2) {
      const Point a = stored.points[i];
      const Point b = stored.points[i + 1];
      rectangles.push_back({a.x, a.y, b.x, b.y});
    }
    addTextHighlight(scratch, stored.page, stored.style, rectangles);
  }

  static void rebuildComment(DrawingSession& scratch, const Mark& stored) {
    if (stored.pathKind != kStraightPath || !(stored.style == commentStyle())) {
      throw Error("Invalid note style");
    }
    addCommentNote(scratch, stored.page, stored.points[0], stored.points[1], stored.noteText,
                   stored.sourceAnchor);
  }

  // Begins the stroke at its first point, supplies the rest, and finishes it. Points are replayed
  // one at a time unless the path is cubic or has a width profile; those are copied in whole.
  static void rebuildStroke(DrawingSession& scratch, const Mark& stored) {
    // A cubic path begins as a straight one and becomes cubic when its points are copied in below.
    const uint32_t startPath = stored.pathKind == kCubicPath ? kStraightPath : stored.pathKind;
    // A copy, because beginDrawing writes the clamped point back.
    Point first = stored.points.front();
    if (stored.kind == kPencilKind) {
      if (stored.style.patternKind != kSolidPattern || stored.style.patternPhase != 0) {
        throw Error("Pencil requires solid stroke style");
      }
      // A pencil stroke is begun as a pen stroke, then turned into a pencil with its stored
      // texture before any more points arrive.
      scratch.beginDrawing(kPenKind, stored.page, stored.style, first, startPath, 0, FillRequest{});
      Mark& active = *scratch.active_;
      active.kind = kPencilKind;
      active.hasPencil = true;
      active.pencilSettings = stored.pencilSettings;
      active.pencilFrame = stored.pencilFrame;
    } else {
      const FillRequest fill{stored.fillColor[0], stored.fillColor[1], stored.fillColor[2],
                             stored.hasFill};
      scratch.beginDrawing(stored.kind, stored.page, stored.style, first, startPath, 0, fill);
    }
    if (stored.pathKind != kCubicPath && stored.widthProfile.empty()) {
      scratch.active_->points.reserve(stored.points.size());
      for (size_t i = 1; i < stored.points.size(); ++i) {
        Point point = stored.points[i];
        appendStrokeSamples(scratch, point, std::nullopt);
      }
    } else {
      Mark& active = *scratch.active_;
      active.points = stored.points;
      active.widthProfile = stored.widthProfile;
      active.pathKind = stored.pathKind;
      // Copying bypassed the sample step, so the bounds have to be brought up to date here.
      refreshMarkBounds(active);
    }
    Mark& active = *scratch.active_;
    // Set while the drawing is still active: finishDrawing records it, and fixUp does not carry
    // these two fields into the ledger's copy.
    active.tapeRevealed = stored.tapeRevealed;
    active.tapePattern = stored.tapePattern;
    // A drawing that finishes as nothing must stop the load, because fixUp would then alter the
    // drawing before it.
    if (!finishDrawing(scratch)) throw Error("Degenerate shape in session");
    const BoundingBox& box = scratch.drawings_.back().bounds;
    if (isClosedShapeKind(stored.kind) && (!(box[2] > box[0]) || !(box[3] > box[1]))) {
      throw Error("Degenerate shape outline");
    }
  }

  // Completes the last drawing with its metadata, group and parent note, and charges the metadata
  // to the totals. Both budgets are tested before anything changes.
  static void fixUp(DrawingSession& scratch, const Mark& stored) {
    const uint64_t cost = legacyMetadataBytes(stored.legacyMetadata);
    if (scratch.isStrict() && (scratch.contentBytes_ > kSessionMaxContentBytes ||
                               cost > kSessionMaxContentBytes - scratch.contentBytes_ ||
                               scratch.historyBytes_ > kSessionMaxHistoryBytes ||
                               cost > kSessionMaxHistoryBytes - scratch.historyBytes_)) {
      throw Error("Legacy metadata budget exceeded");
    }
    Mark& drawing = scratch.drawings_.back();
    // Does nothing when replayIdentity_ has already supplied the stored identity. If another was
    // drawn, it is released so that the set holds no identity without a drawing.
    if (!isNilIdentity(stored.identity) && drawing.identity != stored.identity) {
      scratch.usedIdentities_.erase(drawing.identity);
      drawing.identity = stored.identity;
    }
    restoreStoredFields(drawing, stored);
    scratch.contentBytes_ += cost;
    if (!scratch.restoring_) {
      scratch.historyBytes_ += cost;
    }
    if (!scratch.restoring_ && scratch.keepsLedger_) {
      // The ledger's copy was made from the drawing just before; it takes the same fields.
      DrawingHistoryEntry& entry = scratch.history_.back();
      Mark& recorded = *entry.changes.back().after;
      recorded.identity = drawing.identity;
      restoreStoredFields(recorded, stored);
      entry.bytes += cost;
    }
  }

  // What the editing steps of the rebuild do not carry over from the stored drawing.
  static void restoreStoredFields(Mark& drawing, const Mark& stored) {
    drawing.legacyMetadata = stored.legacyMetadata;
    drawing.group = stored.group;
    drawing.stickyParent = stored.stickyParent;
  }

  // For a session that is thrown away once its drawings are taken.
  static void dropLedger(DrawingSession& session) { session.keepsLedger_ = !session.isStrict(); }

  static std::vector<Mark> takeDrawings(DrawingSession& session) {
    return std::move(session.drawings_);
  }

  static void rebuild(DrawingSession& scratch, const Mark& stored, uint32_t pageCount) {
    checkStoredDrawing(stored, scratch.isStrict(), pageCount, scratch.pointTotal_);
    // Offered to the drawing appended next and cleared afterwards, so that it cannot reach a
    // second one.
    scratch.replayIdentity_ = stored.identity;
    if (isPlacedKind(stored.kind)) {
      rebuildPlaced(scratch, stored);
    } else if (stored.kind == kTextHighlightKind) {
      rebuildHighlight(scratch, stored);
    } else if (stored.kind == kCommentKind) {
      rebuildComment(scratch, stored);
    } else {
      rebuildStroke(scratch, stored);
    }
    scratch.replayIdentity_ = Uuid{};
    fixUp(scratch, stored);
  }

  static LoadedTotals totalsOf(const DrawingSession& session) {
    return {session.pointTotal_, session.contentBytes_, session.historyCount_,
            session.historyBytes_};
  }

  // The checks of validateDrawingSession and replay in their order, each over the whole list;
  // the drawings before `loaded` are rebuilt already, so only the identities after it can
  // collide, and only the drawings after it are rebuilt, on a scratch session that holds
  // what rebuilding the first ones left.
  static LoadedDrawings replayAppended(std::vector<Mark> drawings, size_t loaded,
                                       const LoadedTotals& totals, uint32_t pageCount,
                                       uint32_t mode) {
    DrawingSession scratch(mode);
    const bool strict = scratch.isStrict();
    if ((strict && drawings.size() > kSessionMaxDrawings) || pageCount < 1 ||
        pageCount > kSessionMaxPages) {
      throw Error("Invalid drawing session size");
    }
    // The loaded drawings passed both rules when they were loaded; appended ones that are not
    // notes, not written on one and in no group leave the answers as they were.
    const bool plain =
        std::all_of(drawings.begin() + ptrdiff_t(loaded), drawings.end(), [](const Mark& drawing) {
          return !drawing.isStickyNote && drawing.kind != kStickyNoteKind &&
                 isNilIdentity(drawing.stickyParent) && isNilIdentity(drawing.group);
        });
    if (!plain) {
      // An appended note, child or group member can relate to a loaded drawing, so the whole list
      // is checked.
      checkStickyContent(drawings, mode);
      checkGroupPages(drawings);
    }
    bool drawsIdentities = false;
    for (size_t i = loaded; i < drawings.size(); ++i) {
      const Uuid& identity = drawings[i].identity;
      if (isNilIdentity(identity)) {
        drawsIdentities = true;
        continue;
      }
      // Compares with everything before it, loaded drawings included. This needs no set, at the
      // cost of one pass over the list per appended drawing.
      for (size_t j = 0; j < i; ++j) {
        if (drawings[j].identity == identity) throw Error("Duplicate drawing identity");
      }
    }
    if (drawsIdentities) {
      // A fresh identity must miss every stored one, as in a whole rebuild.
      for (const Mark& drawing : drawings) {
        if (!isNilIdentity(drawing.identity)) scratch.usedIdentities_.insert(drawing.identity);
      }
    }

    scratch.restoring_ = !strict;
    scratch.keepsLedger_ = !strict;
    // With these as the starting point the budgets count the loaded drawings too: 900 loaded
    // points and 50 appended ones are checked as 950.
    scratch.pointTotal_ = totals.points;
    scratch.contentBytes_ = totals.contentBytes;
    scratch.historyCount_ = totals.historyCount;
    scratch.historyBytes_ = totals.historyBytes;
    std::vector<Mark> appended(std::make_move_iterator(drawings.begin() + ptrdiff_t(loaded)),
                               std::make_move_iterator(drawings.end()));
    drawings.resize(loaded);  // the capacity stays for the rebuilt ones
    scratch.drawings_ = std::move(drawings);
    for (const Mark& stored : appended) rebuild(scratch, stored, pageCount);
    return {std::move(scratch.drawings_), totalsOf(scratch)};
  }

  // `room`: drawings the session holds space for beyond the rebuilt ones, so that the first
  // drawing an editing session adds does not move every drawing of a large page.
  static void replay(DrawingSession& session, std::span<const Mark> drawings, uint32_t pageCount,
                     size_t room) {
    const bool strict = session.isStrict();
    if ((strict && drawings.size() > kSessionMaxDrawings) || pageCount < 1 ||
        pageCount > kSessionMaxPages) {
      throw Error("Invalid drawing session size");
    }
    checkGroupPages(drawings);

    IdentitySet().swap(session.spentIdentities_);
    DrawingSession scratch(session.validationMode());
    scratch.restoring_ = !strict;
    scratch.keepsLedger_ = session.keepsLedger_;
    // All stored identities are reserved before the first rebuild. Otherwise a fresh one drawn for
    // an early drawing could match one stored further down.
    for (const Mark& drawing : drawings) {
      if (isNilIdentity(drawing.identity)) continue;
      if (!scratch.usedIdentities_.insert(drawing.identity).second) {
        throw Error("Duplicate drawing identity");
      }
    }
    scratch.drawings_.reserve(drawings.size() + room);
    if (!scratch.restoring_ && scratch.keepsLedger_) scratch.history_.reserve(drawings.size());

    for (const Mark& stored : drawings) rebuild(scratch, stored, pageCount);

    // From here on the session's list and totals are written; every check lies above.
    session.drawings_ = std::move(scratch.drawings_);
    session.untouched_ = session.drawings_.size();
    session.history_ = std::move(scratch.history_);
    session.active_.reset();
    session.usedIdentities_ = std::move(scratch.usedIdentities_);
    session.historyCount_ = scratch.historyCount_;
    session.pointTotal_ = scratch.pointTotal_;
    session.contentBytes_ = scratch.contentBytes_;
    session.historyBytes_ = scratch.historyBytes_;
  }
};

namespace {

void validate(DrawingSession& session, std::span<const Mark> drawings, uint32_t pageCount,
              size_t room) {
  // replay repeats this for callers that skip validate. It stands here as well so that a bad size
  // is reported before any sticky error.
  if ((session.isStrict() && drawings.size() > kSessionMaxDrawings) || pageCount < 1 ||
      pageCount > kSessionMaxPages) {
    throw Error("Invalid drawing session size");
  }
  checkStickyContent(drawings, session.validationMode());
  ReplayAccess::replay(session, drawings, pageCount, room);
}

}  // namespace

void replayDrawings(DrawingSession& session, std::span<const Mark> drawings, uint32_t pageCount) {
  ReplayAccess::replay(session, drawings, pageCount, 1);
}

void validateDrawingSession(DrawingSession& session, std::span<const Mark> drawings,
                            uint32_t pageCount) {
  validate(session, drawings, pageCount, 1);
}

std::vector<Mark> validatedDrawings(std::span<const Mark> drawings, uint32_t pageCount,
                                    uint32_t validationMode) {
  return loadDrawings(drawings, pageCount, validationMode).drawings;
}

LoadedDrawings loadDrawings(std::span<const Mark> drawings, uint32_t pageCount,
                            uint32_t validationMode) {
  DrawingSession session(validationMode);
  ReplayAccess::dropLedger(session);
  validate(session, drawings, pageCount, 0);  // no room: the drawings are stored as they are
  const LoadedTotals totals = ReplayAccess::totalsOf(session);
  return {ReplayAccess::takeDrawings(session), totals};
}

// The totals have to belong to exactly the first loaded drawings of the list, as loadDrawings or
// an earlier call returned them; nothing here recounts them.
LoadedDrawings loadAppendedDrawings(std::vector<Mark> drawings, size_t loaded,
                                    const LoadedTotals& totals, uint32_t pageCount,
                                    uint32_t validationMode) {
  return ReplayAccess::replayAppended(std::move(drawings), loaded, totals, pageCount,
                                      validationMode);
}

// Runs a list of one through replay. The page count is the largest a session accepts, since the
// real one is not known here, so pages 0 to 9999 pass. The sticky check over the whole list is
// skipped, because a lone drawing may belong to a note that is not in it; commit applies that
// check to the full list when it records.
Mark rebuildDrawing(const Mark& drawing, uint32_t validationMode) {
  DrawingSession scratch(validationMode);
  replayDrawings(scratch, std::span<const Mark>(&drawing, 1), kSessionMaxPages);
  return scratch.drawings().front();
}

}  // namespace quillary::drawing
