#pragma once

#include "storage/secure_storage.h"
#include "utils/shared_task.h"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>

namespace talvo {

// The desktop's Secret Service on a D-Bus connection. Each key is one item of the "default"
// collection, found by the attributes {"application": "Talvo", "talvo-key": key} and labelled
// "Talvo: <key>". Every call is asynchronous and calls run one after another, so a read
// queued after a write sees it. A locked collection, a call that would need a user prompt or
// any D-Bus error throws PlatformException("secure_storage_failed", ...): the user is never
// asked from here, and nothing is reported as done that was not. Keys and values are never
// logged. The session uses the "plain" algorithm: the secret crosses only the local bus.
class SecretServiceStorage final : public SecureStorage {
 public:
  explicit SecretServiceStorage(QDBusConnection connection);
  ~SecretServiceStorage() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // True when the connection is up, the service has an owner and its default collection is
  // unlocked; each call is limited to `limit`. Never throws.
  static QCoro::Task<bool> isUsable(QDBusConnection connection, std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The Secret Service when it answers, else `fallback`, with the store that holds the keys
// remembered between runs in a marker file ("backend" in `markerFolder`, the file store's
// folder). Once the service has been used, a later run whose probe finds it away does not take
// the fallback for it: reads answer only the keys written or removed since; a read of any other
// key fails with PlatformException("secure_storage_failed") (its value is in the keyring, and
// unknown until it answers, never absent). Until the service is first used, the fallback
// holds everything, as before there was a marker. Whenever the service is not in use, writes
// and removals go to the fallback with their keys noted in the marker; it is asked again at a
// later call (at most once per `retryInterval`), and once it answers, the noted values move
// into it and leave the fallback. With the service in use, a key it lacks is looked up in the
// fallback (a value of an earlier run) and moved over. `connect` runs on a worker thread
// (connecting to a bus waits on its socket); probes are asynchronous, bounded by `probeLimit`,
// so the caller's thread never blocks. Calls run one after another. An empty `markerFolder`
// keeps no marker.
class AutoSecureStorage final : public SecureStorage {
 public:
  using Connector = std::function<QDBusConnection()>;
  AutoSecureStorage(Connector connect, std::shared_ptr<SecureStorage> fallback,
                    QString markerFolder = QString(),
                    std::chrono::milliseconds probeLimit = std::chrono::milliseconds(2000),
                    std::chrono::milliseconds retryInterval = std::chrono::seconds(10));
  ~AutoSecureStorage() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // The store in use now (probing on first use): the Secret Service, or the fallback.
  QCoro::Task<std::shared_ptr<SecureStorage>> chosen();

  // The marker's file name inside `markerFolder`.
  static QString markerName();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvo
