#pragma once

#include "monitoring/monitoring_dsn.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <vector>

namespace talvo {

// Carries finished events (already sanitised) away from the process.
class MonitoringTransport {
 public:
  virtual ~MonitoringTransport() = default;
  // True when the receiver accepted the event.
  virtual QCoro::Task<bool> send(Json event) = 0;
};

// POSTs each event as compact JSON to the DSN's endpoint with the public key in
// "X-Talvo-Monitoring-Key". Redirects are not followed; only a 2xx reply counts. At most
// `kMaxInFlight` events travel at once; more are refused rather than queued without bound.
class HttpsMonitoringTransport final : public MonitoringTransport {
 public:
  static constexpr int kMaxInFlight = 16;
  static constexpr std::chrono::milliseconds kTransferTimeout{10000};

  // The PEM authorities of `extraCaFile` are trusted besides the system's (tests and demo
  // runs).
  explicit HttpsMonitoringTransport(MonitoringDsn dsn, const QString& extraCaFile = {});
  ~HttpsMonitoringTransport() override;

  QCoro::Task<bool> send(Json event) override;

 private:
  MonitoringDsn dsn_;
  QSslConfiguration tls_;
  std::unique_ptr<QNetworkAccessManager> network_;
  int inFlight_ = 0;
};

// Keeps events in the process: what tests read instead of a service.
class TestMonitoringSink final : public MonitoringTransport {
 public:
  QCoro::Task<bool> send(Json event) override;

  const std::vector<Json>& events() const { return events_; }
  void clear() { events_.clear(); }
  // A refusing sink stands for an unreachable or failing service; it still records.
  void setAccepting(bool accepting) { accepting_ = accepting; }
  int attempts() const { return attempts_; }

 private:
  std::vector<Json> events_;
  bool accepting_ = true;
  int attempts_ = 0;
};

// The transport of the build settings: HTTPS to the DSN, trusting the extra CA file when one
// is configured; nothing for an empty or invalid DSN.
std::shared_ptr<MonitoringTransport> transportForDsn(const QString& dsn,
                                                     const QString& extraCaFile);

}  // namespace talvo
