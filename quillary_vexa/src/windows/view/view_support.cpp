/*
 * Raises the view's failures, reads the loosely typed values of channel messages, and builds the
 * channels and arguments the view talks through. The readers answer a missing key or a wrong type
 * with null or nullopt instead of throwing, so each caller chooses its own fallback or error.
 */
#include "windows/view/view_support.h"

#include "utils/debug_log.h"
#include "utils/exceptions.h"

#include "vexa/app_channel.h"

#include <string>

namespace quillary_vexa::windows_view {

// For code that stores or passes on a failure; throwState raises the same kind of error directly.
std::exception_ptr stateFailure(const char* message) {
  return std::make_exception_ptr(talvo::StateError(QString::fromUtf8(message)));
}

void throwState(const char* message) { throw talvo::StateError(QString::fromUtf8(message)); }

void throwArgument(const char* message) { throw talvo::ArgumentError(QString::fromUtf8(message)); }

// The pointer refers into the map and is valid only while that entry exists.
const vexa::EncodableValue* mapField(const vexa::EncodableMap& map, const char* key) {
  const auto found = map.find(vexa::EncodableValue(key));
  return found == map.end() ? nullptr : &found->second;
}

std::optional<int64_t> integerOf(const vexa::EncodableValue& value) {
  if (const auto* small = std::get_if<int32_t>(&value)) return *small;
  if (const auto* large = std::get_if<int64_t>(&value)) return *large;
  return std::nullopt;
}

bool validApplicationId(const QString& applicationId) {
  return !applicationId.isEmpty() && applicationId.size() <= 256 && !applicationId.contains(QChar(0));
}

std::shared_ptr<vexa::AppMethodChannel> windowsChannel(vexa::AppMessenger* messenger) {
  return std::make_shared<vexa::AppMethodChannel>(messenger, "quillary/windows", &vexa::appMethodCodec());
}

std::shared_ptr<vexa::AppMethodChannel> editorChannel(vexa::AppMessenger* messenger, int64_t editorId) {
  // The id is part of the name, so editor 7 talks on "quillary/editor/7".
  return std::make_shared<vexa::AppMethodChannel>(messenger, "quillary/editor/" + std::to_string(editorId),
                                                  &vexa::appMethodCodec());
}

vexa::EncodableValue createArguments(const QString& applicationId) {
  return vexa::EncodableValue(vexa::EncodableMap{
      {vexa::EncodableValue("applicationId"), vexa::EncodableValue(applicationId.toStdString())}});
}

QCoro::Task<void> logCloseFailure(talvo::SharedTask<void> closing) {
  try {
    // Caught here because nobody awaits the result.
    co_await closing;
  } catch (...) {
    talvo::debugLog(QString::fromUtf8(kCloseFailedLog));
  }
}

}  // namespace quillary_vexa::windows_view
