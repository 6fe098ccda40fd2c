/*
 * Tests the web session and the service that opens it, without a real browser engine.
 * FakeController takes the view's place: the session's calls land in its calls list, and the play
 * methods send view events the other way. The launcher fake and the failure listener write to the
 * same list, so one comparison checks the order across view, browser and error event.
 * SessionFixture wires a session to these fakes; ServiceFixture replaces the service's operations
 * so that a chosen stage fails.
 */
#include "platform/web/web_content.h"

#include "platform/signin_url_launcher.h"
#include "platform/web/web_environment.h"
#include "testing/qt_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

// The layer below the session: records what the session asks of the view, and lets the
// test play the view's events.
class FakeController final : public WindowsWebviewController {
 public:
  std::vector<QString> calls;
  bool failInitialize = false;
  int disposals = 0;

  QCoro::Task<void> initialize() override {
    calls.push_back(QStringLiteral("initialize"));
    if (failInitialize) throw std::runtime_error("view refused");
    co_return;
  }
  QCoro::Task<void> configureGenericBrowserSecurity() override { return record("security"); }
  QCoro::Task<void> denyDownloads() override { return record("denyDownloads"); }
  QCoro::Task<void> denyPopups() override { return record("denyPopups"); }
  QCoro::Task<void> denyPermissions() override { return record("denyPermissions"); }
  QCoro::Task<void> loadUri(QUrl uri) override {
    calls.push_back(QStringLiteral("load ") + uri.toString());
    co_return;
  }
  QCoro::Task<void> goBack() override { return record("goBack"); }
  QCoro::Task<void> stop() override { return record("stop"); }
  QCoro::Task<void> executeScript(QString) override { return record("script"); }
  QCoro::Task<void> clearCache() override { return record("clearCache"); }
  QCoro::Task<void> clearCookies() override { return record("clearCookies"); }
  // No widget is made, which is why a QCoreApplication is enough for these tests.
  QWidget* buildView() override { return nullptr; }

  void playUri(const char* uri) { reportUri(QString::fromUtf8(uri)); }
  void playLoading(WebLoadingState state) { reportLoadingState(state); }
  void playCanGoBack(bool value) { reportCanGoBack(value); }
  void playMessage(const char* json) { reportWebMessage(QString(), QString::fromUtf8(json)); }
  std::shared_ptr<WindowsWebviewPermissionRequest> playPermission() {
    return reportPermissionRequest();
  }

 protected:
  QCoro::Task<void> dispose() override {
    ++disposals;
    calls.push_back(QStringLiteral("dispose"));
    co_return;
  }

 private:
  // A QCoro task runs up to its first wait as soon as it is called, so the list follows the order
  // of the calls.
  QCoro::Task<void> record(const char* name) {
    calls.push_back(QString::fromUtf8(name));
    co_return;
  }
};

class RecordingLauncher final : public UrlLauncher {
 public:
  std::vector<QUrl> opened;
  // When set, points to the controller's list, to place a browser launch among the view's calls;
  // ServiceFixture leaves it null. The list has to live as long as launches are recorded.
  std::vector<QString>* order = nullptr;
  QCoro::Task<bool> launch(QUrl url) override {
    opened.push_back(url);
    if (order) order->push_back(QStringLiteral("browser ") + url.toString());
    co_return true;
  }
};

// Built in place and not to be copied or moved, since the listener holds its address. Members are
// destroyed in reverse order, so subscription goes first, while events and controller still exist.
struct SessionFixture {
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<TalvoWebview2Session> session;
  std::vector<WebContentEvent> events;
  Subscription subscription;

  explicit SessionFixture(WebFlowKind kind) {
    launcher->order = &controller->calls;
    WebContentRequest request{QUrl(QStringLiteral("https://pay.example/start")), kind,
                              {QUrl(QStringLiteral("https://pay.example"))},
                              {QUrl(QStringLiteral("https://pay.example/done"))}};
    session = TalvoWebview2Session::create(request, controller, launcher);
    subscription = session->events().listen([this](const WebContentEvent& e) {
      events.push_back(e);
      if (const auto* failed = std::get_if<WebSessionFailed>(&e)) {
        controller->calls.push_back(QStringLiteral("failed ") + failed->code);
      }
    });
  }
};

// Five reports give four events: the second completion repeats false and is dropped, while none
// after loading counts as finished, giving true, false, true, false.
TEST(TalvoWebview2Session, LoadingStatesDropRepeatedCompletions) {
  SessionFixture f(WebFlowKind::profile);
  f.controller->playLoading(WebLoadingState::loading);
  f.controller->playLoading(WebLoadingState::navigationCompleted);
  f.controller->playLoading(WebLoadingState::navigationCompleted);
  f.controller->playLoading(WebLoadingState::loading);
  f.controller->playLoading(WebLoadingState::none);
  std::vector<bool> loading;
  for (const auto& e : f.events) loading.push_back(std::get<WebLoadingChanged>(e).loading);
  EXPECT_EQ(loading, (std::vector<bool>{true, false, true, false}));
}

