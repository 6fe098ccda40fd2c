/*
 * Tiles a translucent label over a view. The tile origins come from a fixed grid cut off by the
 * view size; the text is laid out once, and that one layout is drawn at each origin under its own
 * translate and rotate, so more tiles cost drawing but no further layout.
 */
#include "windows/watermark.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace quillary_vexa {

namespace {

constexpr double kRowStart = 140;
constexpr double kRowStep = 210;
constexpr double kColumnStart = 50;
constexpr double kColumnStep = 340;
constexpr double kMaxWidth = 280;
constexpr int kMaxLines = 2;
constexpr double kTilt = -0.436332313;  // radians

}  // namespace

// A view of 800 x 600 gives rows at 140, 350 and 560 and columns at 50, 390 and 730, so nine
// origins. A view at most 140 high or 50 wide gives none.
std::vector<QPointF> WindowsWatermark::origins(QSizeF size) {
  std::vector<QPointF> points;
  for (double y = kRowStart; y < size.height(); y += kRowStep) {
    for (double x = kColumnStart; x < size.width(); x += kColumnStep) points.emplace_back(x, y);
  }
  return points;
}

void WindowsWatermark::paint(QPainter& painter, QSizeF size) const {
  const std::vector<QPointF> points = origins(size);
  if (points.empty() || label_.isEmpty()) return;
  QFont font = painter.font();
  font.setPixelSize(18);
  QTextLayout layout(label_, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  // Text that does not fit in the second line gets no line and is not drawn.
  for (int i = 0; i < kMaxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(kMaxWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  painter.save();
  painter.setPen(QColor::fromRgba(0x29000000));
  for (QPointF origin : points) {
    // The inner save and restore keep one tile's translation and tilt from adding to the next.
    painter.save();
    painter.translate(origin);
    painter.rotate(kTilt * 180 / M_PI);
    layout.draw(&painter, QPointF(0, 0));
    painter.restore();
  }
  painter.restore();
}

}  // namespace quillary_vexa
