/*
 * Sets the window's X11 theme variant from the desktop's preference, keeping the earlier one when
 * none is known.
 */
#include "runner/title_bar_theme.h"

#include "runner/desktop_colour_scheme.h"
#include "runner/x11_window_properties.h"

namespace talvo::runner {

void ApplyTitleBarTheme(QWidget* window) {
  const std::optional<bool> dark = DesktopPrefersDark();
  if (!dark) return;
  SetX11ThemeVariant(window, *dark);
}

}  // namespace talvo::runner
