/*
 * Starts the monitoring client, runs the application body inside a startup transaction and turns
 * failures into events. run() calls configure(), which hooks the two sanitisers in, then starts
 * the client, and only then installs the reporter for uncaught errors. The capture methods build
 * an event with its tags and fingerprint and hand it to the one shared client. They swallow their
 * own exceptions, so that reporting a failure cannot cause another.
 */
#include "monitoring/talvo_monitoring.h"

#include "config/package_info.h"
#include "monitoring/reader_failure_diagnostics.h"
#include "monitoring/windows_startup_diagnostics.h"
#include "monitoring/windows_startup_record.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

#include <array>

namespace talvo {
namespace {

// The size must match the number of keys. With too few keys the rest would be null pointers, which
// compare equal to an empty key.
constexpr std::array<const char*, 23> kTagAllowList = {
    "startup.kind",
    "startup.stage",
    "startup.code",
    "startup.version",
    "startup.build",
    "talvo.signal",
    "talvo.component",
    "reader.phase",
    "reader.reason",
    "reader.native_phase",
    "reader.error_type",
    "reader.native_exception",
    "reader.native_code",
    "reader.native_diagnostic",
    "reader.native_operation",
    "reader.native_stage",
    "reader.transport_operation",
    "reader.transport_stage",
    "reader.transport_failure",
    "reader.transport_status",
    "reader.document_kind",
    "reader.document_id",
    "reader.platform",
};

// The text form of a detail value: strings as they are, everything else as JSON.
QString monitoringTextOf(const Json& value) {
  // Returned directly because the JSON form would add quotes: open would become "open" with the
  // quotes inside the tag.
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  try {
    // A number such as 404 becomes the text "404", so it can serve as a tag value.
    return QString::fromStdString(writeJson(value));
  } catch (...) {
    return QStringLiteral("null");
  }
}

// The captures run on the start-up path or in error handlers: nothing may escape them.
void reportUncaught(const std::exception_ptr& error, const QString& /*context: free text*/) {
  try {
    // The context is left unnamed and unused because it is free text.
    MonitoringClient::instance().captureException(errorTypeName(error), errorText(error),
                                                  std::nullopt, false);
  } catch (...) {
  }
}

}  // namespace

// Checks the key alone; whether a value is acceptable is a separate question.
bool TalvoMonitoring::isAllowedTagKey(const QString& key) {
  for (const char* allowed : kTagAllowList) {
    if (key == QLatin1String(allowed)) return true;
  }
  return false;
}

// Fills in everything but the transport, which run() sets afterwards.
void TalvoMonitoring::configure(MonitoringOptions& options) {
  options.dsn = buildSettings().monitoringDsn;
  options.environment = QStringLiteral("production");
  options.release = packageInfo().packageName + QLatin1Char('@') + packageInfo().version +
                    QLatin1Char('+') + packageInfo().buildNumber;
  options.sampleRate = 1.0;
  options.tracesSampleRate = 0.1;
  // Returning no value drops each breadcrumb.
  options.beforeBreadcrumb = [](Json) -> std::optional<Json> { return std::nullopt; };
  // The sanitiser's result replaces the event, and the hook never returns an empty value, so it
  // rewrites events but does not drop them.
  options.beforeSend = [](Json event) -> std::optional<Json> {
    return sanitizeEvent(std::move(event));
  };
  options.beforeSendTransaction = [](Json transaction) -> std::optional<Json> {
    return sanitizeTransaction(std::move(transaction));
  };
}

// The steps depend on their order: the first stage is recorded before the client exists, and the
// previous run's report is sent only once the client has started.
QCoro::Task<void> TalvoMonitoring::run(std::function<QCoro::Task<void>()> body,
                                       std::shared_ptr<MonitoringTransport> transport) {
  WindowsStartupDiagnostics::stage(StartupStage::appEntered);
  MonitoringOptions options;
  configure(options);
  options.transport = std::move(transport);
  MonitoringClient& client = MonitoringClient::instance();
  client.start(std::move(options));
  setUnhandledErrorReporter(reportUncaught);

  WindowsStartupDiagnostics::stage(StartupStage::monitoringInitialized);
  // Not awaited, so a slow or unreachable service does not hold up the body.
  detach(WindowsStartupDiagnostics::reportPrevious(), QStringLiteral("previous startup report"));
  // Opened just before the body and finished on both paths out of it, so it spans the whole
  // start-up work.
  const std::shared_ptr<MonitoringTransaction> startup = client.startTransaction(
      QStringLiteral("talvo.startup"), QStringLiteral("app.start"), QStringLiteral("manual"));
  try {
    co_await body();
  } catch (...) {
    // The transaction is closed as failed before the error goes on to the caller.
    client.finishTransaction(startup, QStringLiteral("internal_error"));
    throw;
  }
  client.finishTransaction(startup);
}

// Takes its arguments by value, so the coroutine owns them. It awaits nothing and has done its
// work when it returns.
QCoro::Task<void> TalvoMonitoring::capture(std::exception_ptr error,
                                           std::optional<StackTrace> stackTrace,
                                           QString component) {
  try {
    MonitoringClient::instance().captureException(
        errorTypeName(error), errorText(error), stackTrace, true,
        [&component](MonitoringScope& scope) {
          scope.setTag(QStringLiteral("talvo.component"), component);
        });
  } catch (...) {
  }
  co_return;
}

// Accepts any JSON. Details that are not an object add no tags, and the event is still captured.
QCoro::Task<void> TalvoMonitoring::readerFailure(Json details) {
  try {
    const auto configureScope = [&details](MonitoringScope& scope) {
      scope.setTag(QStringLiteral("talvo.signal"), QStringLiteral("reader_failure"));
      if (details.is_object()) {
        for (const auto& [key, value] : details.items()) {
          const QString tag = QStringLiteral("reader.") + QString::fromStdString(key);
          // Keys outside the allow list are skipped silently: "phase" becomes "reader.phase",
          // while a key such as "path" has no match.
          if (isAllowedTagKey(tag)) scope.setTag(tag, monitoringTextOf(value));
        }
      }
      // Missing keys read as the text "null", so the fingerprint keeps its first four positions.
      const auto detail = [&details](const char* key) {
        return details.is_object() && details.contains(key) ? monitoringTextOf(details[key])
                                                            : QStringLiteral("null");
      };
      // Details with phase "open" and reason "native" but no native phase give talvo-reader, open,
      // native, null.
      scope.fingerprint = {QStringLiteral("talvo-reader"), detail("phase"), detail("reason"),
                           detail("native_phase")};
      // Only a diagnostic from the known tables adds a fifth part; "unknown" and free text do not
      // split the group.
      if (details.is_object() && details.contains("native_diagnostic") &&
          ReaderFailureDiagnostics::isKnownDiagnostic(details["native_diagnostic"])) {
        scope.fingerprint.push_back(monitoringTextOf(details["native_diagnostic"]));
      }
    };
    const TalvoReaderFailure failure;
    MonitoringClient::instance().captureException(QStringLiteral("TalvoReaderFailure"),
                                                  QString::fromLatin1(failure.what()),
                                                  StackTrace::current(), true, configureScope);
  } catch (...) {
  }
  co_return;
}

// The values used are read from the record before the co_await, and nothing after it touches the
// record again.
QCoro::Task<bool> TalvoMonitoring::previousWindowsExit(const WindowsStartupRecord& record) {
  try {
    const QString kind = record.kind();
    const bool verification = record.verification();
    const QString eventId = record.eventId();
    // Verification is tested first, so a verification record is "info" whatever its kind. A kind
    // that is neither of the two named ones counts as a warning.
    const char* level =
        verification ? "info"
        : (kind == QLatin1String("native_exception") || kind == QLatin1String("startup_failed"))
            ? "error"
            : "warning";
    Json exception{{"type", verification ? "WindowsStartupVerification" : "WindowsPreviousExit"},
                   {"value", kind.toStdString()}};
    // The event carries the record's own id, which is compared below with the id the client
    // returns.
    Json event{{"event_id", eventId.toStdString()},
               {"level", level},
               {"exception", {{"values", Json::array({std::move(exception)})}}}};
    const auto tags = record.tags();
    const QString stageName = startupStageName(record.stage());
    const QString code = record.exceptionCode();
    CapturedEvent captured =
        MonitoringClient::instance().captureEvent(std::move(event), [&](MonitoringScope& scope) {
          for (const auto& [key, value] : tags) scope.setTag(key, value);
          scope.setTag(QStringLiteral("talvo.signal"),
                       verification ? QStringLiteral("setup_verification")
                                    : QStringLiteral("windows_previous_exit"));
          scope.setTag(QStringLiteral("talvo.component"), QStringLiteral("windows_startup"));
          scope.fingerprint = {verification ? QStringLiteral("talvo-windows-verification")
                                            : QStringLiteral("talvo-windows-exit"),
                               kind, stageName, code};
        });
    // A different id means this event was not taken under the record's id, so there is no delivery
    // to wait for.
    if (captured.eventId != eventId) co_return false;
    co_return co_await captured.delivered;
  } catch (...) {
    co_return false;
  }
}

}  // namespace talvo
