#include "theme/talvo_typography.h"

namespace talvo {

TalvoTextTheme TalvoTypography::textTheme(const QColor& color) {
  const QString family = QString::fromLatin1(kTalvoFontFamily);
  // The height factors are line / size, kept exact so lines come out on whole pixels.
  auto style = [&](qreal size, int weight, qreal line) {
    return TalvoTextStyle{family, size, weight, line / size, color};
  };
  TalvoTextTheme theme;
  theme.displayLarge = style(34, 700, 42);
  theme.displayMedium = style(26, 700, 34);
  theme.headlineMedium = style(21, 700, 29);
  theme.titleLarge = style(18, 600, 26);
  theme.bodyLarge = style(16, 400, 25);
  theme.bodyMedium = style(15, 400, 24);
  theme.bodySmall = style(13, 400, 19);
  theme.labelLarge = style(13, 500, 18);
  theme.labelSmall = style(11, 600, 16);
  theme.fallback = TalvoTextStyle{family, 14, 400, 0, color};
  return theme;
}

}  // namespace talvo
