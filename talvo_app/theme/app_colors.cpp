/*
 * Wraps a widget's theme in a colour view and shares one lazily made radius between all callers.
 */
#include "theme/app_colors.h"

#include "theme/talvo_theme.h"

namespace talvo {

AppThemeColors AppColors::of(const QWidget* widget) { return AppThemeColors(Theme::of(widget)); }

const TalvoBorderRadius& AppRadius::borderMd() {
  static const TalvoBorderRadius radius = TalvoBorderRadius::circular(12);
  return radius;
}

}  // namespace talvo
