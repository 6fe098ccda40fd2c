/*
 * Runs the sign-in cubit against a scripted service and a scripted token exchange. A provider or
 * phone sign-in yields a token, the exchange turns it into a user, and the user goes to the
 * completion callback. When the service or the exchange fails, the cubit must end in an error
 * state with a code and no provider marked as busy. Answers are taken from queues, so a test has
 * to queue one before the step that uses it.
 */
#include "state/firebase_auth_cubit.h"
#include "api/toast_kind.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace talvo {
namespace {

using testing::runTask;

// A sign-in service that answers from a script.
class ScriptedAuth : public AuthPlatformService {
 public:
  // Google, Apple and code confirmation all draw from this one queue, in call order. Taking the
  // front of an empty deque is undefined behaviour, so each such call needs an answer queued
  // beforehand.
  std::deque<PlatformResult<QString>> tokens;
  std::deque<PlatformResult<PhoneAuthStart>> phoneStarts;
  int signOuts = 0;
  std::vector<QString> confirmed;

  QCoro::Task<PlatformResult<QString>> signInWithGoogle() override { co_return next(); }
  QCoro::Task<PlatformResult<QString>> signInWithApple() override { co_return next(); }
  QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString) override {
    auto result = phoneStarts.front();
    phoneStarts.pop_front();
    co_return result;
  }
  QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString id, QString code) override {
    // Recorded as id and code joined by a slash, for example v-1/123456, so one comparison covers
    // both.
    confirmed.push_back(id + QLatin1Char('/') + code);
    co_return next();
  }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    co_return;
  }
  bool supportsApple() const override { return false; }

 private:
  PlatformResult<QString> next() {
    auto result = tokens.front();
    tokens.pop_front();
    return result;
  }
};

// The callbacks and the toast sink capture this, so the harness must outlive its cubit and stay in
// place. The service is shared with the cubit, which lets a test queue answers after make().
struct AuthHarness {
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::vector<QString> exchanged;
  bool exchangeGivesUser = true;
  bool exchangeUnreadable = false;  // the exchange's reply cannot be read
  std::vector<UserModel> completed;
  std::vector<QString> toasts;

  std::unique_ptr<FirebaseAuthCubit> make() {
    setToastSink([this](const QString& text, ToastKind) { toasts.push_back(text); });
    return std::make_unique<FirebaseAuthCubit>(
        auth,
        [this](UserModel user) -> QCoro::Task<void> {
          completed.push_back(std::move(user));
          co_return;
        },
        [this](QString token) -> QCoro::Task<std::optional<UserModel>> {
          // Noted before the flags are looked at, so a test can tell that the exchange was tried
          // even when it throws or gives no user. The unreadable case is checked first and wins
          // over exchangeGivesUser.
          exchanged.push_back(token);
          if (exchangeUnreadable) throw TypeError(QStringLiteral("reply is not an object"));
          if (!exchangeGivesUser) co_return std::nullopt;
          UserModel user;
          user.token = QStringLiteral("session");
          co_return user;
        });
  }
  // The sink is process-wide; left set, it would write into a destroyed harness.
  ~AuthHarness() { setToastSink({}); }
};

TEST(FirebaseAuthCubit, GoogleSignInExchangesTheTokenAndCompletesAuth) {
  AuthHarness h;
  auto cubit = h.make();
  h.auth->tokens.push_back(PlatformResult<QString>::success(QStringLiteral("id-token")));
  runTask(cubit->signInWithGoogle());
  EXPECT_EQ(h.exchanged, std::vector<QString>{QStringLiteral("id-token")});
  ASSERT_EQ(h.completed.size(), 1u);
  // Equal to a default state: idle, with no error code and no provider left over.
  EXPECT_EQ(cubit->state(), FirebaseAuthState{});
  EXPECT_TRUE(h.toasts.empty());
}

