/*
 * Runs one map page in a web view and exchanges commands and events with it. Address changes
 * decide whether the page is trusted, and only then are its messages decoded; they either settle a
 * command in pending_ or become events. The page's ready message starts initialise, whose success
 * sets ready_ and lets moveTo work. Moves run one after another through queue_, while generation_
 * makes work begun before a termination or close recognisable as stale. A failure goes through
 * terminate, which ends in the same closeSequence as close().
 */
#include "platform/geo/map_session.h"

#include "platform/web/web_controller.h"
#include "platform/web/web_environment.h"
#include "utils/clock.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/with_timeout.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <cmath>

namespace talvo {

namespace {

const char kClosedCode[] = "map_session_closed";
const char kClosedMessage[] = "The map session is closed.";

std::exception_ptr operationError(const QString& code, const QString& message) {
  return std::make_exception_ptr(MapSessionOperationException(code, message));
}

// The controller hands over JSON already decoded by Qt; a string (what the page posts) is
// kept as text for the strict reader, anything else is re-read into the ordered form.
std::optional<Json> toJson(const QJsonValue& value) {
  if (value.isString()) return Json(value.toString().toStdString());
  if (value.isObject() || value.isArray()) {
    const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject())
                                                    : QJsonDocument(value.toArray());
    return tryParseJson(document.toJson(QJsonDocument::Compact).toStdString());
  }
  // Numbers, booleans and null give no value, and checkMessage ignores such a message.
  return std::nullopt;
}

// For closing steps: waits at most the limit and drops errors, so a step that fails or hangs does
// not stop those after it.
QCoro::Task<void> ignoringErrors(QCoro::Task<void> task, std::chrono::milliseconds limit,
                                 TimerFactory& timers) {
  try {
    auto bounded = withTimeout<void>(std::move(task), limit, timers);
    co_await bounded;
  } catch (...) {
  }
}

// Waits for the end of a task whatever its outcome. It sets no limit of its own; the commands
// behind it have their timers.
QCoro::Task<void> swallow(SharedTask<void> task) {
  try {
    co_await task;
  } catch (...) {
  }
}

}  // namespace

QString WindowsMapOrigins::scheme() { return QStringLiteral("talvo-maps"); }
QString WindowsMapOrigins::host() { return QStringLiteral("maps.talvo.invalid"); }
QString WindowsMapOrigins::trustedOrigin() { return scheme() + QStringLiteral("://") + host(); }
QString WindowsMapOrigins::pageUri() { return trustedOrigin() + QStringLiteral("/index.html"); }

bool WindowsMapOrigins::hasTrustedOrigin(const QUrl& url) {
  // QUrl::port() is -1 when the address names no port, so even an explicit port is refused.
  return url.isValid() && url.scheme() == scheme() && url.host() == host() &&
         url.userInfo().isEmpty() && url.port() == -1;
}

// text_ is built last, from the two members already set, and kept so that the pointer returned by
// what() lives as long as the exception.
MapSessionOperationException::MapSessionOperationException(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message)), text_(toString().toStdString()) {}

QString MapSessionOperationException::toString() const {
  return QStringLiteral("MapSessionOperationException(") + code_ + QStringLiteral("): ") +
         message_;
}

// Subscribing is a second step because weak_from_this() is still empty inside the constructor; a
// session built directly would hear nothing from its controller.
std::shared_ptr<WindowsMapSession> WindowsMapSession::create(
    MapRequest request, QString browserKey, std::shared_ptr<WindowsWebviewController> controller,
    std::shared_ptr<MapHostMapping> hostMapping, TimerFactory& timers,
    RequestIdSource requestIds, MapSessionTimings timings) {
  auto session = std::make_shared<WindowsMapSession>(std::move(request), std::move(browserKey),
                                                     std::move(controller), std::move(hostMapping),
                                                     timers, std::move(requestIds), timings);
  session->subscribe();
  return session;
}

WindowsMapSession::WindowsMapSession(MapRequest request, QString browserKey,
                                     std::shared_ptr<WindowsWebviewController> controller,
                                     std::shared_ptr<MapHostMapping> hostMapping,
                                     TimerFactory& timers, RequestIdSource requestIds,
                                     MapSessionTimings timings)
    : request_(request),
      browserKey_(std::move(browserKey)),
      controller_(std::move(controller)),
      hostMapping_(std::move(hostMapping)),
      timers_(timers),
      requestIds_(requestIds ? std::move(requestIds) : RequestIdSource(&randomRequestId)),
      timings_(timings),
      codec_(WindowsMapOrigins::trustedOrigin()) {}

