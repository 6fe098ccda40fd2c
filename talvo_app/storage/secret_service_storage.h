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

// Decides at first use, once, between the Secret Service and `fallback`, then forwards every
// call to the one chosen. `connect` runs on a worker thread (connecting to a bus waits on its
// socket); the probe after it is asynchronous, so the caller's thread never blocks. Calls made
// while the probe runs wait for it.
class AutoSecureStorage final : public SecureStorage {
 public:
  using Connector = std::function<QDBusConnection()>;
  AutoSecureStorage(Connector connect, std::shared_ptr<SecureStorage> fallback,
                    std::chrono::milliseconds probeLimit = std::chrono::milliseconds(2000));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // The store chosen (starting the probe on first use).
  QCoro::Task<std::shared_ptr<SecureStorage>> chosen();

 private:
  Connector connect_;
  std::shared_ptr<SecureStorage> fallback_;
  std::chrono::milliseconds probeLimit_;
  SharedTask<std::shared_ptr<SecureStorage>> choice_;
};

}  // namespace talvo
