/*
 * Runs the pointer gestures on a page: drawing, erasing and changing a selection. A begin function
 * loads the page into the drawing session that the three kinds share, then records the page
 * identity and sets gestureOpen. updateGesture routes each later point by the state's flags, and
 * commitGesture writes the result to the page through commitPageDrawings. Until then the changes
 * live in the session and the selection state, which is where previews read them. cancelGesture is
 * both the way out after a failure and the clean-up after a drawing or erase commit.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/geometry/eraser_sweep.h"
#include "drawing/geometry/partial_erase.h"
#include "drawing/session/active_drawing.h"
#include "drawing/session/selection_state.h"
#include "drawing/session/sticky_notes.h"

namespace quillary::desktop {
namespace {

// The drawing and point limits span the whole document: beginErase deducts what the other pages
// hold and leaves the rest to the erased page. Trusted validation ignores them.
constexpr int64_t kEraseDrawingBudget = 2000;
constexpr int64_t kErasePointBudget = 200000;
// Measured against the erased page's drawings alone; nothing is deducted for other pages.
constexpr uint64_t kEraseByteBudget = 1048576;
constexpr double kMaxEraseRadius = 65536;
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

constexpr uint32_t kGestureChecks =
    DesktopDocument::kCheckSuspended | DesktopDocument::kCheckPreview | DesktopDocument::kCheckDraft;

bool isTrusted(const DesktopDocumentState& state) {
  return state.drawingSession.validationMode() == drawing::kTrustedValidation;
}

// Stops at zero instead of wrapping: a budget of 2000 with 1990 used leaves 10, with 2005 used
// leaves 0. The sign is tested first because a negative budget cast to uint64_t would become
// enormous.
uint64_t remaining(int64_t budget, uint64_t used) {
  if (budget <= 0 || static_cast<uint64_t>(budget) <= used) return 0;
  return static_cast<uint64_t>(budget) - used;
}

// What the erased page uses, in the units of the budgets. eraseTo adjusts it as marks turn into
// fragments, so the page is not recounted after each one.
struct EraseTotals {
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t bytes = 0;
};

EraseTotals totalsOf(const std::vector<drawing::Mark>& drawings) {
  EraseTotals totals;
  for (const drawing::Mark& mark : drawings) {
    ++totals.drawings;
    totals.points += mark.points.size();
    totals.bytes += drawing::drawingBudgetBytes(mark);
  }
  return totals;
}

// Locked notes, and notes holding a locked drawing: neither they nor what is written on them
// may be erased.
std::set<Uuid> protectedIdentities(const std::vector<drawing::Mark>& drawings) {
  std::set<Uuid> shielded;
  for (const drawing::Mark& mark : drawings) {
    if (mark.isStickyNote && mark.locked) shielded.insert(mark.identity);
    // A parent is added even if it is unlocked or comes later in the list, so the set must be
    // complete before any mark is tested against it.
    if (mark.locked && !drawing::isNilIdentity(mark.stickyParent)) {
      shielded.insert(mark.stickyParent);
    }
  }
  return shielded;
}

}  // namespace

const std::optional<drawing::Mark>& DesktopDocument::liveStroke() const {
  requireAccess();
  return state_->drawingSession.activeDrawing();
}

bool DesktopDocument::eraseGestureActive() const {
  requireAccess();
  return state_->eraseGesture != 0;
}

// eraseTo commits every sweep to the session, so the session's list already shows the erased state
// before commitGesture writes it to the page.
const std::vector<drawing::Mark>& DesktopDocument::erasePreview() const {
  requireAccess();
  if (state_->eraseGesture == 0) throw Error("No active erase gesture");
  return state_->drawingSession.drawings();
}

void DesktopDocument::beginDrawingGesture(uint64_t pageIndex, uint32_t tool,
                                          const drawing::StrokeStyle& style, Point start,
                                          const DrawingToolOptions& options) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  if (pageIndex >= state.catalog->pages().size()) throw Error("Invalid drawing page");
  try {
    // Loading sits inside the try so that a failure here also ends in cancelGesture.
    loadPageIntoSession(state, pageIndex);
    const drawing::CatalogPage& page = *state.catalog->pages()[pageIndex];
    Point first = start;
    state.drawingSession.beginDrawing(tool, 0, style, first, options.pathKind,
                                      options.tapePattern, drawing::FillRequest{});
    // Has to follow beginDrawing, because isStickyContentType examines the active drawing which
    // that call created.
    const std::optional<Uuid> note = drawing::hitStickyNote(page.drawings, 0, start.x, start.y);
    if (note && drawing::isStickyContentType(*state.drawingSession.activeDrawing())) {
      const std::optional<size_t> at = state.drawingSession.indexOf(*note);
      // A locked note leaves the stroke on the page rather than refusing it.
      if (!at || !state.drawingSession.drawings()[*at].locked) {
        state.drawingSession.checkStickyWriteTarget(*note);
      }
    }
    // The page is kept by identity, not index, since commitPageDrawings is addressed that way.
    state.gesturePageId = page.identity;
    state.gestureOpen = 1;
  } catch (...) {
    cancelGesture();
    throw;
  }
}

// Mode 1 cuts marks into fragments, mode 0 removes whole marks. Bad settings are refused before
// any state changes. The start point is erased at once, so a tap without movement works too.
void DesktopDocument::beginErase(uint64_t pageIndex, Point start, uint32_t mode, double radius) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  if (pageIndex >= state.catalog->pages().size() || mode > 1 || !std::isfinite(radius) ||
      radius <= 0) {
    throw Error("Invalid eraser settings");
  }
  const drawing::PageList pages = state.catalog->pages();  // shared pages outlive the load
  int64_t otherDrawings = 0;
  int64_t otherPoints = 0;
  for (uint64_t index = 0; index < pages.size(); ++index) {
    // The erased page is left out because eraseTo counts its current session drawings itself on
    // each sweep.
    if (index == pageIndex) continue;
    otherDrawings += static_cast<int64_t>(pages[index]->drawings.size());
    for (const drawing::Mark& mark : pages[index]->drawings) {
      otherPoints += static_cast<int64_t>(mark.points.size());
    }
  }
  loadPageIntoSession(state, pageIndex);
  const drawing::CatalogPage& page = *pages[pageIndex];
  state.gesturePageId = page.identity;
  state.gestureOpen = 1;
  state.eraseGesture = 1;
  state.eraseMode = mode;
  state.gesturePageSize = {page.size.width, page.size.height};
  // A radius beyond the page diagonal gains no reach, so it is capped: on a 600 by 800 page the
  // diagonal is 1000, the cap 1040, and a requested 5000 becomes 1040.
  const double diagonal = std::hypot(page.size.width, page.size.height) + 40;
  state.eraseRadius = std::min({radius, diagonal, kMaxEraseRadius});
  state.eraseLastPoint = {start.x, start.y};
  if (isTrusted(state)) {
    // Fillers: eraseTo reads neither budget under trusted validation.
    state.eraseDrawingBudget = -1;
    state.erasePointBudget = -1;
  } else {
    // Goes negative when the other pages alone exceed the limit, as in 2000 - 2300 = -300; the
    // first sweep is then refused.
    state.eraseDrawingBudget = kEraseDrawingBudget - otherDrawings;
    state.erasePointBudget = kErasePointBudget - otherPoints;
  }
  try {
    eraseTo(start);
  } catch (...) {
    cancelGesture();
    throw;
  }
}

// Sweeps from the last point to this one in normalized page coordinates, 0 to 1. Changes are
// gathered in one transaction and committed after the loops, because drawings refers to the
// session's own list, which must not change while it is walked.
void DesktopDocument::eraseTo(Point point) {
  DesktopDocumentState& state = *state_;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < 0 || point.x > 1 ||
      point.y < 0 || point.y > 1) {
    throw Error("Invalid eraser point");
  }
  const bool trusted = isTrusted(state);
  const std::vector<drawing::Mark>& drawings = state.drawingSession.drawings();
  EraseTotals totals = totalsOf(drawings);
  // The totals are cast to signed because a budget may be negative; an unsigned comparison would
  // read it as a huge allowance. A page exactly at its limit passes.
  if (!trusted &&
      (static_cast<int64_t>(totals.drawings) > state.eraseDrawingBudget ||
       static_cast<int64_t>(totals.points) > state.erasePointBudget ||
       totals.bytes > kEraseByteBudget)) {
    throw Error("Partial erase budget reached; use a shorter gesture");
  }
  const std::set<Uuid> shielded = protectedIdentities(drawings);
  const Point from{state.eraseLastPoint[0], state.eraseLastPoint[1]};
  const PageSize pageSize{state.gesturePageSize[0], state.gesturePageSize[1]};

  drawing::DrawingTransaction transaction;
  std::set<Uuid> hit;
  for (const drawing::Mark& mark : drawings) {
    if (mark.locked || shielded.contains(mark.identity) ||
        (!drawing::isNilIdentity(mark.stickyParent) && shielded.contains(mark.stickyParent))) {
      continue;
    }
    if (state.eraseMode == 1) {
      drawing::PartialEraseBudget budget{kUnlimited, kUnlimited, kUnlimited,
                                         state.drawingSession.validationMode()};
      if (!trusted) {
        // The erased drawing gives its own share back: its fragments take its place.
        budget.drawings = remaining(state.eraseDrawingBudget, totals.drawings) + 1;
        // With a budget of 200000, 150000 points on the page and 1000 in this mark, its fragments
        // may hold 200000 - 149000 = 51000 points.
        budget.points = remaining(state.erasePointBudget, totals.points - mark.points.size());
        budget.bytes = remaining(static_cast<int64_t>(kEraseByteBudget),
                                 totals.bytes - drawing::drawingBudgetBytes(mark));
      }
      drawing::PartialEraseResult result =
          drawing::partialErase(mark, from, point, pageSize, state.eraseRadius, budget);
      if (!result.erased) continue;
      const EraseTotals fragments = totalsOf(result.fragments);
      // Later marks in the sweep see what earlier ones left. A mark erased completely lowers the
      // drawing count by one, and one cut into three raises it by two.
      totals.drawings = totals.drawings - 1 + fragments.drawings;
      totals.points = totals.points - mark.points.size() + fragments.points;
      totals.bytes = totals.bytes - drawing::drawingBudgetBytes(mark) + fragments.bytes;
      transaction.push_back({mark.identity, std::move(result.fragments)});
    } else if (drawing::sweepHitsMark(mark, from, point, pageSize, state.eraseRadius)) {
      hit.insert(mark.identity);
    }
  }
  // A hit note takes its contents along. This needs a second pass, since a child may stand before
  // its note in the list. No locked child is lost, because it has shielded its note from being
  // hit.
  if (state.eraseMode == 0) {
    for (const drawing::Mark& mark : drawings) {
      if (hit.contains(mark.identity) ||
          (!drawing::isNilIdentity(mark.stickyParent) && hit.contains(mark.stickyParent))) {
        transaction.push_back({mark.identity, {}});
      }
    }
  }
  if (!transaction.empty() && state.drawingSession.commit(transaction)) {
    state.drawingSession.resetHistory();
  }
  // Advances even when nothing was hit. If something above throws, the old point stays, and the
  // next sweep starts from there.
  state.eraseLastPoint = {point.x, point.y};
}

void DesktopDocument::beginSelectionGesture(uint64_t pageIndex, Point start,
                                            uint32_t selectionMode, double handleTolerance,
                                            double hitTolerance) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  if (pageIndex >= state.catalog->pages().size()) throw Error("Invalid selection page");
  if (state.savedSelection) {
    *state.savedSelection = state.selection;
  } else {
    state.savedSelection.emplace(state.selection);
  }
  state.savedSelectionPageId = state.selectionPageId;
  state.savedHasSelectionPage = state.hasSelectionPage;
  state.savedSelectionToken = state.selectionToken;
  // From here on a failure puts the saved selection back.
  try {
    const drawing::CatalogPage& page = *state.catalog->pages()[pageIndex];
    // A selection belongs to one page, so one made on another page is dropped before the new
    // gesture begins.
    if (state.hasSelectionPage == 0 || state.selectionPageId != page.identity) {
      state.selection.clear();
    }
    state.selectionPageId = page.identity;
    state.hasSelectionPage = 1;
    loadPageIntoSession(state, pageIndex);
    state.selection.beginGesture(state.drawingSession.drawings(), 0, page.size, start,
                                 handleTolerance, hitTolerance, selectionMode);
    state.selectionHitTolerance = hitTolerance;
    state.selectionGesture = 1;
    state.gesturePageId = page.identity;
    state.gestureOpen = 1;
  } catch (...) {
    cancelGesture();
    throw;
  }
}

// A failure in the selection branch cancels the gesture, whereas a failed erase sweep leaves it
// open.
void DesktopDocument::updateGesture(Point point) {
  requireEditable(kGestureChecks);
  DesktopDocumentState& state = *state_;
  if (state.gestureOpen == 0) throw Error("No active drawing gesture");
  if (state.selectionGesture != 0) {
    try {
      state.selection.updateGesture(point);
      // Tries the moved drawings on a copy of the catalog, so a breach of the shared budget shows
      // during the drag while the document's own catalog stays as it was.
      drawing::PageCatalog copy(*state.catalog);
      if (copy.replacePageDrawings(state.gesturePageId, selectionPreviewDrawings())) {
        checkSharedEditingBudget(copy);
      }
    } catch (...) {
      cancelGesture();
      throw;
    }
    return;
  }
  if (state.eraseGesture != 0) {
    eraseTo(point);
    return;
  }
  if (state.heldLine != 0) {
    state.drawingSession.moveActiveLineEnd(point);
    return;
  }
  drawing::appendStrokeSamples(state.drawingSession, point, std::nullopt);
}

// Returns whether the page changed; false also when no gesture is open or the stroke could not be
// finished.
bool DesktopDocument::commitGesture() {
  requireEditable(kGestureChecks);
  DesktopDocumentState& state = *state_;
  if (state.gestureOpen == 0) return false;
  try {
    if (state.selectionGesture != 0) {
      state.selection.commitGesture(state.drawingSession);
      // Drawn before the page is written, so a failure to get a token leaves the page untouched;
      // it is stored only once the commit has succeeded.
      const Uuid token = randomUuid();
      const bool changed = commitPageDrawings(state.gesturePageId);
      state.selectionToken = token;
      // The snapshot is dropped here and cancelGesture is not called, as that would bring the old
      // selection back.
      state.savedSelection.reset();
      state.savedHasSelectionPage = 0;
      state.selectionGesture = 0;
      state.gestureOpen = 0;
      return changed;
    }
    if (state.eraseGesture == 0 && !drawing::finishDrawing(state.drawingSession)) {
      cancelGesture();
      return false;
    }
    const bool changed = commitPageDrawings(state.gesturePageId);
    // The drawings are already in the page, so this only closes the gesture; the selection is then
    // refreshed against the new contents.
    cancelGesture();
    refreshSelection();
    return changed;
  } catch (...) {
    cancelGesture();
    throw;
  }
}

}  // namespace quillary::desktop