// The session itself loads about:blank when it blocks an address, so that one must not be
// reported. /done/7 lies under the callback address /done and is a callback although its origin is
// allowed too; /page is merely allowed.
TEST(TalvoWebview2Session, AboutBlankAndAllowedAddresses) {
  SessionFixture f(WebFlowKind::profile);
  f.controller->playUri("about:blank");
  EXPECT_TRUE(f.events.empty());
  f.controller->playUri("https://pay.example/page");
  f.controller->playUri("https://pay.example/done/7");
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(std::get<WebUriChanged>(f.events[0]).decision, WebNavigationDecision::allow);
  EXPECT_EQ(std::get<WebUriChanged>(f.events[1]).decision, WebNavigationDecision::callback);
  EXPECT_TRUE(f.controller->calls.empty());
}

// A payment flow doesn't hand a foreign address to the browser. The list fixes the order: stop,
// blank page, failure, so a listener hears of the failure after the foreign page was told to go.
TEST(TalvoWebview2Session, ForeignOriginInPaymentFlowIsBlockedAfterLeavingThePage) {
  SessionFixture f(WebFlowKind::payment);
  f.controller->playUri("https://other.example/x");
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(std::get<WebUriChanged>(f.events[0]).decision, WebNavigationDecision::external);
  EXPECT_EQ(f.controller->calls,
            (std::vector<QString>{QStringLiteral("stop"), QStringLiteral("load about:blank"),
                                  QStringLiteral("failed navigation_blocked")}));
  EXPECT_EQ(std::get<WebSessionFailed>(f.events[1]).message,
            QStringLiteral("This address is not allowed in Talvo."));
  EXPECT_TRUE(f.launcher->opened.empty());
}

// The history flag has to be set first, as the session steps back from the foreign page before the
// browser opens. The list holds no failed entry, so the single event is not a failure.
TEST(TalvoWebview2Session, ForeignOriginInProfileFlowOpensTheBrowserAfterGoingBack) {
  SessionFixture f(WebFlowKind::profile);
  f.controller->playCanGoBack(true);
  f.controller->playUri("https://other.example/x");
  EXPECT_EQ(f.controller->calls,
            (std::vector<QString>{QStringLiteral("stop"), QStringLiteral("goBack"),
                                  QStringLiteral("browser https://other.example/x")}));
  ASSERT_EQ(f.events.size(), 1u);
}

// The host matches and the scheme does not: pay.example is allowed for https, so http is a block.
// Unlike a foreign origin in this flow, it isn't passed to the browser.
TEST(TalvoWebview2Session, PlainHttpOnAnAllowedHostIsBlocked) {
  SessionFixture f(WebFlowKind::profile);
  f.controller->playUri("http://pay.example/page");
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(std::get<WebUriChanged>(f.events[0]).decision, WebNavigationDecision::block);
  EXPECT_EQ(std::get<WebSessionFailed>(f.events[1]).code, QStringLiteral("navigation_blocked"));
  EXPECT_TRUE(f.launcher->opened.empty());
}

// goBack() answers from the last history report: false before there is one, true once the view
// says it can go back.
TEST(TalvoWebview2Session, GoBackFollowsTheHistoryAndPermissionsAreDenied) {
  SessionFixture f(WebFlowKind::profile);
  EXPECT_FALSE(testing::runTask(f.session->goBack()));
  f.controller->playCanGoBack(true);
  EXPECT_TRUE(testing::runTask(f.session->goBack()));
  auto request = f.controller->playPermission();
  ASSERT_TRUE(request->isDecided());
  EXPECT_FALSE(testing::runTask(request->decision().toTask()));
  request->allow();  // decided already: no change
  EXPECT_FALSE(testing::runTask(request->decision().toTask()));
}

// Each bad message breaks one rule: a has version 2, b an array as payload, c a version of 1.5,
// which would pass if cut to 1; then come text that is no JSON and an array at the top. The good
// one is last, which shows that bad input doesn't stop the bridge.
TEST(TalvoWebview2Session, OnlyVersionOneObjectMessagesReachTheBridge) {
  SessionFixture f(WebFlowKind::profile);
  std::vector<QString> types;
  Subscription s = f.session->bridgeMessages().listen(
      [&types](const TalvoWebview2BridgeMessage& m) { types.push_back(m.type); });
  f.controller->playMessage(R"({"version": 2, "type": "a", "payload": {}})");
  f.controller->playMessage(R"({"version": 1, "type": "b", "payload": [1]})");
  f.controller->playMessage(R"({"version": 1.5, "type": "c", "payload": {}})");
  f.controller->playMessage("not json");
  f.controller->playMessage(R"([1])");
  f.controller->playMessage(R"({"version": 1, "type": "ok", "payload": {"k": 1}})");
  EXPECT_EQ(types, (std::vector<QString>{QStringLiteral("ok")}));
}

