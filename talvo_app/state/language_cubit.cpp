#include "state/language_cubit.h"

#include "config/interface_language.h"
#include "storage/preferences.h"

namespace talvo {

LanguageCubit::LanguageCubit(PreferencesStore* preferences)
    : Cubit(Locale(QStringLiteral("ar")), QStringLiteral("LanguageCubit")),
      preferences_(preferences) {
  // Requests made before the root view applies the stored language already ask in it.
  setInterfaceLanguage(storedLocale(preferences).languageCode());
}

void LanguageCubit::onUpdate(const Locale& locale) {
  // Before the state goes out, so a request a listener starts already asks in this language.
  setInterfaceLanguage(locale.languageCode());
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
