#pragma once

#include "bootstrap/push_source.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace talvo {

// The process-wide push token: set from every token the messaging client reports; the sign-in
// exchange and the device report read it.
std::optional<QString> currentPushToken();
void setCurrentPushToken(const QString& token);
void clearPushTokenForTesting();

// Sets push messaging up once per process; a failed set-up is logged and never retried.
class PushNotificationService {
 public:
  explicit PushNotificationService(std::shared_ptr<PushSource> source);

  // The process's instance over the platform's source (none here).
  static PushNotificationService& instance();

  // Never fails.
  QCoro::Task<void> initialize(PushCallbacks callbacks);
  bool initialized() const { return initialized_; }

 private:
  std::shared_ptr<PushSource> source_;
  bool initialized_ = false;
};

// The background handler: makes sure the sign-in service core exists; the message itself is
// not processed. `ensureCore` throws when the core cannot start.
QCoro::Task<void> pushBackgroundHandler(const PushMessage& message,
                                        std::function<void()> ensureCore);

// What the root view does with a foreground message: the text of its info toast, if any.
std::optional<QString> foregroundToastText(const PushMessage& message);

}  // namespace talvo
