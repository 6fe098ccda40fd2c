#pragma once

#include "utils/exceptions.h"
#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexa {
class AppMethodChannel;
class AppMessenger;
}  // namespace vexa

namespace quillary_vexa {

// One engine command: (method, argument; null for none) -> the engine's reply. The view's
// command function, the page cache, scenes, strokes, text and fonts all speak through it.
using QuillaryNativeCommand =
    std::function<QCoro::Task<vexa::EncodableValue>(std::string method,
                                                    vexa::EncodableValue argument)>;

// The view's hook on the controller's commands: no task when the hook does not take the
// command, which then goes over the editor channel.
using QuillaryCommandHook = std::function<std::optional<QCoro::Task<vexa::EncodableValue>>(
    const std::string& method, const vexa::EncodableValue& argument)>;

// The empty reply: nothing handles the channel or the method.
class QuillaryMissingPluginError : public talvo::UnsupportedError {
 public:
  QuillaryMissingPluginError(const std::string& channel, const std::string& method);
  const char* typeName() const override { return "MissingPluginException"; }
};

// Invokes `method` on the channel. An error reply throws talvo::PlatformException with its code,
// message and details (the details' channel value is kept in the QVariant); the empty reply
// throws QuillaryMissingPluginError.
QCoro::Task<vexa::EncodableValue> invokeNative(std::shared_ptr<vexa::AppMethodChannel> channel,
                                               std::string method,
                                               vexa::EncodableValue argument);

// The channel value inside a PlatformException's details (null when there is none).
vexa::EncodableValue platformDetails(const talvo::PlatformException& error);

// A task that fails with `error` when awaited; operations refuse bad input through it.
QCoro::Task<void> failedTask(std::exception_ptr error);

template <typename T>
QCoro::Task<T> failedValueTask(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return T{};
}

}  // namespace quillary_vexa

Q_DECLARE_METATYPE(vexa::EncodableValue)
