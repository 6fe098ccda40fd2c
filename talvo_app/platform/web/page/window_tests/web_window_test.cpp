// The in-app web page over the real web engine in a window under Xvfb, in English and Arabic:
// the fake backend's information page over HTTPS, its foreign link handed to the browser, its
// download refused, and the panel shown when the engine's runtime is missing.
#include "fake_backend/fake_backend.h"
#include "platform/web/page/window_tests/web_engine_window_test.h"
#include "platform/signin_url_launcher.h"
#include "platform/tests/recording_launcher.h"
#include "platform/web/page/web_page.h"
#include "platform/web/web_content.h"
#include "platform/web/web_runtime.h"
#include "testing/qt_test_support.h"
#include "utils/shared_task.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QWebEnginePage>
#include <QWindow>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo {
namespace {

using talvo::testing::pumpFor;

using testing::RecordingLauncher;

QCoro::Task<std::optional<QString>> noRuntime() { co_return std::nullopt; }

class WebWindow : public testing::WebEngineWindowTest {
 protected:
  static void SetUpTestSuite() { startSuite("talvo-web-window-test"); }

  void SetUp() override {
    WebEngineWindowTest::SetUp();
    launcher = std::make_shared<RecordingLauncher>();
  }

  WindowsWebContentService::Operations realEngine() {
    WindowsWebContentService::Operations operations;
    operations.ensureInitialized = [] { return SharedTask<void>::completed(); };
    operations.launcher = launcher;
    return operations;
  }

  Web* open(WebViewModel model, std::shared_ptr<WebContentPlatformService> service) {
    navigator = std::make_unique<vexa::ui::Navigator>();
    navigator->setLayoutDirection(locale == QLatin1String("ar") ? Qt::RightToLeft
                                                                : Qt::LeftToRight);
    navigator->resize(900, 700);
    navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* p) { return new QWidget(p); }));
    auto route = std::make_unique<vexa::ui::PageRoute>([this, model, service](QWidget* parent) {
      page = new Web(model, service, parent);
      page->setExternalLauncher(launcher);
      page->setAddressCallback([this](const QString& a) { addresses.push_back(a); });
      return page;
    });
    (void)navigator->push(std::move(route));
    navigator->show();
    navigator->finishAnimations();
    return page;
  }

  void shoot(const QString& name) {
    pumpFor(std::chrono::milliseconds(300));
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(navigator.get(), path);
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }

  void click(QWebEngineView* view, const char* id) {
    view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click();")
                                    .arg(QString::fromLatin1(id)));
  }

  std::shared_ptr<RecordingLauncher> launcher;
  Web* page = nullptr;
  std::vector<QString> addresses;
};

TEST_P(WebWindow, ShowsThePublisherPageOverHttpsAndKeepsItThere) {
  const QString origin = QString::fromStdString(backend_->origin());
  WebViewModel model;
  model.url = origin + QStringLiteral("/about-us");
  model.kind = WebFlowKind::profile;
  model.allowedOrigins = {QUrl(origin)};
  model.title = locale == QLatin1String("ar") ? QString::fromUtf8("من نحن") : QStringLiteral("About us");
  Web* web = open(model, std::make_shared<WindowsWebContentService>(realEngine()));
  ASSERT_TRUE(web);
  const auto shown = [web] { return web->hasSession() && !web->isLoading(); };
  ASSERT_TRUE(testing::pumpUntil(shown, std::chrono::seconds(30)));
  EXPECT_TRUE(web->errorCode().isEmpty()) << web->errorMessage().toStdString();
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(QUrl(addresses.back()).path(), QStringLiteral("/about-us"));
  auto* view = web->findChild<QWebEngineView*>();
  ASSERT_TRUE(view);
  EXPECT_TRUE(testing::pumpUntil([view] { return view->title() == QStringLiteral("About us"); }));
  shoot(QStringLiteral("web_page"));

  // The download is refused: no new address, no failure, the page stays.
  const std::size_t before = addresses.size();
  click(view, "download");
  pumpFor(std::chrono::milliseconds(1500));
  EXPECT_TRUE(web->errorCode().isEmpty());
  EXPECT_EQ(view->url().path(), QStringLiteral("/about-us"));
  EXPECT_EQ(addresses.size(), before);

  // The foreign link goes to the browser; the in-app page keeps its route.
  click(view, "foreign");
  ASSERT_TRUE(testing::pumpUntil([this] { return !launcher->opened.empty(); },
                                 std::chrono::seconds(20)));
  EXPECT_EQ(launcher->opened.front(), QUrl(QStringLiteral("https://foreign.invalid/elsewhere")));
  EXPECT_TRUE(testing::pumpUntil([view] { return view->url().path() == QStringLiteral("/about-us"); }));
  pumpFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(web->errorCode().isEmpty()) << web->errorMessage().toStdString();
  EXPECT_EQ(view->url().path(), QStringLiteral("/about-us"));
  EXPECT_EQ(view->title(), QStringLiteral("About us"));
  EXPECT_EQ(navigator->routes().size(), 2u);
}

