/*
 * Keeps the rules that tie sticky notes to the drawings written on them, and makes, hits and
 * copies notes under those rules. A note is a drawing with both the sticky flag and the sticky
 * kind, and its content points to it through `stickyParent`. Position in the list is the stacking
 * order, so a note has to come before its content. New or changed notes pass through a scratch
 * session before they are returned, and copies are checked as a list before they get new
 * identities.
 */
#include "drawing/session/sticky_notes.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "desktop/error.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/identity_source.h"
#include "drawing/geometry/selection_frame.h"

namespace quillary::drawing {
namespace {

// Where a note was found in the first pass of checkStickyContent, so the second pass can compare
// page and stacking position.
struct NoteSlot {
  uint32_t page = 0;
  size_t position = 0;
};

bool isStickyPaperSide(double side) {
  return isFiniteWithin(side, kStickyPaperMinSide, kStickyPaperMaxSide);
}

bool isNote(const Mark& drawing) { return drawing.isStickyNote && drawing.kind == kStickyNoteKind; }

// Runs the note through the whole load path alone, as a one-drawing document would.
Mark validatedNote(const Mark& note) {
  // The scratch session is strict whatever mode the caller's session uses, and the result is the
  // drawing as that session holds it.
  DrawingSession scratch(kStrictValidation);
  const std::vector<Mark> single{note};
  validateDrawingSession(scratch, single, kSessionMaxPages);
  return scratch.drawings().front();
}

}  // namespace

bool isStickyContentType(const Mark& drawing) {
  switch (drawing.kind) {
    case kPenKind:
    case kRectangleKind:
    case kEllipseKind:
    case kLineKind:
    case kArrowKind:
    case kMarkerKind:
    case kPencilKind:
    case kPolygonKind:
      return true;
    case kTextBoxKind:
      // Text boxes qualify by their input mode, not by kind alone.
      return drawing.textInputMode == 0;
    default:
      return false;
  }
}

void checkStickyContent(std::span<const Mark> drawings, uint32_t validationMode) {
  if (validationMode == kStrictValidation && drawings.size() > kSessionMaxDrawings) {
    throw Error("Too many sticky drawings");
  }
  std::map<Uuid, NoteSlot> notes;
  for (size_t i = 0; i < drawings.size(); ++i) {
    const Mark& drawing = drawings[i];
    // The flag and the kind must agree in both directions, since later code tests one or the
    // other.
    if (drawing.isStickyNote != (drawing.kind == kStickyNoteKind)) {
      throw Error("Sticky paper content/type mismatch");
    }
    if (!drawing.isStickyNote) continue;
    // A note needs an identity of its own and cannot sit on another note. The failed insertion is
    // what catches two notes with the same identity.
    if (isNilIdentity(drawing.identity) || !isNilIdentity(drawing.stickyParent) ||
        !notes.emplace(drawing.identity, NoteSlot{drawing.page, i}).second) {
      throw Error("Invalid sticky paper identity");
    }
    const PageSize size = drawing.stickyPaperSize;
    if (!isStickyPaperSide(size.width) || !isStickyPaperSide(size.height)) {
      throw Error("Invalid sticky paper size");
    }
    validatePaperTemplate(drawing.stickyPaper, size.width, size.height);
    if (paperTemplateElementCount(drawing.stickyPaper, size.width, size.height) >
        kStickyPaperMaxElements) {
      throw Error("Sticky paper pattern is too dense");
    }
  }
  // A second pass, because the notes must be known before ownership can be checked. A note at
  // position 3 accepts content at position 4 on its page but not at position 2.
  for (size_t i = 0; i < drawings.size(); ++i) {
    const Mark& drawing = drawings[i];
    if (isNilIdentity(drawing.stickyParent)) continue;
    const auto parent = notes.find(drawing.stickyParent);
    if (!isStickyContentType(drawing) || parent == notes.end() ||
        parent->second.page != drawing.page || parent->second.position >= i) {
      throw Error("Invalid sticky content ownership");
    }
  }
}

Mark newStickyNote(uint32_t page, double x0, double y0, double x1, double y1,
                   const PaperTemplate& paper, PageSize paperSize) {
  Mark note;
  note.kind = kStickyNoteKind;
  note.page = page;
  note.style = StrokeStyle{};
  note.style.red = 0;
  note.style.green = 0;
  note.style.blue = 0;
  note.style.width = 1;
  note.style.opacity = 1;
  // The corners run around the rectangle from (x0, y0); hitStickyNote reads these four points as
  // the note's outline.
  note.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  note.bounds = {x0, y0, x1, y1};
  note.pathKind = kStraightPath;
  note.identity = drawRandomIdentity();
  note.stickyPaper = paper;
  note.stickyPaperSize = paperSize;
  note.isStickyNote = true;
  return validatedNote(note);
}

Mark withStickyPaper(const Mark& note, const PaperTemplate& paper) {
  if (!isNote(note) || note.locked) {
    throw Error("Select an unlocked sticky note to change its paper");
  }
  Mark copy = note;
  copy.stickyPaper = paper;
  // Validated again because the number of pattern elements depends on the new paper together with
  // the size that stays.
  return validatedNote(copy);
}

// Takes the first note in the list as the candidate and tests every drawing against it. An empty
// list, content without its note, or a second note gives nothing.
std::optional<Uuid> commonStickyParent(std::span<const Mark> drawings) {
  const Mark* note = nullptr;
  for (const Mark& drawing : drawings) {
    if (drawing.isStickyNote) {
      note = &drawing;
      break;
    }
  }
  if (!note) return std::nullopt;
  for (const Mark& drawing : drawings) {
    if (drawing.identity != note->identity && drawing.stickyParent != note->identity) {
      return std::nullopt;
    }
  }
  return note->identity;
}

// The drawing's own lock decides first. For unlocked content the list must also hold its note; a
// parent that is absent or is not a note throws instead of counting as unlocked.
bool stickyParentLocked(std::span<const Mark> drawings, const Mark& drawing) {
  if (drawing.locked) return true;
  if (isNilIdentity(drawing.stickyParent)) return false;
  for (const Mark& candidate : drawings) {
    if (candidate.identity != drawing.stickyParent) continue;
    if (!candidate.isStickyNote) break;
    return candidate.locked;
  }
  throw Error("Missing sticky parent");
}

std::optional<Uuid> hitStickyNote(std::span<const Mark> drawings, uint32_t page, double x,
                                  double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) throw Error("Invalid sticky hit point");
  // Walks from the end of the list, where the topmost drawing is, so the first hit wins.
  for (size_t i = drawings.size(); i-- > 0;) {
    const Mark& drawing = drawings[i];
    if (!drawing.isStickyNote || drawing.page != page) continue;
    if (drawing.points.size() != 4) throw Error("Invalid sticky placement");
    // The outline comes from the corner points and not from the bounds, so a tilted note is not
    // hit in the empty corners of its bounding box.
    const SelectionFrame frame{
        {drawing.points[0], drawing.points[1], drawing.points[2], drawing.points[3]}};
    if (frameContainsPoint(frame, {x, y})) return drawing.identity;
  }
  return std::nullopt;
}