// A cancelled sign-in is the user's choice, so it returns to idle without a code or toast. A
// failure sets sign_in_failed, not the service's own code x, and shows one toast. In both cases
// the provider is cleared so the buttons work again.
TEST(FirebaseAuthCubit, OutcomesOfTheServiceSetStatusAndCode) {
  struct Case {
    const char* name;
    PlatformResult<QString> result;
    FirebaseAuthStatus status;
    std::optional<QString> code;
    size_t toasts;
  };
  const Case cases[] = {
      {"cancelled", PlatformResult<QString>::cancelled(), FirebaseAuthStatus::idle, std::nullopt,
       0},
      {"failure", PlatformResult<QString>::failure("x", "Browser failed.", false),
       FirebaseAuthStatus::error, QStringLiteral("sign_in_failed"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthHarness h;
    auto cubit = h.make();
    h.auth->tokens.push_back(c.result);
    runTask(cubit->signInWithApple());
    EXPECT_EQ(cubit->state().status, c.status);
    EXPECT_EQ(cubit->state().errorMessage, c.code);
    EXPECT_FALSE(cubit->state().submittingProvider);
    EXPECT_EQ(h.toasts.size(), c.toasts);
  }
}

// The service has already accepted the user when the exchange gives none. The cubit signs out of
// it once, so the user is not left signed in at the service but not in the app.
TEST(FirebaseAuthCubit, ARefusedExchangeSignsOutOfTheService) {
  AuthHarness h;
  h.exchangeGivesUser = false;
  auto cubit = h.make();
  h.auth->tokens.push_back(PlatformResult<QString>::success(QStringLiteral("id")));
  runTask(cubit->signInWithGoogle());
  EXPECT_EQ(h.auth->signOuts, 1);
  EXPECT_EQ(cubit->state().status, FirebaseAuthStatus::error);
  EXPECT_EQ(cubit->state().errorMessage, "exchange_failed");
  EXPECT_TRUE(h.completed.empty());
}

// Each of the four ways to reach the exchange gets the same treatment when it throws: same code,
// one sign-out, one toast and no completed login.
TEST(FirebaseAuthCubit, AnUnreadableExchangeReplyFailsLikeARefusalWithItsToast) {
  using Start = std::function<QCoro::Task<void>(FirebaseAuthCubit&, ScriptedAuth&)>;
  struct Case {
    const char* name;
    Start start;
  };
  const auto token = PlatformResult<QString>::success(QStringLiteral("id"));
  const Case cases[] = {
      {"google",
       [&](FirebaseAuthCubit& cubit, ScriptedAuth& auth) {
         // Queued before the call, because the fake takes its answer as soon as the cubit asks for
         // it.
         auth.tokens.push_back(token);
         return cubit.signInWithGoogle();
       }},
      {"apple",
       [&](FirebaseAuthCubit& cubit, ScriptedAuth& auth) {
         auth.tokens.push_back(token);
         return cubit.signInWithApple();
       }},
      {"phone completed at once",
       [](FirebaseAuthCubit& cubit, ScriptedAuth& auth) {
         auth.phoneStarts.push_back(
             PlatformResult<PhoneAuthStart>::success(PhoneAuthCompleted{QStringLiteral("id")}));
         return cubit.sendOtp(QStringLiteral("+20100"));
       }},
      {"phone code",
       [&](FirebaseAuthCubit& cubit, ScriptedAuth& auth) -> QCoro::Task<void> {
         auth.phoneStarts.push_back(
             PlatformResult<PhoneAuthStart>::success(PhoneOtpChallenge{QStringLiteral("v-1")}));
         co_await cubit.sendOtp(QStringLiteral("+20100"));
         auth.tokens.push_back(token);
         co_await cubit.confirmOtp(QStringLiteral("123456"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthHarness h;
    h.exchangeUnreadable = true;
    auto cubit = h.make();
    EXPECT_NO_THROW(runTask(c.start(*cubit, *h.auth)));
    // Exactly one entry: the exchange is not tried again after the exception.
    EXPECT_EQ(h.exchanged, std::vector<QString>{QStringLiteral("id")});
    EXPECT_EQ(cubit->state().status, FirebaseAuthStatus::error);
    EXPECT_EQ(cubit->state().errorMessage, "exchange_failed");
    EXPECT_FALSE(cubit->state().submittingProvider);
    EXPECT_EQ(h.auth->signOuts, 1);
    ASSERT_EQ(h.toasts.size(), 1u);
    // The toast carries the exception's own text, while the state holds only the short code.
    EXPECT_TRUE(h.toasts.front().contains(QStringLiteral("reply is not an object")));
    EXPECT_TRUE(h.completed.empty());
  }
}

// Follows one verification id through the flow: confirming before a code was sent does nothing,
// sending stores v-1, a wrong code keeps it, and the right code leads to the exchange.
TEST(FirebaseAuthCubit, PhoneFlowSendsThenConfirmsTheCode) {
  AuthHarness h;
  auto cubit = h.make();
  runTask(cubit->confirmOtp(QStringLiteral("123456")));  // nothing pending: nothing happens
  EXPECT_EQ(cubit->state(), FirebaseAuthState{});
  EXPECT_TRUE(h.auth->confirmed.empty());

  h.auth->phoneStarts.push_back(
      PlatformResult<PhoneAuthStart>::success(PhoneOtpChallenge{QStringLiteral("v-1")}));
  runTask(cubit->sendOtp(QStringLiteral("+20100")));
  EXPECT_EQ(cubit->state().status, FirebaseAuthStatus::codeSent);
  EXPECT_EQ(cubit->state().verificationId, "v-1");
  EXPECT_EQ(cubit->state().phoneNumber, "+20100");

  // At this step even a cancelled result becomes otp_invalid, unlike in the provider sign-ins. The
  // verification id is kept so the user can type another code.
  h.auth->tokens.push_back(PlatformResult<QString>::cancelled());
  runTask(cubit->confirmOtp(QStringLiteral("000000")));
  EXPECT_EQ(cubit->state().errorMessage, "otp_invalid");
  EXPECT_EQ(cubit->state().verificationId, "v-1");

  h.auth->tokens.push_back(PlatformResult<QString>::success(QStringLiteral("phone-id")));
  // No new sendOtp is needed after the wrong code; the stored id is used again, giving v-1/123456.
  runTask(cubit->confirmOtp(QStringLiteral("123456")));
  EXPECT_EQ(h.auth->confirmed.back(), "v-1/123456");
  EXPECT_EQ(h.exchanged, std::vector<QString>{QStringLiteral("phone-id")});
  EXPECT_EQ(cubit->state().status, FirebaseAuthStatus::idle);
  // The earlier otp_invalid must be gone after success, or the screen would still show it.
  EXPECT_FALSE(cubit->state().errorMessage);

  runTask(cubit->signOut());
  EXPECT_EQ(cubit->state(), FirebaseAuthState{});
}

// The service may finish a phone sign-in without a code. Its token then goes to the exchange
// directly, and confirmOtp is never called.
TEST(FirebaseAuthCubit, APhoneSignInThatCompletesAtOnceGoesStraightToTheExchange) {
  AuthHarness h;
  auto cubit = h.make();
  h.auth->phoneStarts.push_back(
      PlatformResult<PhoneAuthStart>::success(PhoneAuthCompleted{QStringLiteral("direct")}));
  runTask(cubit->sendOtp(QStringLiteral("+20100")));
  EXPECT_EQ(h.exchanged, std::vector<QString>{QStringLiteral("direct")});
  EXPECT_EQ(h.completed.size(), 1u);
}

TEST(FirebaseAuthCubit, CannotBeCreatedWithoutTheSignInService) {
  // The missing service is reported at construction, not at the first sign-in attempt.
  EXPECT_THROW(FirebaseAuthCubit(nullptr, [](UserModel) -> QCoro::Task<void> { co_return; }),
               StateError);
}

}  // namespace
}  // namespace talvo
