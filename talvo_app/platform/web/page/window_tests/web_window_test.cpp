// The in-app web page over the real web engine in a window under Xvfb, in English and Arabic:
// the fake backend's information page over HTTPS, its foreign link handed to the browser, its
// download refused, and the panel shown when the engine's runtime is missing.
#include "fake_backend/fake_backend.h"
#include "platform/signin_url_launcher.h"
#include "platform/web/page/tests/recording_launcher.h"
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
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo {
namespace {

using talvo::testing::pumpFor;

using testing::RecordingLauncher;

QCoro::Task<std::optional<QString>> noRuntime() { co_return std::nullopt; }

class WebWindow : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
    // The engine's files live in the test's own folder, made once for the process.
    initializeWebRuntime(QDir::temp().filePath(QStringLiteral("talvo-web-window-test")));
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    locale = QString::fromLatin1(GetParam());
    bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    vexa::ui::IconRegistry::setInstance(icons.get());
    vexa::ui::Environment::global().setLocale(locale);
    launcher = std::make_shared<RecordingLauncher>();
  }
  void TearDown() override {
    navigator.reset();
    testing::processPendingEvents();
    // Closing a page clears the engine's HTTP cache; a page loaded while that runs never
    // starts loading, and the engine does not say when the clearing ends.
    pumpFor(std::chrono::milliseconds(2000));
    vexa::ui::IconRegistry::setInstance(nullptr);
    vexa::ui::Environment::global().setLocale(QStringLiteral("en"));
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

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  QString locale;
  std::shared_ptr<vexa::AssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::shared_ptr<RecordingLauncher> launcher;
  std::unique_ptr<vexa::ui::Navigator> navigator;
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

// The engine asks for shared GL contexts before the application object exists; without a
// display the test reports "skipped" (77).
int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return 77;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

