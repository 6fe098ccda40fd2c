#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vexa/binary_messenger.h"
#include "vexa/encodable_value.h"
#include "vexa/export.h"
#include "vexa/method_codec.h"
#include "vexa/method_result.h"

namespace vexa {

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// A named method channel on the native side. The object is only a handle: the handler it sets
// stays registered with the messenger after the channel object is gone, until it is replaced
// or cleared. A call whose bytes cannot be decoded is answered with the empty reply.
class VEXA_EXPORT MethodChannel {
 public:
  using MethodCallHandler = ::vexa::MethodCallHandler;

  // nullptr codec: the standard method codec.
  MethodChannel(BinaryMessenger* messenger, std::string name,
                const StandardMethodCodec* codec = nullptr);
  ~MethodChannel();

  const std::string& name() const { return name_; }

  // nullptr clears the handler.
  void SetMethodCallHandler(MethodCallHandler handler) const;

  // Without a result object the call expects no answer. A malformed reply is reported to the
  // result as the error "vexa_codec_error".
  void InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments,
                    std::unique_ptr<MethodResult> result = nullptr) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace vexa
