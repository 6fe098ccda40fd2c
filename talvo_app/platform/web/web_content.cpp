/*
 * Opens an in-app web page and keeps watch over it until it closes. The service checks the
 * runtime, starts the environment, locks the controller down and only then wraps it in a session
 * and loads the first address. The session listens to the controller's streams, judges each
 * reported address with the navigation policy and passes on events and well-formed bridge
 * messages. Closing runs once, with later callers sharing its task, and the closed flag silences
 * whatever still arrives. Failures while opening become result codes after the half-built page is
 * closed.
 */
#include "platform/web/web_content.h"

#include "platform/signin_url_launcher.h"
#include "platform/web/web_environment.h"

#include <QJsonObject>

namespace talvo {

namespace {

// Also compared with the code of the environment's exception, so the two texts must stay equal.
const QString kMissingCode = QStringLiteral("webview2_missing");
const QString kMissingMessage = QStringLiteral("Microsoft Edge WebView2 Runtime is required.");
const QString kUnavailableCode = QStringLiteral("webview_unavailable");
const QString kUnavailableMessage = QStringLiteral("Web content could not be initialized.");
const QString kBlockedCode = QStringLiteral("navigation_blocked");
const QString kBlockedMessage = QStringLiteral("This address is not allowed in Talvo.");

}  // namespace

QCoro::Task<WebContentResult> UnsupportedWebContentPlatformService::create(WebContentRequest) {
  co_return WebContentResult::failure(
      QStringLiteral("webview_unsupported"),
      QStringLiteral("Embedded web content is not supported on this platform."), false);
}

std::shared_ptr<TalvoWebview2Session> TalvoWebview2Session::create(
    WebContentRequest request, std::shared_ptr<WindowsWebviewController> controller,
    std::shared_ptr<UrlLauncher> launcher) {
  auto session = std::make_shared<TalvoWebview2Session>(std::move(request), std::move(controller),
                                                        std::move(launcher));
  // Kept out of the constructor, because weak_from_this is empty until a shared_ptr owns the
  // object.
  session->subscribe();
  return session;
}

TalvoWebview2Session::TalvoWebview2Session(WebContentRequest request,
                                           std::shared_ptr<WindowsWebviewController> controller,
                                           std::shared_ptr<UrlLauncher> launcher)
    : request_(std::move(request)),
      controller_(std::move(controller)),
      launcher_(std::move(launcher)),
      policy_(request_.allowedOrigins, request_.callbackUris) {}

void TalvoWebview2Session::subscribe() {
  // The listeners hold the session weakly. A strong pointer would let the controller's streams
  // keep alive the session that owns the controller.
  std::weak_ptr<TalvoWebview2Session> weak = weak_from_this();
  subscriptions_.push_back(controller_->loadingStates().listen([weak](const bool& loading) {
    if (auto self = weak.lock()) self->addEvent(WebLoadingChanged{loading});
  }));
  subscriptions_.push_back(controller_->uriChanges().listen([weak](const QString& text) {
    (void)checkAddress(weak, text);
  }));
  subscriptions_.push_back(controller_->loadFailures().listen([weak](const int&) {
    if (auto self = weak.lock()) {
      self->addEvent(WebSessionFailed{QStringLiteral("webview_load_failed"),
                                      QStringLiteral("Web content could not be loaded.")});
    }
  }));
  subscriptions_.push_back(
      controller_->bridgeMessages().listen([weak](const std::optional<QJsonValue>& value) {
        if (auto self = weak.lock()) self->checkBridgeMessage(value);
      }));
  subscriptions_.push_back(controller_->canGoBackChanges().listen([weak](const bool& canGoBack) {
    if (auto self = weak.lock()) self->canGoBack_ = canGoBack;
  }));
  // Denied on the spot without looking at the session, so a page's request does not stay
  // undecided.
  subscriptions_.push_back(controller_->permissionRequests().listen(
      [](const std::shared_ptr<WindowsWebviewPermissionRequest>& request) { request->deny(); }));
}

void TalvoWebview2Session::addEvent(const WebContentEvent& event) {
  if (!closed_) events_.add(event);
}

// Static, with its arguments by value, because the task outlives the listener call that starts it.
// The locked pointer then keeps the session alive across the waits.
QCoro::Task<void> TalvoWebview2Session::checkAddress(std::weak_ptr<TalvoWebview2Session> weak,
                                                     QString text) {
  auto self = weak.lock();
  // The blank page is where a refused address is parked below. The policy would block it too, so
  // without this test parking would trigger another refusal.
  if (!self || self->closed_ || text == QLatin1String("about:blank")) co_return;
  const QUrl uri(text, QUrl::StrictMode);
  if (!uri.isValid()) co_return;
  const WebNavigationDecision decision = self->policy_.classify(uri);
  // Sent for refused addresses too, and before leaving them. For a callback this event is all that
  // happens here.
  self->addEvent(WebUriChanged{uri, decision});
  if (decision == WebNavigationDecision::allow || decision == WebNavigationDecision::callback) {
    co_return;
  }
  // The refused address never stays on screen: leave it before saying anything.
  co_await self->controller_->stop();
  // The session may close during any wait, so the flag is read again after each one.
  if (self->closed_) co_return;
  if (self->canGoBack_) {
    co_await self->controller_->goBack();
  } else {
    co_await self->controller_->loadUri(QUrl(QStringLiteral("about:blank")));
  }
  if (self->closed_) co_return;
  // A payment flow never hands an address to the browser: an external address fails the session
  // there, while in a profile flow it goes on to the launcher.
  if (decision == WebNavigationDecision::block || self->request_.kind == WebFlowKind::payment) {
    self->addEvent(WebSessionFailed{kBlockedCode, kBlockedMessage});
    co_return;
  }
  if (self->launcher_) (void)co_await self->launcher_->launch(uri);
}

// Accepts only an envelope such as {"version":1,"type":"x","payload":{}} and drops the rest
// silently. A missing key reads as undefined and fails its type test, and so does a version given
// as the text "1".
void TalvoWebview2Session::checkBridgeMessage(const std::optional<QJsonValue>& value) {
  if (closed_ || !value || !value->isObject()) return;
  const QJsonObject object = value->toObject();
  const QJsonValue version = object.value(QStringLiteral("version"));
  if (!version.isDouble() || version.toDouble() != 1.0) return;
  const QJsonValue type = object.value(QStringLiteral("type"));
  const QJsonValue payload = object.value(QStringLiteral("payload"));
  if (!type.isString() || !payload.isObject()) return;
  bridge_.add(TalvoWebview2BridgeMessage{type.toString(), payload.toObject()});
}

QWidget* TalvoWebview2Session::buildView() { return controller_->buildView(); }

// True means the controller was asked to go back; false means the session is closed or has no
// history.
QCoro::Task<bool> TalvoWebview2Session::goBack() {
  if (closed_ || !canGoBack_) co_return false;
  co_await controller_->goBack();
  co_return true;
}

QCoro::Task<void> TalvoWebview2Session::clearData() {
  if (closed_) co_return;
  co_await controller_->clearCookies();
  co_await controller_->clearCache();
}

SharedTask<void> TalvoWebview2Session::close() {
  // The task is stored on the first call and holds the session, so closing can finish even if the
  // caller lets go of it.
  if (!closing_) closing_ = SharedTask<void>(closeSequence(shared_from_this()));
  return *closing_;
}

QCoro::Task<void> TalvoWebview2Session::closeSequence(std::shared_ptr<TalvoWebview2Session> self) {
  // Must come before the closed flag is set, because clearData does nothing on a closed session.
  co_await self->clearData();
  self->closed_ = true;
  // Cancelled before the controller closes, so its last reports do not reach a closed session.
  for (Subscription& subscription : self->subscriptions_) subscription.cancel();
  co_await self->controller_->close();
  self->bridge_.close();
  self->events_.close();
}

// Each operation is filled in separately, so a caller may replace just one and keep the real
// others.
WindowsWebContentService::WindowsWebContentService(Operations operations)
    : operations_(std::move(operations)) {
  if (!operations_.runtimeVersion) {
    operations_.runtimeVersion = WindowsWebEnvironment::defaultBindings().runtimeVersion;
  }
  if (!operations_.ensureInitialized) {
    operations_.ensureInitialized = []() { return WindowsWebEnvironment::ensureInitialized(); };
  }
  if (!operations_.controllerFactory) {
    operations_.controllerFactory = []() {
      return std::shared_ptr<WindowsWebviewController>(createQtWebviewController());
    };
  }
  if (!operations_.launcher) operations_.launcher = std::make_shared<DesktopUrlLauncher>();
}

QCoro::Task<WebContentResult> WindowsWebContentService::create(WebContentRequest request) {
  // Copied into the coroutine, so nothing after the first wait reads the service's own member.
  Operations operations = operations_;
  const std::optional<QString> version = co_await operations.runtimeVersion();
  if (!version) co_return WebContentResult::failure(kMissingCode, kMissingMessage, true);
  std::shared_ptr<WindowsWebviewController> controller;
  std::shared_ptr<TalvoWebview2Session> session;
  // A catch block cannot contain co_await, so the error is kept here and the clean-up runs after
  // the handler.
  std::exception_ptr error;
  try {
    SharedTask<void> ready = operations.ensureInitialized();
    co_await ready;
    controller = operations.controllerFactory();
    co_await controller->initialize();
    co_await controller->configureGenericBrowserSecurity();
    co_await controller->denyDownloads();
    co_await controller->denyPopups();
    // Created before the first load, so that the first address is already judged by the policy.
    session = TalvoWebview2Session::create(request, controller, operations.launcher);
    co_await controller->loadUri(request.uri);
    co_return WebContentResult::success(session);
  } catch (...) {
    error = std::current_exception();
  }
  try {
    // Closing the session closes its controller too, so only one branch may run. A failed load
    // takes the first, a failed initialize the second, and a failed environment start needs
    // neither. Errors in the clean-up are swallowed so that the first error is the one reported.
    if (session) {
      co_await session->close();
    } else if (controller) {
      co_await controller->close();
    }
  } catch (...) {
  }
  try {
    // Thrown again only to sort it by type. Other codes and exception types fall through to the
    // general failure.
    std::rethrow_exception(error);
  } catch (const WindowsWebEnvironmentException& environment) {
    if (environment.code() == kMissingCode) {
      co_return WebContentResult::failure(kMissingCode, kMissingMessage, true, error);
    }
  } catch (...) {
  }
  co_return WebContentResult::failure(kUnavailableCode, kUnavailableMessage, true, error);
}

}  // namespace talvo
