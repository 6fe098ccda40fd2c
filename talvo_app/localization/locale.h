#pragma once

#include <QString>

namespace talvo {

// A UI locale: a language code with optional script and country. The language code reads
// in canonical form, so a deprecated code ("iw") names the same locale as its current one
// ("he").
class Locale {
 public:
  Locale() = default;
  explicit Locale(QString languageCode, QString countryCode = {}, QString scriptCode = {});

  QString languageCode() const;
  const QString& countryCode() const { return countryCode_; }
  const QString& scriptCode() const { return scriptCode_; }
  // "en", "en_US", "zh_Hans_CN".
  QString toString() const;

  bool operator==(const Locale& other) const;

 private:
  QString languageCode_;
  QString countryCode_;
  QString scriptCode_;
};

// The current code for a deprecated language code; other codes unchanged.
QString canonicalLanguageCode(const QString& code);

}  // namespace talvo
