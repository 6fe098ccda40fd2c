// The sign-in holders over the capabilities' real desktop sign-in: the fake backend's broker,
// its sign-in service double and its session exchange, over HTTPS on 127.0.0.1.

#include "api/api.h"
#include "capabilities/platform_capabilities.h"
#include "fake_backend/fake_backend.h"
#include "platform/signin_service_client.h"
#include "state/application_cubit.h"
#include "state/firebase_auth_cubit.h"
#include "state/login_cubit.h"
#include "testing/qt_test_support.h"

#include "../../platform/tests/signin_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// Members are destroyed in reverse order of declaration, so the holders go first and the backend
// goes last. The closures built in SetUp use application and saved through this, so both must live
// as long as signInHolder can call them.
class SignInHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started before anything else because the API client and the sign-in client are both built
    // with its origin.
    backend.start();
    const QString ca = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    const QString origin = QString::fromStdString(backend.origin());
    HTTPManager::Settings settings;
    settings.backendOrigin = origin;
    settings.extraCaFile = ca;
    http = std::make_unique<HTTPManager>(settings);
    // Api gets a plain pointer while the fixture keeps ownership, which is why TearDown has to
    // take it back.
    Api::setHttpManagerForTesting(http.get());
    storage = std::make_shared<MemorySecureStorage>();
    client = std::make_shared<SignInServiceClient>(
        SignInServiceClient::Config{origin + "/signin", "test-key", ca}, storage);
    browser = std::make_shared<testing::ScriptedBrowser>(ca);
    PlatformEnvironment environment;
    environment.launcher = browser;
    environment.http = http.get();
    // A local copy lets the closure share ownership of the client instead of reaching through the
    // fixture.
    auto signIn = client;
    environment.signInClient = [signIn] { return signIn; };
    capabilities = createPlatformCapabilities(true, environment);

    ApplicationCubit::Dependencies app;
    app.device = capabilities->device;
    // Replaces real storage: each saved user is appended to the list, so a test can tell that a
    // session was saved and how often.
    app.saveSession = [this](UserModel user) -> QCoro::Task<void> {
      saved.push_back(user);
      co_return;
    };
    application = std::make_unique<ApplicationCubit>(app);
    signInHolder = std::make_unique<FirebaseAuthCubit>(
        capabilities->auth, [this](UserModel user) { return application->completeAuth(user); });
  }
  // Runs before the members are destroyed, so Api never points at a deleted HTTP manager.
  void TearDown() override { Api::setHttpManagerForTesting(nullptr); }

  fake_backend::FakeBackend backend;
  std::unique_ptr<HTTPManager> http;
  std::shared_ptr<MemorySecureStorage> storage;
  std::shared_ptr<SignInServiceClient> client;
  std::shared_ptr<testing::ScriptedBrowser> browser;
  std::shared_ptr<const PlatformCapabilities> capabilities;
  std::unique_ptr<ApplicationCubit> application;
  std::unique_ptr<FirebaseAuthCubit> signInHolder;
  std::vector<UserModel> saved;
};

TEST_F(SignInHolderTest, AKnownAccountReachesCompletedAndLogoutClearsTheSession) {
  testing::runTask(signInHolder->signInWithGoogle());
  // Idle alone does not prove success, since a cancelled sign-in ends there too. The empty error,
  // the completed application state and the single saved user tell the two apart.
  EXPECT_EQ(signInHolder->state().status, FirebaseAuthStatus::idle);
  EXPECT_EQ(signInHolder->state().errorMessage, std::nullopt);
  EXPECT_EQ(application->state(), ApplicationState::completed);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].token && !saved[0].token->isEmpty());
  EXPECT_TRUE(client->hasUser());

  bool cleared = false;
  LoginCubit::Dependencies logout;
  logout.clearSession = [&cleared]() -> QCoro::Task<void> {
    cleared = true;
    co_return;
  };
  // Logout is joined from three separate parts: the session flag, the sign-in client and the
  // application state. The checks below look at the result of each part, plus the stored refresh
  // token, but not at the order they ran in.
  logout.signOutService = [this] { return signInHolder->signOut(); };
  logout.afterLogout = [this] { application->onLogout(); };
  LoginCubit login(logout);
  testing::runTask(login.onLogout());
  EXPECT_TRUE(cleared);
  EXPECT_EQ(application->state(), ApplicationState::unAuthurized);
  EXPECT_FALSE(client->hasUser());
  EXPECT_FALSE(storage->values().contains(SignInServiceClient::kRefreshTokenKey));
}

TEST_F(SignInHolderTest, ANewPhoneAccountReachesProfileIncomplete) {
  // The scripted browser answers with this uid, an account without a finished profile, so the
  // sign-in itself succeeds but the application stops short of completed.
  browser->choices = {{"uid", "fresh-phone-account"}};
  testing::runTask(signInHolder->sendOtp(QStringLiteral("+201011112222")));
  EXPECT_EQ(signInHolder->state().status, FirebaseAuthStatus::idle);
  EXPECT_EQ(application->state(), ApplicationState::profileIncomplete);
}

TEST_F(SignInHolderTest, ACancelledBrowserSignInReturnsToIdle) {
  browser->choices = {{"cancel", "1"}};
  testing::runTask(signInHolder->signInWithApple());
  EXPECT_EQ(signInHolder->state().status, FirebaseAuthStatus::idle);
  // An empty list shows that the cancelled flow never got as far as saving a session.
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace talvo
