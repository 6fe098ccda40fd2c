#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace talvo {

// The user's protected key-value store for secrets (store keys, tokens). `read` answers
// nothing for a missing key; `write` replaces; `remove` of a missing key succeeds. Failures
// throw PlatformException("secure_storage_failed", ...) and propagate to the caller.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// One file per key in a private folder (0700; files 0600, replaced atomically). File names
// are derived from the key (base64url, or a SHA-256 for long keys), so no key can name a
// path outside the folder; every access goes through a descriptor of the checked folder, so
// no planted link, FIFO or hard link leads it elsewhere or blocks it. Keys must be non-empty.
class FileSecureStorage final : public SecureStorage {
 public:
  explicit FileSecureStorage(QString folder);
  const QString& folder() const { return folder_; }

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // $XDG_CONFIG_HOME/Talvo/secure-storage (default ~/.config/Talvo/secure-storage).
  static QString defaultFolder();
  // The file name used for a key (exposed for tests).
  static QString fileNameFor(const QString& key);

 private:
  QString folder_;
};

// In-memory double for tests; `setFailing(true)` makes every call throw as a broken
// store would.
class MemorySecureStorage final : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  void setFailing(bool failing) { failing_ = failing; }
  const QHash<QString, QString>& values() const { return values_; }

 private:
  void throwIfFailing() const;
  QHash<QString, QString> values_;
  bool failing_ = false;
};

// The platform's store: the desktop Secret Service when the session bus has one with an
// unlocked default collection, else the file store in the default folder, which also keeps the
// marker of the store that holds the keys (see AutoSecureStorage). The probe runs
// asynchronously at the first call.
std::shared_ptr<SecureStorage> defaultSecureStorage();

}  // namespace talvo
