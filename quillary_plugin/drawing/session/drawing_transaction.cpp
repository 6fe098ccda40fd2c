/*
 * Turns a set of edits addressed by identity into one history entry of positional changes and
 * installs the resulting list. applyEdits is a thin form of commit; commit resolves the targets,
 * checks counts and budgets, builds the entry, and has applyHistoryEntry apply it to a copy.
 * recordEntry then runs the remaining checks before it writes to the session, so a rejected
 * transaction leaves list, totals and identities as they were. Positions in an entry refer to the
 * list as the earlier changes of that entry left it, which makes their order part of the data.
 */
#include "drawing/session/drawing_transaction.h"

#include <algorithm>
#include <utility>

#include "desktop/error.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/session/undo_history.h"

namespace quillary::drawing {
namespace {

// Subtracts instead of adding so that no sum can overflow: running 90 and limit 100 leave 10, so
// 20 more is refused.
bool fitsLimit(uint64_t running, uint64_t added, uint64_t limit) {
  return running <= limit && added <= limit - running;
}

}  // namespace

uint64_t drawingChangeBytes(const DrawingChange& change) {
  return kHistoryChangeBytes + drawingHistoryBytes(change.before) +
         drawingHistoryBytes(change.after);
}

std::vector<Mark> applyHistoryEntry(const DrawingSession& session,
                                    const DrawingHistoryEntry& entry) {
  const std::vector<Mark>& current = session.drawings();
  if (!entry.order.empty()) {
    if (entry.order.size() != current.size()) throw Error("Invalid drawing history entry");
    std::vector<Mark> reordered;
    reordered.reserve(current.size());
    for (uint64_t from : entry.order) {
      if (from >= current.size()) throw Error("Invalid drawing history entry");
      reordered.push_back(current[static_cast<size_t>(from)]);
    }
    return reordered;
  }
  std::vector<Mark> list = current;
  for (const DrawingChange& change : entry.changes) {
    const auto at = static_cast<std::ptrdiff_t>(change.index);
    if (change.before && change.after) {
      if (change.index >= list.size()) throw Error("Invalid drawing history entry");
      list[static_cast<size_t>(change.index)] = *change.after;
    } else if (change.after) {
      // Equality is allowed here only, since inserting at the size appends.
      if (change.index > list.size()) throw Error("Invalid drawing history entry");
      list.insert(list.begin() + at, *change.after);
    } else if (change.before) {
      if (change.index >= list.size()) throw Error("Invalid drawing history entry");
      list.erase(list.begin() + at);
    }
  }
  return list;
}

bool DrawingSession::applyEdits(const std::vector<DrawingEdit>& edits) {
  if (isStrict() && edits.size() > kMaxTransactionEdits) {
    throw Error("Too many edits in one transaction");
  }
  DrawingTransaction transaction;
  transaction.reserve(edits.size());
  for (const DrawingEdit& edit : edits) {
    TransactionEntry entry{edit.target, {}};
    // An edit without a replacement keeps the list empty, which commit reads as a removal.
    if (edit.replacement) entry.replacements.push_back(*edit.replacement);
    transaction.push_back(std::move(entry));
  }
  return commit(transaction);
}

bool DrawingSession::commit(const DrawingTransaction& transaction) {
  if (transaction.empty()) return false;
  if (transaction.size() > drawings_.size()) throw Error("Too many edits in one transaction");

  // Sorted (identity, position) pairs: cheaper to build than a tree for a list this size.
  std::vector<std::pair<Uuid, size_t>> positions;
  positions.reserve(drawings_.size());
  for (size_t i = 0; i < drawings_.size(); ++i) {
    if (!isNilIdentity(drawings_[i].identity)) positions.emplace_back(drawings_[i].identity, i);
  }
  std::sort(positions.begin(), positions.end());
  std::vector<size_t> targetPositions;
  targetPositions.reserve(transaction.size());
  IdentitySet targeted;
  // Starts with the drawings that are not targeted; the size check above keeps this from wrapping.
  // Ten drawings and three targets start at 7, and two replacements bring it to 9.
  uint64_t runningCount = drawings_.size() - transaction.size();
  for (const TransactionEntry& entry : transaction) {
    // Position 0 sorts first among pairs of one identity, so the search lands on the target if it
    // is present. A nil target is never found, because nil identities were left out.
    const auto found = std::lower_bound(positions.begin(), positions.end(),
                                        std::pair<Uuid, size_t>{entry.target, 0});
    if (found == positions.end() || found->first != entry.target ||
        !targeted.insert(entry.target).second) {
      throw Error("Missing or duplicate transaction target");
    }
    targetPositions.push_back(found->second);
    runningCount += entry.replacements.size();
    if (isStrict() &&
        (entry.replacements.size() > kSessionMaxDrawings || runningCount > kSessionMaxDrawings)) {
      throw Error("Session drawing limit reached");
    }
  }

  uint64_t points = pointTotal_;
  uint64_t bytes = contentBytes_;
  // Every target is deducted before any replacement is added, so a replacement may use the room
  // that another target frees.
  for (size_t position : targetPositions) {
    points -= drawings_[position].points.size();
    bytes -= drawingBudgetBytes(drawings_[position]);
  }
  for (const TransactionEntry& entry : transaction) {
    for (const Mark& replacement : entry.replacements) {
      const uint64_t replacementPoints = replacement.points.size();
      const uint64_t replacementBytes = drawingBudgetBytes(replacement);
      if (isStrict() && (!fitsLimit(points, replacementPoints, kSessionMaxPoints) ||
                         !fitsLimit(bytes, replacementBytes, kSessionMaxContentBytes))) {
        throw Error("Session drawing budget exceeded");
      }
      points += replacementPoints;
      bytes += replacementBytes;
    }
  }

  IdentitySet drawn;
  DrawingHistoryEntry entry;
  entry.bytes = kHistoryEntryBytes;
  std::vector<size_t> order(transaction.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Highest position first, so no change moves a position that a later change uses.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return targetPositions[a] > targetPositions[b]; });
  for (size_t which : order) {
    const TransactionEntry& item = transaction[which];
    const size_t position = targetPositions[which];
    const Mark& target = drawings_[position];
    if (item.replacements.empty()) {
      DrawingChange change{position, target, std::nullopt};
      entry.bytes += drawingChangeBytes(change);
      entry.changes.push_back(std::move(change));
      continue;
    }
    // The first replacement takes over the target's slot and identity; the others are inserted
    // behind it with fresh identities. Three replacements at position 2 become a replacement at 2
    // and insertions at 3 and 4.
    for (size_t k = 0; k < item.replacements.size(); ++k) {
      Mark replacement = item.replacements[k];
      const bool carriesIdentity = !isNilIdentity(replacement.identity);
      if (replacement.kind != target.kind || replacement.page != target.page ||
          (carriesIdentity && (k != 0 || replacement.identity != target.identity))) {
        throw Error("Transaction cannot change drawing type, page or identity");
      }
      if (k == 0) {
        replacement.identity = target.identity;
      } else {
        // Kept in drawn, apart from the session's set, until the entry is recorded: two new
        // drawings cannot share one, and a later throw reserves nothing.
        replacement.identity =
            allocateIdentity(usedIdentities_, drawn, "Cannot allocate a unique drawing identity");
        drawn.insert(replacement.identity);
      }
      // The replacement passes the same record rules and editing steps as a loaded drawing before
      // it enters the history.
      DrawingChange change{position + k, k == 0 ? std::optional<Mark>(target) : std::nullopt,
                           rebuildDrawing(replacement, mode_)};
      entry.bytes += drawingChangeBytes(change);
      entry.changes.push_back(std::move(change));
    }
  }

