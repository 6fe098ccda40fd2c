#include "drawing/session/partial_erase_budget.h"

#include <algorithm>
#include <limits>

namespace quillary::drawing {
namespace {

// What is left once `freed` is given back, never above `cap` (a trusted session's remaining
// budget is already the largest value, so this cannot wrap there either).
uint64_t credited(uint64_t left, uint64_t freed, uint64_t cap) {
  return freed > cap - std::min(left, cap) ? cap : std::min(left, cap) + freed;
}

}  // namespace

PartialEraseBudget partialEraseBudget(const DrawingSession& session, const Mark& erased) {
  const SessionBudget left = session.remainingBudget();
  SessionBudget caps{kSessionMaxDrawings, kSessionMaxPoints, kSessionMaxContentBytes};
  if (session.validationMode() != kStrictValidation) caps = left;  // already unlimited
  return {credited(left.drawings, 1, caps.drawings),
          credited(left.points, erased.points.size(), caps.points),
          credited(left.bytes, drawingBudgetBytes(erased), caps.bytes), session.validationMode()};
}

}  // namespace quillary::drawing
