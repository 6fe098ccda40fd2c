/*
 * Works out the colour scheme, motion and text scale that the UI follows. readDesktopSettings
 * starts from the defaults, replaces them with what the desktop reports, and then applies the
 * environment variables, so an override wins. A source that is missing or cannot be parsed leaves
 * the earlier value in place.
 */
#include "config/desktop_settings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace talvo {

namespace {

constexpr double kMinTextScale = 0.5;
constexpr double kMaxTextScale = 4.0;

std::optional<bool> flagFromEnvironment(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return parseSettingFlag(qEnvironmentVariable(name));
}

}  // namespace

std::optional<bool> parseSettingFlag(const QString& text) {
  const QString value = text.trimmed().toLower();
  if (value == QLatin1String("1") || value == QLatin1String("true") ||
      value == QLatin1String("on")) {
    return true;
  }
  if (value == QLatin1String("0") || value == QLatin1String("false") ||
      value == QLatin1String("off")) {
    return false;
  }
  return std::nullopt;
}

std::optional<double> parseTextScale(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  // Both limits are allowed. The finite check is needed because "nan" parses as a number and
  // passes both comparisons.
  if (!ok || !std::isfinite(value) || value < kMinTextScale || value > kMaxTextScale) {
    return std::nullopt;
  }
  return value;
}

DesktopSettings readDesktopSettings() {
  DesktopSettings settings;
  // Null when there is no application or only a core one; palette and screens need the GUI kind.
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (gui) {
    const QPalette palette = QGuiApplication::palette();
    // A theme counts as dark when its background is darker than its text, for example lightness 40
    // against 220.
    settings.darkColorScheme = palette.color(QPalette::Window).lightness() <
                               palette.color(QPalette::WindowText).lightness();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const double scale = screen->logicalDotsPerInchY() / 96.0;
      // Desktop values are clamped, while overrides out of range are dropped: 144 dpi gives 1.5
      // and 480 dpi gives 4.0 instead of 5, but an override of "5" changes nothing.
      if (std::isfinite(scale))
        settings.textScale = std::clamp(scale, kMinTextScale, kMaxTextScale);
    }
  }
  if (auto dark = flagFromEnvironment("TALVO_DARK")) settings.darkColorScheme = *dark;
  if (auto reduced = flagFromEnvironment("TALVO_REDUCED_MOTION")) settings.reducedMotion = *reduced;
  if (qEnvironmentVariableIsSet("TALVO_TEXT_SCALE")) {
    if (auto scale = parseTextScale(qEnvironmentVariable("TALVO_TEXT_SCALE"))) {
      settings.textScale = *scale;
    }
  }
  return settings;
}

}  // namespace talvo
