#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vexa/app_messenger.h"
#include "vexa/encodable_value.h"
#include "vexa/export.h"
#include "vexa/method_codec.h"

namespace vexa {

// A method channel on the app side. It encodes with the app side's serializer unless given a
// codec. A reply that cannot be decoded arrives as the error "vexa_codec_error"; a call that the
// native side never answers never completes.
class VEXA_EXPORT AppMethodChannel {
 public:
  using ReplyCallback = std::function<void(MethodReply reply)>;
  // The handler answers through `reply` at most once (later calls are ignored).
  using MethodCallHandler = std::function<void(const MethodCall& call, ReplyCallback reply)>;

  AppMethodChannel(AppMessenger* messenger, std::string name,
                   const StandardMethodCodec* codec = nullptr);

  const std::string& name() const { return name_; }

  QCoro::Task<MethodReply> invokeMethod(std::string method, EncodableValue arguments = {});
  // Without coroutines; a null callback sends without expecting an answer.
  void invokeMethod(const std::string& method, const EncodableValue& arguments,
                    ReplyCallback onReply);

  // nullptr clears the handler. A call that cannot be decoded gets the empty reply.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  AppMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

// The app side's method codec (bound to AppCodecSerializer).
VEXA_EXPORT const StandardMethodCodec& appMethodCodec();

}  // namespace vexa