// Covers a session dropped without close(); closeSequence cancels the subscriptions itself.
WindowsMapSession::~WindowsMapSession() {
  for (auto& subscription : subscriptions_) subscription.cancel();
}

QString WindowsMapSession::randomRequestId() {
  return QString::fromLatin1(secureRandomBytes(16).toHex());
}

void WindowsMapSession::subscribe() {
  // The listeners hold the session weakly. The session owns the controller, so strong references
  // stored in the controller's streams would keep both alive.
  std::weak_ptr<WindowsMapSession> weak = weak_from_this();
  subscriptions_.push_back(controller_->uriChanges().listen([weak](const QString& text) {
    if (auto self = weak.lock()) self->checkAddress(text);
  }));
  subscriptions_.push_back(
      controller_->sourcedBridgeMessages().listen([weak](const WindowsMapWebviewMessage& m) {
        if (auto self = weak.lock()) self->checkMessage(m);
      }));
  subscriptions_.push_back(controller_->loadFailures().listen([weak](int) {
    if (auto self = weak.lock()) {
      self->terminate(QStringLiteral("map_load_failed"),
                      QStringLiteral("The map page could not be loaded."));
    }
  }));
  subscriptions_.push_back(controller_->downloadAttempts().listen([weak](bool) {
    if (auto self = weak.lock()) {
      self->terminate(QStringLiteral("map_download_blocked"),
                      QStringLiteral("A blocked map download was requested."));
    }
  }));
  // Needs no session state, so requests are denied in whatever state the session is.
  subscriptions_.push_back(controller_->permissionRequests().listen(
      [](const std::shared_ptr<WindowsWebviewPermissionRequest>& request) { request->deny(); }));
}

QWidget* WindowsMapSession::buildView() {
  if (closed_) {
    // After closing the controller is no longer asked for a view; the caller gets a new,
    // parentless widget of size zero.
    auto* empty = new QWidget;
    empty->setFixedSize(0, 0);
    return empty;
  }
  return controller_->buildView();
}

void WindowsMapSession::markMapHostMapped() {
  // closeSequence reads the flag once, so setting it after that would no longer lead to an unmap.
  if (closed_) throw StateError(QString::fromLatin1(kClosedCode));
  hostMapped_ = true;
}

void WindowsMapSession::addEvent(const MapSessionEvent& event) {
  // Tests closed_ and not closingStarted_, so a failure during closing is still reported.
  if (!closed_) events_.add(event);
}

void WindowsMapSession::depart() {
  onTrustedPage_ = false;
  terminate(QStringLiteral("map_origin_changed"),
            QStringLiteral("The map left its protected local origin."));
}

// Follows the view's address in two phases: until the page has been reached just about:blank and
// the exact page address are accepted, afterwards any address of the same origin. Anything else
// ends the session through depart().
void WindowsMapSession::checkAddress(const QString& text) {
  if (closed_ || terminated_) return;
  // A new view may report its blank page first. Once the map page has been shown, the same address
  // counts as leaving it.
  if (!onTrustedPage_ && text == QStringLiteral("about:blank")) return;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return depart();
  if (!onTrustedPage_) {
    // The full text must match: index.html?x=1 has the right origin but is refused as the first
    // address, while it is accepted once the page is trusted.
    if (url.toString() == WindowsMapOrigins::pageUri() &&
        WindowsMapOrigins::hasTrustedOrigin(url)) {
      onTrustedPage_ = true;
      return;
    }
    return depart();
  }
  if (!WindowsMapOrigins::hasTrustedOrigin(url)) depart();
}

void WindowsMapSession::checkMessage(const WindowsMapWebviewMessage& message) {
  // Messages from before the page was recognised are dropped without ending the session.
  if (closed_ || !onTrustedPage_ || terminated_) return;
  const QUrl source(message.source, QUrl::StrictMode);
  // On the trusted page a message with a missing or foreign source means other content is talking,
  // so the session ends instead of skipping it.
  if (message.source.isEmpty() || !WindowsMapOrigins::hasTrustedOrigin(source)) return depart();
  if (!message.message) return;
  if (auto value = toJson(*message.message)) handle(*value);
}

