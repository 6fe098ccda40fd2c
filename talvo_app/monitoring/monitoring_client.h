#pragma once

#include "monitoring/monitoring_transport.h"
#include "monitoring/stack_trace.h"
#include "utils/json.h"
#include "utils/shared_task.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvo {

// What one capture adds to its event: ordered tags, a grouping fingerprint, a level.
struct MonitoringScope {
  std::vector<std::pair<QString, QString>> tags;
  QStringList fingerprint;
  std::optional<QString> level;

  void setTag(const QString& key, const QString& value);
};

using MonitoringScopeCallback = std::function<void(MonitoringScope&)>;
// Answers the event to keep (possibly rewritten) or nothing to drop it.
using MonitoringHook = std::function<std::optional<Json>(Json)>;

struct MonitoringOptions {
  QString dsn;
  QString environment;
  QString release;
  double sampleRate = 1.0;                 // error events
  std::optional<double> tracesSampleRate;  // none: no transactions are recorded
  int maxBreadcrumbs = 100;
  MonitoringHook beforeSend;
  MonitoringHook beforeSendTransaction;
  MonitoringHook beforeBreadcrumb;
  // Where events go; when unset, HTTPS to the DSN (nothing at all without a DSN).
  std::shared_ptr<MonitoringTransport> transport;
  // Uniform in [0, 1) for sampling; the system generator when unset.
  std::function<double()> random;
};

// The outcome of one capture: the event id ("" when the event was dropped before sending)
// and whether the receiver accepted it.
struct CapturedEvent {
  QString eventId;
  SharedTask<bool> delivered;
};

// A timed operation; only a sampled one is sent, when finished.
class MonitoringTransaction {
 public:
  const QString& name() const { return name_; }
  const QString& traceId() const { return traceId_; }
  bool sampled() const { return sampled_; }
  bool isFinished() const { return finished_; }

 private:
  friend class MonitoringClient;
  QString name_;
  QString operation_;
  QString origin_;
  QString traceId_;
  QString spanId_;
  QDateTime startedAt_;
  bool sampled_ = false;
  bool finished_ = false;
};

// The process's error-monitoring client. Before `start` (and after `close`) every capture is
// dropped and answers the empty id.
class MonitoringClient {
 public:
  static MonitoringClient& instance();

  void start(MonitoringOptions options);
  void close();
  bool isStarted() const { return started_; }

  CapturedEvent captureException(const QString& type, const QString& value,
                                 const std::optional<StackTrace>& stackTrace, bool handled,
                                 const MonitoringScopeCallback& configureScope = {});
  // `event` must carry its "event_id"; the client adds what it is missing (time stamp,
  // environment, release, contexts) and its breadcrumbs.
  CapturedEvent captureEvent(Json event, const MonitoringScopeCallback& configureScope = {});
  void addBreadcrumb(Json breadcrumb);

  std::shared_ptr<MonitoringTransaction> startTransaction(QString name, QString operation,
                                                          QString origin);
  void finishTransaction(const std::shared_ptr<MonitoringTransaction>& transaction,
                         const QString& status = QStringLiteral("ok"));

  // 32 lower-case hex digits.
  static QString newEventId();

 private:
  CapturedEvent submit(Json event, const MonitoringHook& hook);
  double draw() const;

  bool started_ = false;
  MonitoringOptions options_;
  std::shared_ptr<MonitoringTransport> transport_;
  std::vector<Json> breadcrumbs_;
};

}  // namespace talvo
