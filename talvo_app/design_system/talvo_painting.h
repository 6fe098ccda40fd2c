#pragma once

#include "theme/app_colors.h"
#include "theme/text_style.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace talvo {

QPainterPath roundedPath(const QRectF& rect, const TalvoBorderRadius& radius);
void fillRounded(QPainter& painter, const QRectF& rect, const TalvoBorderRadius& radius,
                 const QColor& color);
// A border of `width` drawn inside `rect`.
void strokeRounded(QPainter& painter, const QRectF& rect, const TalvoBorderRadius& radius,
                   qreal width, const QColor& color);

// Text laid out in lines of the style's line height, wrapped at word boundaries (anywhere
// when a word is wider than the line).
struct TalvoTextBlock {
  QString text;
  TalvoTextStyle style;
  Qt::Alignment alignment = Qt::AlignLeading;
  qreal textScale = 1.0;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  int maxLines = 0;  // 0: no limit
  // A label that fits on one line takes a tight line (1.25 x the size) instead of the
  // style's height factor, so a one-line button or chip keeps its box height.
  bool tightSingleLine = false;

  // Width of the text on one line.
  qreal naturalWidth() const;
  // Height of the text wrapped at `width`, and how many lines that takes.
  qreal heightFor(qreal width, int* lines = nullptr) const;
  void paint(QPainter& painter, const QRectF& rect) const;
};

}  // namespace talvo
