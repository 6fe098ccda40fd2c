/*
 * Draws a spinner whose loop starts in showEvent and stops in hideEvent, so a hidden one costs no
 * ticks. Each changed signal asks for a repaint, and paintEvent passes the motion's raw value to
 * paintSpinner.
 */
#include "design_system/talvo_progress_indicator.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_spinner.h"

#include <QPainter>

namespace talvo {

TalvoProgressIndicator::TalvoProgressIndicator(int size, QColor color, QWidget* parent)
    : QWidget(parent), size_(size), color_(std::move(color)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TalvoProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Created on the first show and reused by later ones, so motion_ is null until then and the
  // other handlers check it.
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(this), this);
    connect(motion_, &MotionController::changed, this, [this] { update(); });
  }
  if (!reducedMotionFor(this) && !motion_->isAnimating())
    motion_->repeatLoop(std::chrono::milliseconds(1000));
}

void TalvoProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (motion_) motion_->stop();
}

void TalvoProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = color_.isValid() ? color_ : talvoBrandText(this);
  // A tenth of the size, but at least 2.5: size 36 gives 3.6, size 20 gives 2.5.
  const qreal stroke = qMax<qreal>(2.5, size_ / 10.0);
  paintSpinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1), color, stroke,
               motion_ ? motion_->raw() : 0.15);
}

}  // namespace talvo
