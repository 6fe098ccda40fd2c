#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/session_limits.h"

namespace quillary::drawing {

// Content budgets of the strict mode (the drawing caps are in session_limits.h).
inline constexpr uint64_t kMaxHighlightRectangles = 4096;
inline constexpr uint64_t kMaxTransactionEdits = 10000;
inline constexpr uint64_t kSessionMaxHistoryEntries = 20000;
inline constexpr uint64_t kSessionMaxHistoryBytes = 67108864;
// Page counts a session accepts, in both modes.
inline constexpr uint32_t kSessionMaxPages = 10000;

// Byte costs of history entries.
inline constexpr uint64_t kHistoryEntryBytes = 56;
inline constexpr uint64_t kHistoryChangeBytes = 1272;

using IdentitySet = std::set<Uuid>;

// Two words rather than a byte comparison: the rebuild asks this several times per drawing.
inline bool isNilIdentity(const Uuid& id) {
  uint64_t low = 0;
  uint64_t high = 0;
  std::memcpy(&low, id.data(), sizeof low);
  std::memcpy(&high, id.data() + sizeof low, sizeof high);
  return (low | high) == 0;
}

// One positional change of the drawing list. Before and after: replacement; only after:
// insertion; only before: removal.
struct DrawingChange {
  uint64_t index = 0;
  std::optional<Mark> before;
  std::optional<Mark> after;
};

struct DrawingHistoryEntry {
  std::vector<DrawingChange> changes;
  uint64_t bytes = 0;
  // A reordering: position i of the new list takes the drawing at order[i] of the old one.
  std::vector<uint64_t> order;
};

// One target of a transaction: no replacement removes it, several take its place in order.
struct TransactionEntry {
  Uuid target{};
  std::vector<Mark> replacements;
};
using DrawingTransaction = std::vector<TransactionEntry>;

// The fill a shape is begun with.
struct FillRequest {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool enabled = false;
};

// What the strict budgets still allow; a trusted session reports no limit (the maximum value).
struct SessionBudget {
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t bytes = 0;
};

// An ordered list of drawings with its edit state: the drawing being drawn, the ledger of
// changes, the identities in use and the running totals every budget checks.
class DrawingSession {
 public:
  // Throws "Invalid drawing validation mode" for a mode other than 0 or 1.
  explicit DrawingSession(uint32_t validationMode);

  uint32_t validationMode() const { return mode_; }
  bool isStrict() const { return mode_ == kStrictValidation; }
  bool restoring() const { return restoring_; }

  const std::vector<Mark>& drawings() const { return drawings_; }
  const std::vector<DrawingHistoryEntry>& history() const { return history_; }
  const std::optional<Mark>& activeDrawing() const { return active_; }
  const IdentitySet& usedIdentities() const { return usedIdentities_; }
  uint64_t historyCount() const { return historyCount_; }
  uint64_t pointTotal() const { return pointTotal_; }
  uint64_t contentBytes() const { return contentBytes_; }
  uint64_t historyBytes() const { return historyBytes_; }
  // How many leading drawings are still the ones the last replay installed: no change since
  // has reached them, so a caller that compared them once need not compare them again.
  size_t untouchedDrawings() const { return untouched_; }

  // What the strict budgets leave for new drawings, points and content bytes.
  SessionBudget remainingBudget() const;

  // Searched from the bottom; none for the nil identity.
  std::optional<size_t> indexOf(const Uuid& identity) const;

  // Transactions.
  bool applyEdits(const std::vector<DrawingEdit>& edits);
  bool commit(const DrawingTransaction& transaction);

  // The active drawing. The first point is clamped into the page and written back.
  void beginDrawing(uint32_t kind, uint32_t page, const StrokeStyle& style, Point& firstPoint,
                    uint32_t pathKind, uint8_t tapePattern, const FillRequest& fill);
  bool moveActiveLineEnd(Point point);
  void checkStickyWriteTarget(const Uuid& stickyNote);
  bool recognizeActiveShape(PageSize pageSize);

