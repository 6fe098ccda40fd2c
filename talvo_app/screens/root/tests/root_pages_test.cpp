// The root view over the fake backend: a push message without a page of its own opens the
// inbox on the root navigator, and saving a language switches the whole app.
#include "api/api.h"
#include "api/http_manager.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "bootstrap/push_source.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "screens/inbox/notification_screen.h"
#include "screens/root/app.h"
#include "screens/settings/language_setting.h"
#include "state/app_bloc.h"
#include "state/tests/app_holders_test_support.h"
#include "state/language_cubit.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "testing/qt_test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

// Answers both questions with no value, so the holders run with a device service but without an
// identity or a push token.
class NoDevice final : public DevicePlatformService {
 public:
  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> loadDeviceToken() override { co_return std::nullopt; }
};

// Ends without waiting, for hooks that must return a task but have no work to do.
QCoro::Task<void> nothing() { co_return; }

// One backend serves the whole suite, while holders, coordinator and window are rebuilt for each
// test. Tests play push messages by calling the functions caught in callbacks_.
class RootPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vexa::ui::testing::ensureApplication();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    bundle_ = std::make_shared<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    // The registry is given a plain pointer to the bundle, so bundle_ must outlive icons_; the
    // member order below sees to that, since members are destroyed in reverse.
    icons_ = std::make_unique<vexa::ui::IconRegistry>(bundle_.get());
    vexa::ui::IconRegistry::setInstance(icons_.get());
    manager_ = freshAppHolders(*backend_);
    PlatformCapabilitiesRegistry::resetForTesting();
    auto capabilities = std::make_shared<PlatformCapabilities>();
    capabilities->device = std::make_shared<NoDevice>();
    PlatformCapabilitiesRegistry::install(capabilities);
    AppBloc::Environment environment;
    environment.device = capabilities->device;
    environment.updateRequired = [] {};
    AppBloc::configure(std::move(environment));
    AppBloc::installApiHooks();

    // The member is saved before the App is built, so the first screen is picked for somebody
    // signed in with a completed profile. The token is issued by the backend for the same id.
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.name = QStringLiteral("Mariam Adel");
    user.profileCompleted = true;
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    runTask(AppBloc::userCubit().onSaveUser(user));

    FirebaseRuntimeCoordinator::Collaborators push;
    // Keeps the callbacks instead of contacting a push service. The lambda holds the fixture's
    // address, and TearDown drops the coordinator while the fixture still exists.
    push.initializePush = [this](PushCallbacks callbacks) {
      callbacks_ = std::move(callbacks);
      return nothing();
    };
    coordinator_ = std::make_unique<FirebaseRuntimeCoordinator>(FirebaseRuntimeMode::full,
                                                                std::move(push));
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 760);
    App::Options options;
    options.backendOrigin = QString::fromStdString(backend_->origin());
    options.assets = bundle_;
    // Owned by window_ through the parent; app_ is a plain pointer that dangles once the window is
    // reset.
    app_ = new App(*coordinator_, std::move(options), window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app_);
    window_->show();
    // home() is null until the language is loaded. If this wait fails, the test framework skips
    // the test body but still runs TearDown.
    ASSERT_TRUE(pumpUntil([this] { return app_->home() != nullptr; }));
  }

  // The window goes first because the App was given a reference to the coordinator. Pending events
  // then run, so deferred deletions finish before the coordinator and the holders disappear.
  void TearDown() override {
    window_.reset();
    processPendingEvents();
    coordinator_.reset();
    AppBloc::resetForTesting();
    PlatformCapabilitiesRegistry::resetForTesting();
    // The global pointer is cleared before manager_ frees the object it was set for.
    Api::setHttpManagerForTesting(nullptr);
    manager_.reset();
    SharedValueHelper::reset();
    // icons_ itself is destroyed only with the fixture, so the global must stop pointing to it
    // here.
    vexa::ui::IconRegistry::setInstance(nullptr);
  }

  // Gives null when there is no route or when its widget is of another type, so tests assert on
  // the result before using it.
  template <typename T>
  T* current() const {
    vexa::ui::Route* route = app_->navigator()->currentRoute();
    return route ? qobject_cast<T*>(route->widget()) : nullptr;
  }

  void settle() {
    app_->navigator()->finishAnimations();
    vexa::ui::testing::pumpEvents();
  }

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  std::shared_ptr<vexa::FolderAssetBundle> bundle_;
  std::unique_ptr<vexa::ui::IconRegistry> icons_;
  std::unique_ptr<HTTPManager> manager_;
  std::unique_ptr<FirebaseRuntimeCoordinator> coordinator_;
  std::unique_ptr<QWidget> window_;
  App* app_ = nullptr;
  PushCallbacks callbacks_;
};

TEST_F(RootPages, AnOpenedMessageWithoutAPageOfItsOwnOpensTheInbox) {
  // Calling an empty std::function throws, so the test first makes sure the App handed over its
  // callback.
  ASSERT_TRUE(callbacks_.onMessageOpened);
  PushMessage message;
  // An order message is the example: it has a type and an id, yet the expected result is the
  // inbox, not a page for order 1.
  message.data = {{QStringLiteral("type"), QStringLiteral("order")},
                  {QStringLiteral("order_id"), QStringLiteral("1")}};
  callbacks_.onMessageOpened(message);
  settle();
  auto* inbox = current<NotificationScreen>();
  ASSERT_TRUE(inbox);
  // The list arrives from the backend later; failure and items mean something only once loading
  // has ended.
  ASSERT_TRUE(pumpUntil([inbox] { return !inbox->isLoading(); }));
  EXPECT_FALSE(inbox->hasFailed());
  EXPECT_FALSE(inbox->items().isEmpty());
}

TEST_F(RootPages, SavingArabicSwitchesTheAppRightToLeftAndStoresIt) {
  EXPECT_EQ(app_->navigator()->layoutDirection(), Qt::LeftToRight);
  (void)app_->navigator()->pushNamed(QStringLiteral("/changeLanguage"));
  settle();
  auto* page = current<LanguageSetting>();
  ASSERT_TRUE(page);
  vexa::ui::testing::tap(page->findChild<QWidget*>(QStringLiteral("language-ar")));
  vexa::ui::testing::tap(page->saveButton());
  settle();
  // The new direction need not be there right after the tap, so it is waited for before the stored
  // value is read.
  ASSERT_TRUE(pumpUntil([this] { return app_->navigator()->layoutDirection() == Qt::RightToLeft; }));
  EXPECT_EQ(SharedValueHelper::preferences()->getString(QStringLiteral("language")),
            QStringLiteral("ar"));
  // One route left means that saving also closed the language page and only the home remains.
  EXPECT_EQ(app_->navigator()->routes().size(), 1u);
}

}  // namespace
}  // namespace talvo::testing
