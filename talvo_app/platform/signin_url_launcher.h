#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace talvo {

// Opens an address with the system's default handler; answers whether it could.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

// The desktop's browser through QDesktopServices.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  QCoro::Task<bool> launch(QUrl url) override;
};

}  // namespace talvo
