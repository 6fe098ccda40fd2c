#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace talvo {

// A circular progress arc in `rect`, turned by `turn` (0..1 of a full turn).
void paintSpinner(QPainter& painter, const QRectF& rect, const QColor& color, qreal strokeWidth,
                  qreal turn);

}  // namespace talvo
