#include "storage/preferences.h"

#include "utils/exceptions.h"
#include "storage/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace talvo {

namespace {

constexpr qint64 kMaxPreferencesBytes = 16 * 1024 * 1024;

std::string keyOf(const QString& key) { return key.toStdString(); }

[[noreturn]] void wrongType(const QString& key, const char* expected) {
  throw TypeError(QStringLiteral("Preference \"") + key + QStringLiteral("\" is not ") +
                  QString::fromLatin1(expected));
}

bool isStoredValue(const Json& value) {
  if (value.is_boolean() || value.is_string() || value.is_number_float()) return true;
  if (value.is_number_integer()) return isJsonInteger(value);
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!element.is_string()) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

const Json* PreferencesStore::find(const QString& key) const {
  auto it = values_.find(keyOf(key));
  return it == values_.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(const QString& key) const { return find(key) != nullptr; }

QStringList PreferencesStore::keys() const {
  QStringList result;
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    result.append(QString::fromStdString(it.key()));
  }
  return result;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "a bool");
  return value->get<bool>();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!isJsonInteger(*value)) wrongType(key, "an int");
  return asInt(*value, "preference");
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_number_float()) wrongType(key, "a double");
  return value->get<double>();
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string");
  return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_array()) wrongType(key, "a string list");
  QStringList list;
  for (const auto& element : *value) {
    list.append(QString::fromStdString(element.get_ref<const std::string&>()));
  }
  return list;
}

bool PreferencesStore::change(const QString& key, Json value) {
  values_[keyOf(key)] = std::move(value);
  return persist(values_);
}

bool PreferencesStore::setBool(const QString& key, bool value) { return change(key, value); }

bool PreferencesStore::setInt(const QString& key, qint64 value) {
  return change(key, static_cast<std::int64_t>(value));
}

bool PreferencesStore::setDouble(const QString& key, double value) {
  // JSON has no NaN or infinities; refuse rather than write a file that cannot be read.
  if (!std::isfinite(value)) {
    throw ArgumentError(QStringLiteral("must be finite"), QStringLiteral("value"));
  }
  return change(key, value);
}

bool PreferencesStore::setString(const QString& key, const QString& value) {
  return change(key, value.toStdString());
}

bool PreferencesStore::setStringList(const QString& key, const QStringList& value) {
  Json list = Json::array();
  for (const auto& element : value) list.push_back(element.toStdString());
  return change(key, std::move(list));
}

bool PreferencesStore::remove(const QString& key) {
  values_.erase(keyOf(key));
  return persist(values_);
}

bool PreferencesStore::clear() {
  values_ = Json::object();
  return persist(values_);
}

FilePreferencesStore::FilePreferencesStore(QString filePath) : filePath_(std::move(filePath)) {
  reload();
}

QString FilePreferencesStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.json");
}

void FilePreferencesStore::reload() {
  const PrivateRead read = readPrivateFile(filePath_, kMaxPreferencesBytes);
  if (read.status == ReadStatus::Missing) {
    values_ = Json::object();
    return;
  }
  if (read.status == ReadStatus::Failed) {
    throw StateError(QStringLiteral("Preferences could not be read"));
  }
  Json parsed;
  try {
    parsed = parseJson(read.contents);
  } catch (const FormatException&) {
    throw FormatException(QStringLiteral("Invalid preferences file"));
  }
  if (!parsed.is_object()) throw FormatException(QStringLiteral("Invalid preferences file"));
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    if (!isStoredValue(it.value())) {
      throw FormatException(QStringLiteral("Invalid preferences file"));
    }
  }
  values_ = std::move(parsed);
}

bool FilePreferencesStore::persist(const Json& values) {
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (!QDir().mkpath(folder)) return false;
  try {
    return writePrivateFile(filePath_, writeJsonBytes(values));
  } catch (const Exception&) {
    return false;  // a string that is not UTF-8 cannot be stored
  }
}

bool MemoryPreferencesStore::persist(const Json& values) {
  if (refuseWrites_) return false;
  stored_ = values;
  return true;
}

}  // namespace talvo