// Checks and allocations come before the first change, so a throw from either leaves the drawings
// as they were.
void reidentifyCopiedDrawings(std::vector<Mark>& drawings, uint32_t validationMode) {
  checkStickyContent(drawings, validationMode);
  IdentitySet used;
  for (const Mark& drawing : drawings) {
    if (isNilIdentity(drawing.identity) || !used.insert(drawing.identity).second) {
      throw Error("Invalid copied drawing identity");
    }
  }
  std::set<Uuid> groups;
  for (const Mark& drawing : drawings) {
    if (!isNilIdentity(drawing.group)) groups.insert(drawing.group);
  }
  // The old groups join the old identities here, so a fresh identity cannot match any value the
  // list already uses.
  used.insert(groups.begin(), groups.end());

  const auto allocate = [&]() {
    const Uuid fresh = allocateIdentity(used, "Cannot allocate copied drawing identity");
    used.insert(fresh);
    return fresh;
  };
  std::map<Uuid, Uuid> identityMap;
  for (const Mark& drawing : drawings) identityMap[drawing.identity] = allocate();
  std::map<Uuid, Uuid> groupMap;
  for (const Uuid& group : groups) groupMap[group] = allocate();  // ascending byte order

  for (Mark& drawing : drawings) {
    drawing.identity = identityMap.at(drawing.identity);
    if (!isNilIdentity(drawing.group)) drawing.group = groupMap.at(drawing.group);
    if (!isNilIdentity(drawing.stickyParent)) {
      // The lookup finds its entry because checkStickyContent has confirmed that the parent is in
      // this list. If note A becomes X, content with parent A gets parent X.
      drawing.stickyParent = identityMap.at(drawing.stickyParent);
    }
  }
}

}  // namespace quillary::drawing
