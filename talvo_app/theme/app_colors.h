#pragma once

#include "theme/theme_data.h"

class QWidget;

namespace talvo {

// A view of the ambient theme's colours.
class AppThemeColors {
 public:
  explicit AppThemeColors(const TalvoThemeData& theme) : theme_(&theme) {}
  QColor surface() const { return theme_->colorScheme.surface; }

 private:
  const TalvoThemeData* theme_;
};

struct AppColors {
  static AppThemeColors of(const QWidget* widget);
};

// Corner radii of all four corners.
struct TalvoBorderRadius {
  qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static TalvoBorderRadius circular(qreal r) { return {r, r, r, r}; }
  bool isUniform() const {
    return topLeft == topRight && topRight == bottomRight && bottomRight == bottomLeft;
  }
  bool operator==(const TalvoBorderRadius&) const = default;
};

struct AppRadius {
  // 12 on every corner, made on first use.
  static const TalvoBorderRadius& borderMd();
};

}  // namespace talvo
