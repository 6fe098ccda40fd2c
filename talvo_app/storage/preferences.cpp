#include "storage/preferences.h"

#include "utils/debug_log.h"
#include "utils/exceptions.h"
#include "storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <string_view>
#include <utility>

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

// Moves the file to "<name>.damaged-<UTC time>" beside it (never over another copy) and
// narrows it to the owner; the new path, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString& filePath) {
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  const QString base = filePath + QStringLiteral(".damaged-") + stamp;
  for (int n = 0; n < 100; ++n) {
    const QString target = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
    if (QFileInfo::exists(target)) continue;
    if (!QFile::rename(filePath, target)) return std::nullopt;
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> PreferencesStore::takeSetAsideCopy() {
  return std::exchange(setAsideCopy_, std::nullopt);
}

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
  std::optional<Json> parsed;
  if (read.status == ReadStatus::Ok) {
    parsed = tryParseJson(std::string_view(read.contents.constData(), read.contents.size()));
  }
  if (!parsed || !parsed->is_object()) {
    // Kept for whoever wants to look at it; the program goes on as on a first run.
    const std::optional<QString> copy = moveAside(filePath_);
    debugLog(copy ? QStringLiteral("Preferences were unreadable and were moved aside")
                  : QStringLiteral("Preferences were unreadable and could not be moved aside"));
    setAsideCopy_ = copy.value_or(filePath_);
    values_ = Json::object();
    return;
  }
  for (auto it = parsed->begin(); it != parsed->end();) {
    if (isStoredValue(it.value())) {
      ++it;
      continue;
    }
    debugLog(QStringLiteral("Preference \"") + QString::fromStdString(it.key()) +
             QStringLiteral("\" held a value of another type and was dropped"));
    it = parsed->erase(it);
  }
  values_ = std::move(*parsed);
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
