/*
 * Maintains an ordered drawing list together with the point and byte totals that the budgets are
 * measured against. Both applyChange forms end in placeChange, which corrects the totals and the
 * untouched prefix first and edits the list last, so a caller must have checked position and
 * budgets beforehand. recountTotals rebuilds the same totals from the list, and allocateIdentity
 * only proposes an identity; the caller has to reserve it.
 */
#include "drawing/session/drawing_session.h"

#include <algorithm>

#include "desktop/error.h"
#include "drawing/session/identity_source.h"

namespace quillary::drawing {

DrawingSession::DrawingSession(uint32_t validationMode) : mode_(validationMode) {
  // Any other value would silently act as trusted and skip every budget.
  if (validationMode != kStrictValidation && validationMode != kTrustedValidation) {
    throw Error("Invalid drawing validation mode");
  }
}

// Only the mode survives the reset. The identity set is moved out beforehand because the
// assignment would otherwise free its nodes here.
std::vector<Mark> DrawingSession::takeDrawings() {
  std::vector<Mark> drawings = std::move(drawings_);
  IdentitySet identities = std::move(usedIdentities_);
  *this = DrawingSession(mode_);
  spentIdentities_ = std::move(identities);
  return drawings;
}

SessionBudget DrawingSession::remainingBudget() const {
  if (!isStrict()) {
    constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
    return {kNoLimit, kNoLimit, kNoLimit};
  }
  // Stops at zero: with a limit of 100 and 120 used, the unsigned subtraction would wrap to a huge
  // allowance.
  const auto left = [](uint64_t limit, uint64_t used) { return used < limit ? limit - used : 0; };
  return {left(kSessionMaxDrawings, drawings_.size()), left(kSessionMaxPoints, pointTotal_),
          left(kSessionMaxContentBytes, contentBytes_)};
}

std::optional<size_t> DrawingSession::indexOf(const Uuid& identity) const {
  // Nil marks a drawing without an identity, so matching it would return an arbitrary one.
  if (isNilIdentity(identity)) return std::nullopt;
  for (size_t i = 0; i < drawings_.size(); ++i) {
    if (drawings_[i].identity == identity) return i;
  }
  return std::nullopt;
}

void DrawingSession::applyChange(const DrawingChange& change) {
  placeChange(change.index, change.before.has_value(),
              change.after ? std::optional<Mark>(*change.after) : std::nullopt);
}

void DrawingSession::applyChange(DrawingChange&& change) {
  placeChange(change.index, change.before.has_value(), std::move(change.after));
}

void DrawingSession::placeChange(uint64_t position, bool replaces, std::optional<Mark> after) {
  const size_t index = static_cast<size_t>(position);
  // A change at 3 cuts an untouched prefix of 5 to 3; an append leaves it as it is.
  untouched_ = std::min(untouched_, index);
  // Measured while the old drawing is still in its slot; the move or erase below ends it.
  if (replaces) {
    const Mark& old = drawings_[index];
    pointTotal_ -= old.points.size();
    contentBytes_ -= drawingBudgetBytes(old);
  }
  if (after) {
    pointTotal_ += after->points.size();
    contentBytes_ += drawingBudgetBytes(*after);
  }
  if (replaces && after) {
    drawings_[index] = std::move(*after);
  } else if (after) {
    drawings_.insert(drawings_.begin() + static_cast<std::ptrdiff_t>(index), std::move(*after));
  } else if (replaces) {
    drawings_.erase(drawings_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void DrawingSession::recountTotals() {
  uint64_t points = 0;
  uint64_t bytes = 0;
  for (const Mark& drawing : drawings_) {
    points += drawing.points.size();
    bytes += drawingBudgetBytes(drawing);
  }
  pointTotal_ = points;
  contentBytes_ = bytes;
}

Uuid allocateIdentity(const IdentitySet& used, const char* message) {
  return allocateIdentity(used, {}, message);
}

Uuid allocateIdentity(const IdentitySet& used, const IdentitySet& alsoUsed, const char* message) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const Uuid candidate = drawRandomIdentity();
    if (!used.contains(candidate) && !alsoUsed.contains(candidate)) return candidate;
  }
  throw Error(message);
}

}  // namespace quillary::drawing
