/*
 * Tests phone sign-in against a client that answers from fields set by the test, so no account,
 * SMS or network is involved. The service tests run each call to its end with runTask and check
 * whether success, cancelled or failure comes back, and with which code and message. Fields keep
 * their value from one step of a test to the next until they are changed. The last test checks the
 * Apple nonce helpers alone.
 */
#include "platform/signin_mobile_auth_service.h"

#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

// The phone platform's client as a test script.
class ScriptedClient final : public FirebaseAuthServicePort {
 public:
  // The body is a coroutine, so the exception is kept in the task and reaches the service when it
  // awaits, not at the call. googleThrows is checked first and wins over a token.
  QCoro::Task<std::optional<QString>> signInWithGoogle() override {
    if (googleThrows) throw FirebaseAuthError("internal", std::nullopt);
    co_return googleToken;
  }
  QCoro::Task<std::optional<QString>> signInWithApple() override { co_return std::nullopt; }
  // Plays the steps in order without suspending, so both reports of a two-step script arrive
  // before this task finishes. An empty script reports nothing, and an unknown step name is
  // skipped.
  QCoro::Task<void> verifyPhoneNumber(QString, std::function<void(QString)> onCompleted,
                                      std::function<void(QString)> onCodeSent,
                                      std::function<void(std::exception_ptr)> onError) override {
    if (verifyThrows) throw FirebaseAuthError("quota-exceeded", std::nullopt);
    for (const auto& step : script) {
      if (step == "sent") onCodeSent(QStringLiteral("verification-1"));
      if (step == "completed") onCompleted(QStringLiteral("id-token"));
      if (step == "error") {
        onError(std::make_exception_ptr(FirebaseAuthError("invalid-phone-number", std::nullopt)));
      }
    }
    co_return;
  }
  QCoro::Task<std::optional<QString>> signInWithSmsCode(QString, QString) override {
    if (smsError) std::rethrow_exception(smsError);
    co_return smsToken;
  }
  QCoro::Task<void> signOut() override { co_return; }

  std::optional<QString> googleToken;
  bool googleThrows = false, verifyThrows = false;
  std::vector<std::string> script;
  std::exception_ptr smsError;
  std::optional<QString> smsToken;
};

struct Mobile {
  // The factory captures this, so a Mobile must stay where it was built. client and created are
  // declared before service, so they are ready before it and outlive it.
  Mobile()
      : service(
            [this] {
              ++created;
              return client;
            },
            false) {}
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  int created = 0;
  MobileAuthPlatformService service;
};

TEST(MobileAuthPlatformService, SocialSignInMapsTokenNothingAndErrors) {
  Mobile m;
  m.client->googleToken = QStringLiteral("google-id");
  EXPECT_EQ(testing::runTask(m.service.signInWithGoogle()).asSuccess()->value, "google-id");
  m.client->googleToken.reset();
  EXPECT_TRUE(testing::runTask(m.service.signInWithGoogle()).isCancelled());
  // The error carries no message, so the service has to supply its own text; the token is not read
  // any more.
  m.client->googleThrows = true;
  const auto failure = testing::runTask(m.service.signInWithGoogle());
  ASSERT_TRUE(failure.isFailure());
  EXPECT_EQ(failure.asFailure()->code, "google_sign_in_failed");
  EXPECT_EQ(failure.asFailure()->message, "Google sign-in failed.");
  EXPECT_FALSE(failure.asFailure()->retryable);
  EXPECT_TRUE(testing::runTask(m.service.signInWithApple()).isCancelled());
  EXPECT_EQ(m.created, 1);  // the client is made once and kept
  EXPECT_FALSE(m.service.supportsApple());
}

