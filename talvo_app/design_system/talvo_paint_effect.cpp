/*
 * Holds a widget's scale, vertical shift and opacity in one graphics effect, since Qt gives a
 * widget a single slot. Each setter reads the two values it does not change from the effect in
 * place, or takes their rest values, and passes all three to apply, which installs, updates or
 * removes the effect.
 */
#include "design_system/talvo_paint_effect.h"

#include <QPainter>
#include <QWidget>

namespace talvo {

TalvoPaintEffect* TalvoPaintEffect::of(const QWidget* widget) {
  return widget ? qobject_cast<TalvoPaintEffect*>(widget->graphicsEffect()) : nullptr;
}

void TalvoPaintEffect::setScale(QWidget* widget, qreal scale) {
  const TalvoPaintEffect* e = of(widget);
  apply(widget, scale, e ? e->dy_ : 0, e ? e->opacity_ : 1);
}

void TalvoPaintEffect::setDy(QWidget* widget, qreal dy) {
  const TalvoPaintEffect* e = of(widget);
  apply(widget, e ? e->scale_ : 1, dy, e ? e->opacity_ : 1);
}

void TalvoPaintEffect::setOpacity(QWidget* widget, qreal opacity) {
  const TalvoPaintEffect* e = of(widget);
  apply(widget, e ? e->scale_ : 1, e ? e->dy_ : 0, opacity);
}

void TalvoPaintEffect::apply(QWidget* widget, qreal scale, qreal dy, qreal opacity) {
  if (!widget) return;
  TalvoPaintEffect* effect = of(widget);
  // Qt deletes the effect when the slot is cleared, so pointers obtained from of() are dead after
  // this.
  if (scale == 1 && dy == 0 && opacity >= 1) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    if (widget->graphicsEffect()) return;  // another effect owns the slot
    effect = new TalvoPaintEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->scale_ = scale;
  effect->dy_ = dy;
  effect->opacity_ = qBound<qreal>(0, opacity, 1);
  effect->update();
}

void TalvoPaintEffect::draw(QPainter* painter) {
  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
  if (pixmap.isNull()) return;
  const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
  const QPointF centre = bounds.center();
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setOpacity(painter->opacity() * opacity_);
  painter->translate(0, dy_);
  // The last transform acts first: the centre goes to the origin, is scaled there and goes back,
  // so it stays fixed. The shift by dy_ lies outside the scaling and keeps its full length.
  painter->translate(centre);
  painter->scale(scale_, scale_);
  painter->translate(-centre);
  painter->drawPixmap(offset, pixmap);
  painter->restore();
}

}  // namespace talvo
