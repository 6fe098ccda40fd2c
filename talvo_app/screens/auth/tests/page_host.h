#pragma once

// The host of the sign-in and profile page tests: the fake backend over HTTPS, the real state
// holders, a sign-in service double that answers as the test scripts it, the shipped assets and
// language files, and a navigator in a shown window (offscreen) until the root view takes over.

#include "api/api.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_assets.h"
#include "design_system/talvo_motion.h"
#include "fake_backend/fake_backend.h"
#include "localization/translate.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "state/app_bloc.h"
#include "state/tests/app_holders_test_support.h"
#include "storage/preferences.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/toasts.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace talvo::testing {

// Held sign-in steps finish when the test releases them.
struct Gate {
  QPromise<void> promise;
  QFuture<void> future = promise.future();
  Gate() { promise.start(); }
  void release() { promise.finish(); }
};

// The sign-in service double: provider sign-ins hand out ID tokens the fake backend accepts;
// the phone flow answers with a code challenge, as a service with SMS codes would.
class ScriptedSignIn final : public AuthPlatformService {
 public:
  explicit ScriptedSignIn(fake_backend::FakeBackend& backend) : backend_(backend) {}

  bool apple = false;
  bool holdProviders = false;  // provider sign-ins wait for gate.release()
  Gate gate;
  std::vector<QString> phoneNumbers;
  std::vector<QString> confirmedCodes;
  int googleCalls = 0;
  int signOuts = 0;

  QCoro::Task<PlatformResult<QString>> signInWithGoogle() override {
    ++googleCalls;
    if (holdProviders) {
      QFuture<void> wait = gate.future;
      co_await wait;
    }
    co_return PlatformResult<QString>::success(issue("google-uid"));
  }
  QCoro::Task<PlatformResult<QString>> signInWithApple() override {
    co_return PlatformResult<QString>::success(issue("apple-uid"));
  }
  QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString phoneNumber) override {
    phoneNumbers.push_back(phoneNumber);
    co_return PlatformResult<PhoneAuthStart>::success(
        PhoneOtpChallenge{QStringLiteral("verification-") + QString::number(phoneNumbers.size())});
  }
  QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString, QString code) override {
    confirmedCodes.push_back(code);
    co_return PlatformResult<QString>::success(issue("phone-uid"));
  }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    co_return;
  }
  bool supportsApple() const override { return apple; }

 private:
  // A fresh account without a profile each time.
  QString issue(const char* uid) {
    const std::string token = std::string("id-token-") + uid + "-" + std::to_string(++issued_);
    backend_.acceptIdToken(token, std::string(uid) + std::to_string(issued_), "");
    return QString::fromStdString(token);
  }
  fake_backend::FakeBackend& backend_;
  static inline int issued_ = 0;  // over the whole run: each test signs in a new account
};

class NoDeviceService final : public DevicePlatformService {
 public:
  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> loadDeviceToken() override { co_return std::nullopt; }
};

// The text of the snack bar shown over `page` now ("" for none), taking it off.
inline QString takeSnackBar(QWidget* page) {
  vexa::ui::ToastHost& host = vexa::ui::ToastHost::of(page);
  if (!host.currentSnackBar()) return {};
  QStringList parts;
  for (QLabel* label : host.currentSnackBar()->findChildren<QLabel*>()) parts.append(label->text());
  host.hideCurrentSnackBar();
  vexa::ui::testing::pumpEvents();
  return parts.join(QLatin1Char(' '));
}

// The texts of the snack bars shown or queued, the current one first, taking them off.
inline QStringList takeSnackBars(QWidget* page) {
  QStringList texts;
  for (int i = 0; i < 8 && vexa::ui::ToastHost::of(page).currentSnackBar(); ++i)
    texts.append(takeSnackBar(page));
  return texts;
}

