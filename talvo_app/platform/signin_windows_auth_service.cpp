#include "platform/signin_windows_auth_service.h"

#include "platform/signin_query.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"

namespace talvo {

namespace {

PlatformResult<QString> failure(const char* code, const char* message,
                                std::exception_ptr cause = nullptr) {
  return PlatformResult<QString>::failure(QString::fromLatin1(code), QString::fromLatin1(message),
                                          false, std::move(cause));
}

}  // namespace

WindowsAuthPlatformService::WindowsAuthPlatformService(Collaborators collaborators)
    : c_(std::make_shared<const Collaborators>(std::move(collaborators))) {}

QCoro::Task<PlatformResult<QString>> WindowsAuthPlatformService::signInWithGoogle() {
  return browserSignIn(QStringLiteral("google"), std::nullopt);
}

QCoro::Task<PlatformResult<QString>> WindowsAuthPlatformService::signInWithApple() {
  return browserSignIn(QStringLiteral("apple"), std::nullopt);
}

QCoro::Task<PlatformResult<PhoneAuthStart>> WindowsAuthPlatformService::beginPhoneSignIn(
    QString phoneNumber) {
  const PlatformResult<QString> result =
      co_await browserSignIn(QStringLiteral("phone"), std::move(phoneNumber));
  co_return result.convert<PhoneAuthStart>(
      [](const QString& token) { return PhoneAuthStart(PhoneAuthCompleted{token}); });
}

QCoro::Task<PlatformResult<QString>> WindowsAuthPlatformService::confirmPhoneOtp(QString, QString) {
  co_return failure("otp_not_local", "Phone verification completes in the browser on desktop.");
}

QCoro::Task<void> WindowsAuthPlatformService::signOut() {
  std::shared_ptr<const Collaborators> c = c_;
  co_await c->signOut();
}

QCoro::Task<PlatformResult<QString>> WindowsAuthPlatformService::browserSignIn(
    QString provider, std::optional<QString> phone) {
  std::shared_ptr<const Collaborators> c = c_;
  const AuthCallbackValidator validator = validator_;
  std::unique_ptr<WindowsLoopbackCallback> receiver;
  bool signedIn = false;
  std::optional<PlatformResult<QString>> result;
  std::exception_ptr error;
  try {
    receiver = c->bindLoopback();
    const WindowsAuthSession session = co_await c->createSession(
        provider, phone, receiver->redirectUri(), receiver->codeChallenge());
    receiver->arm(session.state);

    Completer<QUrl> returned;
    receiver->listen(
        [returned, validator](const QUrl& uri) mutable {
          if (!returned.isCompleted() && validator.isValid(uri)) returned.complete(uri);
        },
        [returned](std::exception_ptr failure) mutable {
          if (!returned.isCompleted()) returned.completeError(std::move(failure));
        });

    const QUrl authorize(session.authorizeUrl, QUrl::StrictMode);
    if (!authorize.isValid() || authorize.isRelative()) {
      throw FormatException(QStringLiteral("The authorize address is not a URI."));
    }
    if (!co_await c->launchUrl(authorize)) {
      result = failure("browser_launch_failed", "Could not open the sign-in browser.");
    } else {
      std::optional<QUrl> callback;
      try {
        TimerFactory& timers = c->timers ? *c->timers : systemTimerFactory();
        callback = co_await withTimeout<QUrl>(returned.future(), c->callbackWait, timers);
      } catch (const TimeoutException&) {
        result = failure("auth_timeout", "Sign-in timed out.", std::current_exception());
      }
      if (callback) {
        if (c->activateWindow) {
          try {
            co_await c->activateWindow();
          } catch (...) {
          }
        }
        const auto query = parseSignInQuery(callback->query(QUrl::FullyEncoded).toUtf8())
                               .value_or(QueryParameters{});
        const auto cancelled = queryValues(query, QStringLiteral("cancelled"));
        const auto codes = queryValues(query, QStringLiteral("code"));
        if (!cancelled.empty() && cancelled.front() == QLatin1String("1")) {
          result = PlatformResult<QString>::cancelled();
        } else if (!codes.empty() && !codes.front().isEmpty()) {
          const QString customToken = co_await c->exchange(codes.front(), session.session,
                                                           session.state, receiver->verifier());
          const IdTokenGetter credential = co_await c->signInWithCustomToken(customToken);
          signedIn = true;
          const std::optional<QString> idToken = co_await credential(true);
          if (!idToken) {
            co_await c->signOut();
            result = failure("firebase_token_missing", "Firebase did not return a session token.");
          } else {
            result = PlatformResult<QString>::success(*idToken);
          }
        } else {
          result = failure("auth_callback_invalid", "The sign-in callback was invalid.");
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    if (signedIn) {
      try {
        co_await c->signOut();
      } catch (...) {
      }
    }
    result = failure("auth_failed", "Sign-in failed.", error);
  }
  if (receiver) receiver->close();
  co_return *result;
}

}  // namespace talvo
