/*
 * Turns presses seen on a child widget into a scale drawn through TalvoPaintEffect. The event
 * filter flips pressed_, retarget sends the motion towards 1 (down) or 0 (up), and its changed
 * signal applies currentScale to the child. The object is also stored in a property of the child,
 * which is where of() finds it.
 */
#include "design_system/talvo_pressable_scale.h"

#include "design_system/talvo_motion.h"
#include "design_system/talvo_paint_effect.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace talvo {
namespace {
constexpr const char* kProperty = "_talvo_pressable_scale";
}

TalvoPressableScale::TalvoPressableScale(QWidget* child, qreal scale, bool enabled)
    : QObject(child), child_(child), scale_(scale), enabled_(enabled) {
  motion_ = new MotionController(motionTimersOf(child), this);
  connect(motion_, &MotionController::changed, this, [this] {
    if (child_) TalvoPaintEffect::setScale(child_, currentScale());
  });
  child->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  child->installEventFilter(this);
}

TalvoPressableScale* TalvoPressableScale::of(const QWidget* child) {
  return child ? qobject_cast<TalvoPressableScale*>(child->property(kProperty).value<QObject*>())
               : nullptr;
}

void TalvoPressableScale::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  retarget();
}

// Maps motion 0 to 1 onto scale 1 to scale_: halfway to 0.97 it is 0.985.
qreal TalvoPressableScale::currentScale() const { return 1 + (scale_ - 1) * motion_->value(); }

qreal TalvoPressableScale::targetScale() const {
  return (!reducedMotionFor(child_) && enabled_ && pressed_) ? scale_ : 1;
}

bool TalvoPressableScale::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      // Qt sends this in place of the second press of a double click, so without it a quick second
      // tap would show nothing.
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
        setPressed(true);
        break;
      case QEvent::MouseButtonRelease:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      // A child hidden while held down may get no release, so hiding ends the press.
      case QEvent::Hide:
        setPressed(false);
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);  // never consumes: the child gets the tap
}

void TalvoPressableScale::setPressed(bool pressed) {
  if (!enabled_ || pressed == pressed_) return;
  pressed_ = pressed;
  retarget();
}

void TalvoPressableScale::retarget() {
  const bool down = targetScale() != 1;
  if (reducedMotionFor(child_)) {
    // targetScale is 1 under reduced motion, so this lands on 0 and ends a half-run scale at once.
    motion_->jumpTo(down ? 1 : 0);
    return;
  }
  motion_->animateTo(down ? 1 : 0, std::chrono::milliseconds(down ? 70 : 100),
                     TalvoCurves::standard);
}

}  // namespace talvo
