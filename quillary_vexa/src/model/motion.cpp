/*
 * Settles how long an animation runs, testing for a negative duration first, so the view's
 * environment is read only when needed.
 */
#include "model/motion.h"

#include "vexa/ui/environment.h"

#include <QWidget>

namespace quillary_vexa {

std::chrono::milliseconds QuillaryMotionConfiguration::durationFor(
    const QWidget* view, std::chrono::milliseconds duration) const {
  if (duration < std::chrono::milliseconds::zero()) return {};
  if (followPlatformAnimations && vexa::ui::Environment::of(view).reducedMotion()) return {};
  return duration;
}

}  // namespace quillary_vexa
