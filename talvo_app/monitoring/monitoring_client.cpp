/*
 * Assembles error events and transactions as JSON and hands them to a transport. Between start and
 * close, captureException builds an event for captureEvent, which adds defaults, scope,
 * breadcrumbs and the sampling decision; transactions are sampled when started and built when
 * finished. Both paths end in submit, the one place where a hook may change or drop an event
 * before delivery begins. Breadcrumbs are shared state, copied into whichever events follow.
 */
#include "monitoring/monitoring_client.h"

#include "config/package_info.h"
#include "utils/debug_log.h"

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

namespace talvo {
namespace {

std::string isoTime(const QDateTime& time) {
  return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// The Id128 form is 32 hex digits without braces or dashes. Event and trace ids use all 32, span
// ids the first 16; asking for more than 32 gives no more.
std::string hexId(int digits) {
  QString id = QUuid::createUuid().toString(QUuid::Id128);
  return id.left(digits).toStdString();
}

// What a client knows of its surroundings; the app's policy decides what of it may leave.
Json defaultContexts() {
  const PackageInfo& package = packageInfo();
  return Json{
      {"app",
       {{"app_identifier", package.packageName.toStdString()},
        {"app_name", package.appName.toStdString()},
        {"app_version", package.version.toStdString()},
        {"app_build", package.buildNumber.toStdString()}}},
      {"os",
       {{"name", QSysInfo::productType().toStdString()},
        {"version", QSysInfo::productVersion().toStdString()},
        {"kernel_version", QSysInfo::kernelVersion().toStdString()}}},
      {"runtime", {{"name", "Qt"}, {"version", qVersion()}}},
      {"device",
       {{"arch", QSysInfo::currentCpuArchitecture().toStdString()},
        {"name", QSysInfo::machineHostName().toStdString()}}},
  };
}

// The transport is passed by value, so this coroutine keeps it alive when close or a new start
// lets go of it during a send. Any exception turns into false, the same result as a failed
// delivery.
QCoro::Task<bool> deliver(std::shared_ptr<MonitoringTransport> transport, Json event) {
  try {
    co_return co_await transport->send(std::move(event));
  } catch (...) {
    co_return false;
  }
}

// Only the key's presence counts: a field the caller set to null is left null.
void fillMissing(Json& event, const char* key, Json value) {
  if (!event.contains(key)) event[key] = std::move(value);
}

}  // namespace

void MonitoringScope::setTag(const QString& key, const QString& value) {
  // A repeated key replaces the earlier value in place, so each key set through here appears once.
  for (auto& [existing, current] : tags) {
    if (existing == key) {
      current = value;
      return;
    }
  }
  tags.emplace_back(key, value);
}

MonitoringClient& MonitoringClient::instance() {
  static MonitoringClient client;
  return client;
}

void MonitoringClient::start(MonitoringOptions options) {
  options_ = std::move(options);
  // A transport given in the options wins; the DSN is used only without one.
  transport_ = options_.transport ? options_.transport
                                  : transportForDsn(options_.dsn, buildSettings().extraCaFile);
  breadcrumbs_.clear();
  started_ = true;
}

// Deliveries already under way hold their own reference to the transport and are not cut off by
// the reset.
void MonitoringClient::close() {
  started_ = false;
  options_ = MonitoringOptions{};
  transport_.reset();
  breadcrumbs_.clear();
}

QString MonitoringClient::newEventId() { return QString::fromStdString(hexId(32)); }

double MonitoringClient::draw() const {
  // The default generator gives values from 0 up to but not including 1; a replacement function
  // must keep to that range for the sampling comparisons to hold.
  return options_.random ? options_.random() : QRandomGenerator::global()->generateDouble();
}

CapturedEvent MonitoringClient::captureException(const QString& type, const QString& value,
                                                 const std::optional<StackTrace>& stackTrace,
                                                 bool handled,
                                                 const MonitoringScopeCallback& configureScope) {
  Json exception{{"type", type.toStdString()},
                 {"value", value.toStdString()},
                 {"mechanism", {{"type", "generic"}, {"handled", handled}}}};
  // The key is left out without a trace rather than written as null.
  if (stackTrace) exception["stacktrace"] = stackTrace->toJson();
  Json event{{"event_id", newEventId().toStdString()},
             {"level", "error"},
             {"exception", {{"values", Json::array({std::move(exception)})}}}};
  return captureEvent(std::move(event), configureScope);
}

CapturedEvent MonitoringClient::captureEvent(Json event,
                                             const MonitoringScopeCallback& configureScope) {
  const CapturedEvent dropped{QString(), SharedTask<bool>::fromValue(false)};
  // The caller must bring the event id. A refused event returns before the scope callback is run.
  if (!started_ || !event.is_object() || !event.contains("event_id")) return dropped;
  MonitoringScope scope;
  if (configureScope) configureScope(scope);

  // From here to the contexts the caller's own fields win and only gaps are filled. Scope values
  // work the other way round and override the event's.
  fillMissing(event, "timestamp", isoTime(QDateTime::currentDateTimeUtc()));
  fillMissing(event, "platform", "native");
  fillMissing(event, "level", "error");
  if (!options_.environment.isEmpty())
    fillMissing(event, "environment", options_.environment.toStdString());
  if (!options_.release.isEmpty()) fillMissing(event, "release", options_.release.toStdString());
  fillMissing(event, "server_name", QSysInfo::machineHostName().toStdString());
  fillMissing(event, "contexts", defaultContexts());
  Json tags = event.value("tags", Json::object());
  // Scope tags are merged over the event's tags: the same key takes the scope's value, other tags
  // stay.
  for (const auto& [key, value] : scope.tags) tags[key.toStdString()] = value.toStdString();
  event["tags"] = std::move(tags);
  if (scope.level) event["level"] = scope.level->toStdString();
  if (!scope.fingerprint.isEmpty()) {
    Json fingerprint = Json::array();
    for (const QString& part : scope.fingerprint) fingerprint.push_back(part.toStdString());
    event["fingerprint"] = std::move(fingerprint);
  }
  // Replaces any breadcrumbs the event brought, but only when the client has collected some.
  if (!breadcrumbs_.empty()) event["breadcrumbs"] = Json{{"values", breadcrumbs_}};

  // With a rate of 0.25 a draw of 0.2 is sent and 0.25 is dropped; a rate of 1 drops nothing and 0
  // drops everything. The scope callback has already run by now, also for dropped events.
  if (draw() >= options_.sampleRate) return dropped;
  return submit(std::move(event), options_.beforeSend);
}

// An empty id in the result means the event was dropped here; otherwise the task tells whether the
// transport accepted it.
CapturedEvent MonitoringClient::submit(Json event, const MonitoringHook& hook) {
  const CapturedEvent dropped{QString(), SharedTask<bool>::fromValue(false)};
  // Without a receiver nothing is built for sending, so nothing can leave the process.
  if (!transport_) return dropped;
  std::optional<Json> kept = std::move(event);
  if (hook) {
    try {
      kept = hook(std::move(*kept));
    } catch (...) {
      debugLog(QStringLiteral("monitoring: a before-send hook failed; the event is dropped"));
      // A hook that throws may have left the event half filtered, so it is dropped rather than
      // sent.
      return dropped;
    }
  }
  if (!kept || !kept->is_object()) return dropped;
  // The id is read after the hook, so the caller gets the one actually sent, and before the event
  // is moved into the delivery.
  const auto id = kept->find("event_id");
  if (id == kept->end() || !id->is_string()) return dropped;
  QString eventId = QString::fromStdString(id->get<std::string>());
  return {std::move(eventId), SharedTask<bool>(deliver(transport_, std::move(*kept)))};
}

void MonitoringClient::addBreadcrumb(Json breadcrumb) {
  if (!started_) return;
  if (options_.beforeBreadcrumb) {
    std::optional<Json> kept;
    try {
      kept = options_.beforeBreadcrumb(std::move(breadcrumb));
    } catch (...) {
      return;
    }
    // The hook may refuse a breadcrumb by returning nothing; one that throws has the same effect.
    if (!kept) return;
    breadcrumb = std::move(*kept);
  }
  breadcrumbs_.push_back(std::move(breadcrumb));
  // Each call adds one entry, so removing the oldest one is enough to keep the limit. With a
  // maximum of 2, the third entry pushes out the first.
  if (static_cast<int>(breadcrumbs_.size()) > options_.maxBreadcrumbs) {
    breadcrumbs_.erase(breadcrumbs_.begin());
  }
}

// Returns an object even when the client is not started or the draw fails, so callers can finish
// it without a check.
std::shared_ptr<MonitoringTransaction> MonitoringClient::startTransaction(QString name,
                                                                          QString operation,
                                                                          QString origin) {
  auto transaction = std::make_shared<MonitoringTransaction>();
  transaction->name_ = std::move(name);
  transaction->operation_ = std::move(operation);
  transaction->origin_ = std::move(origin);
  transaction->traceId_ = QString::fromStdString(hexId(32));
  transaction->spanId_ = QString::fromStdString(hexId(16));
  transaction->startedAt_ = QDateTime::currentDateTimeUtc();
  // The decision is fixed here: starting the client later does not make this transaction sampled.
  // Without a configured rate nothing is drawn.
  transaction->sampled_ =
      started_ && options_.tracesSampleRate && draw() < *options_.tracesSampleRate;
  return transaction;
}

void MonitoringClient::finishTransaction(const std::shared_ptr<MonitoringTransaction>& transaction,
                                         const QString& status) {
  if (!transaction || transaction->finished_) return;
  // Marked before the sampling check, so a second call does nothing even when the first sent
  // nothing.
  transaction->finished_ = true;
  // The client may have been closed since the transaction began, so its state is tested again.
  if (!started_ || !transaction->sampled_) return;
  Json trace{{"trace_id", transaction->traceId_.toStdString()},
             {"span_id", transaction->spanId_.toStdString()},
             {"op", transaction->operation_.toStdString()},
             {"origin", transaction->origin_.toStdString()},
             {"status", status.toStdString()},
             {"sampled", true}};
  // The trace joins the same surroundings an error event gets; the transaction hook then decides
  // what remains.
  Json contexts = defaultContexts();
  contexts["trace"] = std::move(trace);
  Json event{{"event_id", newEventId().toStdString()},
             {"type", "transaction"},
             {"transaction", transaction->name_.toStdString()},
             {"start_timestamp", isoTime(transaction->startedAt_)},
             {"timestamp", isoTime(QDateTime::currentDateTimeUtc())},
             {"platform", "native"},
             {"server_name", QSysInfo::machineHostName().toStdString()},
             {"contexts", std::move(contexts)},
             {"tags", Json::object()},
             {"spans", Json::array()}};
  if (!options_.environment.isEmpty()) event["environment"] = options_.environment.toStdString();
  if (!options_.release.isEmpty()) event["release"] = options_.release.toStdString();
  if (!breadcrumbs_.empty()) event["breadcrumbs"] = Json{{"values", breadcrumbs_}};
  (void)submit(std::move(event), options_.beforeSendTransaction);
}

}  // namespace talvo
