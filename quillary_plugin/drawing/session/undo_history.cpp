/*
 * Keeps the undo history within its limits and carries out edits that replace one drawing. The
 * limits work in two ways: outside strict mode trimHistory drops the oldest entries, while in
 * strict mode nothing is dropped and checkHistoryBudgets throws for changes that would put too
 * much image or rich text data into the session. An edit by identity is turned into an index and
 * goes on to replaceDrawingAt, which either hands a sticky note or its child to applyEdits or
 * rebuilds the drawing and puts it in place itself. Checks come before changes, so a refused edit
 * leaves the drawings as they were.
 */
#include "drawing/session/undo_history.h"

#include <cmath>
#include <map>
#include <set>

#include "desktop/error.h"
#include "drawing/session/active_drawing.h"
#include "drawing/session/drawing_insertion.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/shape_recognition.h"
#include "drawing/session/sticky_notes.h"
#include "text/rich_text.h"

namespace quillary::drawing {
namespace {

// Distinct image assets met while walking the session, its ledger and a transaction.
class ImageTally {
 public:
  void add(const std::optional<Mark>& drawing) {
    if (drawing) add(*drawing);
  }
  void add(const Mark& drawing) {
    // Assets are told apart by address, so ten marks that share one asset cost as much as one. A
    // mark without an image adds nothing.
    if (!drawing.image || !seen_.insert(drawing.image.get()).second) return;
    encoded_ += drawing.image->container().size();
    // Four bytes per pixel, widened to 64 bits before the multiplication so that large sides do
    // not overflow. A 4000 x 3000 image counts 48,000,000 bytes, so two such assets fit the
    // decoded budget of 134,217,728 and a third throws.
    decoded_ += static_cast<uint64_t>(drawing.image->width()) * drawing.image->height() * 4;
    if (seen_.size() > kHistoryMaxImageAssets || encoded_ > kHistoryMaxEncodedImageBytes ||
        decoded_ > kHistoryMaxDecodedImageBytes) {
      throw Error("Image history budget exceeded \u2014 save and reopen the document");
    }
  }

