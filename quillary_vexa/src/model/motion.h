#pragma once

#include <QEasingCurve>

#include <chrono>

class QWidget;

namespace quillary_vexa {

// The reader's one rule for animation durations.
struct QuillaryMotionConfiguration {
  // Durations follow the platform's request to disable animations.
  bool followPlatformAnimations = true;
  std::chrono::milliseconds shortDuration{140};
  QEasingCurve::Type curve = QEasingCurve::OutCubic;

  // Zero when the platform asks for no animations (read from the view's environment) or the
  // duration is negative; otherwise the duration.
  std::chrono::milliseconds durationFor(const QWidget* view,
                                        std::chrono::milliseconds duration) const;
};

inline constexpr QuillaryMotionConfiguration kQuillaryMotion{};

}  // namespace quillary_vexa
