#include "transition_effects.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace vexa::ui::detail {

void setWidgetOpacity(QWidget* widget, qreal opacity) {
  if (!widget) return;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    // A settled widget paints without an effect: effects are slow and clash with effects of
    // its children.
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    if (widget->graphicsEffect()) return;  // someone else's effect: leave it
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(qMax<qreal>(0.0, opacity));
}

qreal easeOutCubic(qreal t) {
  const qreal u = 1.0 - t;
  return 1.0 - u * u * u;
}

}  // namespace vexa::ui::detail
