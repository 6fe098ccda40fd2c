#pragma once

#include "localization/locale.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace vexa {
class AssetBundle;
}

namespace talvo {

// The locales the app has texts for, in order: English, Arabic.
struct AppLanguage {
  static const std::vector<Locale>& supportLanguage();
};

// App assets read through the toolkit's bundle.
struct UtilAsset {
  // The asset's text decoded as JSON; throws FormatException when the asset is missing, not
  // UTF-8 JSON, or not a JSON object.
  static QCoro::Task<Json> loadJson(const vexa::AssetBundle& assets, QString path);
};

// The texts of one language, from "assets/lang/<code>.json".
class Translate {
 public:
  Translate(Locale locale, std::shared_ptr<const vexa::AssetBundle> assets);

  const Locale& locale() const { return locale_; }
  // The text for the key, or the key itself when the file lacks it.
  QString translate(const QString& key) const;
  // The text for `key` that fits the count `n`, its "{n}" filled: the key's form for the
  // count's plural category in this language ("_zero", "_one", "_two", "_few", "_many" after
  // the key; Arabic has all of them, English only "_one") when the file has it, else the key's.
  QString translateCount(const QString& key, qint64 n) const;
  // Fills the texts; throws when the file is missing or not a JSON object.
  QCoro::Task<bool> load();

  // The Translate of the localisation scope the root view installed; throws StateError when
  // there is none.
  static const Translate& of();
  static void setCurrent(std::shared_ptr<const Translate> translate);
  static std::shared_ptr<const Translate> current();

  // "assets/lang/" + canonical language code + ".json".
  static QString assetPath(const Locale& locale);

 private:
  Locale locale_;
  std::shared_ptr<const vexa::AssetBundle> assets_;
  QHash<QString, QString> localizedStrings_;
};

// Creates the Translate for each locale the toolkit asks for.
class AppLocaleDelegate {
 public:
  explicit AppLocaleDelegate(std::shared_ptr<const vexa::AssetBundle> assets);
  bool isSupported(const Locale& locale) const;
  QCoro::Task<std::shared_ptr<Translate>> load(Locale locale) const;
  bool shouldReload() const { return false; }

 private:
  std::shared_ptr<const vexa::AssetBundle> assets_;
};

// The text for a key in the current language.
QString getLang(const QString& key);
// The text for a count in the current language (see translateCount); the key itself, "{n}"
// filled, when no language is installed.
QString getLangCount(const QString& key, qint64 n);

// The plural category of `n` in the language `code`: "zero", "one", "two", "few", "many" or
// "other".
QString pluralCategory(const QString& code, qint64 n);

}  // namespace talvo
