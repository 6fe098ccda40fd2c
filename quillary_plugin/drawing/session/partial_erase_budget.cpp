#include "drawing/session/partial_erase_budget.h"

namespace quillary::drawing {

PartialEraseBudget partialEraseBudget(const DrawingSession& session) {
  const SessionBudget left = session.remainingBudget();
  return {left.drawings, left.points, left.bytes, session.validationMode()};
}

}  // namespace quillary::drawing