  // The loop above checks only when it adds a replacement; this covers a transaction made of
  // removals.
  if (isStrict() && (points > kSessionMaxPoints || bytes > kSessionMaxContentBytes)) {
    throw Error("Session drawing budget exceeded");
  }
  std::vector<Mark> newList = applyHistoryEntry(*this, entry);
  recordEntry(std::move(entry), std::move(drawn), std::move(newList),
              ListChecks::kGroupsAndStickies);
  return true;
}

void DrawingSession::admitEntry(const DrawingHistoryEntry& entry) const {
  checkHistoryBudgets(entry.changes);
  if (isStrict() && (historyCount_ >= kSessionMaxHistoryEntries ||
                     !fitsLimit(historyBytes_, entry.bytes, kSessionMaxHistoryBytes))) {
    throw Error("Undo history limit reached \u2014 save and reopen the session");
  }
}

// Counts an entry even when the ledger is not kept, so the limits in admitEntry apply either way.
// Recording also ends the active drawing.
void DrawingSession::storeEntry(DrawingHistoryEntry entry) {
  historyBytes_ += entry.bytes;
  if (keepsLedger_) history_.push_back(std::move(entry));
  ++historyCount_;
  trimHistory();
  active_.reset();
}

void DrawingSession::recordEntry(DrawingHistoryEntry entry, IdentitySet drawn,
                                 std::vector<Mark> newList, ListChecks checks) {
  admitEntry(entry);
  if (checks == ListChecks::kGroupsAndStickies) {
    checkGroupPages(newList);
    checkStickyContent(newList, mode_);
  }
  // Counted from the list being installed, because commit measured the replacements before they
  // were rebuilt.
  uint64_t points = 0;
  uint64_t bytes = 0;
  for (const Mark& drawing : newList) {
    points += drawing.points.size();
    bytes += drawingBudgetBytes(drawing);
  }
  // Nothing below can fail.
  usedIdentities_.merge(drawn);
  storeEntry(std::move(entry));
  drawings_ = std::move(newList);
  // The whole list was exchanged, so no leading drawing still counts as installed by the last
  // replay.
  untouched_ = 0;
  pointTotal_ = points;
  contentBytes_ = bytes;
}

}  // namespace quillary::drawing
