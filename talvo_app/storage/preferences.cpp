#include "storage/preferences.h"

#include "utils/debug_log.h"
#include "utils/exceptions.h"
#include "storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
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

// How one attempt to read the file ended: only `damaged` (bytes that are not ours to use) sets
// the file aside; `failed` (the file could not be opened or read whole) says nothing about it.
enum class Attempt { missing, read, damaged, failed };
struct PreferencesRead {
  Attempt attempt;
  QByteArray contents;
};

PreferencesRead readPreferencesOnce(const QString& filePath) {
  const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? Attempt::missing : Attempt::failed, {}};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return {Attempt::failed, {}};
  }
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxPreferencesBytes) {
    ::close(fd);
    return {Attempt::damaged, {}};
  }
  QByteArray contents(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
  qsizetype filled = 0;
  bool failed = false;
  while (filled < contents.size()) {
    const ssize_t n = ::read(fd, contents.data() + filled, size_t(contents.size() - filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    filled += n;
  }
  ::close(fd);
  // Fewer bytes than the file holds is a read that stopped, not a short file.
  if (failed || filled < info.st_size) return {Attempt::failed, {}};
  if (filled > kMaxPreferencesBytes) return {Attempt::damaged, {}};
  contents.truncate(filled);
  return {Attempt::read, contents};
}

// A passing failure (a busy or remounting disk, no descriptors left) is given a moment.
PreferencesRead readPreferences(const QString& filePath) {
  PreferencesRead read = readPreferencesOnce(filePath);
  for (int pause : {20, 100}) {
    if (read.attempt != Attempt::failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    read = readPreferencesOnce(filePath);
  }
  return read;
}

}  // namespace

std::optional<QString> PreferencesStore::takeSetAsideCopy() {
  return std::exchange(setAsideCopy_, std::nullopt);
}

bool PreferencesStore::takeReadFailure() { return std::exchange(readFailure_, false); }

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
  const PreferencesRead read = readPreferences(filePath_);
  unread_ = read.attempt == Attempt::failed;
  if (unread_) {
    // The file may be whole: it is neither set aside nor written over by this run's values.
    debugLog(QStringLiteral("Preferences could not be read; they are left as they are"));
    readFailure_ = true;
    values_ = Json::object();
    return;
  }
  if (read.attempt == Attempt::missing) {
    values_ = Json::object();
    return;
  }
  std::optional<Json> parsed;
  if (read.attempt == Attempt::read) {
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
  // A file that could not be read is not replaced by a map that lacks what it holds.
  if (unread_) return false;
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
