#include "api/api.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "state/app_bloc.h"
#include "utils/testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::ScriptedFailure;
using testing::runTask;

// Lets detached work (the logout after a 401) run to its end.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

class SessionFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    backend_->clearFailures();
    SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<MemorySecureStorage>());
    UserDataValue::instance().clearMemory();
    HTTPManager::Settings settings;
    settings.backendOrigin = QString::fromStdString(backend_->origin());
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    manager_ = std::make_unique<HTTPManager>(settings);
    Api::setHttpManagerForTesting(manager_.get());
    AppBloc::resetForTesting();
    ApplicationCubit::resetProcessValuesForTesting();  // no device identity loaded yet
    AppBloc::Environment environment;
    environment.timers = &clock_;
    environment.updateRequired = [this] { ++updateSignals_; };
    AppBloc::configure(std::move(environment));
    AppBloc::installApiHooks();
  }
  void TearDown() override {
    AppBloc::resetForTesting();
    Api::setHttpManagerForTesting(nullptr);
    SharedValueHelper::reset();
  }

  void signIn() {
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                          QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_EQ(AppBloc::loginCubit().state(), LoginState::success);
  }

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  VirtualClock clock_;
  std::unique_ptr<HTTPManager> manager_;
  int updateSignals_ = 0;
};

TEST_F(SessionFlowTest, SignInStoresTheSessionAndItsTokenBecomesTheBearer) {
  signIn();
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  auto token = AppBloc::userCubit().token();
  ASSERT_TRUE(token);
  auto stored = runTask(UserSessionStore::loadUser());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, token);
  backend_->clearRequestLog();
  (void)runTask(Api::getNotifications());
  EXPECT_EQ(backend_->rawRequests().back().header("Authorization"),
            "Bearer " + token->toStdString());
  EXPECT_EQ(backend_->requestLog().back().status, 200);
}

TEST_F(SessionFlowTest, WrongPasswordShowsOnlyAGenericToast) {
  std::vector<MessageEvent> toasts;
  auto subscription = AppBloc::messageCubit().listen([&toasts](const auto& event) {
    if (event) toasts.push_back(*event);
  });
  runTask(
      AppBloc::loginCubit().onLogin(QStringLiteral("student@talvo.test"), QStringLiteral("wrong")));
  EXPECT_EQ(AppBloc::loginCubit().state(), LoginState::fail);
  clock_.advance(500ms);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], (MessageEvent{QStringLiteral("Request failed."), ToastKind::error}));
}

TEST_F(SessionFlowTest, A401WithTheCurrentTokenLogsOut) {
  signIn();
  ScriptedFailure rejected;
  rejected.status = 401;
  backend_->scriptFailure("GET /api/v1/notifications", rejected);
  (void)runTask(Api::getNotifications());
  ASSERT_TRUE(spinUntil(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized; }));
  EXPECT_FALSE(AppBloc::userCubit().state());
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
  EXPECT_EQ(AppBloc::authenticateCubit().state(), AuthenticationState::fail);
}

TEST_F(SessionFlowTest, A401FromAnEarlierSessionLeavesTheNewOneSignedIn) {
  signIn();
  ScriptedFailure late;
  late.status = 401;
  late.delay = 500ms;
  backend_->scriptFailure("GET /api/v1/notifications", late);
  SharedTask<Json> pending(Api::getNotifications());
  spinUntil([] { return false; }, 100ms);
  signIn();  // a new session while the old request is still out
  const auto newToken = AppBloc::userCubit().token();
  (void)runTask(pending);
  spinUntil([] { return false; }, 200ms);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  EXPECT_EQ(AppBloc::userCubit().token(), newToken);
}

TEST_F(SessionFlowTest, A426ReachesTheUpdateSignal) {
  ScriptedFailure tooOld;
  tooOld.status = 426;
  backend_->scriptFailure("GET /api/v1/facility", tooOld);
  (void)runTask(Api::getAllFacilities());
  EXPECT_EQ(updateSignals_, 1);
}

}  // namespace
}  // namespace talvo
