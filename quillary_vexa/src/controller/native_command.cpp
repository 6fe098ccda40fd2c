/*
 * Calls a method on an app channel as a coroutine and turns its reply into a value or a thrown
 * exception. The error's details travel inside the exception as a QVariant, and platformDetails
 * takes them out again.
 */
#include "controller/native_command.h"

#include "vexa/app_channel.h"

namespace quillary_vexa {

QuillaryMissingPluginError::QuillaryMissingPluginError(const std::string& channel,
                                                       const std::string& method)
    : talvo::UnsupportedError(QStringLiteral("No implementation found for method %1 on channel %2")
                                  .arg(QString::fromStdString(method),
                                       QString::fromStdString(channel))) {}

// The parameters are taken by value because the coroutine still uses the channel and the method
// name after it resumes, when the caller's own may be gone.
QCoro::Task<vexa::EncodableValue> invokeNative(std::shared_ptr<vexa::AppMethodChannel> channel,
                                               std::string method,
                                               vexa::EncodableValue argument) {
  vexa::MethodReply reply = co_await channel->invokeMethod(method, std::move(argument));
  if (reply.isNotImplemented()) throw QuillaryMissingPluginError(channel->name(), method);
  if (reply.isError()) {
    std::optional<QString> message;
    if (reply.message) message = QString::fromStdString(*reply.message);
    QVariant details;
    // Null details leave the QVariant invalid, so platformDetails answers null for them.
    if (!reply.details.IsNull()) details = QVariant::fromValue(reply.details);
    throw talvo::PlatformException(QString::fromStdString(reply.code), message, details);
  }
  co_return std::move(reply.value);
}

vexa::EncodableValue platformDetails(const talvo::PlatformException& error) {
  if (error.details().canConvert<vexa::EncodableValue>()) {
    return error.details().value<vexa::EncodableValue>();
  }
  return vexa::EncodableValue();
}

// The unreachable co_return makes this a coroutine, so the exception is kept in the task and not
// thrown at the call.
QCoro::Task<void> failedTask(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

}  // namespace quillary_vexa
