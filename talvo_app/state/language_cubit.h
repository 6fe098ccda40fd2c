#pragma once

#include "localization/locale.h"
#include "utils/cubit.h"

namespace talvo {

class PreferencesStore;

// The UI locale; the chosen language is remembered under "language" in canonical form.
class LanguageCubit : public Cubit<Locale> {
 public:
  static constexpr const char* kPreferenceKey = "language";
  // `preferences` is null when the store is not open.
  explicit LanguageCubit(PreferencesStore* preferences);

  void onUpdate(const Locale& locale);

  // The stored language ("en" when absent), as the root view reads it at start.
  static Locale storedLocale(const PreferencesStore* preferences);

 private:
  PreferencesStore* preferences_;
};

}  // namespace talvo
