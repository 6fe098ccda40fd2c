#pragma once

#include "utils/clock.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace talvo {

// What this device tells the backend about the installed app while a user is signed in.
struct TalvoDeviceReport {
  QString userToken;
  QString deviceToken;
  QString platform;
  QString applicationId;
  QString appVersion;
  qint64 appBuild = 0;
  qint64 osVersion = 0;
  QStringList abis;
  bool pushEnabled = false;
  std::optional<QString> pushToken;

  // {"platform", "application_id", "app_build", "app_version", "os_version", "abis",
  //  "push_enabled", "fcm_token"}; "fcm_token" is always there, null without a token.
  Json body() const;
  // The JSON text of [user token, device token, body]: equal reports, equal fingerprints.
  QString fingerprint() const;
};

// Where the report's values come from; each is read when a report is built.
struct DeviceReportSources {
  QString platform = QStringLiteral("windows");
  std::function<std::optional<QString>()> userToken;    // the signed-in user's session token
  std::function<std::optional<QString>()> deviceToken;  // the device identity's token
  QString applicationId;
  QString appVersion;
  QString buildNumber;  // the package's build number as text
  qint64 osMajorVersion = 0;
  QStringList abis = {QStringLiteral("x86_64")};
  // The push service's notification permission; false when there is none.
  std::function<QCoro::Task<bool>()> pushAuthorized;
  std::function<std::optional<QString>()> pushToken;
  TimerFactory* timers = nullptr;  // the system's when null
};

// The report, or nothing when someone is missing (no user, no device token, no valid build)
// or the user changed while it was being read.
QCoro::Task<std::optional<TalvoDeviceReport>> readTalvoDeviceReport(DeviceReportSources sources);

// Sends reports with an HTTP client of its own: 8-second time-outs, no redirects, none of the
// shared client's headers or envelopes. One request at a time.
class TalvoDeviceRegistrationClient {
 public:
  TalvoDeviceRegistrationClient(std::function<QString()> apiBase, QString extraCaFile);
  ~TalvoDeviceRegistrationClient();

  // True only when the backend answered {"error": false, "data": {"installation_id": <int>}}.
  // Transport failures, error statuses and cancellation throw.
  QCoro::Task<bool> send(TalvoDeviceReport report);
  void cancel();
  void dispose();

 private:
  std::function<QString()> apiBase_;
  QString extraCaFile_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QNetworkReply* inFlight_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Decides when a report is worth sending: the newest refresh wins, an unchanged report goes
// out again at the earliest 15 minutes after the last accepted one, and signing out forgets.
class TalvoDeviceRegistration {
 public:
  struct Collaborators {
    std::function<QCoro::Task<std::optional<TalvoDeviceReport>>()> readReport;
    std::function<QCoro::Task<bool>(TalvoDeviceReport)> send;
    std::function<void()> cancel;
    Clock* clock = nullptr;          // the system's when null
    TimerFactory* timers = nullptr;  // the system's when null
  };

  explicit TalvoDeviceRegistration(Collaborators collaborators);
  ~TalvoDeviceRegistration();

  // Never fails.
  QCoro::Task<void> refresh();
  void dispose();

  static constexpr std::chrono::seconds kResendAfter{900};

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace talvo
