/*
 * Turns the stored preference into the starting theme mode: a null store, an absent key, a string
 * other than "dark" or a value of another type all give light.
 */
#include "state/theme_cubit.h"

#include "storage/preferences.h"

namespace talvo {

namespace {

ThemeMode storedMode(const PreferencesStore* preferences) {
  if (!preferences) return ThemeMode::light;
  try {
    auto value = preferences->getString(QString::fromLatin1(ThemeCubit::kPreferenceKey));
    return value && *value == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light;
  } catch (...) {
    return ThemeMode::light;  // a value of another type is not "dark"
  }
}

}  // namespace

ThemeCubit::ThemeCubit(const PreferencesStore* preferences)
    : Cubit(ThemeMode::light, QStringLiteral("ThemeCubit")) {
  ThemeMode mode = storedMode(preferences);
  // The base already starts at light, so only dark needs emitting.
  if (mode != ThemeMode::light) emitState(mode);
}

}  // namespace talvo
