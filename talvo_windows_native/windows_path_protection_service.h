#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/path_protection_platform_service.h"
#include "platform/platform_result.h"
#include "talvo_windows_native/talvo_windows_native.h"

namespace talvo {

class TalvoWindowsPathProtectionNativePort {
 public:
  explicit TalvoWindowsPathProtectionNativePort(TalvoWindowsNative native);

  // The client's result, unchanged.
  QCoro::Task<TalvoWindowsNativeResult> restrictPathToCurrentUser(QString path);

 private:
  TalvoWindowsNative native_;
};

// Path protection through the window-services plug-in. The Win32 code of a failed restriction
// stays behind this service: callers only learn that it failed.
class WindowsPathProtectionService final : public PathProtectionPlatformService {
 public:
  explicit WindowsPathProtectionService(TalvoWindowsPathProtectionNativePort port);

  QCoro::Task<PlatformVoidResult> protect(QString path) override;

 private:
  TalvoWindowsPathProtectionNativePort port_;
};

}  // namespace talvo