TEST(MobileAuthPlatformService, ThePhoneStartAnswersItsFirstReportOnly) {
  Mobile m;
  // The sent report comes first and fixes the result as a challenge. The completed report that
  // follows in the same call must not replace it.
  m.client->script = {"sent", "completed"};
  auto first = testing::runTask(m.service.beginPhoneSignIn("+20"));
  ASSERT_TRUE(first.isSuccess());
  EXPECT_EQ(std::get<PhoneOtpChallenge>(first.asSuccess()->value).verificationId, "verification-1");

  m.client->script = {"completed", "error"};
  auto done = testing::runTask(m.service.beginPhoneSignIn("+20"));
  EXPECT_EQ(std::get<PhoneAuthCompleted>(done.asSuccess()->value).idToken, "id-token");

  m.client->script = {"error", "sent"};
  auto error = testing::runTask(m.service.beginPhoneSignIn("+20"));
  ASSERT_TRUE(error.isFailure());
  EXPECT_EQ(error.asFailure()->code, "otp_send_failed");
  EXPECT_EQ(error.asFailure()->message, "Invalid phone number. Please check it and try again.");
  EXPECT_TRUE(error.asFailure()->retryable);

  // The client now throws before it reads the script, so the steps left from above do not run. A
  // thrown error has to get a friendly text just like one reported through onError.
  m.client->verifyThrows = true;
  auto thrown = testing::runTask(m.service.beginPhoneSignIn("+20"));
  EXPECT_EQ(thrown.asFailure()->message, "The service is busy right now. Please try again later.");
}

TEST(MobileAuthPlatformService, FriendlyPhoneMessagesByCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"too-many-requests",
       "Too many attempts on this number. Please wait a while, then try again."},
      {"app-not-authorized", "Could not verify the app. Please try again."},
      {"captcha-check-failed", "Could not verify the app. Please try again."},
      {"missing-client-identifier", "Could not verify the app. Please try again."},
      {"network-request-failed", "Network error. Check your connection and try again."},
      {"something-else", "Could not send the code. Please check the number and try again."},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_EQ(friendlyPhoneError(std::make_exception_ptr(FirebaseAuthError(code, std::nullopt))),
              message);
  }
  // An exception of another type has no code to look up, so it gets the general text and its own
  // "x" stays hidden.
  EXPECT_EQ(friendlyPhoneError(std::make_exception_ptr(StateError("x"))),
            "Could not send the code. Please check the number and try again.");
}

TEST(MobileAuthPlatformService, CodeConfirmationFailuresCarryTheServicesMessage) {
  Mobile m;
  m.client->smsToken = QStringLiteral("sms-id");
  EXPECT_EQ(testing::runTask(m.service.confirmPhoneOtp("v", "123456")).asSuccess()->value,
            "sms-id");
  m.client->smsToken.reset();
  // A missing token is a failure here, while the Google sign-in above reports it as cancelled.
  EXPECT_EQ(testing::runTask(m.service.confirmPhoneOtp("v", "1")).asFailure()->code,
            "firebase_token_missing");
  // smsError is checked before smsToken, and the message it carries has to come through unchanged.
  m.client->smsError = std::make_exception_ptr(
      FirebaseAuthError("invalid-verification-code", QStringLiteral("Wrong code.")));
  auto wrong = testing::runTask(m.service.confirmPhoneOtp("v", "1"));
  EXPECT_EQ(wrong.asFailure()->code, "otp_confirmation_failed");
  EXPECT_EQ(wrong.asFailure()->message, "Wrong code.");
  EXPECT_TRUE(wrong.asFailure()->retryable);
  m.client->smsError = std::make_exception_ptr(StateError("x"));
  EXPECT_EQ(testing::runTask(m.service.confirmPhoneOtp("v", "1")).asFailure()->message,
            "Phone verification failed.");
}

TEST(AppleNonce, UsesTheAlphabetWithoutW) {
  // One nonce could lack W by luck, so 200 of them are checked, 6400 characters in all.
  for (int i = 0; i < 200; ++i) {
    const QString nonce = appleRawNonce();
    ASSERT_EQ(nonce.size(), 32);
    EXPECT_FALSE(nonce.contains(QLatin1Char('W'))) << nonce.toStdString();
    for (QChar c : nonce) {
      EXPECT_TRUE(c.isLetterOrNumber() || c == '-' || c == '.' || c == '_') << nonce.toStdString();
    }
  }
  // The well-known SHA-256 value for "abc" as 64 lower-case hex digits; upper case would fail.
  EXPECT_EQ(appleHashedNonce(QStringLiteral("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace talvo
