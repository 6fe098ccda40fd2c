/*
 * Makes altered copies of a text style and turns a style into a Qt font or a line height.
 */
#include "theme/text_style.h"

#include <QFontMetricsF>

namespace talvo {

TalvoTextStyle TalvoTextStyle::withWeight(int w) const {
  TalvoTextStyle s = *this;
  s.weight = w;
  return s;
}

TalvoTextStyle TalvoTextStyle::withSize(qreal size_) const {
  TalvoTextStyle s = *this;
  s.size = size_;
  return s;
}

TalvoTextStyle TalvoTextStyle::withColor(const QColor& c) const {
  TalvoTextStyle s = *this;
  s.color = c;
  return s;
}

QFont TalvoTextStyle::font(qreal textScale) const {
  QFont f(family);
  // Qt requires a pixel size above zero, hence the floor of 1; size 13 at scale 1.3 is 16.9 and
  // becomes 17.
  f.setPixelSize(qMax(1, qRound(size * textScale)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

qreal TalvoTextStyle::lineHeight(qreal textScale) const {
  if (height > 0) return size * textScale * height;
  return QFontMetricsF(font(textScale)).height();
}

}  // namespace talvo
