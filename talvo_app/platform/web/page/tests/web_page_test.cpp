/*
 * Tests the web content page with a fake service and session, so no browser engine runs. The page
 * asks the service for a session while it is built; the test releases the answer by index, then
 * sends events through the session and checks the page's state and how often the session was
 * closed. The tests about leaving put the page on a navigator route and follow that route's
 * result. Coroutine steps may need the event loop, so pending events are processed before their
 * outcome is checked.
 */
#include "platform/web/page/web_page.h"

#include "design_system/talvo_button.h"
#include "platform/tests/recording_launcher.h"
#include "platform/signin_url_launcher.h"
#include "platform/web/web_content.h"
#include "platform/web/web_runtime.h"
#include "testing/qt_test_support.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// The session below the page: a plain view, back steps answered when the test says, and how
// often it was closed.
class FakeSession final : public WebContentSession {
 public:
  int closes = 0;
  int backs = 0;
  // Empty until the first goBack and replaced by each later one, so the page must have called
  // goBack before a test completes the answer.
  std::optional<Completer<bool>> backAnswer;
  Broadcast<WebContentEvent>& events() override { return events_; }
  QWidget* buildView() override { return new QWidget; }
  QCoro::Task<bool> goBack() override {
    ++backs;
    backAnswer.emplace();
    // The wait uses its own future, so it does not reach back into backAnswer, which a further
    // goBack would replace.
    SharedTask<bool> waiting = backAnswer->future();
    const bool went = co_await waiting;
    co_return went;
  }
  QCoro::Task<void> clearData() override { co_return; }
  // Repeated calls are counted too, so expecting closes to be 1 also catches a double close. The
  // event stream stays open, which lets a test send late events from a closed session.
  SharedTask<void> close() override {
    ++closes;
    return SharedTask<void>::completed();
  }
  void add(const WebContentEvent& event) { events_.add(event); }

 private:
  Broadcast<WebContentEvent> events_;
};

// Answers each create when the test releases it.
class HeldService final : public WebContentPlatformService {
 public:
  // Grows together with answers: index 0 in both is the first create, index 1 the next one, as
  // after a retry.
  std::vector<WebContentRequest> requests;
  std::vector<Completer<WebContentResult>> answers;
  QCoro::Task<WebContentResult> create(WebContentRequest request) override {
    requests.push_back(request);
    answers.emplace_back();
    // A later create may reallocate answers, so the coroutine holds a future and no reference into
    // the vector.
    SharedTask<WebContentResult> waiting = answers.back().future();
    WebContentResult result = co_await waiting;
    co_return result;
  }
  // Throws if that create has not happened yet. Events run before it returns, so the caller can
  // check the page at once.
  void answer(std::size_t index, WebContentResult result) {
    answers.at(index).complete(std::move(result));
    testing::processPendingEvents();
  }
};

using testing::RecordingLauncher;

WebViewModel paymentPage() {
  WebViewModel model;
  model.url = QStringLiteral("https://127.0.0.1:8443/pay");
  model.kind = WebFlowKind::payment;
  model.allowedOrigins = {QUrl(QStringLiteral("https://127.0.0.1:8443"))};
  model.callbackUris = {QUrl(QStringLiteral("https://127.0.0.1:8443/done"))};
  model.title = QStringLiteral("Payment");
  return model;
}

WebUriChanged callbackAt(const QString& address) {
  return WebUriChanged{QUrl(address), WebNavigationDecision::callback};
}

// The page on a route of its own above a home route, and the pushed route's result.
struct RoutedPage {
  vexa::ui::Navigator navigator;
  std::shared_ptr<HeldService> service = std::make_shared<HeldService>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  Web* page = nullptr;
  SharedTask<QVariant> result;

  explicit RoutedPage(WebViewModel model = paymentPage()) {
    navigator.resize(600, 500);
    navigator.push(std::make_unique<vexa::ui::PageRoute>([](QWidget* p) { return new QWidget(p); }));
    // The builder writes page through this, so a RoutedPage must not be moved.
    auto pushed = std::make_unique<vexa::ui::PageRoute>([this, model](QWidget* parent) {
      page = new Web(model, service, parent);
      return page;
    });
    result = SharedTask<QVariant>(navigator.push(std::move(pushed)));
    // The page has to be built and its request made before answer(0), which would otherwise find
    // no entry to complete.
    navigator.show();
    navigator.finishAnimations();
    testing::processPendingEvents();
    service->answer(0, WebContentResult::success(session));
  }
  void settle() {
    // Handling events can start a transition and ending one can post new events, so the two
    // alternate for several rounds.
    for (int i = 0; i < 5; ++i) {
      testing::processPendingEvents();
      navigator.finishAnimations();
    }
  }
};

