#pragma once

#include "theme/theme_data.h"

namespace talvo {

inline constexpr char kTalvoFontFamily[] = "IBM Plex Sans Arabic";

struct TalvoTypography {
  // The type scale, every style in `color`.
  static TalvoTextTheme textTheme(const QColor& color);
};

}  // namespace talvo
