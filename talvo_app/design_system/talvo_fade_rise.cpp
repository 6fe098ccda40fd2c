/*
 * Wraps one child and drives its opacity and vertical shift from a single motion value. Nothing
 * starts in the constructor: the first show or change of parent finds the timers and environment,
 * then the entrance runs directly or after a one-shot delay. Each change of the motion value
 * repaints the child through paintChild().
 */
#include "design_system/talvo_fade_rise.h"

#include "design_system/talvo_motion.h"
#include "design_system/talvo_paint_effect.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/ui_timers.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace talvo {

TalvoFadeRise::TalvoFadeRise(QWidget* child, Fields fields, QWidget* parent)
    : QWidget(parent), child_(child), fields_(fields) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child_);
  paintChild();
}

// Defined here because UiTimer is only forward declared in the header, and unique_ptr needs the
// full type to delete it.
TalvoFadeRise::~TalvoFadeRise() { delayTimer_.reset(); }

bool TalvoFadeRise::hasPendingDelay() const { return delayTimer_ && delayTimer_->isActive(); }

// Until the controller exists the opacity is 0, so the child stays hidden before its entrance.
qreal TalvoFadeRise::opacityNow() const {
  if (reducedMotionFor(this)) return 1;
  return motion_ ? qBound<qreal>(0, motion_->value(), 1) : 0;
}

// The shift shrinks as the opacity grows: with an offset of 8, opacity 0.25 gives 6 pixels and
// opacity 1 gives none.
qreal TalvoFadeRise::shiftNow() const { return (1 - opacityNow()) * fields_.offset; }

bool TalvoFadeRise::event(QEvent* event) {
  // The environment and timers are those of where the widget sits: resolve them once it is
  // placed and shown, and again when it moves.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    // Show and parent changes can come many times; the flag keeps the signal connected once.
    if (!resolved_) {
      resolved_ = true;
      auto& environment = vexa::ui::Environment::of(this);
      connect(&environment, &vexa::ui::Environment::reducedMotionChanged, this,
              [this] { resolveDependencies(); });
    }
    resolveDependencies();
  }
  return QWidget::event(event);
}

void TalvoFadeRise::resolveDependencies() {
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { paintChild(); });
  }
  if (reducedMotionFor(this)) {
    delayTimer_.reset();
    motion_->jumpTo(1);
    started_ = true;
    paintChild();
    return;
  }
  // Later shows and moves stop here, so the entrance does not replay.
  if (started_) return;
  started_ = true;
  if (fields_.delay.count() == 0) {
    startForward();
    return;
  }
  QPointer<TalvoFadeRise> self(this);
  delayTimer_ = motionTimersOf(this).singleShot(fields_.delay, [self] {
    if (self) self->startForward();
  });
}

void TalvoFadeRise::startForward() {
  delayTimer_.reset();
  motion_->animateTo(1, fields_.duration, TalvoCurves::standardDecelerate);
}

void TalvoFadeRise::paintChild() {
  TalvoPaintEffect::setOpacity(child_, opacityNow());
  TalvoPaintEffect::setDy(child_, shiftNow());
}

}  // namespace talvo
