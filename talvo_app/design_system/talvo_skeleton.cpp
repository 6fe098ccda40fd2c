/*
 * Draws a rounded placeholder block whose opacity swings while it loads. Being shown or moved to
 * another parent leads to resolveDependencies, which starts or stops the motion according to the
 * reduced-motion setting. Each change of the motion asks for a repaint, and paintEvent reads the
 * opacity from opacityNow.
 */
#include "design_system/talvo_skeleton.h"

#include "design_system/talvo_motion.h"
#include "design_system/talvo_painting.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"

#include <QEvent>
#include <QPainter>

namespace talvo {

TalvoSkeleton::TalvoSkeleton(Fields fields, QWidget* parent) : QWidget(parent), fields_(fields) {
  if (fields_.width) {
    setFixedSize(qRound(*fields_.width), qRound(fields_.height));
  } else {
    setFixedHeight(qRound(fields_.height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

QSize TalvoSkeleton::sizeHint() const {
  // Without a width the hint is 0 and the Expanding policy lets the layout stretch the block.
  return {fields_.width ? qRound(*fields_.width) : 0, qRound(fields_.height)};
}

bool TalvoSkeleton::isAnimating() const { return motion_ && motion_->isAnimating(); }

qreal TalvoSkeleton::opacityNow() const {
  if (reducedMotionFor(this) || !motion_) return 1;
  // Maps the motion's 0..1 to 0.45..1, so a value of 0.5 gives 0.725.
  return 0.45 + 0.55 * motion_->value();
}

bool TalvoSkeleton::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    // Show and ParentChange can arrive many times; the flag keeps the signal from being connected
    // twice.
    if (!hooked_) {
      hooked_ = true;
      connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::reducedMotionChanged, this,
              [this] { resolveDependencies(); });
    }
    resolveDependencies();
  }
  return QWidget::event(event);
}

void TalvoSkeleton::resolveDependencies() {
  if (reducedMotionFor(this)) {
    if (motion_) motion_->stop();
    update();
    return;
  }
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { update(); });
  }
  // A sweep already running is left alone, so showing the block again does not make it jump back
  // to the start.
  if (!motion_->isAnimating()) {
    motion_->repeatReverse(std::chrono::milliseconds(1200), TalvoCurves::easeInOut);
  }
}

void TalvoSkeleton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacityNow());
  fillRounded(painter, rect(), fields_.radius, QColor::fromRgba(TalvoColors::line));
}

}  // namespace talvo
