/*
 * Animates a widget's fill and outline from the look drawn now to a new one. Changes end in
 * moveTo(), which either sets the look at once or runs an animation from 0 to 1 whose steps mix
 * from_ and target_ into drawn_ and repaint the owner. While pending_ is set, setLook() only
 * replaces it, and the move starts with the owner's Show event, seen by the event filter.
 */
#include "chrome/shape_transition.h"

#include "chrome/editor_chrome.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace quillary_vexa {

// `t` is not clamped. An outline going from 1 to 3 is 1.5 wide at t = 0.25.
QuillaryShapeLook QuillaryShapeLook::between(const QuillaryShapeLook& from, const QuillaryShapeLook& to, double t) {
  const auto channel = [t](double a, double b) { return a + (b - a) * t; };
  const auto color = [&](const QColor& a, const QColor& b) {
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
                            float(channel(a.blueF(), b.blueF())), float(channel(a.alphaF(), b.alphaF())));
  };
  return {color(from.fill, to.fill), color(from.outline, to.outline), channel(from.outlineWidth, to.outlineWidth)};
}

QuillaryShapeTransition::QuillaryShapeTransition(QWidget* owner, std::chrono::milliseconds duration,
                                                 std::function<QuillaryShapeLook()> themed)
    : QObject(owner),
      owner_(owner),
      duration_(duration),
      themed_(std::move(themed)),
      animation_(new QVariantAnimation(this)) {
  owner_->installEventFilter(this);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setEasingCurve(QuillaryChromeConfiguration::motion.curve);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (!target_) return;
    drawn_ = QuillaryShapeLook::between(from_, *target_, value.toDouble());
    owner_->update();
  });
  // Takes the target itself: a mixed colour may differ from it by rounding, and moveTo() compares
  // looks for equality.
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    if (!target_) return;
    drawn_ = *target_;
    owner_->update();
  });
}

void QuillaryShapeTransition::setLook(const QuillaryShapeLook& look) {
  if (pending_) {
    pending_ = look;
    return;
  }
  // Setting the same target again leaves a running animation alone instead of restarting it.
  if (target_ && *target_ == look) return;
  moveTo(look, target_.has_value() && owner_->isVisible());
}

void QuillaryShapeTransition::jumpTo(const QuillaryShapeLook& look) {
  // Otherwise the next Show event would move on to the old waiting look.
  pending_.reset();
  moveTo(look, false);
}

void QuillaryShapeTransition::continueFrom(QuillaryShapeLook drawn, QuillaryShapeLook look) {
  jumpTo(drawn);
  if (owner_->isVisible()) {
    moveTo(look, true);
    return;
  }
  pending_ = look;
}

// Returns false throughout, so the owner still handles its events.
bool QuillaryShapeTransition::eventFilter(QObject* watched, QEvent* event) {
  if (watched != owner_) return false;
  if (event->type() == QEvent::Show && pending_) {
    const QuillaryShapeLook look = *pending_;
    pending_.reset();
    moveTo(look, true);
  } else if (event->type() == QEvent::PaletteChange && themed_) {
    setLook(themed_());
  }
  return false;
}

void QuillaryShapeTransition::moveTo(const QuillaryShapeLook& look, bool animate) {
  const std::chrono::milliseconds duration = QuillaryChromeConfiguration::motion.durationFor(owner_, duration_);
  // Stopped before its end, the animation emits no finished signal, so drawn_ stays at the step it
  // had reached.
  animation_->stop();
  // From what is drawn now, so a change during a change turns without a jump.
  from_ = drawn_;
  target_ = look;
  if (!animate || duration.count() <= 0 || from_ == look) {
    drawn_ = look;
    owner_->update();
    return;
  }
  animation_->setDuration(int(duration.count()));
  animation_->start();
}

}  // namespace quillary_vexa
