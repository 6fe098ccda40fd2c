/*
 * Opens a map session in an embedded web view, or reports why that failed. open() checks the form
 * of the browser key, then prepares the environment and controller, creates the session, maps the
 * page's folder and loads the page, in that order. Each awaited step of this runs under a time
 * limit, and an exception from any of them ends in mapFailureFor, which picks the code and the
 * retry flag. The steps are functions in Operations, either handed in or filled with the real
 * ones.
 */
#include "platform/geo/map_session.h"

#include "platform/web/web_controller.h"
#include "platform/web/web_environment.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"

#include <QCoreApplication>
#include <QDir>

namespace talvo {

namespace {

// The issuer's fixed prefix of a browser key, followed by 35 key characters.
constexpr char kBrowserKeyPrefix[] = "TvMk";
constexpr int kBrowserKeyBodyLength = 35;

// A native step that did not finish in time.
class MapNativeTimeout : public std::exception {
 public:
  const char* what() const noexcept override { return "map native step timed out"; }
};

// Turns a TimeoutException into MapNativeTimeout, which mapFailureFor reports as retryable; other
// exceptions of the step pass through unchanged.
QCoro::Task<void> nativeStep(QCoro::Task<void> step, std::chrono::milliseconds limit,
                             TimerFactory& timers) {
  try {
    auto bounded = withTimeout<void>(std::move(step), limit, timers);
    co_await bounded;
  } catch (const TimeoutException&) {
    throw MapNativeTimeout();
  }
}

// Wraps a shared task as a plain QCoro task, the type nativeStep takes.
QCoro::Task<void> awaitShared(SharedTask<void> task) { co_await task; }

PlatformResult<MapSessionRef> openFailure(const char* code, bool retryable,
                                          std::exception_ptr cause) {
  return PlatformResult<MapSessionRef>::failure(
      QString::fromLatin1(code), QStringLiteral("The map could not be initialized."), retryable,
      std::move(cause));
}

// Rethrows the stored exception to sort it by type. The two known environment codes and a timeout
// are retryable; an environment error with another code keeps that code but is not.
PlatformResult<MapSessionRef> mapFailureFor(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const WindowsWebEnvironmentException& e) {
    const bool known = e.code() == QStringLiteral("webview2_missing") ||
                       e.code() == QStringLiteral("web_assets_missing");
    return PlatformResult<MapSessionRef>::failure(
        e.code(), QStringLiteral("The map could not be initialized."), known, error);
  } catch (const MapNativeTimeout&) {
    return openFailure("map_viewer_timeout", true, error);
  } catch (...) {
  }
  return openFailure("map_viewer_unavailable", false, error);
}

// Relative to the executable, so the working directory of the process does not matter.
QString besideExecutable() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/maps"));
}

}  // namespace