void WindowsMapSession::handle(const Json& value) {
  auto decoded = codec_.decodeMessage(value, WindowsMapOrigins::trustedOrigin());
  if (!decoded) return;
  // Must come before the closingStarted_ test: the answer to the dispose command arrives while the
  // session is closing, and closeSequence waits for it.
  if (settle(*decoded)) return;
  if (closingStarted_) return;
  if (std::holds_alternative<MapBridgeCommandResult>(*decoded) ||
      std::holds_alternative<MapBridgeCommandError>(*decoded)) {
    return;  // unknown, late or of another type
  }
  // The page's ready message just starts initialisation. Listeners get their MapReady later from
  // initialise, once the page has confirmed the command.
  if (std::holds_alternative<MapReady>(*decoded)) return startInitialisation();
  if (!ready_) return;
  std::visit(
      [this](const auto& event) {
        using T = std::decay_t<decltype(event)>;
        // visit instantiates the lambda for the two command types as well, though they returned
        // above; the test keeps addEvent from being compiled for them.
        if constexpr (!std::is_same_v<T, MapBridgeCommandResult> &&
                      !std::is_same_v<T, MapBridgeCommandError>) {
          addEvent(event);
        }
      },
      *decoded);
}

// Completes the command a message answers and returns whether there was one. A result must match
// both id and result type; an error needs the id alone. On a type mismatch the command stays
// pending until its real answer or its timer.
bool WindowsMapSession::settle(const MapBridgeMessage& message) {
  QString id;
  if (const auto* result = std::get_if<MapBridgeCommandResult>(&message)) {
    id = result->requestId;
    const auto found = pending_.find(id);
    if (found == pending_.end() || found->second->resultType != result->type) return false;
  } else if (const auto* error = std::get_if<MapBridgeCommandError>(&message)) {
    id = error->requestId;
    if (pending_.find(id) == pending_.end()) return false;
  } else {
    return false;
  }
  // Keeps the command alive past the erase. It leaves the map before its completer fires, so code
  // reacting to the outcome no longer finds it pending.
  auto pending = pending_.at(id);
  pending_.erase(id);
  if (pending->timer) pending->timer->cancel();
  if (const auto* error = std::get_if<MapBridgeCommandError>(&message)) {
    pending->completer.completeError(operationError(error->code, error->message));
  } else {
    pending->completer.complete();
  }
  return true;
}

void WindowsMapSession::failPending(const QString& code, const QString& message) {
  // Works on a local copy of the map, so a command added or removed in reaction to an error cannot
  // disturb the loop. The clear is there because a moved-from map has no guaranteed content.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, command] : pending) {
    if (command->timer) command->timer->cancel();
    if (!command->completer.isCompleted()) {
      command->completer.completeError(operationError(code, message));
    }
  }
}

// Ends the session once; later calls return at the first line. The order matters: the event goes
// out before close() can set closed_, which would drop it, and pending commands fail with this
// code before closing would give them map_session_closed. Failing them also releases the queue
// closeSequence waits for.
void WindowsMapSession::terminate(const QString& code, const QString& message) {
  if (closed_ || terminated_) return;
  terminated_ = true;
  onTrustedPage_ = false;
  ++generation_;
  addEvent(MapSessionFailed{code, message});
  failPending(code, message);
  (void)close();
}

// Registers a command and starts its script; the returned task ends with the page's answer, an
// error or a timeout. Throws at once, instead of returning a failed task, when no request id can
// be had, so callers keep the call inside a try or a coroutine.
SharedTask<void> WindowsMapSession::sendCommand(const char* method, const char* operation,
                                                const QString& type, const QString& resultType,
                                                const Json& payload) {
  QString id;
  // Up to eight tries for an id of 1 to 128 characters that no pending command uses; a duplicate
  // would replace the other command's entry.
  for (int attempt = 0; attempt < 8 && id.isEmpty(); ++attempt) {
    QString candidate = requestIds_();
    if (!candidate.isEmpty() && candidate.size() <= 128 && !pending_.count(candidate)) {
      id = candidate;
    }
  }
  if (id.isEmpty()) throw StateError(QStringLiteral("map_request_id_unavailable"));
  const QString op = QString::fromLatin1(operation);
  auto pending = std::make_shared<Pending>();
  pending->resultType = resultType;
  std::weak_ptr<WindowsMapSession> weak = weak_from_this();
  // The first limit covers the running of the script; runScript sets a second one for the answer.
  pending->timer = timers_.singleShot(timings_.commandScript, timeoutOf(weak, pending, id, op));
  // Must precede runScript, which starts at once and looks the id up with at(), throwing if it is
  // absent.
  pending_[id] = pending;
  const QString script = QStringLiteral("window.talvoMap.") + QString::fromLatin1(method) +
                         QStringLiteral("(") +
                         QString::fromStdString(MapBridgeCodec::encodeCommand(type, id, payload)) +
                         QStringLiteral(")");
  auto outcome = pending->completer.future();
  (void)runScript(weak, id, script, op);
  return outcome;
}

