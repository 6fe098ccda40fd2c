#pragma once

#include "theme/theme_data.h"

#include <functional>

class QWidget;
class QObject;

namespace talvo {

class TalvoTheme {
 public:
  // The application theme; myThemeData() builds it once.
  static TalvoThemeData _build();
};

// The application theme, built on first read and kept for the life of the process.
const TalvoThemeData& myThemeData();

// The ambient theme: the nearest theme a parent carries, else myThemeData().
struct Theme {
  static const TalvoThemeData& of(const QWidget* widget);
  // As of(), and `dependant` is told (`onChange`) when that theme is replaced.
  static const TalvoThemeData& of(const QWidget* widget, QObject* dependant,
                                  std::function<void()> onChange);
  // Makes `theme` the theme of `host` and everything inside it.
  static void provide(QWidget* host, TalvoThemeData theme);
  static bool isDark(const QWidget* widget) { return of(widget).colorScheme.isDark(); }
};

// The light scheme with its brightness turned dark: what a dark subtree installs.
TalvoThemeData darkened(TalvoThemeData theme);

}  // namespace talvo
