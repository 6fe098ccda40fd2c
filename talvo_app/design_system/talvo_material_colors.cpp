/*
 * Blends a list of colours from an old set to a new one with one shared motion value, and asks the
 * owner to repaint at each change. The owner sets targets and reads the current blend by index
 * while painting.
 */
#include "design_system/talvo_material_colors.h"

#include "design_system/talvo_motion.h"

#include <QWidget>

namespace talvo {
namespace {
QColor mix(const QColor& a, const QColor& b, qreal t) {
  auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                          lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}
}  // namespace

TalvoMaterialColors::TalvoMaterialColors(QWidget* owner) : QObject(owner), owner_(owner) {}

void TalvoMaterialColors::setTargets(std::vector<QColor> targets) {
  if (targets == to_) return;
  // A different number of colours cannot be blended pair by pair, so it applies at once, as the
  // first set does.
  const bool first = to_.size() != targets.size();
  if (first || reducedMotionFor(owner_)) {
    from_ = to_ = std::move(targets);
    if (motion_) motion_->jumpTo(1);
    owner_->update();
    return;
  }
  std::vector<QColor> now;
  // Starting from the colours shown now keeps an interrupted blend from jumping.
  for (size_t i = 0; i < to_.size(); ++i) now.push_back(at(i));
  from_ = std::move(now);
  to_ = std::move(targets);
  if (!motion_) {
    motion_ = new MotionController(motionTimersOf(owner_), this);
    connect(motion_, &MotionController::changed, owner_, [this] { owner_->update(); });
  }
  // Back to 0 first: a controller still at 1 would see its target as reached and skip the
  // animation.
  motion_->jumpTo(0);
  motion_->animateTo(1, std::chrono::milliseconds(200));
}

QColor TalvoMaterialColors::at(size_t index) const {
  if (index >= to_.size()) return {};
  const qreal t = motion_ ? motion_->value() : 1;
  return t >= 1 ? to_[index] : mix(from_[index], to_[index], t);
}

}  // namespace talvo
