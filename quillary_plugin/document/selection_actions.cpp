/*
 * Carries out commands on the current selection: the general actions, a change of a sticky note's
 * paper, and the lookup of an image to crop. Every command checks the selection token first and
 * then works on its own list of the selected drawings. The editing paths load the page into the
 * drawing session, edit it there, commit the page's drawings and refresh the selection, in that
 * order. Duplicating goes through copy and paste instead, and the crop lookup changes nothing.
 */
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/geometry/selection_frame.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/session/image_edits.h"
#include "drawing/session/sticky_notes.h"

namespace quillary::desktop {
namespace {

// The numbering matters: kActionFlipVertical serves as the upper limit of valid actions, and the
// four stacking actions must stay consecutive because they are passed on as offsets from
// kActionBringToFront.
enum SelectionAction : uint32_t {
  kActionDelete = 0,
  kActionDuplicate = 1,
  kActionBringToFront = 2,
  kActionSendToBack = 3,
  kActionMoveForward = 4,
  kActionMoveBackward = 5,
  kActionGroup = 6,
  kActionUngroup = 7,
  kActionLock = 8,
  kActionUnlock = 9,
  kActionFlipHorizontal = 10,
  kActionFlipVertical = 11,
};

constexpr double kDuplicateOffset = 12;  // page points, right and down

bool supportsLocking(const drawing::Mark& drawing) {
  return drawing.kind == drawing::kImageKind || drawing.kind == drawing::kTextBoxKind ||
         drawing.kind == drawing::kStickyNoteKind;
}

// One edit per drawing whose lock state the action sets. Content written on a selected note
// follows the note's lock, so its own state is left alone; only unlocking reaches a locked
// drawing inside the note.
std::vector<drawing::DrawingEdit> lockEdits(const std::vector<drawing::Mark>& selected, bool lock) {
  // Collected in a pass of its own, so that content listed before its note is still recognized as
  // belonging to it.
  std::set<Uuid> notes;
  for (const drawing::Mark& drawing : selected) {
    if (drawing.isStickyNote) notes.insert(drawing.identity);
  }
  std::vector<drawing::DrawingEdit> edits;
  for (const drawing::Mark& drawing : selected) {
    // Locking a note selected with an image on it gives one edit, for the note; unlocking the two
    // when both are locked gives two. The skip comes before the support check, so unlocked ink on
    // a selected note does not make the action fail.
    if (notes.count(drawing.stickyParent) != 0 && (lock || !drawing.locked)) continue;
    if (!supportsLocking(drawing)) throw Error("This drawing does not support locking");
    drawing::Mark changed = drawing;
    changed.locked = lock;
    edits.push_back({drawing.identity, std::move(changed)});
  }
  return edits;
}

}  // namespace

// Returns whether the document changed. An action out of range throws even when nothing is
// selected, while a valid action on an empty selection returns false.
bool DesktopDocument::applySelectionAction(const std::string& token, uint32_t action) {
  checkSelectionToken(token);
  DesktopDocumentState& state = *state_;
  std::vector<drawing::Mark> selected = selectionDrawings();
  if (action > kActionFlipVertical) throw Error("Invalid selection action");
  if (selected.empty()) return false;
  const uint64_t index = requireSelectionPage(state);
  const drawing::SharedPage page = state.catalog->pages()[index];
  // One locked drawing blocks the whole action, even locking, so a selection that is partly locked
  // has to be unlocked before it can be locked as a whole.
  if (drawing::summarizeSelectionStyle(selected).anyLocked && action != kActionUnlock) {
    throw Error("Unlock the selection before editing it");
  }

  if (action == kActionDuplicate) {
    const auto bounds = drawing::selectionBounds(selected);
    const std::vector<uint8_t> payload = copySelection(token);
    // The centre of the selection moved by the offset, in normalized coordinates. Bounds from 0.2
    // to 0.4 on a page 600 wide give 0.3 + 12 / 600 = 0.32. The clamp keeps the centre on the
    // page, so near the right or bottom edge the copy moves by less.
    const Point centre{
        std::clamp((bounds[0] + bounds[2]) / 2 + kDuplicateOffset / page->size.width, 0.0, 1.0),
        std::clamp((bounds[1] + bounds[3]) / 2 + kDuplicateOffset / page->size.height, 0.0, 1.0)};
    return pasteDrawings(index, payload, centre);
  }

  // Every selection check has passed: only now does the page enter the session.
  loadPageIntoSession(state, index);
  // selectionDrawings lists by stacking order; the edits go in identity order.
  std::sort(selected.begin(), selected.end(),
            [](const drawing::Mark& a, const drawing::Mark& b) { return a.identity < b.identity; });
  drawing::IdentitySet identities;
  for (const drawing::Mark& drawing : selected) identities.insert(drawing.identity);

  drawing::DrawingSession& session = state.drawingSession;
  switch (action) {
    case kActionDelete: {
      std::vector<drawing::DrawingEdit> edits;
      // An edit with an empty replacement removes the drawing.
      for (const drawing::Mark& drawing : selected) edits.push_back({drawing.identity, {}});
      session.applyEdits(edits);
      break;
    }
    case kActionBringToFront:
    case kActionSendToBack:
    case kActionMoveForward:
    case kActionMoveBackward:
      // Gives 0 for front, 1 for back, 2 for forward and 3 for backward.
      session.restack(identities, action - kActionBringToFront);
      break;
    case kActionGroup:
      session.groupSelection(identities);
      break;
    case kActionUngroup:
      session.ungroupSelection(identities);
      break;
    case kActionLock:
    case kActionUnlock:
      session.applyEdits(lockEdits(selected, action == kActionLock));
      break;
    default: {
      // Only the two flips get here: duplicate has returned above and the range check has refused
      // larger values. A flip takes exactly one drawing.
      if (selected.size() != 1) throw Error("Select one editable image to flip");
      const uint32_t axis =
          action == kActionFlipHorizontal ? drawing::kFlipHorizontal : drawing::kFlipVertical;
      session.applyEdits({{selected[0].identity, drawing::flippedImage(selected[0], axis)}});
      break;
    }
  }
  // The result comes from the commit, not from the edit. The selection is refreshed afterwards
  // even when the commit reports no change.
  const bool changed = commitPageDrawings(page->identity);
  refreshSelection();
  return changed;
}

// The selection may hold a note together with content written on it, as long as all of it shares
// one note and nothing in it is locked. Returns false when the paper is already the one asked for.
bool DesktopDocument::setStickyPaper(const std::string& token,
                                     const drawing::PaperTemplate& paper) {
  checkSelectionToken(token);
  DesktopDocumentState& state = *state_;
  const std::vector<drawing::Mark> selected = selectionDrawings();
  if (drawing::summarizeSelectionStyle(selected).anyLocked) {
    throw Error("Unlock sticky content before changing its paper");
  }
  // Content selected without its note names no note here, so it is refused as well.
  const std::optional<Uuid> parent = drawing::commonStickyParent(selected);
  // Without a common parent the test fails for every drawing, so the search ends at the end of the
  // list and the request is refused below.
  const auto note = std::find_if(selected.begin(), selected.end(), [&](const drawing::Mark& m) {
    return parent && m.identity == *parent && m.isStickyNote;
  });
  if (note == selected.end()) throw Error("Select one sticky family to change its paper");
  const drawing::Mark renewed = drawing::withStickyPaper(*note, paper);
  // Compared before the page is loaded, so choosing the same paper again leaves the session
  // untouched and commits nothing.
  if (renewed.stickyPaper == note->stickyPaper) return false;

  loadPageIntoSession(state, requireSelectionPage(state));
  state.drawingSession.editDrawing(note->identity, renewed);
  const bool changed = commitPageDrawings(state.selectionPageId);
  refreshSelection();
  return changed;
}

ImageCropTarget DesktopDocument::selectedImageCrop(const std::string& token) const {
  checkSelectionToken(token);
  const DesktopDocumentState& state = *state_;
  const std::vector<drawing::Mark> selected = selectionDrawings();
  // Beyond being a single unlocked image, the drawing must have exactly four points, because they
  // are copied as the target's corners below.
  if (selected.size() != 1 || selected[0].kind != drawing::kImageKind || !selected[0].image ||
      selected[0].locked || selected[0].points.size() != 4) {
    throw Error("Select an unlocked image to crop");
  }
  const drawing::Mark& image = selected[0];
  // The stored crop is validated before a target is handed out, although the target itself carries
  // only the page, the image and its corners.
  validateImageCrop({image.crop[0], image.crop[1], image.crop[2], image.crop[3]});
  ImageCropTarget target;
  target.pageIndex = requireSelectionPage(state);
  target.pageIdentity = state.selectionPageId;
  target.imageIdentity = image.identity;
  std::copy(image.points.begin(), image.points.end(), target.corners.begin());
  return target;
}

}  // namespace quillary::desktop
