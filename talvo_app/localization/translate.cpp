/*
 * Loads one language's texts from a JSON asset and serves them by key, choosing a plural form
 * where a count is given. AppLocaleDelegate::load creates a Translate and awaits its load(), which
 * fills the string table; before that, lookups just return their keys. A finished Translate passed
 * to setCurrent becomes the one getLang and getLangCount read.
 */
#include "localization/translate.h"

#include "utils/exceptions.h"
#include "utils/json.h"

#include <vexa/asset_bundle.h>

namespace talvo {

namespace {

// Holds the one slot of the process, empty at first. It is returned by reference so setCurrent can
// replace it, and it has no lock, so its users must share a thread.
std::shared_ptr<const Translate>& currentSlot() {
  static std::shared_ptr<const Translate> current;
  return current;
}

QString textForm(const Json& value) {
  // Strings are taken raw, because writing them as JSON would add quotes and escapes.
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(writeJson(value));
}

}  // namespace

const std::vector<Locale>& AppLanguage::supportLanguage() {
  static const std::vector<Locale> locales = {Locale(QStringLiteral("en")),
                                              Locale(QStringLiteral("ar"))};
  return locales;
}

// The coroutine owns its path but only refers to the bundle, which must outlive the task.
QCoro::Task<Json> UtilAsset::loadJson(const vexa::AssetBundle& assets, QString path) {
  std::optional<std::vector<uint8_t>> bytes = assets.load(path.toStdString());
  if (!bytes) throw FormatException(QStringLiteral("Unable to load asset"));
  Json json =
      parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!json.is_object()) throw FormatException(QStringLiteral("Asset is not a JSON object"));
  co_return json;
}

Translate::Translate(Locale locale, std::shared_ptr<const vexa::AssetBundle> assets)
    : locale_(std::move(locale)), assets_(std::move(assets)) {}

QString Translate::assetPath(const Locale& locale) {
  return QStringLiteral("assets/lang/") + locale.languageCode() + QStringLiteral(".json");
}

QString Translate::translate(const QString& key) const {
  auto it = localizedStrings_.constFind(key);
  return it == localizedStrings_.constEnd() ? key : *it;
}

QString Translate::translateCount(const QString& key, qint64 n) const {
  const QString category = pluralCategory(locale_.languageCode(), n);
  auto form = localizedStrings_.constFind(key + u'_' + category);
  // Arabic with n = 3 tries "module_subject_count_few", then "module_subject_count", and last the
  // key itself.
  QString text = form != localizedStrings_.constEnd() ? *form : translate(key);
  return text.replace(QStringLiteral("{n}"), QString::number(n));
}

QCoro::Task<bool> Translate::load() {
  if (!assets_) throw StateError(QStringLiteral("No asset bundle"));
  auto loading = UtilAsset::loadJson(*assets_, assetPath(locale_));
  Json json = co_await std::move(loading);
  // The table is built aside and moved in at the end, so a load that throws leaves the earlier
  // texts intact.
  QHash<QString, QString> strings;
  for (const auto& [key, value] : json.items()) {
    strings.insert(QString::fromStdString(key), textForm(value));
  }
  localizedStrings_ = std::move(strings);
  co_return true;
}

const Translate& Translate::of() {
  const auto& current = currentSlot();
  if (!current) throw StateError(QStringLiteral("No Translate in this localisation scope"));
  // The reference is good only while something owns the object; replacing the slot may destroy it.
  return *current;
}

void Translate::setCurrent(std::shared_ptr<const Translate> translate) {
  currentSlot() = std::move(translate);
}

std::shared_ptr<const Translate> Translate::current() { return currentSlot(); }

AppLocaleDelegate::AppLocaleDelegate(std::shared_ptr<const vexa::AssetBundle> assets)
    : assets_(std::move(assets)) {}

bool AppLocaleDelegate::isSupported(const Locale& locale) const {
  for (const Locale& supported : AppLanguage::supportLanguage()) {
    if (supported == locale) return true;
  }
  return false;
}

QCoro::Task<std::shared_ptr<Translate>> AppLocaleDelegate::load(Locale locale) const {
  auto translate = std::make_shared<Translate>(std::move(locale), assets_);
  // Failure arrives as an exception, so the bool needs no check and the caller never gets an
  // unfilled Translate.
  co_await translate->load();
  co_return translate;
}

QString getLang(const QString& key) { return Translate::of().translate(key); }

QString getLangCount(const QString& key, qint64 n) {
  // The copied pointer keeps the translation alive during the call. Unlike getLang, an empty slot
  // does not throw.
  if (const auto translate = Translate::current()) return translate->translateCount(key, n);
  return QString(key).replace(QStringLiteral("{n}"), QString::number(n));
}

QString pluralCategory(const QString& code, qint64 n) {
  if (code == QLatin1String("ar")) {
    // 0, 1 and 2 match on the whole number, larger counts on the last two digits: 103 leaves 3 and
    // is "few", 111 leaves 11 and is "many", 102 leaves 2 and falls to "other". Negative counts
    // also end at "other".
    const qint64 hundreds = n % 100;
    if (n == 0) return QStringLiteral("zero");
    if (n == 1) return QStringLiteral("one");
    if (n == 2) return QStringLiteral("two");
    if (hundreds >= 3 && hundreds <= 10) return QStringLiteral("few");
    if (hundreds >= 11) return QStringLiteral("many");
    return QStringLiteral("other");
  }
  // Every language but "ar" follows this rule.
  return n == 1 ? QStringLiteral("one") : QStringLiteral("other");
}

}  // namespace talvo
