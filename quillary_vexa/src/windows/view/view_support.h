#pragma once

#include "utils/shared_task.h"

#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace quillary_vexa::windows_view {

// The view's fixed failure texts.
inline constexpr const char* kEditorUnavailable = "Desktop editor unavailable";
inline constexpr const char* kAuthorizationChanged = "Desktop authorization changed";
inline constexpr const char* kUnstableApplicationId = "Windows requires a stable desktopApplicationId";
inline constexpr const char* kMissingEditor = "Missing desktop editor";
inline constexpr const char* kCloseFailedLog = "Quillary desktop close failed; session retained for retry.";
// The error code of a command the engine refused, its reason the message.
inline constexpr const char* kEngineFailureCode = "quillary_error";

std::exception_ptr stateFailure(const char* message);
[[noreturn]] void throwState(const char* message);
[[noreturn]] void throwArgument(const char* message);

const vexa::EncodableValue* mapField(const vexa::EncodableMap& map, const char* key);
// An int32 or int64 value.
std::optional<int64_t> integerOf(const vexa::EncodableValue& value);
// 1..256 UTF-16 code units, no NUL.
bool validApplicationId(const QString& applicationId);

std::shared_ptr<vexa::AppMethodChannel> windowsChannel(vexa::AppMessenger* messenger);
std::shared_ptr<vexa::AppMethodChannel> editorChannel(vexa::AppMessenger* messenger, int64_t editorId);
vexa::EncodableValue createArguments(const QString& applicationId);

// Waits for a close the view does not wait for; a failure only reaches the debug log.
QCoro::Task<void> logCloseFailure(talvo::SharedTask<void> closing);

}  // namespace quillary_vexa::windows_view
