#pragma once

#include "config/package_info.h"
#include "services/app_update_policy.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace talvo {

// Asks the publisher's server for this platform's release policy with an HTTP client of its
// own: no device or bearer headers, 8-second time-outs, redirects never followed.
class TalvoAppUpdateClient {
 public:
  struct Options {
    std::function<PackageInfo()> packageInfo;  // the build's package information when null
    QString platform = QStringLiteral("windows");
    std::function<QString()> apiBase;  // backend origin + "/api/v2" of the build when null
    QString publisherHost;             // the host of the build's backend origin when empty
    QString extraCaFile;               // the build settings' extra CA when empty
  };

  TalvoAppUpdateClient();
  explicit TalvoAppUpdateClient(Options options);
  ~TalvoAppUpdateClient();
  TalvoAppUpdateClient(const TalvoAppUpdateClient&) = delete;
  TalvoAppUpdateClient& operator=(const TalvoAppUpdateClient&) = delete;

  // The policy and the installed build; nothing when the platform, the build number or the
  // API base is unusable (then nothing is sent), the body is no object or the policy is
  // refused. Transport failures, non-2xx replies and redirects throw.
  QCoro::Task<std::optional<TalvoAppUpdateResult>> check();
  // Cancels requests in flight; later checks throw.
  void dispose();

  static constexpr std::chrono::seconds kTimeout{8};

 private:
  Options options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
