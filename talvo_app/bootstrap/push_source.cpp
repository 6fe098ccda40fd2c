/*
 * Looks up message data by key, and gives the unavailable source steps that fail with
 * UnsupportedError instead of returning an empty result.
 */
#include "bootstrap/push_source.h"

#include "utils/exceptions.h"

namespace talvo {

std::optional<QString> PushMessage::dataValue(const QString& key) const {
  // With a duplicated key the first pair sent wins.
  for (const auto& [name, value] : data) {
    if (name == key) return value;
  }
  return std::nullopt;
}

namespace {
[[noreturn]] void unavailable() {
  throw UnsupportedError(QStringLiteral("Push messaging is not available on this platform."));
}
}  // namespace

QCoro::Task<void> UnavailablePushSource::requestPermission() {
  unavailable();
  // Never reached, but it makes this function a coroutine, so the error surfaces at co_await
  // rather than at the call.
  co_return;
}

QCoro::Task<void> UnavailablePushSource::setForegroundPresentationOptions() {
  unavailable();
  co_return;
}

QCoro::Task<std::optional<PushMessage>> UnavailablePushSource::initialMessage() {
  unavailable();
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> UnavailablePushSource::token() {
  unavailable();
  co_return std::nullopt;
}

}  // namespace talvo
