#pragma once

#include <vector>

namespace talvo {

// Haptic feedback. This desktop has no device for it, so each call is only recorded.
class HapticFeedback {
 public:
  enum class Kind { light, medium, heavy, selection };

  static void mediumImpact() { record(Kind::medium); }
  static void record(Kind kind);
  static const std::vector<Kind>& recorded();
  static void clearRecorded();
};

}  // namespace talvo
