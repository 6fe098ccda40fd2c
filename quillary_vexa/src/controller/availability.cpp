/*
 * Asks the engine plug-in whether it is available and turns the outcome into a flag or an
 * exception. isAvailable() opens a channel for the one question, lets askAvailability() send it,
 * and races that task against a timer.
 */
#include "controller/availability.h"

#include "controller/native_command.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"
#include "vexa/app_channel.h"

#include <chrono>
#include <memory>

namespace quillary_vexa {
namespace {

// The channel is taken by value, so the coroutine itself keeps it alive while the reply is
// outstanding.
QCoro::Task<vexa::EncodableValue> askAvailability(std::shared_ptr<vexa::AppMethodChannel> channel) {
  const std::string method = "isAvailable";
  const vexa::EncodableValue none;
  vexa::EncodableValue reply = co_await invokeNative(channel, method, none);
  co_return reply;
}

}  // namespace

QCoro::Task<bool> QuillaryAvailability::isAvailable(vexa::AppMessenger* messenger,
                                                    talvo::TimerFactory& timers) {
  auto channel = std::make_shared<vexa::AppMethodChannel>(messenger, "quillary/availability",
                                                          &vexa::appMethodCodec());
  vexa::EncodableValue reply;
  try {
    QCoro::Task<vexa::EncodableValue> asking = askAvailability(channel);
    QCoro::Task<vexa::EncodableValue> waiting =
        talvo::withTimeout<vexa::EncodableValue>(std::move(asking), std::chrono::seconds(3), timers);
    reply = co_await std::move(waiting);
  } catch (const QuillaryMissingPluginError&) {
    co_return false;
  }
  // Only a real bool counts. A null reply or a number such as 1 leaves the pointer null and ends
  // in the exception below.
  if (const auto* available = std::get_if<bool>(&reply)) co_return *available;
  throw talvo::PlatformException(QStringLiteral("invalid_availability_response"),
                                 QStringLiteral("The engine did not say whether it is available"));
}

}  // namespace quillary_vexa
