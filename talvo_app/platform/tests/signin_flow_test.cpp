// Browser sign-in end to end: the fake backend's broker and sign-in service double over real
// HTTPS on 127.0.0.1, the real loop-back receiver and a scripted browser.

#include "api/http_manager.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "platform/signin_broker_repository.h"
#include "platform/signin_service_client.h"
#include "platform/signin_windows_auth_service.h"
#include "signin_test_support.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

// Outside the coroutine: GCC 12 can destroy capturing lambdas of a coroutine body twice.
WindowsAuthPlatformService::IdTokenGetter tokenGetter(const SignInCredential& credential) {
  // The credential is copied into the lambda, so the getter stays usable after the coroutine that
  // made it has finished.
  return [credential](bool force) { return credential.getIdToken(force); };
}

TALVO_QT_TEST_APPLICATION(QCoreApplication);

using fake_backend::FakeBackend;

// Wires the client side to one fake backend: HTTPManager for the broker calls, SignInServiceClient
// for the tokens and ScriptedBrowser in place of the system browser, with the same test CA given
// to each. collaborators() bundles them as the callbacks the service under test takes, so a test
// can replace one callback and keep the rest. The counters and the backend's recorded requests
// then show what the service really did.
class SignInFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend starts first because its origin goes into both the HTTP settings and the sign-in
    // client's configuration below.
    backend.start();
    ca = QString::fromStdString(FakeBackend::testCaFile());
    origin = QString::fromStdString(backend.origin());
    HTTPManager::Settings settings;
    settings.backendOrigin = origin;
    settings.extraCaFile = ca;
    http = std::make_unique<HTTPManager>(settings);
    storage = std::make_shared<MemorySecureStorage>();
    client = std::make_shared<SignInServiceClient>(
        SignInServiceClient::Config{origin + "/signin", "test-key", ca}, storage);
    browser = std::make_shared<testing::ScriptedBrowser>(ca);
    broker = std::make_shared<WindowsAuthBrokerRepository>(http.get());
  }

  // The broker, browser and client lambdas hold shared pointers by value and so keep their objects
  // alive. The signOut and activateWindow lambdas hold the fixture itself, so a service built from
  // these must not outlive the test.
  WindowsAuthPlatformService::Collaborators collaborators() {
    WindowsAuthPlatformService::Collaborators c;
    auto b = broker;
    c.createSession = [b](QString p, std::optional<QString> phone, std::optional<QString> r,
                          std::optional<QString> ch) {
      return b->createSession(std::move(p), std::move(phone), std::move(r), std::move(ch));
    };
    c.exchange = [b](QString code, QString s, QString st, std::optional<QString> v) {
      return b->exchange(std::move(code), std::move(s), std::move(st), std::move(v));
    };
    auto launcher = browser;
    c.launchUrl = [launcher](QUrl url) { return launcher->launch(std::move(url)); };
    auto signIn = client;
    c.signInWithCustomToken =
        [signIn](QString token) -> QCoro::Task<WindowsAuthPlatformService::IdTokenGetter> {
      co_await signIn->signInWithCustomToken(std::move(token));
      // The generation is read after the awaited sign-in, so the credential is tied to the sign-in
      // that has just finished and not to the state before it.
      const SignInCredential credential(signIn, signIn->generation());
      co_return tokenGetter(credential);
    };
    c.signOut = [this]() -> QCoro::Task<void> {
      // Counted before the call is passed on, so a test sees that the service asked for a sign-out
      // even if the client had no user to drop.
      ++signOuts;
      co_await client->signOut();
    };
    c.bindLoopback = [] { return WindowsLoopbackCallback::bind(); };
    c.activateWindow = [this]() -> QCoro::Task<void> {
      ++activations;
      co_return;
    };
    return c;
  }

  // Answers the parsed bodies in the order the backend recorded them, so index 0 is the first
  // call, back() the latest and size() the number of calls. Only bodies on the matching route are
  // parsed, so other requests need not carry JSON.
  std::vector<Json> bodiesOf(const std::string& route) {
    std::vector<Json> bodies;
    for (const auto& request : backend.rawRequests()) {
      if (request.method + " " + request.path == route) bodies.push_back(parseJson(request.body));
    }
    return bodies;
  }

  // The backend's answer to the sign-in service's ID token: the app's own session.
  Json exchangeAtBackend(const QString& idToken) {
    Json body{{"firebase_id_token", idToken.toStdString()},
              {"device_token", nullptr},
              {"device_name", nullptr},
              {"fcm_token", nullptr}};
    return testing::runTask(http->post(http->v2(QStringLiteral("/auth/firebase")), body,
                                       std::nullopt, HttpRequestOptions::sensitive()));
  }

  // Members are destroyed in reverse order: broker, which was given the raw HTTPManager pointer,
  // goes before http, and the backend goes last. Keep that order when adding members.
  FakeBackend backend;
  QString ca, origin;
  std::unique_ptr<HTTPManager> http;
  std::shared_ptr<MemorySecureStorage> storage;
  std::shared_ptr<SignInServiceClient> client;
  std::shared_ptr<testing::ScriptedBrowser> browser;
  std::shared_ptr<WindowsAuthBrokerRepository> broker;
  int signOuts = 0, activations = 0;
};