TEST(WebPage, ShowsTheSessionUnderALoadingCoverAndClosesItWhenThePageGoes) {
  auto service = std::make_shared<HeldService>();
  auto session = std::make_shared<FakeSession>();
  auto page = std::make_unique<Web>(paymentPage(), service);
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].uri, QUrl(paymentPage().url));
  EXPECT_EQ(service->requests[0].kind, WebFlowKind::payment);
  EXPECT_EQ(service->requests[0].allowedOrigins, paymentPage().allowedOrigins);
  EXPECT_EQ(service->requests[0].callbackUris, paymentPage().callbackUris);
  service->answer(0, WebContentResult::success(session));
  EXPECT_TRUE(page->hasSession());
  auto* cover = page->findChild<QWidget*>(QStringLiteral("web-page-loading"));
  ASSERT_TRUE(cover);
  // The page is never shown, so isVisible would be false for its children in any case; isHidden
  // tells the state of the cover itself.
  EXPECT_FALSE(cover->isHidden());
  ASSERT_TRUE(page->findChild<QWidget*>(QStringLiteral("web-page-view")));
  session->add(WebLoadingChanged{false});
  EXPECT_TRUE(cover->isHidden());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("web-page-view"))->isHidden());

  session->add(WebSessionFailed{QStringLiteral("navigation_blocked"), QStringLiteral("Blocked.")});
  EXPECT_EQ(page->errorCode(), QStringLiteral("navigation_blocked"));
  EXPECT_TRUE(page->isRetryable());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("web-page-view"))->isHidden());
  EXPECT_TRUE(page->findChild<TalvoButton*>(QStringLiteral("web-page-retry")));
  // The end of the page has to close the session, and only once even after a failure.
  page.reset();
  testing::processPendingEvents();
  EXPECT_EQ(session->closes, 1);
}

TEST(WebPage, ASessionArrivingAfterThePageWentIsClosed) {
  auto service = std::make_shared<HeldService>();
  auto session = std::make_shared<FakeSession>();
  auto page = std::make_unique<Web>(paymentPage(), service);
  // The create is still waiting at this point. Its session will find no page to hold it, so the
  // unfinished creation itself has to close it.
  page.reset();
  service->answer(0, WebContentResult::success(session));
  EXPECT_EQ(session->closes, 1);
}

TEST(WebPage, FailuresShowTheirMessageAndTheButtonsTheyAllow) {
  struct Case {
    WebContentResult result;
    const char* code;
    bool retry;
    bool install;
  };
  const QString missing = QStringLiteral("Microsoft Edge WebView2 Runtime is required.");
  // Retry follows the flag in the result, while install appears for webview2_missing alone. The
  // cancelled result is given no code here, so the page supplies webview_cancelled and offers
  // neither button.
  for (Case& c : std::vector<Case>{
           {WebContentResult::failure(QStringLiteral("webview2_missing"), missing, true),
            "webview2_missing", true, true},
           {WebContentResult::failure(QStringLiteral("webview_unsupported"), QStringLiteral("No."),
                                      false),
            "webview_unsupported", false, false},
           {WebContentResult::cancelled(), "webview_cancelled", false, false}}) {
    SCOPED_TRACE(c.code);
    auto service = std::make_shared<HeldService>();
    auto launcher = std::make_shared<RecordingLauncher>();
    Web page(paymentPage(), service);
    page.setExternalLauncher(launcher);
    service->answer(0, c.result);
    EXPECT_FALSE(page.hasSession());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.errorCode(), QString::fromLatin1(c.code));
    auto* retry = page.findChild<TalvoButton*>(QStringLiteral("web-page-retry"));
    auto* install = page.findChild<TalvoButton*>(QStringLiteral("web-page-install"));
    EXPECT_EQ(retry != nullptr, c.retry);
    EXPECT_EQ(install != nullptr, c.install);
    if (install) {
      EXPECT_EQ(page.errorMessage(), missing);
      install->fields().onPressed();
      testing::processPendingEvents();
      EXPECT_EQ(launcher->opened, std::vector<QUrl>{webRuntimeInstallerUri()});
    }
  }
  // No service at all (capabilities not installed) and a service that throws.
  class Throwing final : public WebContentPlatformService {
   public:
    QCoro::Task<WebContentResult> create(WebContentRequest) override {
      // The co_return below is never reached, but it makes this a coroutine: the exception is
      // stored in the task and appears on await instead of leaving the call.
      throw std::runtime_error("no engine");
      co_return WebContentResult::cancelled();
    }
  };
  for (std::shared_ptr<WebContentPlatformService> service :
       {std::shared_ptr<WebContentPlatformService>(), std::shared_ptr<WebContentPlatformService>(
                                                          std::make_shared<Throwing>())}) {
    Web page(paymentPage(), service);
    testing::processPendingEvents();
    EXPECT_EQ(page.errorCode(), QStringLiteral("webview_unavailable"));
    EXPECT_EQ(page.errorMessage(), QStringLiteral("Web content could not be initialized."));
    EXPECT_TRUE(page.isRetryable());
  }
}

