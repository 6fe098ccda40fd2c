#pragma once

#include "utils/cubit.h"

namespace talvo {

class PreferencesStore;

enum class ThemeMode { system, light, dark };

// The stored theme mode: dark only for a "theme_mode" of exactly "dark".
class ThemeCubit : public Cubit<ThemeMode> {
 public:
  static constexpr const char* kPreferenceKey = "theme_mode";
  // `preferences` is null when the store is not open.
  explicit ThemeCubit(const PreferencesStore* preferences);
};

}  // namespace talvo
