/*
 * Turns the native answer to a path restriction into what the app sees: success, or a failure with
 * a fixed code and text. The path goes from the service through the port to the native client, and
 * the answer returns the same way.
 */
#include "talvo_windows_native/windows_path_protection_service.h"

#include <utility>

namespace talvo {

TalvoWindowsPathProtectionNativePort::TalvoWindowsPathProtectionNativePort(
    TalvoWindowsNative native)
    : native_(std::move(native)) {}

QCoro::Task<TalvoWindowsNativeResult>
TalvoWindowsPathProtectionNativePort::restrictPathToCurrentUser(QString path) {
  return native_.restrictPathToCurrentUser(std::move(path));
}

WindowsPathProtectionService::WindowsPathProtectionService(
    TalvoWindowsPathProtectionNativePort port)
    : port_(std::move(port)) {}

QCoro::Task<PlatformVoidResult> WindowsPathProtectionService::protect(QString path) {
  const TalvoWindowsNativeResult result = co_await port_.restrictPathToCurrentUser(path);
  // Comes first, so a missing capability gets its own code and not the general failure below.
  if (!result.supported) {
    co_return PlatformVoidResult::failure(
        QStringLiteral("path_protection_unsupported"),
        QStringLiteral("Secure document storage is unavailable on this device."), true);
  }
  // All three fields must agree: success with win32Error 5 still counts as a failure.
  if (!result.success || result.win32Error != 0 || result.errorCode.has_value()) {
    co_return PlatformVoidResult::failure(QStringLiteral("path_protection_failed"),
                                          QStringLiteral("Could not secure the document cache."),
                                          true);
  }
  co_return PlatformVoidResult::success(PlatformNothing{});
}

}  // namespace talvo
