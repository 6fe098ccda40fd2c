#include "storage/secure_storage.h"

#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "storage/private_files.h"
#include "storage/secret_service_storage.h"
#include "utils/text.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

namespace talvo {

namespace {

constexpr qint64 kSecureMaxValueBytes = 1024 * 1024;
constexpr qsizetype kMaxEncodedName = 160;

[[noreturn]] void secureStorageFailed() {
  throw PlatformException(QStringLiteral("secure_storage_failed"),
                          QStringLiteral("The secure storage is unavailable."));
}

void checkSecureKey(const QString& key) {
  if (key.isEmpty())
    throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("key"));
}

}  // namespace

FileSecureStorage::FileSecureStorage(QString folder) : folder_(std::move(folder)) {}

QString FileSecureStorage::defaultFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Talvo/secure-storage");
}

QString FileSecureStorage::fileNameFor(const QString& key) {
  const QByteArray utf8 = key.toUtf8();
  const QByteArray encoded = encodeBase64Url(utf8, false);
  // "k" + base64url and "h" + hex never collide; neither can hold "/" or start with ".".
  if (encoded.size() <= kMaxEncodedName) return QStringLiteral("k") + QString::fromLatin1(encoded);
  return QStringLiteral("h") + hexSha256(utf8);
}

QCoro::Task<std::optional<QString>> FileSecureStorage::read(QString key) {
  checkSecureKey(key);
  const PrivateFolder folder(folder_, PrivateFolder::Open::existing);
  if (folder.missing()) co_return std::nullopt;
  const PrivateRead result = folder.read(fileNameFor(key), kSecureMaxValueBytes);
  if (result.status == ReadStatus::Missing) co_return std::nullopt;
  if (result.status == ReadStatus::Failed) secureStorageFailed();
  auto text = tryDecodeUtf8(result.contents);
  if (!text) secureStorageFailed();
  co_return *text;
}

QCoro::Task<void> FileSecureStorage::write(QString key, QString value) {
  checkSecureKey(key);
  const QByteArray bytes = value.toUtf8();
  if (bytes.size() > kSecureMaxValueBytes) {
    throw ArgumentError(QStringLiteral("is too long"), QStringLiteral("value"));
  }
  const PrivateFolder folder(folder_, PrivateFolder::Open::create);
  if (!folder.write(fileNameFor(key), bytes)) secureStorageFailed();
  co_return;
}

QCoro::Task<void> FileSecureStorage::remove(QString key) {
  checkSecureKey(key);
  const PrivateFolder folder(folder_, PrivateFolder::Open::existing);
  if (folder.missing()) co_return;
  if (!folder.remove(fileNameFor(key))) secureStorageFailed();
  co_return;
}

void MemorySecureStorage::throwIfFailing() const {
  if (failing_) secureStorageFailed();
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key) {
  throwIfFailing();
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<void> MemorySecureStorage::write(QString key, QString value) {
  throwIfFailing();
  values_.insert(key, value);
  co_return;
}

QCoro::Task<void> MemorySecureStorage::remove(QString key) {
  throwIfFailing();
  values_.remove(key);
  co_return;
}

// The probe runs at the first read, write or remove rather than here, so creating the store at
// start-up costs nothing: connecting to the session bus (a blocking socket connect) happens on
// a worker thread and the probe's calls are asynchronous, bounded by AutoSecureStorage's
// limit. Only the callers of that first use wait for it; the GUI thread never blocks.
std::shared_ptr<SecureStorage> defaultSecureStorage() {
  static const std::shared_ptr<SecureStorage> storage = std::make_shared<AutoSecureStorage>(
      [] { return QDBusConnection::sessionBus(); },
      std::make_shared<FileSecureStorage>(FileSecureStorage::defaultFolder()),
      FileSecureStorage::defaultFolder());
  return storage;
}

}  // namespace talvo