// Runs the script, then either fails the command or starts the wait for its result. Static with a
// weak pointer, so a script that never returns does not keep the session alive.
QCoro::Task<void> WindowsMapSession::runScript(std::weak_ptr<WindowsMapSession> weak, QString id,
                                               QString script, QString operation) {
  std::shared_ptr<Pending> command;
  bool failed = false;
  {
    auto self = weak.lock();
    if (!self) co_return;
    command = self->pending_.at(id);
    auto controller = self->controller_;
    // During the await just the controller is held, not the session.
    self.reset();
    try {
      co_await controller->executeScript(script);
    } catch (...) {
      failed = true;
    }
  }
  auto self = weak.lock();
  if (!self) co_return;
  const auto found = self->pending_.find(id);
  // The page may have answered before the script call returned, or the timer may have fired.
  // Comparing the pointer also covers an id that was given out again.
  if (found == self->pending_.end() || found->second != command ||
      command->completer.isCompleted()) {
    co_return;
  }
  if (failed) {
    self->pending_.erase(found);
    if (command->timer) command->timer->cancel();
    command->completer.completeError(operationError(
        QStringLiteral("map_") + operation + QStringLiteral("_failed"),
        QStringLiteral("The map operation failed.")));
    co_return;
  }
  // The wait for the answer starts when the script has ended, by default 20 s after up to 10 s for
  // the script. The assignment destroys the first timer.
  command->timer = self->timers_.singleShot(self->timings_.commandResult,
                                            timeoutOf(weak, command, id, operation));
}

std::function<void()> WindowsMapSession::timeoutOf(std::weak_ptr<WindowsMapSession> weak,
                                                   const std::shared_ptr<Pending>& pending,
                                                   QString id, QString operation) {
  // Weak because the command owns the timer and the timer holds this callback; a strong pointer
  // would be a cycle.
  std::weak_ptr<Pending> weakPending = pending;
  return [weak, weakPending, id, operation]() {
    auto self = weak.lock();
    auto command = weakPending.lock();
    if (!self || !command) return;
    const auto found = self->pending_.find(id);
    if (found == self->pending_.end() || found->second != command) return;
    self->pending_.erase(found);
    // The operation name forms the code: "move" gives map_move_timeout, "initialize" gives
    // map_initialize_timeout, which then ends the session.
    command->completer.completeError(
        operationError(QStringLiteral("map_") + operation + QStringLiteral("_timeout"),
                       QStringLiteral("The map operation timed out.")));
  };
}

void WindowsMapSession::startInitialisation() {
  // initialisationRequested_ is not reset, so a page that reports ready again is not initialised
  // twice.
  if (initialisationRequested_ || initialising_ || ready_ || closingStarted_ || terminated_) {
    return;
  }
  initialisationRequested_ = true;
  initialising_ = true;
  (void)initialise(shared_from_this());
}

// Sends the key, the start point and the interactive flag to the page and waits for its answer.
// The shared pointer keeps the session alive until then.
QCoro::Task<void> WindowsMapSession::initialise(std::shared_ptr<WindowsMapSession> self) {
  // Closing or termination raises generation_, so a different value after the await means the
  // answer came too late.
  const int generation = self->generation_;
  Json payload = Json::object();
  payload["apiKey"] = self->browserKey_.toStdString();
  payload["latitude"] = self->request_.point.latitude();
  payload["longitude"] = self->request_.point.longitude();
  payload["interactive"] = self->request_.interactive;
  std::exception_ptr error;
  try {
    auto command = self->sendCommand("initialize", "initialize",
                                     QStringLiteral("map.initialize.request"),
                                     QStringLiteral("map.initialize.result"), payload);
    co_await command;
  } catch (...) {
    error = std::current_exception();
  }
  self->initialising_ = false;
  if (!error) {
    if (!self->closed_ && !self->closingStarted_ && !self->terminated_ &&
        self->generation_ == generation) {
      // Set before the event, so a listener can call moveTo right away.
      self->ready_ = true;
      self->addEvent(MapReady{});
    }
    co_return;
  }
  // When the session ended meanwhile, the error is just the effect of failPending and is not
  // reported again.
  if (self->closed_ || self->terminated_ || self->generation_ != generation) co_return;
  try {
    std::rethrow_exception(error);
  } catch (const MapSessionOperationException& e) {
    // Page errors and timeouts keep their code; others, such as no request id, become
    // map_initialize_failed.
    self->terminate(e.code(), e.message());
  } catch (...) {
    self->terminate(QStringLiteral("map_initialize_failed"),
                    QStringLiteral("The map could not be initialized."));
  }
}

