/*
 * Test helpers for calling a plugin method the way the app does and for printing its reply.
 * callFromApp sends the call and runs the event loop until the callback stores an answer, and
 * PrintTo lets a failed comparison show that answer as text.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "vexa/app_channel.h"
#include "vexa/app_messenger.h"
#include "vexa/encodable_value.h"
#include "vexa_windows/tests/event_loop.h"

namespace vexa {

// Readable failures for replies compared in tests.
inline void PrintTo(const MethodReply& reply, std::ostream* out) {
  // The not-implemented and error cases come first, because value is looked at only for a success.
  // Integers and flags are printed in full, while other non-null values show just "(value)".
  if (reply.isNotImplemented()) {
    *out << "not implemented";
  } else if (reply.isError()) {
    *out << "error " << reply.code << " \"" << reply.message.value_or("") << "\"";
  } else if (const auto* integer = std::get_if<int64_t>(&reply.value)) {
    *out << "success " << *integer;
  } else if (const auto* flag = std::get_if<bool>(&reply.value)) {
    *out << "success " << (*flag ? "true" : "false");
  } else {
    *out << (reply.value.IsNull() ? "success null" : "success (value)");
  }
}

}  // namespace vexa

namespace quillary::vexa_windows::testing {

// Calls one method from the app side and waits for the answer; nullopt when none came.
inline std::optional<vexa::MethodReply> callFromApp(vexa::AppMessenger* messenger,
                                                    const std::string& channel,
                                                    const std::string& method,
                                                    const vexa::EncodableValue& argument = {}) {
  vexa::AppMethodChannel appChannel(messenger, channel);
  std::optional<vexa::MethodReply> reply;
  appChannel.invokeMethod(method, argument,
                          [&](vexa::MethodReply answer) { reply = std::move(answer); });
  // Events must run while waiting for the callback to fill the reply. The wait ends at the first
  // answer or after two seconds, in which case the result stays empty.
  runEventsUntil([&] { return reply.has_value(); }, std::chrono::seconds(2));
  return reply;
}

}  // namespace quillary::vexa_windows::testing