bool isBrowserKeyForm(const QString& key) {
  const QString prefix = QString::fromLatin1(kBrowserKeyPrefix);
  // With the four-character prefix a key has exactly 39 characters.
  if (key.size() != prefix.size() + kBrowserKeyBodyLength || !key.startsWith(prefix)) {
    return false;
  }
  for (qsizetype i = prefix.size(); i < key.size(); ++i) {
    const char16_t c = key.at(i).unicode();
    // Compares ASCII ranges rather than asking for letters in general, so an accented letter is
    // refused.
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

WindowsMapPlatformService::WindowsMapPlatformService(QString browserKey, TimerFactory* timers)
    : WindowsMapPlatformService(std::move(browserKey), MapAddresses{}, timers) {}

WindowsMapPlatformService::WindowsMapPlatformService(QString browserKey, MapAddresses addresses,
                                                     TimerFactory* timers)
    : browserKey_(std::move(browserKey)), timers_(timers ? timers : &systemTimerFactory()) {
  // requestIds stays empty here, which makes the session use its own randomRequestId.
  operations_.prepareEnvironment = [] { return WindowsWebEnvironment::ensureInitialized(); };
  operations_.mapFolder = &besideExecutable;
  operations_.makeController = [] {
    return std::shared_ptr<WindowsWebviewController>(createQtWebviewController());
  };
  // The closure keeps the addresses and passes a copy on each call, so the service can open
  // several sessions.
  operations_.makeHostMapping = [addresses = std::move(addresses)] {
    return createQtMapHostMapping(addresses);
  };
}

WindowsMapPlatformService::WindowsMapPlatformService(QString browserKey, Operations operations,
                                                     TimerFactory& timers,
                                                     MapSessionTimings timings)
    : browserKey_(std::move(browserKey)),
      operations_(std::move(operations)),
      timers_(&timers),
      timings_(timings) {}

QCoro::Task<PlatformResult<MapSessionRef>> WindowsMapPlatformService::open(
    MapRequest request) const {
  const QString key = browserKey_.trimmed();
  if (key.isEmpty()) {
    co_return PlatformResult<MapSessionRef>::failure(
        QStringLiteral("maps_key_missing"), QStringLiteral("The map is not configured for this build."),
        false);
  }
  // Surrounding blanks are refused, not repaired: a key of blanks alone gives maps_key_missing
  // above, a good key with a trailing space gives maps_key_invalid.
  if (key != browserKey_ || !isBrowserKeyForm(key)) {
    co_return PlatformResult<MapSessionRef>::failure(
        QStringLiteral("maps_key_invalid"),
        QStringLiteral("The map configuration is invalid for this build."), false);
  }
  // Copies what the steps need before the first suspension, so nothing below reads a member. The
  // timer factory is held by reference and must outlive the call.
  Operations ops = operations_;
  TimerFactory& timers = *timers_;
  const MapSessionTimings timings = timings_;
  const auto limit = timings.nativeStep;
  std::shared_ptr<WindowsWebviewController> controller;
  std::shared_ptr<WindowsMapSession> session;
  std::exception_ptr error;
  try {
    co_await nativeStep(awaitShared(ops.prepareEnvironment()), limit, timers);
    controller = ops.makeController();
    co_await nativeStep(controller->initialize(), limit, timers);
    // The denials are awaited before any page is loaded, so they are in place when its content
    // first runs.
    co_await nativeStep(controller->denyDownloads(), limit, timers);
    co_await nativeStep(controller->denyPopups(), limit, timers);
    co_await nativeStep(controller->denyPermissions(), limit, timers);
    auto mapping = ops.makeHostMapping();
    // Created before the page load because its subscriptions must see the first address change;
    // without that the session would not accept the page's messages.
    session = WindowsMapSession::create(request, key, controller, mapping, timers, ops.requestIds,
                                        timings);
    co_await nativeStep(mapping->map(ops.mapFolder()), limit, timers);
    // Tells the session's close that there is a mapping to remove. Throws if the session closed
    // meanwhile, which ends in the cleanup below.
    session->markMapHostMapped();
    const QUrl page(WindowsMapOrigins::pageUri());
    co_await nativeStep(controller->loadUri(page), limit, timers);
    // Success means the page was loaded, not that the map is usable: moveTo fails with
    // map_not_ready until the session has sent its MapReady event.
    co_return PlatformResult<MapSessionRef>::success(session);
  } catch (...) {
    // C++ does not allow co_await inside a handler, so the error is kept and the cleanup runs
    // after it.
    error = std::current_exception();
  }
  // A session closes its controller itself; the other branch is for a failure before the session
  // existed. Errors from that controller's close are dropped so that the first one is reported.
  if (session) {
    auto closing = session->close();
    co_await awaitShared(closing);
  } else if (controller) {
    try {
      auto bounded = withTimeout<void>(controller->close(), limit, timers);
      co_await bounded;
    } catch (...) {
    }
  }
  co_return mapFailureFor(error);
}

}  // namespace talvo