// Refusals come back as failed tasks, not exceptions, in the order closed, not ready, bad zoom.
SharedTask<void> WindowsMapSession::moveTo(GeoPoint point, double zoom) {
  if (closed_ || closingStarted_ || terminated_) {
    return SharedTask<void>::fromError(operationError(QString::fromLatin1(kClosedCode),
                                                      QString::fromLatin1(kClosedMessage)));
  }
  if (!ready_ || !onTrustedPage_) {
    return SharedTask<void>::fromError(operationError(QStringLiteral("map_not_ready"),
                                                      QStringLiteral("The map is not ready.")));
  }
  // NaN would pass both comparisons, hence isfinite. Zoom 0 and 22 are accepted, 22.5 is not.
  if (!std::isfinite(zoom) || zoom < 0 || zoom > 22) {
    return SharedTask<void>::fromError(operationError(
        QStringLiteral("invalid_map_move"), QStringLiteral("The map move request is invalid.")));
  }
  // move starts at once and reads queue_ as its predecessor, so queue_ may be replaced only
  // afterwards; the other way round a move would wait for itself.
  SharedTask<void> result(move(shared_from_this(), point, zoom, generation_));
  // Swallowed, so a failed move does not fail the one behind it.
  queue_ = SharedTask<void>(swallow(result));
  return result;
}

QCoro::Task<void> WindowsMapSession::move(std::shared_ptr<WindowsMapSession> self, GeoPoint point,
                                          double zoom, int generation) {
  SharedTask<void> previous = self->queue_;
  co_await swallow(previous);
  // The state is tested again because the wait may have been long. A move queued at generation 0
  // finds 1 once close() has begun and fails without reaching the page.
  if (self->closed_ || self->terminated_ || self->generation_ != generation ||
      !self->onTrustedPage_) {
    throw MapSessionOperationException(QString::fromLatin1(kClosedCode),
                                       QString::fromLatin1(kClosedMessage));
  }
  Json payload = Json::object();
  payload["latitude"] = point.latitude();
  payload["longitude"] = point.longitude();
  payload["zoom"] = zoom;
  auto command = self->sendCommand("moveTo", "move", QStringLiteral("map.move.request"),
                                   QStringLiteral("map.move.result"), payload);
  co_await command;
}

// Later callers share the first call's task, so the sequence runs once.
SharedTask<void> WindowsMapSession::close() {
  if (!closing_) closing_ = SharedTask<void>(closeSequence(shared_from_this()));
  return *closing_;
}

QCoro::Task<void> WindowsMapSession::closeSequence(std::shared_ptr<WindowsMapSession> self) {
  self->closingStarted_ = true;
  // Makes queued moves fail, while one already sent may still finish; the wait below is for both.
  ++self->generation_;
  SharedTask<void> queue = self->queue_;
  co_await swallow(queue);
  // The page is asked to dispose itself just when it was initialised and is still trusted; after
  // terminate() this is skipped.
  if (!self->terminated_ && self->onTrustedPage_ && self->ready_) {
    try {
      auto dispose = self->sendCommand("dispose", "dispose", QStringLiteral("map.close.request"),
                                       QStringLiteral("map.close.result"), Json::object());
      co_await swallow(dispose);
    } catch (...) {
    }
  }
  self->closed_ = true;
  ++self->generation_;
  self->failPending(QString::fromLatin1(kClosedCode), QString::fromLatin1(kClosedMessage));
  // Not earlier, because the dispose answer arrives through these subscriptions.
  for (auto& subscription : self->subscriptions_) subscription.cancel();
  if (self->hostMapped_) {
    self->hostMapped_ = false;
    if (self->hostMapping_) {
      auto unmap = self->hostMapping_->unmap();
      co_await ignoringErrors(std::move(unmap), self->timings_.nativeStep, self->timers_);
    }
  }
  auto closeController = self->controller_->close();
  co_await ignoringErrors(std::move(closeController), self->timings_.nativeStep, self->timers_);
  // Last, so listeners see the stream end after the native closing steps have finished, failed or
  // timed out.
  self->events_.close();
}

}  // namespace talvo