  // Stacking and grouping of a selection (expanded over groups and sticky families); false
  // when nothing changes. Actions: 0 bring to front, 1 send to back, 2 forward, 3 backward.
  bool restack(const IdentitySet& selected, uint32_t action);
  bool groupSelection(const IdentitySet& selected);
  bool ungroupSelection(const IdentitySet& selected);

  // Insertion; returns the identities of the inserted drawings in input order.
  std::vector<Uuid> insertDrawings(const std::vector<Mark>& drawings, uint32_t pageCount);

  // Hands the drawings over and leaves the session as constructed, for a caller that publishes
  // the list and loads the session again before its next edit: a large page is not copied. The
  // identity set, a node per drawing, is freed by that next load, after the caller's reply.
  std::vector<Mark> takeDrawings();

  // History and single-drawing edits.
  void resetHistory();
  void trimHistory();
  void checkHistoryBudgets(std::span<const DrawingChange> changes) const;
  void editDrawing(const Uuid& identity, const Mark& replacement);
  void replaceDrawingAt(uint64_t index, const Mark& replacement);

 private:
  enum class ListChecks { kNone, kGroupsAndStickies };

  // Recording an entry: the history budgets and limits, then the one step that changes the
  // session. `recordEntry` installs `newList` and reserves the identities `drawn` for it;
  // putDrawing stores the entry and applies its one change in place instead.
  void admitEntry(const DrawingHistoryEntry& entry) const;
  void storeEntry(DrawingHistoryEntry entry);
  void recordEntry(DrawingHistoryEntry entry, IdentitySet drawn, std::vector<Mark> newList,
                   ListChecks checks);
  // Applies one change in place, keeping the totals; the second form moves the drawing in.
  void applyChange(const DrawingChange& change);
  void applyChange(DrawingChange&& change);
  void placeChange(uint64_t position, bool replaces, std::optional<Mark> after);
  void recountTotals();

  friend void appendStrokeSamples(DrawingSession&, Point&, std::optional<double>);
  friend bool finishDrawing(DrawingSession&);
  friend void cancelDrawing(DrawingSession&);
  friend void putDrawing(DrawingSession&, uint64_t, std::optional<Mark>);
  friend void addTextHighlight(DrawingSession&, uint32_t, const StrokeStyle&,
                               std::span<const BoundingBox>);
  friend void addCommentNote(DrawingSession&, uint32_t, Point, Point, const std::string&,
                             const std::optional<PdfTextAnchor>&);
  friend void replayDrawings(DrawingSession&, std::span<const Mark>, uint32_t);
  friend struct ReplayAccess;

  uint32_t mode_;
  bool restoring_ = false;
  // The identity the rebuild of a stored drawing hands to the next appended drawing, so that no
  // fresh one is drawn only to be replaced; nil draws a fresh one.
  Uuid replayIdentity_{};
  // False only in a strict rebuild whose ledger nobody reads: its entries are counted and
  // budgeted as usual, but not stored.
  bool keepsLedger_ = true;
  std::vector<Mark> drawings_;
  size_t untouched_ = 0;
  std::vector<DrawingHistoryEntry> history_;
  std::optional<Mark> active_;
  IdentitySet usedIdentities_;
  IdentitySet spentIdentities_;  // what takeDrawings left, until the next replay
  uint64_t historyCount_ = 0;
  uint64_t pointTotal_ = 0;
  uint64_t contentBytes_ = 0;
  uint64_t historyBytes_ = 0;
};

// Draws random identities until one misses `used` (and `alsoUsed`), at most 16 times; throws
// `message` when every draw collides. The identity is not added to either set.
Uuid allocateIdentity(const IdentitySet& used, const char* message);
Uuid allocateIdentity(const IdentitySet& used, const IdentitySet& alsoUsed, const char* message);

}  // namespace quillary::drawing
