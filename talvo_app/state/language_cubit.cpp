#include "state/language_cubit.h"

#include "storage/preferences.h"

namespace talvo {

LanguageCubit::LanguageCubit(PreferencesStore* preferences)
    : Cubit(Locale(QStringLiteral("ar")), QStringLiteral("LanguageCubit")),
      preferences_(preferences) {}

void LanguageCubit::onUpdate(const Locale& locale) {
  emitState(locale);
  // Not awaited and not checked: a failed write only means the choice is asked again.
  if (preferences_) {
    (void)preferences_->setString(QString::fromLatin1(kPreferenceKey), locale.languageCode());
  }
}

Locale LanguageCubit::storedLocale(const PreferencesStore* preferences) {
  std::optional<QString> code;
  if (preferences) {
    try {
      code = preferences->getString(QString::fromLatin1(kPreferenceKey));
    } catch (...) {
    }
  }
  return Locale(code.value_or(QStringLiteral("en")));
}

}  // namespace talvo
