#include "design_system/talvo_spinner.h"

#include <QPainter>

namespace talvo {

void paintSpinner(QPainter& painter, const QRectF& rect, const QColor& color, qreal strokeWidth,
                  qreal turn) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const qreal inset = strokeWidth / 2;
  // Qt angles: sixteenths of a degree, counter-clockwise from three o'clock.
  const int start = int((90 - turn * 360) * 16);
  painter.drawArc(rect.adjusted(inset, inset, -inset, -inset), start, -270 * 16);
  painter.restore();
}

}  // namespace talvo
