#pragma once

#include "monitoring/monitoring_client.h"
#include "monitoring/stack_trace.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace talvo {

class WindowsStartupRecord;

// What a reader failure event carries as its error; it has no fields.
class TalvoReaderFailure : public std::exception {
 public:
  const char* what() const noexcept override { return "TalvoReaderFailure"; }
};

// The one place that starts error monitoring and decides what may leave the process: no free
// text, no request or user data, no breadcrumbs, no source paths; only allow-listed tags with
// short token values and a fixed set of context keys.
class TalvoMonitoring {
 public:
  TalvoMonitoring() = delete;

  // The component under which the state holders' error observer captures.
  static constexpr const char* kStateHolderComponent = "state";

  // Starts monitoring and runs the start-up body inside it. `transport` replaces the DSN's
  // HTTPS transport (tests).
  static QCoro::Task<void> run(std::function<QCoro::Task<void>()> body,
                               std::shared_ptr<MonitoringTransport> transport = {});
  static void configure(MonitoringOptions& options);

  // The before-send hooks.
  static Json sanitizeEvent(Json event);
  static Json sanitizeTransaction(Json transaction);

  // Never fail.
  static QCoro::Task<void> capture(std::exception_ptr error, std::optional<StackTrace> stackTrace,
                                   QString component);
  static QCoro::Task<void> readerFailure(Json details);
  // True when the client took the record's event under its id and the service accepted it.
  static QCoro::Task<bool> previousWindowsExit(const WindowsStartupRecord& record);

  // Tag keys that may leave the process (besides those the sanitiser adds itself).
  static bool isAllowedTagKey(const QString& key);
};

}  // namespace talvo