// The window keeps the texture-backed widgets it composed at its last paint and reads them on
// an expose with nothing to repaint: a web view that died with its page before the window
// painted again was read after it was freed (the program crashed when a toast appeared just
// after the checkout's map left). The view outlives its page, hidden, and goes only after the
// window has painted without it.
TEST_P(WebWindow, AViewLeavingWithItsPageIsDeletedOnlyAfterTheWindowPaintedWithoutIt) {
  const QString origin = QString::fromStdString(backend_->origin());
  WebViewModel model;
  model.url = origin + QStringLiteral("/about-us");
  model.allowedOrigins = {QUrl(origin)};
  model.title = QStringLiteral("About us");
  QPointer<Web> web = open(model, std::make_shared<WindowsWebContentService>(realEngine()));
  ASSERT_TRUE(web);
  ASSERT_TRUE(testing::pumpUntil([web] { return web->hasSession() && !web->isLoading(); },
                                 std::chrono::seconds(30)));
  QPointer<QWebEngineView> view = web->findChild<QWebEngineView*>();
  ASSERT_TRUE(view);
  pumpFor(std::chrono::milliseconds(300));  // painted, its surface composed by the window

  struct PaintLog : QObject {
    bool pageGone = false, paintedSince = false, viewGoneBeforePaint = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (pageGone && event->type() == QEvent::UpdateRequest) paintedSince = true;
      return false;
    }
  } log;
  navigator->installEventFilter(&log);
  if (QWindow* handle = navigator->windowHandle()) handle->installEventFilter(&log);
  QObject::connect(web.data(), &QObject::destroyed, &log, [&log] { log.pageGone = true; });
  QObject::connect(view.data(), &QObject::destroyed, &log,
                   [&log] { log.viewGoneBeforePaint = !log.paintedSince; });
  navigator->pop();
  navigator->finishAnimations();
  // The test pumps outside an event loop, where deleteLater waits to be sent.
  const auto gone = [](const auto& pointer) {
    return [&pointer] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return pointer.isNull();
    };
  };
  ASSERT_TRUE(testing::pumpUntil(gone(web)));
  ASSERT_TRUE(testing::pumpUntil(gone(view), std::chrono::seconds(10)));
  EXPECT_FALSE(log.viewGoneBeforePaint);
  // The window still shows and paints as before.
  navigator->update();
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(navigator->isVisible());
}

TEST_P(WebWindow, AMissingRuntimeShowsItsPanelWithBothButtons) {
  WindowsWebContentService::Operations operations = realEngine();
  operations.runtimeVersion = [] { return noRuntime(); };
  WebViewModel model;
  model.url = QString::fromStdString(backend_->origin()) + QStringLiteral("/about-us");
  model.title = locale == QLatin1String("ar") ? QString::fromUtf8("من نحن") : QStringLiteral("About us");
  Web* web = open(model, std::make_shared<WindowsWebContentService>(operations));
  ASSERT_TRUE(testing::pumpUntil([web] { return !web->errorCode().isEmpty(); }));
  EXPECT_EQ(web->errorCode(), QStringLiteral("webview2_missing"));
  EXPECT_TRUE(web->findChild<QWidget*>(QStringLiteral("web-page-retry")));
  EXPECT_TRUE(web->findChild<QWidget*>(QStringLiteral("web-page-install")));
  shoot(QStringLiteral("web_error"));
}

INSTANTIATE_TEST_SUITE_P(Languages, WebWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo

int main(int argc, char** argv) { return talvo::testing::runWebEngineWindowTests(argc, argv); }
