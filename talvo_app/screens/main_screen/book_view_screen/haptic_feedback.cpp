/*
 * Keeps the haptic calls in a single function-local list, created empty on first use, so
 * recorded() returns a live view of it.
 */
#include "screens/main_screen/book_view_screen/haptic_feedback.h"

namespace talvo {
namespace {

std::vector<HapticFeedback::Kind>& calls() {
  static std::vector<HapticFeedback::Kind> recorded;
  return recorded;
}

}  // namespace

void HapticFeedback::record(Kind kind) { calls().push_back(kind); }
const std::vector<HapticFeedback::Kind>& HapticFeedback::recorded() { return calls(); }
void HapticFeedback::clearRecorded() { calls().clear(); }

}  // namespace talvo