TEST_F(SignInFlowTest, GoogleSignInCompletesAndTheBackendOpensACompletedSession) {
  // A refresh token an earlier build stored goes at the next sign-in.
  testing::runTask(storage->write(SignInServiceClient::kRefreshTokenKey, "left-by-an-old-build"));
  WindowsAuthPlatformService service(collaborators());
  // Runs the whole chain: the broker opens a session, the browser is sent to its address and
  // returns to the loop-back receiver, the returned code is exchanged for a custom token, and that
  // token signs the client in. The value of the result is the ID token.
  const PlatformResult<QString> result = testing::runTask(service.signInWithGoogle());
  ASSERT_TRUE(result.isSuccess()) << (result.asFailure()
                                          ? result.asFailure()->code.toStdString() + " " +
                                                errorText(result.asFailure()->cause).toStdString()
                                          : "")
                                  << " " <<
      [this] {
        // Lists each request with its status, so a failed run shows how far the chain got. gtest
        // evaluates the streamed message only when the assertion fails, so a passing run does not
        // pay for it.
        std::string out;
        for (const auto& r : backend.requestLog())
          out += r.method + " " + r.path + "?" + r.query + " " + std::to_string(r.status) + "\n";
        return out;
      }();
  const QString idToken = result.asSuccess()->value;
  // The browser reads its page on its own connection, so the test waits for that to finish before
  // it looks at the page.
  EXPECT_EQ(browser->waitForReturnPage(), 200);
  EXPECT_EQ(browser->loopbackPage, QByteArray(kLoopbackValidPage));
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(client->hasUser());
  // The refresh token stays in memory: nothing is stored.
  EXPECT_TRUE(storage->values().isEmpty()) << storage->values().keys().join(' ').toStdString();

  const auto sessions = bodiesOf("POST /api/v2/auth/windows/session");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["provider"], "google");
  EXPECT_EQ(sessions[0]["code_challenge_method"], "S256");
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // port open.
  EXPECT_EQ(sessions[0]["redirect_uri"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(sessions[0].contains("phone"));
  const auto exchanges = bodiesOf("POST /api/v2/auth/windows/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  // The code has the one length the loop-back receiver lets through, 72 characters. The verifier's
  // 43 is also the shortest length PKCE allows.
  EXPECT_EQ(exchanges[0]["code"].get<std::string>().size(), 72u);
  EXPECT_EQ(exchanges[0]["code_verifier"].get<std::string>().size(), 43u);
  // The ID token is the refreshed one, not the one the custom-token sign-in returned.
  EXPECT_EQ(bodiesOf("POST /signin/v1/token").size(), 1u);
  // Forcing a refresh costs one more token request, so the count goes from 1 to 2.
  EXPECT_TRUE(testing::runTask(client->idToken(true)).has_value());  // refreshed from memory
  EXPECT_EQ(bodiesOf("POST /signin/v1/token").size(), 2u);
  EXPECT_TRUE(storage->values().isEmpty());

  const Json session = exchangeAtBackend(idToken);
  EXPECT_EQ(session["data"]["profile_completed"], true) << writeJson(session);
  EXPECT_EQ(session["data"]["user"]["email"], fake_backend::demo::kEmail);

  // Signing out drops the tokens: the old credential yields nothing any more.
  testing::runTask(service.signOut());
  EXPECT_FALSE(client->hasUser());
  EXPECT_FALSE(storage->values().contains(SignInServiceClient::kRefreshTokenKey));
  // Even a forced refresh answers nullopt after the sign-out instead of throwing.
  EXPECT_EQ(testing::runTask(client->idToken(true)), std::nullopt);
}

TEST_F(SignInFlowTest, APhoneSignInFinishesInTheBrowserForANewIncompleteAccount) {
  // This account is new to the backend, which is why profile_completed is false below, unlike in
  // the Google test.
  browser->choices = {{"uid", "new-phone-user"}};
  WindowsAuthPlatformService service(collaborators());
  const auto result = testing::runTask(service.beginPhoneSignIn(QStringLiteral("+201000000000")));
  ASSERT_TRUE(result.isSuccess());
  // The success value is a variant. get_if gives null when it holds another alternative, so the
  // assertion below has to come before completed is used.
  const auto* completed = std::get_if<PhoneAuthCompleted>(&result.asSuccess()->value);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(bodiesOf("POST /api/v2/auth/windows/session")[0]["phone"], "+201000000000");
  const Json session = exchangeAtBackend(completed->idToken);
  EXPECT_EQ(session["data"]["profile_completed"], false) << writeJson(session);

  // The arguments are made up: confirming a code inside the app is answered with a fixed failure,
  // and it is marked as not retryable because the answer would be the same again.
  const auto otp = testing::runTask(service.confirmPhoneOtp("id", "123456"));
  ASSERT_TRUE(otp.isFailure());
  EXPECT_EQ(otp.asFailure()->code, "otp_not_local");
  EXPECT_EQ(otp.asFailure()->message, "Phone verification completes in the browser on desktop.");
  EXPECT_FALSE(otp.asFailure()->retryable);
}

TEST_F(SignInFlowTest, ACancelledPageAnswersCancelled) {
  browser->choices = {{"cancel", "1"}};
  WindowsAuthPlatformService service(collaborators());
  const auto result = testing::runTask(service.signInWithApple());
  EXPECT_TRUE(result.isCancelled());
  EXPECT_EQ(browser->waitForReturnPage(), 200);
  // A cancellation ends the attempt before the exchange, so no code is redeemed and the client
  // gets no user, though the browser still receives a normal page.
  EXPECT_TRUE(bodiesOf("POST /api/v2/auth/windows/exchange").empty());
  EXPECT_FALSE(client->hasUser());
}

TEST_F(SignInFlowTest, FailuresAreFixedNonRetryableResults) {
  struct Case {
    const char* what;
    std::function<void()> script;
    const char* code;
    const char* message;
    // Only the last case expects a sign-out. There the custom-token sign-in has already succeeded
    // when the token refresh fails, so the service has to undo it. The other cases fail before
    // there is a user to sign out.
    int signOutsAfter;
  } cases[] = {
      {"browser refused", [this] { browser->opens = false; }, "browser_launch_failed",
       "Could not open the sign-in browser.", 0},
      {"broker down",
       [this] {
         backend.scriptFailure("POST /api/v2/auth/windows/session", {.status = 500, .body = ""});
       },
       "auth_failed", "Sign-in failed.", 0},
      {"exchange refused",
       [this] {
         backend.scriptFailure("POST /api/v2/auth/windows/exchange", {.status = 422, .body = ""});
       },
       "auth_failed", "Sign-in failed.", 0},
      {"token refresh fails after sign-in",
       [this] { backend.scriptFailure("POST /signin/v1/token", {.status = 400, .body = "{}"}); },
       "auth_failed", "Sign-in failed.", 1},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so what the previous one changed is reset first. Without this,
    // the refused browser of the first case would still be in force, and the exchange case would
    // end with browser_launch_failed before any exchange took place.
    browser->opens = true;
    backend.clearFailures();
    signOuts = 0;
    c.script();
    WindowsAuthPlatformService service(collaborators());
    const auto result = testing::runTask(service.signInWithGoogle());
    ASSERT_TRUE(result.isFailure()) << c.what;
    EXPECT_EQ(result.asFailure()->code, c.code) << c.what;
    EXPECT_EQ(result.asFailure()->message, c.message) << c.what;
    EXPECT_FALSE(result.asFailure()->retryable) << c.what;
    EXPECT_EQ(signOuts, c.signOutsAfter) << c.what;
    EXPECT_FALSE(client->hasUser()) << c.what;
  }
}

TEST_F(SignInFlowTest, NoIdTokenAfterSignInSignsOutAgain) {
  auto c = collaborators();
  // Sign-in itself succeeds here, but its getter yields no token. That has its own code, apart
  // from the auth_failed of a refresh that fails, and the service must still sign out once because
  // a sign-in has taken place.
  c.signInWithCustomToken = [](QString) -> QCoro::Task<WindowsAuthPlatformService::IdTokenGetter> {
    co_return [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  };
  WindowsAuthPlatformService service(std::move(c));
  const auto result = testing::runTask(service.signInWithGoogle());
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.asFailure()->code, "firebase_token_missing");
  EXPECT_EQ(result.asFailure()->message, "Firebase did not return a session token.");
  EXPECT_EQ(signOuts, 1);
}

TEST_F(SignInFlowTest, ABrowserThatNeverReturnsTimesOutAfterFiveMinutes) {
  // The browser learns the return address but does not visit it, so nothing but the timer can end
  // the attempt.
  browser->followRedirect = false;
  // Declared before the service because the service keeps using it through a plain pointer, and
  // locals are destroyed in reverse order.
  VirtualClock clock;
  auto c = collaborators();
  c.timers = &clock;
  WindowsAuthPlatformService service(std::move(c));
  // SharedTask lets the test look at isDone() while the attempt is still running and wait for the
  // same attempt later.
  SharedTask<PlatformResult<QString>> attempt(service.signInWithGoogle());
  // The network part runs in real time and only the timers are virtual. The attempt must therefore
  // have reached the browser before the clock is moved.
  testing::pumpUntil([this] { return browser->returnAddress.isValid(); });
  ASSERT_TRUE(browser->returnAddress.isValid());
  // The limit is 300 seconds: after 299 the attempt is still pending, and the one second added
  // below ends it.
  clock.advance(std::chrono::seconds(299));
  testing::processPendingEvents();
  EXPECT_FALSE(attempt.isDone());
  // A stale page left open in the browser cannot complete a later attempt either.
  clock.advance(std::chrono::seconds(1));
  const auto result = testing::runTask(attempt);
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.asFailure()->code, "auth_timeout");
  EXPECT_EQ(result.asFailure()->message, "Sign-in timed out.");
  // Replays the address the browser was given, with scheme and authority cut off so that path and
  // query form the request target. The check rules out 200 instead of naming a status, since a
  // closed receiver need not answer at all.
  EXPECT_NE(testing::statusOf(testing::rawExchange(
                static_cast<quint16>(browser->returnAddress.port()),
                "GET " +
                    browser->returnAddress.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                        .toStdString() +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(browser->returnAddress.port()) + "\r\n\r\n")),
            200);
}

TEST_F(SignInFlowTest, BrokerBodiesCarryOnlyTheFieldsGiven) {
  testing::runTask(broker->createSession("google", std::nullopt, std::nullopt,
                                         QStringLiteral("challenge-without-redirect")));
  // Comparing the written text shows that optional fields left empty are missing from the body and
  // not sent as null. The challenge method is added by the repository whenever a challenge is
  // given.
  EXPECT_EQ(
      writeJson(bodiesOf("POST /api/v2/auth/windows/session").back()),
      R"({"provider":"google","code_challenge":"challenge-without-redirect","code_challenge_method":"S256"})");
  testing::runTask(broker->createSession("apple", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(writeJson(bodiesOf("POST /api/v2/auth/windows/session").back()),
            R"({"provider":"apple"})");
  // The made-up code is refused, hence the exception. The request was still recorded, and its body
  // is what matters here: without a verifier there is no code_verifier key.
  EXPECT_THROW(testing::runTask(broker->exchange("c", "s", "t", std::nullopt)), StateError);
  EXPECT_EQ(writeJson(bodiesOf("POST /api/v2/auth/windows/exchange").back()),
            R"({"code":"c","session":"s","state":"t"})");
}

TEST_F(SignInFlowTest, BrokerRepliesWithoutTheFieldsFailWithTheirMessage) {
  // The expected text is the reply's own message when that is a string, and the generic text when
  // it is missing or, like the 7, of another type. An empty state counts as a missing field, and
  // "error": true fails the call even though the data is complete.
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"error":false,"message":"No state.","data":{"session":"s","state":"","authorize_url":"https://x"}})",
       "No state."},
      {R"({"error":false,"data":{"session":"s","state":"","authorize_url":"https://x"}})",
       "Invalid Windows authentication response."},
      {R"({"error":false,"message":"List.","data":[]})", "List."},
      {R"({"message":7})", "Invalid Windows authentication response."},
      {R"({"error":true,"message":"Refused.","data":{"session":"s","state":"t","authorize_url":"u"}})",
       "Refused."},
  };
  for (const Case& c : cases) {
    // Status 200 keeps the HTTP layer satisfied, so the failure has to come from the repository's
    // own look at the body.
    backend.scriptFailure("POST /api/v2/auth/windows/session", {.status = 200, .body = c.body});
    try {
      testing::runTask(broker->createSession("google", std::nullopt, std::nullopt, std::nullopt));
      // Reached only if nothing was thrown. Without it, a reply that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.body;
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), c.message) << c.body;
    }
  }
  // No "error" key at all is fine as long as the data is there.
  backend.scriptFailure(
      "POST /api/v2/auth/windows/session",
      {.status = 200, .body = R"({"data":{"session":"s","state":"t","authorize_url":"u"}})"});
  const auto session =
      testing::runTask(broker->createSession("google", std::nullopt, std::nullopt, std::nullopt));
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(session, (WindowsAuthSession{"s", "t", "u"}));
}

}  // namespace
}  // namespace talvo
