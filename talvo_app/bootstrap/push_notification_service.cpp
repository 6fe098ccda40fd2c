/*
 * Keeps the process-wide push token and runs the one-time messaging set-up: permission,
 * presentation options, listeners, the message that launched the app, then the current token.
 * Launch and opened messages share one callback, and tokens from the first fetch and from later
 * refreshes go into the same slot before the caller hears of them. An exception in any of these
 * steps ends the rest and is only logged.
 */
#include "bootstrap/push_notification_service.h"

#include "utils/debug_log.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {
std::optional<QString>& pushTokenSlot() {
  static std::optional<QString> token;
  return token;
}
}  // namespace

std::optional<QString> currentPushToken() { return pushTokenSlot(); }
void setCurrentPushToken(const QString& token) { pushTokenSlot() = token; }
void clearPushTokenForTesting() { pushTokenSlot().reset(); }

namespace {

// Built in a plain function: this compiler can destroy capturing lambdas written in a
// coroutine body twice.
void listenTo(PushSource& source, const PushCallbacks& callbacks) {
  const auto onToken = callbacks.onToken;
  source.listen(
      [fn = callbacks.onForegroundMessage](const PushMessage& m) {
        if (fn) fn(m);
      },
      [fn = callbacks.onMessageOpened](const PushMessage& m) {
        if (fn) fn(m);
      },
      [onToken](const QString& token) {
        // Stored first, so a callback that reads currentPushToken() already sees the new value.
        setCurrentPushToken(token);
        if (onToken) onToken(token);
      });
}

}  // namespace

PushNotificationService::PushNotificationService(std::shared_ptr<PushSource> source)
    : source_(std::move(source)) {}

PushNotificationService& PushNotificationService::instance() {
  static PushNotificationService service(std::make_shared<UnavailablePushSource>());
  return service;
}

QCoro::Task<void> PushNotificationService::initialize(PushCallbacks callbacks) {
  if (initialized_) co_return;
  // Set before the first suspension, so a second call made while this one is waiting returns at
  // once.
  initialized_ = true;
  // This copy keeps the source alive across the waits, and no member is used after it.
  std::shared_ptr<PushSource> source = source_;
  try {
    co_await source->requestPermission();
    co_await source->setForegroundPresentationOptions();
    const auto onToken = callbacks.onToken;
    // Listening starts before the launch message and token are fetched, so a refresh during those
    // waits is still received.
    listenTo(*source, callbacks);
    if (auto launching = co_await source->initialMessage()) {
      if (callbacks.onMessageOpened) callbacks.onMessageOpened(*launching);
    }
    if (auto token = co_await source->token(); token && !token->isEmpty()) {
      setCurrentPushToken(*token);
      if (onToken) onToken(*token);
    }
  } catch (...) {
    // The error's text may quote the platform; its type is enough here.
    debugLog(QStringLiteral("[Push] Push initialization skipped: ") +
             errorTypeName(std::current_exception()));
  }
}

QCoro::Task<void> pushBackgroundHandler(const PushMessage&, std::function<void()> ensureCore) {
  try {
    if (ensureCore) ensureCore();
  } catch (...) {
    debugLog(QStringLiteral("[Push] Background push init failed: ") +
             errorTypeName(std::current_exception()));
  }
  co_return;
}

std::optional<QString> foregroundToastText(const PushMessage& message) {
  // A present but empty body counts as missing, so the title shows.
  QString text = message.body.value_or(QString());
  if (text.isEmpty()) text = message.title.value_or(QString());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace talvo
