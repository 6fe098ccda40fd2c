#pragma once

#include <QString>

#include <optional>

namespace talvo {

// The desktop preferences the UI follows. Environment variables override the desktop for
// tests and demo runs: TALVO_DARK and TALVO_REDUCED_MOTION ("1"/"true"/"on" or
// "0"/"false"/"off"), TALVO_TEXT_SCALE (a number from 0.5 to 4). Unparsable values are
// ignored.
struct DesktopSettings {
  bool darkColorScheme = false;
  bool reducedMotion = false;
  double textScale = 1.0;

  bool operator==(const DesktopSettings&) const = default;
};

// Reads the overrides, then the desktop: the colour scheme from the platform theme's
// palette and the text scale from the font resolution (96 dpi is 1.0) when a GUI
// application exists. Desktops expose no reduced-motion setting to Qt 6.4, so without an
// override it is false.
DesktopSettings readDesktopSettings();

std::optional<bool> parseSettingFlag(const QString& text);
std::optional<double> parseTextScale(const QString& text);

}  // namespace talvo
