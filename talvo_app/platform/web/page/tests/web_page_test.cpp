#include "platform/web/page/web_page.h"

#include "platform/web/web_content.h"
#include "testing/qt_test_support.h"
#include "utils/shared_task.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// The session below the page: a plain view, and how often it was closed.
class FakeSession final : public WebContentSession {
 public:
  int closes = 0;
  Broadcast<WebContentEvent>& events() override { return events_; }
  QWidget* buildView() override { return new QWidget; }
  QCoro::Task<bool> goBack() override { co_return false; }
  QCoro::Task<void> clearData() override { co_return; }
  SharedTask<void> close() override {
    ++closes;
    return SharedTask<void>::completed();
  }
  void fail() { events_.add(WebSessionFailed{QStringLiteral("webview_load_failed"), QStringLiteral("The page could not be loaded.")}); }

 private:
  Broadcast<WebContentEvent> events_;
};

// Answers each create when the test releases it.
class HeldService final : public WebContentPlatformService {
 public:
  std::vector<WebContentRequest> requests;
  Completer<WebContentResult> answer;
  QCoro::Task<WebContentResult> create(WebContentRequest request) override {
    requests.push_back(request);
    SharedTask<WebContentResult> waiting = answer.future();
    WebContentResult result = co_await waiting;
    co_return result;
  }
};

WebViewModel aboutPage() {
  WebViewModel model;
  model.url = QStringLiteral("https://127.0.0.1:8443/about-us");
  model.allowedOrigins = {QUrl(QStringLiteral("https://127.0.0.1:8443"))};
  model.title = QStringLiteral("About us");
  return model;
}

TEST(WebPage, ShowsTheSessionAndClosesItWhenThePageGoes) {
  auto service = std::make_shared<HeldService>();
  auto session = std::make_shared<FakeSession>();
  auto page = std::make_unique<Web>(aboutPage(), service);
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].uri, QUrl(aboutPage().url));
  EXPECT_EQ(service->requests[0].allowedOrigins, aboutPage().allowedOrigins);
  service->answer.complete(WebContentResult::success(session));
  testing::processPendingEvents();
  EXPECT_TRUE(page->hasSession());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("web-page-view")));
  session->fail();
  EXPECT_EQ(page->errorCode(), QStringLiteral("webview_load_failed"));
  page.reset();
  testing::processPendingEvents();
  EXPECT_EQ(session->closes, 1);
}

TEST(WebPage, ASessionArrivingAfterThePageWentIsClosed) {
  auto service = std::make_shared<HeldService>();
  auto session = std::make_shared<FakeSession>();
  auto page = std::make_unique<Web>(aboutPage(), service);
  page.reset();
  service->answer.complete(WebContentResult::success(session));
  testing::processPendingEvents();
  EXPECT_EQ(session->closes, 1);
}

TEST(WebPage, FailuresShowTheirCode) {
  struct Case {
    WebContentResult result;
    const char* code;
  };
  for (Case& c : std::vector<Case>{
           {WebContentResult::failure(QStringLiteral("webview2_missing"), QStringLiteral("Missing."), true), "webview2_missing"},
           {WebContentResult::cancelled(), "webview_cancelled"}}) {
    auto service = std::make_shared<HeldService>();
    Web page(aboutPage(), service);
    service->answer.complete(c.result);
    testing::processPendingEvents();
    EXPECT_FALSE(page.hasSession());
    EXPECT_EQ(page.errorCode(), QString::fromLatin1(c.code));
  }
  // No service at all (capabilities not installed).
  Web page(aboutPage(), nullptr);
  testing::processPendingEvents();
  EXPECT_EQ(page.errorCode(), QStringLiteral("webview_unavailable"));
}

}  // namespace
}  // namespace talvo
