/*
 * Builds rounded shapes and lays out wrapped text for painting. roundedPath gives the outline that
 * both fillRounded and strokeRounded draw. For text, heightFor and paint go through the same
 * layOut and lineFor, so a height measured at some width matches what is painted at that width; a
 * change to one must keep the other in step.
 */
#include "design_system/talvo_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace talvo {

QPainterPath roundedPath(const QRectF& r, const TalvoBorderRadius& radius) {
  // A radius may not pass half the shorter side, or neighbouring corners would overlap: on a 100 x
  // 40 rect a radius of 30 becomes 20.
  const qreal limit = qMin(r.width(), r.height()) / 2;
  auto clampR = [limit](qreal v) { return qBound<qreal>(0, v, limit); };
  const qreal tl = clampR(radius.topLeft), tr = clampR(radius.topRight),
              br = clampR(radius.bottomRight), bl = clampR(radius.bottomLeft);
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  // Qt counts arc angles anticlockwise from three o'clock, so a sweep of -90 runs clockwise, here
  // from the top (90) to the right (0). The other corners follow in the same sense.
  path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, const TalvoBorderRadius& radius,
                 const QColor& color) {
  if (color.alpha() == 0) return;
  painter.fillPath(roundedPath(rect, radius), color);
}

void strokeRounded(QPainter& painter, const QRectF& rect, const TalvoBorderRadius& radius,
                   qreal width, const QColor& color) {
  if (width <= 0 || color.alpha() == 0) return;
  const qreal half = width / 2;
  // A pen straddles its path, so the path moves in by half the width to keep the border inside
  // `rect`. The radii shrink by the same amount to keep the outer curve: radius 12 with a border
  // of 2 is traced at 11.
  TalvoBorderRadius inner{
      qMax<qreal>(0, radius.topLeft - half), qMax<qreal>(0, radius.topRight - half),
      qMax<qreal>(0, radius.bottomRight - half), qMax<qreal>(0, radius.bottomLeft - half)};
  painter.save();
  painter.setPen(QPen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(roundedPath(rect.adjusted(half, half, -half, -half), inner));
  painter.restore();
}

namespace {

qreal lineFor(const TalvoTextBlock& block, int lines) {
  const qreal styled = block.style.lineHeight(block.textScale);
  if (block.tightSingleLine && lines <= 1) {
    // The smaller value wins, so the tight line never makes a label taller than its style would:
    // size 16 at scale 1 gives 20 at most.
    return std::min(styled, block.style.size * block.textScale * 1.25);
  }
  return styled;
}

// The direction of the text's first strong letter; `row`'s when it has none (figures only).
Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection row) {
  for (const QChar c : text) {
    switch (c.direction()) {
      case QChar::DirL:
        return Qt::LeftToRight;
      case QChar::DirR:
      case QChar::DirAL:
        return Qt::RightToLeft;
      default:
        break;
    }
  }
  return row;
}

void layOut(QTextLayout& layout, const TalvoTextBlock& block, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The text reads in its own direction, so an English server text in an Arabic row keeps its
  // full stop at its end; where it sits follows the row.
  option.setTextDirection(ownDirection(block.text, block.direction));
  // Leading and trailing turn into left and right by the block's own direction, not the
  // application's.
  option.setAlignment(QStyle::visualAlignment(block.direction, block.alignment) |
                      Qt::AlignAbsolute);
  layout.setTextOption(option);
  layout.setFont(block.style.font(block.textScale));
  const QFontMetricsF metrics(layout.font());
  int lines = 1;
  if (block.tightSingleLine) {
    // The line height depends on how many lines the text wraps to, yet it is needed to place the
    // first line, so a separate pass with the same font and options counts them beforehand.
    QTextLayout probe(layout.text(), layout.font());
    probe.setTextOption(option);
    probe.beginLayout();
    lines = 0;
    for (QTextLine l = probe.createLine(); l.isValid(); l = probe.createLine()) {
      // Keeps the line width positive when the caller passes zero or less.
      l.setLineWidth(qMax<qreal>(1, width));
      ++lines;
    }
    probe.endLayout();
  }
  const qreal line = lineFor(block, lines);
  layout.beginLayout();
  qreal y = 0;
  int count = 0;
  while (true) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(qMax<qreal>(1, width));
    // Each line takes the style's line height; the glyphs sit centred in it.
    l.setPosition(QPointF(0, y + (line - metrics.height()) / 2));
    y += line;
    // Stopping here leaves the remaining text out of the layout, so lineCount() stays within
    // maxLines and the height follows from it.
    if (block.maxLines > 0 && ++count >= block.maxLines) break;
  }
  layout.endLayout();
}

}  // namespace

qreal TalvoTextBlock::naturalWidth() const {
  if (text.isEmpty()) return 0;
  const QFontMetricsF metrics(style.font(textScale));
  qreal widest = 0;
  // Hard breaks count, so the result is the width of the widest part, rounded up so that a
  // whole-pixel box does not cut off a fraction.
  for (const QString& part : text.split(QLatin1Char('\n'))) {
    widest = qMax(widest, metrics.horizontalAdvance(part));
  }
  return std::ceil(widest);
}

qreal TalvoTextBlock::heightFor(qreal width, int* lines) const {
  // QTextLayout breaks at a line separator and not at '\n', hence the replacement, which paint
  // repeats.
  QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
  layOut(layout, *this, width);
  const int n = qMax(1, layout.lineCount());
  // Empty text reports 0 lines but still gets the height of one, because n is at least 1.
  if (lines) *lines = text.isEmpty() ? 0 : layout.lineCount();
  return std::ceil(n * lineFor(*this, n));
}

void TalvoTextBlock::paint(QPainter& painter, const QRectF& rect) const {
  if (text.isEmpty()) return;
  QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
  layOut(layout, *this, rect.width());
  const qreal total = layout.lineCount() * lineFor(*this, layout.lineCount());
  qreal top = rect.top();
  // Text taller than `rect` overflows equally at both ends: a total of 50 in a height of 40 starts
  // 5 above the top.
  if (alignment & Qt::AlignVCenter) top += (rect.height() - total) / 2;
  painter.save();
  painter.setPen(style.color);
  layout.draw(&painter, QPointF(rect.left(), top));
  painter.restore();
}

}  // namespace talvo