class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vexa::ui::testing::ensureApplication();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
  }

  // What the capabilities say of the sign-in service; call before setUpHolders.
  bool signInAvailable = true;
  QString locale = QStringLiteral("en");

  void SetUp() override {
    backend_->clearFailures();
    backend_->clearRequestLog();
    bundle = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    vexa::ui::IconRegistry::setInstance(icons.get());
    auth = std::make_shared<ScriptedSignIn>(*backend_);
  }

  void setUpHolders() {
    manager = freshAppHolders(*backend_);
    PlatformCapabilitiesRegistry::resetForTesting();
    auto capabilities = std::make_shared<PlatformCapabilities>();
    capabilities->auth = auth;
    capabilities->device = std::make_shared<NoDeviceService>();
    capabilities->signInServiceAvailable = signInAvailable;
    PlatformCapabilitiesRegistry::install(capabilities);
    AppBloc::Environment environment;
    environment.timers = &clock;
    environment.updateRequired = [] {};
    std::shared_ptr<ScriptedSignIn> service = auth;
    environment.auth = [service] { return service; };
    environment.device = capabilities->device;
    AppBloc::configure(std::move(environment));
    AppBloc::installApiHooks();
    toasts = AppBloc::messageCubit().listen([this](const auto& event) {
      if (event) shownToasts.push_back(event->message);
    });
    translate = std::make_shared<Translate>(Locale(locale), bundle);
    ASSERT_TRUE(runTask(translate->load()));
    Translate::setCurrent(translate);
  }

  // A window holding a navigator whose first page `build` makes.
  void host(std::function<QWidget*(QWidget*)> build, QSize size = {900, 800}) {
    if (!manager) setUpHolders();
    window = std::make_unique<QWidget>();
    window->resize(size);
    environment = new vexa::ui::Environment(window.get());
    environment->setLocale(locale);
    environment->setReducedMotion(true);
    environment->setWindowSize(size);
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    provideMotionTimers(window.get(), uiTimers);
    provideAssetBundle(window.get(), pageAssets ? *pageAssets : *bundle);
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new vexa::ui::Navigator(window.get());
    column->addWidget(navigator);
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(build)));
    window->show();
    settle();
  }

  void resize(QSize size) {
    window->resize(size);
    environment->setWindowSize(size);
    settle();
  }

  void settle() {
    navigator->finishAnimations();
    vexa::ui::testing::pumpEvents();
    navigator->finishAnimations();
    vexa::ui::testing::pumpEvents();
  }

  // Pumps until `done` (network replies arrive on real time) or five seconds pass.
  template <typename F>
  bool waitFor(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (navigator) navigator->finishAnimations();
    }
    settle();
    return done();
  }

  int routeCount() const { return int(navigator->routes().size()); }

  // The page widget of the navigator's current route.
  template <typename T>
  T* current() const {
    auto* route = navigator->currentRoute();
    return route ? qobject_cast<T*>(route->widget()) : nullptr;
  }

  void TearDown() override {
    toasts.cancel();
    window.reset();
    vexa::ui::testing::pumpEvents();
    Translate::setCurrent(nullptr);
    AppBloc::resetForTesting();
    PlatformCapabilitiesRegistry::resetForTesting();
    Api::setHttpManagerForTesting(nullptr);
    manager.reset();
    SharedValueHelper::reset();
    vexa::ui::IconRegistry::setInstance(nullptr);
  }

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  std::shared_ptr<vexa::FolderAssetBundle> bundle;
  const vexa::AssetBundle* pageAssets = nullptr;  // the pages' assets when not the bundle's
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::shared_ptr<ScriptedSignIn> auth;
  std::shared_ptr<Translate> translate;
  VirtualClock clock;
  vexa::ui::testing::ManualUiTimers uiTimers;
  std::unique_ptr<HTTPManager> manager;
  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  vexa::ui::Navigator* navigator = nullptr;
  Subscription toasts;
  std::vector<QString> shownToasts;
};

}  // namespace talvo::testing