// Both calls share one task, so cookies, cache and view are each handled once, with dispose last
// because the clearing goes through the controller. Afterwards the fake still reports, but no
// event comes out and goBack() is false.
TEST(TalvoWebview2Session, CloseRunsOnceClearsDataAndSilencesEvents) {
  SessionFixture f(WebFlowKind::profile);
  SharedTask<void> first = f.session->close();
  SharedTask<void> second = f.session->close();
  EXPECT_TRUE(first.sameAs(second));
  testing::runTask(second);
  EXPECT_EQ(f.controller->calls,
            (std::vector<QString>{QStringLiteral("clearCookies"), QStringLiteral("clearCache"),
                                  QStringLiteral("dispose")}));
  EXPECT_EQ(f.controller->disposals, 1);
  f.controller->playUri("https://other.example/");
  f.controller->playLoading(WebLoadingState::loading);
  EXPECT_TRUE(f.events.empty());
  EXPECT_FALSE(testing::runTask(f.session->goBack()));
}

// The service over its replaceable operations.
struct ServiceFixture {
  std::optional<QString> runtime = QStringLiteral("120.0");
  std::exception_ptr environmentError;
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
  int environmentCalls = 0;

  static QCoro::Task<std::optional<QString>> version(ServiceFixture* f) { co_return f->runtime; }

  // The operations hold a bare pointer to the fixture, so the service must not outlive it. The
  // factory gives the same controller every time, which lets a test inspect it afterwards.
  WindowsWebContentService service() {
    ServiceFixture* self = this;
    WindowsWebContentService::Operations ops;
    ops.runtimeVersion = [self]() { return version(self); };
    ops.ensureInitialized = [self]() {
      ++self->environmentCalls;
      return self->environmentError ? SharedTask<void>::fromError(self->environmentError)
                                    : SharedTask<void>::completed();
    };
    ops.controllerFactory = [self]() {
      return std::shared_ptr<WindowsWebviewController>(self->controller);
    };
    ops.launcher = std::make_shared<RecordingLauncher>();
    return WindowsWebContentService(ops);
  }
  WebContentResult create() {
    WindowsWebContentService s = service();
    WebContentRequest request{QUrl(QStringLiteral("https://pay.example/a")),
                              WebFlowKind::profile, {}, {}};
    return testing::runTask(s.create(request));
  }
};

// The list is compared whole: the address has to be loaded last, or content could run before the
// denials are in place. A new setup step has to be added here too.
TEST(WindowsWebContentService, OpensHardenedViewThenLoads) {
  ServiceFixture f;
  const WebContentResult result = f.create();
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(f.controller->calls,
            (std::vector<QString>{QStringLiteral("initialize"), QStringLiteral("security"),
                                  QStringLiteral("denyDownloads"), QStringLiteral("denyPopups"),
                                  QStringLiteral("load https://pay.example/a")}));
}

// Each case stops the service one stage later: no runtime, then no environment, then a view that
// refuses. They come back as failure values, not as exceptions.
TEST(WindowsWebContentService, FailuresAreValuesAndReleaseWhatWasMade) {
  {
    ServiceFixture f;
    f.runtime.reset();
    const WebContentResult result = f.create();
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.asFailure()->code, QStringLiteral("webview2_missing"));
    EXPECT_EQ(result.asFailure()->message,
              QStringLiteral("Microsoft Edge WebView2 Runtime is required."));
    EXPECT_TRUE(result.asFailure()->retryable);
    EXPECT_EQ(f.environmentCalls, 0);
  }
  {
    ServiceFixture f;
    f.environmentError = std::make_exception_ptr(
        WindowsWebEnvironmentException(QStringLiteral("web_assets_missing")));
    const WebContentResult result = f.create();
    EXPECT_EQ(result.asFailure()->code, QStringLiteral("webview_unavailable"));
    EXPECT_TRUE(result.asFailure()->cause);
    EXPECT_TRUE(f.controller->calls.empty());
  }
  {
    ServiceFixture f;
    f.controller->failInitialize = true;
    const WebContentResult result = f.create();
    EXPECT_EQ(result.asFailure()->code, QStringLiteral("webview_unavailable"));
    // The view was made and then refused, so the service has to dispose of it before it answers.
    EXPECT_EQ(f.controller->disposals, 1);
  }
}

// Trying again can't help here, so retryable is false, and a page showing this failure draws no
// Retry button.
TEST(UnsupportedWebContentPlatformService, AnswersNotRetryable) {
  UnsupportedWebContentPlatformService service;
  const WebContentResult result = testing::runTask(service.create({}));
  EXPECT_EQ(result.asFailure()->code, QStringLiteral("webview_unsupported"));
  EXPECT_FALSE(result.asFailure()->retryable);
}

}  // namespace
}  // namespace talvo