 private:
  std::set<const ImageAsset*> seen_;
  uint64_t encoded_ = 0;
  uint64_t decoded_ = 0;
};

uint64_t richTextCost(const std::optional<Mark>& drawing) {
  return drawing && drawing->richText ? text::richTextBudgetBytes(*drawing->richText) : 0;
}

}  // namespace

void checkGroupPages(std::span<const Mark> drawings) {
  std::map<Uuid, uint32_t> groupPages;
  for (const Mark& drawing : drawings) {
    if (isNilIdentity(drawing.group)) continue;
    // emplace leaves an existing entry alone, so the first page met for a group is the one that
    // later members are compared with. Drawings with a nil group were skipped above and may lie on
    // different pages.
    const auto [at, inserted] = groupPages.emplace(drawing.group, drawing.page);
    if (!inserted && at->second != drawing.page) {
      throw Error("A drawing group cannot span pages");
    }
  }
}

bool isValidInkWidthSample(double value) { return isFiniteWithin(value, 0.05, 1); }

void DrawingSession::resetHistory() {
  if (active_) throw Error("Finish the active drawing before resetting history");
  // The new set is complete before a member changes. Only identities of drawings still present
  // stay reserved; those known only from the cleared history are released.
  IdentitySet identities;
  for (const Mark& drawing : drawings_) identities.insert(drawing.identity);
  usedIdentities_ = std::move(identities);
  history_.clear();
  historyCount_ = 0;
  historyBytes_ = 0;
}

void DrawingSession::trimHistory() {
  if (isStrict()) return;
  size_t drop = 0;
  uint64_t count = historyCount_;
  uint64_t bytes = historyBytes_;
  // Counts how many of the oldest entries must go, without touching the members yet. The newest
  // counted entry stays even if it exceeds the byte limit alone, so the last step can still be
  // undone. With three entries that are over the byte limit by less than the first one's size,
  // exactly one is dropped.
  while (count - drop > 1 &&
         (count - drop > kSessionMaxHistoryEntries || bytes > kSessionMaxHistoryBytes)) {
    bytes -= history_[drop].bytes;
    ++drop;
  }
  if (drop == 0) return;
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
  historyCount_ -= drop;
  historyBytes_ = bytes;
}

void DrawingSession::checkHistoryBudgets(std::span<const DrawingChange> changes) const {
  if (!isStrict()) return;
  // Changes that leave no image or rich text behind, such as deletions, skip the budgets
  // altogether, so a session already at its limit can still be reduced.
  bool producesHeavyContent = false;
  for (const DrawingChange& change : changes) {
    if (change.after && (change.after->image || change.after->richText)) {
      producesHeavyContent = true;
    }
  }
  if (!producesHeavyContent) return;

  uint64_t richText = 0;
  for (const Mark& drawing : drawings_) {
    if (drawing.richText) richText += text::richTextBudgetBytes(*drawing.richText);
  }
  // Measures the drawings as they will be after the changes: the present total plus every new text
  // minus every replaced one. The removed part is summed separately because the values are
  // unsigned. With 10 MiB present, replacing 4 MiB by 11 MiB gives 21 - 4 = 17 MiB, which is over
  // the 16 MiB budget.
  uint64_t removed = 0;
  for (const DrawingChange& change : changes) {
    removed += richTextCost(change.before);
    richText += richTextCost(change.after);
  }
  if (richText < removed || richText - removed > kHistoryRichTextBudgetBytes) {
    throw Error("Document rich text budget exceeded");
  }

  // Unlike rich text, images are also counted from the history and from both sides of the new
  // changes, because an undo entry keeps the old image alive. Replacing an image therefore frees
  // none of the budget.
  ImageTally images;
  for (const Mark& drawing : drawings_) images.add(drawing);
  for (const DrawingHistoryEntry& entry : history_) {
    for (const DrawingChange& change : entry.changes) {
      images.add(change.before);
      images.add(change.after);
    }
  }
  for (const DrawingChange& change : changes) {
    images.add(change.before);
    images.add(change.after);
  }
}

void DrawingSession::editDrawing(const Uuid& identity, const Mark& replacement) {
  const std::optional<size_t> index = indexOf(identity);
  if (!index) throw Error("Drawing identity is not present");
  replaceDrawingAt(*index, replacement);
}

void DrawingSession::replaceDrawingAt(uint64_t index, const Mark& replacement) {
  if (index >= drawings_.size()) throw Error("Drawing index out of range");
  const Mark& current = drawings_[static_cast<size_t>(index)];
  if (replacement.kind != current.kind || replacement.page != current.page) {
    throw Error("Edit cannot change drawing type or page");
  }
  // A nil identity in the replacement means that the caller leaves it open; the current one is
  // filled in below. A different one is refused, since history and sticky children refer to
  // drawings by identity.
  if (!isNilIdentity(replacement.identity) && replacement.identity != current.identity) {
    throw Error("Edit cannot change drawing identity");
  }
  if (replacement.group != current.group) {
    throw Error("Use a group transaction to change membership");
  }
  Mark copy = replacement;
  copy.identity = current.identity;
  if (copy.isStickyNote || !isNilIdentity(copy.stickyParent)) {
    applyEdits({DrawingEdit{copy.identity, copy}});
    return;
  }
  const std::vector<Mark> single{copy};
  checkStickyContent(single, mode_);
  // The rebuilt drawing is finished before the session is touched, and the active drawing is
  // cancelled only after the replacement succeeded. A throw from the check or the rebuild leaves
  // both as they were.
  Mark rebuilt = rebuildDrawing(copy, mode_);
  putDrawing(*this, index, std::move(rebuilt));
  cancelDrawing(*this);
}

// Swaps the active drawing for the recognized shape in place and adds nothing to the history here.
// False means that there was no active drawing or no shape was found, and the stroke is then
// unchanged.
bool DrawingSession::recognizeActiveShape(PageSize pageSize) {
  if (!active_) return false;
  std::optional<Mark> recognized = recognizeShape(*active_, pageSize);
  if (!recognized) return false;
  active_ = std::move(*recognized);
  return true;
}

}  // namespace quillary::drawing
