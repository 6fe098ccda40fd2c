/*
 * Sends method calls over the window-services channel and turns the answers into results. A
 * restriction call goes through _invoke, which maps error and missing-handler replies to fixed
 * results and hands a successful payload to _parse. There the field types and the agreement
 * between flag and code are checked before a result is built. activateWindow awaits its reply
 * through ChannelCall instead and looks only at the type of a successful value.
 */
#include "talvo_windows_native/talvo_windows_native.h"

#include <coroutine>
#include <memory>
#include <utility>
#include <variant>

#include "utils/exceptions.h"
#include "vexa/method_codec.h"

namespace talvo {

namespace {

// The value under a text key, or nullptr when the key is absent.
const vexa::EncodableValue* lookUp(const vexa::EncodableMap& map, const char* key) {
  const auto it = map.find(vexa::EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

// Awaits one call through the channel's callback form. It is always a named local of the
// awaiting coroutine: GCC 12 destroys some temporaries of a co_await expression twice.
class ChannelCall {
 public:
  ChannelCall(vexa::AppMethodChannel& channel, std::string method, vexa::EncodableValue argument)
      : channel_(channel), method_(std::move(method)), argument_(std::move(argument)) {}

  // Always suspends, because the call is not sent until await_suspend.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    channel_.invokeMethod(method_, argument_, [reply = reply_, waiting](vexa::MethodReply answer) {
      *reply = std::move(answer);
      // The answer must be stored before this, as resuming runs await_resume, which moves it out.
      waiting.resume();
    });
  }
  vexa::MethodReply await_resume() { return std::move(*reply_); }

 private:
  vexa::AppMethodChannel& channel_;
  std::string method_;
  vexa::EncodableValue argument_;
  // The callback holds its own reference, so the slot it writes to does not depend on this
  // object's lifetime.
  std::shared_ptr<vexa::MethodReply> reply_ = std::make_shared<vexa::MethodReply>();
};

// The code may arrive in either integer width; a double is refused even when it is 0.0.
bool isInteger(const vexa::EncodableValue& value) {
  return std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value);
}

}  // namespace

TalvoWindowsNative::TalvoWindowsNative(vexa::AppMessenger* messenger)
    : channel_(messenger, kTalvoWindowsNativeChannel) {}

QCoro::Task<TalvoWindowsNativeResult> TalvoWindowsNative::restrictPathToCurrentUser(QString path) {
  return _invoke("restrictPathToCurrentUser", vexa::EncodableValue(path.toStdString()));
}

QCoro::Task<void> TalvoWindowsNative::activateWindow() {
  ChannelCall call(channel_, "activateWindow", vexa::EncodableValue());
  const vexa::MethodReply reply = co_await call;
  // Error and missing-handler replies fail the first test and end the call quietly.
  if (reply.isSuccess() && !reply.value.IsNull() && !std::holds_alternative<bool>(reply.value)) {
    throw TypeError(QStringLiteral("activateWindow answered with a value that is not a bool."));
  }
}

QCoro::Task<TalvoWindowsNativeResult> TalvoWindowsNative::_invoke(std::string method,
                                                                  vexa::EncodableValue argument) {
  const vexa::MethodReply reply =
      co_await channel_.invokeMethod(std::move(method), std::move(argument));
  switch (reply.kind) {
    case vexa::MethodReply::Kind::success:
      co_return _parse(reply.value);
    case vexa::MethodReply::Kind::error:
      co_return TalvoWindowsNativeResult::nativeCallFailed();
    case vexa::MethodReply::Kind::notImplemented:
      co_return TalvoWindowsNativeResult::nativeCallUnsupported();
  }
  // Reached only if the kind is none of the three above.
  co_return TalvoWindowsNativeResult::malformedResponse();
}

TalvoWindowsNativeResult TalvoWindowsNative::_parse(const vexa::EncodableValue& reply) {
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  if (!map) return TalvoWindowsNativeResult::malformedResponse();

  const vexa::EncodableValue* success = lookUp(*map, "success");
  if (!success || !std::holds_alternative<bool>(*success)) {
    return TalvoWindowsNativeResult::malformedResponse();
  }
  // An absent "supported" counts as true, but one that is present must be a bool, so null makes
  // the reply malformed.
  bool supported = true;
  if (const vexa::EncodableValue* value = lookUp(*map, "supported")) {
    if (!std::holds_alternative<bool>(*value)) return TalvoWindowsNativeResult::malformedResponse();
    supported = std::get<bool>(*value);
  }
  const vexa::EncodableValue* code = lookUp(*map, "win32Error");
  // The type test comes first, so LongValue is called only on an integer.
  if (!code || !isInteger(*code) || code->LongValue() < 0) {
    return TalvoWindowsNativeResult::malformedResponse();
  }
  const bool succeeded = std::get<bool>(*success);
  const int64_t win32Error = code->LongValue();
  // Success and a zero code must go together: true with 5 and false with 0 are malformed, while
  // false with 5 passes.
  if (succeeded != (win32Error == 0)) return TalvoWindowsNativeResult::malformedResponse();
  return {succeeded, supported, win32Error, std::nullopt};
}

}  // namespace talvo
