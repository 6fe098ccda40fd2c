#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/platform_result.h"

namespace talvo {

// Restricts a file or folder to the current user before the app keeps documents in it.
class PathProtectionPlatformService {
 public:
  virtual ~PathProtectionPlatformService() = default;
  virtual QCoro::Task<PlatformVoidResult> protect(QString path) = 0;
};

}  // namespace talvo
