// Reordering, grouping and ungrouping a selection.
#include <algorithm>

#include "desktop/error.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/session/drawing_transaction.h"
#include "drawing/session/selection_state.h"

namespace quillary::drawing {
namespace {

inline constexpr uint32_t kBringToFront = 0;
inline constexpr uint32_t kSendToBack = 1;
inline constexpr uint32_t kMoveForward = 2;
// This must stay the largest action, because restack uses it as the upper limit of its range
// check.
inline constexpr uint32_t kMoveBackward = 3;
inline constexpr uint64_t kReorderElementBytes = 8;

// Widening the selection first makes a group or sticky family move, join or come apart as a whole,
// even when `selected` names just one member.
std::vector<Mark> expandedSelection(const IdentitySet& selected, std::span<const Mark> drawings) {
  IdentitySet expanded;
  const std::vector<Uuid> requested(selected.begin(), selected.end());
  validateSelection(expanded, drawings, requested);
  return selectedDrawings(expanded, drawings);
}

// The page's new order as positions into `pagePositions`, or empty when the action has no
// target.
std::vector<size_t> reorderedPage(const std::vector<Mark>& drawings,
                                  const std::vector<size_t>& pagePositions,
                                  const std::vector<bool>& isSelected, uint32_t action) {
  std::vector<size_t> chosen;
  std::vector<size_t> others;  // indexes into pagePositions, each list in page order
  // Both lists keep the page order, so drawings never change order among themselves within either
  // list. The two move actions read an end of `chosen`, which must therefore not be empty; restack
  // returns early in that case.
  for (size_t k = 0; k < pagePositions.size(); ++k) (isSelected[k] ? chosen : others).push_back(k);
  std::vector<size_t> order;
  order.reserve(pagePositions.size());
  const auto append = [&order](auto first, auto last) { order.insert(order.end(), first, last); };
  const auto groupOf = [&](size_t k) -> const Uuid& { return drawings[pagePositions[k]].group; };

  if (action == kBringToFront || action == kSendToBack) {
    // With A B C D on the page and B and D chosen, bringing to front gives A C B D and sending to
    // back gives B D A C.
    const auto& below = action == kBringToFront ? others : chosen;
    const auto& above = action == kBringToFront ? chosen : others;
    append(below.begin(), below.end());
    append(above.begin(), above.end());
    return order;
  }
  if (action == kMoveForward) {
    // The chosen drawings land together just above the next unselected drawing over the topmost of
    // them. With 0 and 2 chosen out of 0 to 3, that drawing is 3 and the order becomes 1 3 0 2.
    const size_t top = chosen.back();
    auto next = std::find_if(others.begin(), others.end(), [&](size_t k) { return k > top; });
    if (next == others.end()) return {};
    auto target = next;
    if (!isNilIdentity(groupOf(*next))) {
      // A grouped neighbour is passed together with its whole group, so the target becomes the
      // group's highest member, even if other drawings lie in between.
      for (auto it = next; it != others.end(); ++it) {
        if (groupOf(*it) == groupOf(*next)) target = it;
      }
    }
    append(others.begin(), target + 1);
    append(chosen.begin(), chosen.end());
    append(target + 1, others.end());
    return order;
  }
  const size_t bottom = chosen.front();
  auto previous =
      std::find_if(others.rbegin(), others.rend(), [&](size_t k) { return k < bottom; });
  if (previous == others.rend()) return {};
  // A reverse iterator's base lies one past its element, so stepping back one gives the forward
  // iterator to the same drawing.
  auto target = previous.base() - 1;
  if (!isNilIdentity(groupOf(*target))) {
    const Uuid group = groupOf(*target);
    // The search starts at the bottom of the page to find the group's lowest member, and the
    // chosen drawings go below it.
    target =
        std::find_if(others.begin(), others.end(), [&](size_t k) { return groupOf(k) == group; });
  }
  append(others.begin(), target);
  append(chosen.begin(), chosen.end());
  append(target, others.end());
  return order;
}

}  // namespace

// Builds a permutation of the whole session list in which just the slots of one page change, and
// records it as a single history entry.
bool DrawingSession::restack(const IdentitySet& selected, uint32_t action) {
  if (action > kMoveBackward) throw Error("Invalid stacking action");
  if (active_) throw Error("Finish or cancel the current stroke before reordering");
  const std::vector<Mark> chosen = expandedSelection(selected, drawings_);
  if (chosen.empty()) return false;
  const uint32_t page = chosen.front().page;
  IdentitySet chosenIds;
  for (const Mark& drawing : chosen) {
    if (drawing.page != page) throw Error("Stacking requires one page");
    chosenIds.insert(drawing.identity);
  }

  std::vector<size_t> pagePositions;
  std::vector<bool> isSelected;
  for (size_t i = 0; i < drawings_.size(); ++i) {
    if (drawings_[i].page != page) continue;
    pagePositions.push_back(i);
    isSelected.push_back(chosenIds.contains(drawings_[i].identity));
  }
  const std::vector<size_t> pageOrder = reorderedPage(drawings_, pagePositions, isSelected, action);
  if (pageOrder.empty()) return false;

  DrawingHistoryEntry entry;
  entry.order.resize(drawings_.size());
  for (size_t i = 0; i < drawings_.size(); ++i) entry.order[i] = i;
  bool moved = false;
  for (size_t k = 0; k < pagePositions.size(); ++k) {
    // Slot `i` of the order holds the old index of the drawing that moves there. If the page's
    // drawings sit at 1, 4 and 6 and the first two swap, slot 1 gets 4, slot 4 gets 1, slot 6
    // keeps 6, and the slots of other pages keep their own index.
    entry.order[pagePositions[k]] = pagePositions[pageOrder[k]];
    moved = moved || pageOrder[k] != k;
  }
  // Bringing the topmost drawing to the front, for example, gives the same order, and no history
  // entry is made for it.
  if (!moved) return false;
  entry.bytes = kHistoryEntryBytes + kReorderElementBytes * entry.order.size();
  // The new list is built from the entry before the entry is moved into the history.
  std::vector<Mark> newList = applyHistoryEntry(*this, entry);
  recordEntry(std::move(entry), {}, std::move(newList), ListChecks::kNone);
  return true;
}

bool DrawingSession::groupSelection(const IdentitySet& selected) {
  const std::vector<Mark> chosen = expandedSelection(selected, drawings_);
  if (!summarizeSelectionStyle(chosen).canGroup) return false;

  IdentitySet groupsInUse;
  const auto note = [&groupsInUse](const std::optional<Mark>& drawing) {
    if (drawing && !isNilIdentity(drawing->group)) groupsInUse.insert(drawing->group);
  };
  for (const Mark& drawing : drawings_) {
    if (!isNilIdentity(drawing.group)) groupsInUse.insert(drawing.group);
  }
  // Groups held in the history count as used too. Undo can bring such a group back, and a new
  // group with the same identity would then merge with it.
  for (const DrawingHistoryEntry& entry : history_) {
    for (const DrawingChange& change : entry.changes) {
      note(change.before);
      note(change.after);
    }
  }
  const Uuid group = allocateIdentity(groupsInUse, "Cannot allocate a drawing group identity");

  std::vector<DrawingEdit> edits;
  edits.reserve(chosen.size());
  for (const Mark& drawing : chosen) {
    Mark grouped = drawing;
    // This overwrites earlier groups. The expanded selection holds those groups whole, so no
    // member is left behind in an old one.
    grouped.group = group;
    edits.push_back({drawing.identity, std::move(grouped)});
  }
  return applyEdits(edits);
}

bool DrawingSession::ungroupSelection(const IdentitySet& selected) {
  std::vector<DrawingEdit> edits;
  for (const Mark& drawing : expandedSelection(selected, drawings_)) {
    // Loose drawings need no edit; they can be here because they were selected along with grouped
    // ones or belong to a sticky family.
    if (isNilIdentity(drawing.group)) continue;
    Mark loose = drawing;
    loose.group = Uuid{};
    edits.push_back({drawing.identity, std::move(loose)});
  }
  return applyEdits(edits);
}

}  // namespace quillary::drawing