TEST(WebPage, RetryDuringAnEarlierCreationSupersedesIt) {
  auto service = std::make_shared<HeldService>();
  auto first = std::make_shared<FakeSession>();
  auto second = std::make_shared<FakeSession>();
  Web page(paymentPage(), service);
  detach(page.retry(), QStringLiteral("test retry"));
  testing::processPendingEvents();
  ASSERT_EQ(service->requests.size(), 2u);
  EXPECT_TRUE(page.isCreating());
  // The outdated answer arrives first: its session is closed unused and the page goes on waiting
  // for answer 1.
  service->answer(0, WebContentResult::success(first));
  EXPECT_EQ(first->closes, 1);
  EXPECT_FALSE(page.hasSession());
  service->answer(1, WebContentResult::success(second));
  EXPECT_TRUE(page.hasSession());
  EXPECT_FALSE(page.isCreating());
  first->add(WebSessionFailed{QStringLiteral("webview_load_failed"), QStringLiteral("Late.")});
  EXPECT_TRUE(page.errorCode().isEmpty());

  // Retry after a failure replaces the failed session and shows loading again.
  second->add(WebSessionFailed{QStringLiteral("webview_load_failed"), QStringLiteral("Gone.")});
  ASSERT_TRUE(page.findChild<TalvoButton*>(QStringLiteral("web-page-retry")));
  page.findChild<TalvoButton*>(QStringLiteral("web-page-retry"))->fields().onPressed();
  testing::processPendingEvents();
  // The failed session is closed without waiting for its successor. The third request stays
  // unanswered, so the page remains in loading with the old error cleared.
  EXPECT_EQ(second->closes, 1);
  ASSERT_EQ(service->requests.size(), 3u);
  EXPECT_TRUE(page.isLoading());
  EXPECT_TRUE(page.errorCode().isEmpty());
  EXPECT_EQ(service->requests[2].uri, QUrl(paymentPage().url));
}

TEST(WebPage, BackStepsThroughThePageHistoryBeforeTheRoutePops) {
  RoutedPage routed;
  ASSERT_TRUE(routed.page);
  ASSERT_EQ(routed.navigator.routes().size(), 2u);
  // A pop is refused and runs the back steps; a second one meanwhile is ignored.
  EXPECT_TRUE(routed.navigator.maybePop());
  // True means the request was handled, not that a route went: both calls return it while routes()
  // stays at 2.
  EXPECT_TRUE(routed.navigator.maybePop());
  testing::processPendingEvents();
  EXPECT_EQ(routed.session->backs, 1);
  EXPECT_TRUE(routed.page->isLeaving());
  // Answering true means the session itself went back, so the route stays and a new pop can be
  // tried.
  routed.session->backAnswer->complete(true);
  routed.settle();
  EXPECT_FALSE(routed.page->isLeaving());
  EXPECT_EQ(routed.navigator.routes().size(), 2u);

  // With the history used up the route pops with no result.
  routed.navigator.maybePop();
  testing::processPendingEvents();
  EXPECT_EQ(routed.session->backs, 2);
  routed.session->backAnswer->complete(false);
  routed.settle();
  EXPECT_EQ(routed.navigator.routes().size(), 1u);
  ASSERT_TRUE(routed.result.isDone());
  EXPECT_TRUE(testing::runTask(routed.result).isNull());
  // The popped page may be deleted through the event loop, so the close is counted after another
  // round.
  testing::processPendingEvents();
  EXPECT_EQ(routed.session->closes, 1);
}

TEST(WebPage, ACallbackReachedTwicePopsOnceWithTheFirstAddress) {
  RoutedPage routed;
  std::vector<QString> addresses;
  routed.page->setAddressCallback([&addresses](const QString& a) { addresses.push_back(a); });
  routed.session->add(WebUriChanged{QUrl(QStringLiteral("https://127.0.0.1:8443/pay/step")),
                                    WebNavigationDecision::allow});
  EXPECT_EQ(routed.navigator.routes().size(), 2u);
  routed.session->add(callbackAt(QStringLiteral("https://127.0.0.1:8443/done?ok=1")));
  // Sent with no events processed in between, while the page still listens. A second pop here
  // would take the home route too, and the result must stay at ok=1.
  routed.session->add(callbackAt(QStringLiteral("https://127.0.0.1:8443/done?ok=2")));
  routed.settle();
  // The address callback hears the allowed step and both callbacks, although only the first
  // callback pops.
  EXPECT_EQ(addresses.size(), 3u);
  EXPECT_EQ(routed.navigator.routes().size(), 1u);
  ASSERT_TRUE(routed.result.isDone());
  EXPECT_EQ(testing::runTask(routed.result).toString(), QStringLiteral("https://127.0.0.1:8443/done?ok=1"));
  // A pop caused by a callback has to bypass the back steps; otherwise goBack would be waiting for
  // an answer.
  EXPECT_EQ(routed.session->backs, 0);
}

}  // namespace
}  // namespace talvo
