/*
 * Puts drawings into a session's list and records the changes as history. putDrawing handles one
 * position, appending, replacing or clearing it, while insertDrawings adds a whole batch under a
 * single history entry. Both test the strict budgets before they change the list and keep
 * identities unique through the session's used set. During a restore, putDrawing applies its
 * change without recording history.
 */
#include "drawing/session/drawing_insertion.h"

#include <utility>

#include "desktop/error.h"
#include "drawing/session/drawing_transaction.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/session/undo_history.h"

namespace quillary::drawing {
namespace {

bool insertionFits(uint64_t used, uint64_t added, uint64_t limit) {
  return used <= limit && added <= limit - used;
}

}  // namespace

// A position at or past the end means append, and the change records the real end: with 3
// drawings, position 9 becomes 3. An empty drawing is valid only for an existing position and
// gives a change with no after state.
void putDrawing(DrawingSession& session, uint64_t position, std::optional<Mark> drawing) {
  const uint64_t count = session.drawings_.size();
  const bool append = position >= count;
  if (append && !drawing) throw Error("Drawing index out of range");
  // The rebuild reserved every stored identity before it began.
  const bool reserved = append && !isNilIdentity(session.replayIdentity_);
  if (append) {
    if (!isNilIdentity(drawing->identity)) throw Error("New drawing already has an identity");
    drawing->identity =
        reserved
            ? std::exchange(session.replayIdentity_, Uuid{})
            : allocateIdentity(session.usedIdentities_, "Cannot allocate a unique drawing identity");
  }
  const Mark* old = append ? nullptr : &session.drawings_[static_cast<size_t>(position)];
  if (session.isStrict()) {
    uint64_t points = session.pointTotal_;
    uint64_t bytes = session.contentBytes_;
    // The old drawing's share is given back first, so a replacement is charged only for the
    // difference. With 100 points stored, swapping a 50-point drawing for one of 70 tests 50 + 70.
    // Clearing a position skips the limit test.
    if (old) {
      points -= old->points.size();
      bytes -= drawingBudgetBytes(*old);
    }
    if (drawing && (!insertionFits(points, drawing->points.size(), kSessionMaxPoints) ||
                    !insertionFits(bytes, drawingBudgetBytes(*drawing), kSessionMaxContentBytes))) {
      throw Error("Session drawing budget exceeded");
    }
  }
  DrawingChange change{append ? count : position, old ? std::optional<Mark>(*old) : std::nullopt,
                       std::move(drawing)};
  if (session.restoring_) {
    if (!append) throw Error("Invalid restored drawing position");
    if (!reserved) session.usedIdentities_.insert(change.after->identity);
    session.applyChange(std::move(change));
    return;
  }
  DrawingHistoryEntry entry;
  entry.bytes = kHistoryEntryBytes + drawingChangeBytes(change);
  entry.changes.push_back(std::move(change));
  // Has to come after the entry's bytes and change are filled in, and before the identity set,
  // history or list is touched, so a refusal leaves those alone.
  session.admitEntry(entry);
  // Nothing below can fail.
  if (append && !reserved) session.usedIdentities_.insert(entry.changes.back().after->identity);
  if (!session.keepsLedger_) {
    // Without a ledger the change leaves the entry before it is stored. The identity was read from
    // it above, so that insert must stay ahead of this move.
    DrawingChange applied = std::move(entry.changes.back());
    session.storeEntry(std::move(entry));
    session.applyChange(std::move(applied));
    return;
  }
  session.storeEntry(std::move(entry));
  // The stored entry is the last one whatever the trimming drops.
  session.applyChange(session.history_.back().changes.back());
}

// Adds the batch on top of the list and returns its identities in input order. The work happens on
// copies until recordEntry, so an earlier error leaves this session's list and history unchanged.
std::vector<Uuid> DrawingSession::insertDrawings(const std::vector<Mark>& drawings,
                                                 uint32_t pageCount) {
  if (drawings.empty()) return {};
  if (isStrict() &&
      drawings.size() >
          kSessionMaxDrawings - std::min<uint64_t>(drawings_.size(), kSessionMaxDrawings)) {
    throw Error("Session drawing limit reached");
  }
  if (isStrict()) {
    // Running totals judge the batch as a whole, since drawings that fit one by one may not fit
    // together.
    uint64_t points = pointTotal_;
    uint64_t bytes = contentBytes_;
    for (const Mark& drawing : drawings) {
      const uint64_t drawingPoints = drawing.points.size();
      const uint64_t drawingBytes = drawingBudgetBytes(drawing);
      if (!insertionFits(points, drawingPoints, kSessionMaxPoints) ||
          !insertionFits(bytes, drawingBytes, kSessionMaxContentBytes)) {
        throw Error("Session drawing budget exceeded");
      }
      points += drawingPoints;
      bytes += drawingBytes;
    }
  }
  // Identities this insertion takes, beside those the session already reserves.
  IdentitySet drawn;
  for (const Mark& drawing : drawings) {
    if (isNilIdentity(drawing.identity)) continue;
    // Catches a clash with the session and also a repeat inside the batch, where the second insert
    // into drawn fails.
    if (usedIdentities_.contains(drawing.identity) || !drawn.insert(drawing.identity).second) {
      throw Error("Inserted drawing identity is already in use");
    }
  }

  // Replaying into an empty session of the same mode keeps a failure away from this one, and index
  // i there matches input i.
  DrawingSession scratch(mode_);
  replayDrawings(scratch, drawings, pageCount);

  std::vector<Mark> newList = drawings_;
  newList.reserve(drawings_.size() + drawings.size());
  DrawingHistoryEntry entry;
  entry.bytes = kHistoryEntryBytes;
  std::vector<Uuid> identities;
  identities.reserve(drawings.size());
  for (size_t i = 0; i < drawings.size(); ++i) {
    Mark rebuilt = scratch.drawings_[i];
    // Tests the input, not the rebuilt mark, which may have received an identity in the scratch
    // session without regard to this session's set.
    if (isNilIdentity(drawings[i].identity)) {
      rebuilt.identity =
          allocateIdentity(usedIdentities_, drawn, "Cannot allocate a unique drawing identity");
      drawn.insert(rebuilt.identity);
    }
    identities.push_back(rebuilt.identity);
    // Read before the push, so the size is the new drawing's position: with 5 drawings stored, the
    // first two get 5 and 6.
    DrawingChange change{newList.size(), std::nullopt, rebuilt};
    entry.bytes += drawingChangeBytes(change);
    entry.changes.push_back(std::move(change));
    newList.push_back(std::move(rebuilt));
  }
  // Both checks need the combined list, because new drawings may relate to stored ones. Having run
  // here, they are not requested again from recordEntry.
  checkGroupPages(newList);
  checkStickyContent(newList, mode_);
  recordEntry(std::move(entry), std::move(drawn), std::move(newList), ListChecks::kNone);
  return identities;
}

}  // namespace quillary::drawing
