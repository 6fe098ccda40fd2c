#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace talvo {

// One text style: family, pixel size, weight (100..900), the line height as a factor of the
// size (0: the font's own line), and colour. Letter spacing is never set.
struct TalvoTextStyle {
  QString family;
  qreal size = 14;
  int weight = 400;
  qreal height = 0;
  QColor color;

  // The same style with a weight, size or colour replaced.
  TalvoTextStyle withWeight(int w) const;
  TalvoTextStyle withSize(qreal s) const;
  TalvoTextStyle withColor(const QColor& c) const;

  // The font at `textScale` times the size.
  QFont font(qreal textScale = 1.0) const;
  // The line in pixels: size x height factor, or the font's own line when no factor is set.
  qreal lineHeight(qreal textScale = 1.0) const;

  bool operator==(const TalvoTextStyle&) const = default;
};

}  // namespace talvo
