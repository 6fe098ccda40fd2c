/*
 * Runs a desktop sign-in through the browser: it binds a loopback receiver, creates a session with
 * the receiver's redirect address and challenge, opens the authorize page and waits for a valid
 * callback. The code in the callback is exchanged for a custom token, which signs in and yields a
 * fresh ID token. Google, Apple and phone sign-in share this path and differ only in provider name
 * and phone number. Exceptions along the way become a failed result, and a bound receiver is
 * closed before the result is returned.
 */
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

// The listeners are built here, not in the coroutine: this compiler can destroy capturing
// lambdas written in a coroutine body twice.
struct LoopbackListeners {
  WindowsLoopbackCallback::CallbackListener onCallback;
  WindowsLoopbackCallback::ErrorListener onError;
};

LoopbackListeners loopbackListeners(Completer<QUrl> returned, AuthCallbackValidator validator) {
  LoopbackListeners listeners;
  listeners.onCallback = [returned, validator](const QUrl& uri) mutable {
    // An address that fails validation is ignored rather than reported, so the wait goes on for
    // the real callback.
    if (!returned.isCompleted() && validator.isValid(uri)) returned.complete(uri);
  };
  listeners.onError = [returned](std::exception_ptr failure) mutable {
    if (!returned.isCompleted()) returned.completeError(std::move(failure));
  };
  return listeners;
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
  const QString provider = QStringLiteral("phone");
  auto signingIn = browserSignIn(provider, std::move(phoneNumber));
  const PlatformResult<QString> result = co_await std::move(signingIn);
  // The browser flow ends with a token, so success is reported as already completed, with no code
  // left to enter.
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
  // Members are copied into locals before the first suspension; nothing after it may touch the
  // service itself, which may be gone.
  std::shared_ptr<const Collaborators> c = c_;
  const AuthCallbackValidator validator = validator_;
  std::unique_ptr<WindowsLoopbackCallback> receiver;
  bool signedIn = false;
  std::optional<PlatformResult<QString>> result;
  std::exception_ptr error;
  try {
    receiver = c->bindLoopback();
    std::optional<QString> redirectUri = receiver->redirectUri();
    std::optional<QString> codeChallenge = receiver->codeChallenge();
    auto creating =
        c->createSession(provider, phone, std::move(redirectUri), std::move(codeChallenge));
    const WindowsAuthSession session = co_await std::move(creating);
    // The state is known only once the session exists. Arming and listening come before the
    // launch, so a quick callback finds its listeners in place.
    receiver->arm(session.state);

    Completer<QUrl> returned;
    LoopbackListeners listeners = loopbackListeners(returned, validator);
    receiver->listen(std::move(listeners.onCallback), std::move(listeners.onError));

    // Strict parsing rejects a malformed address instead of repairing it, and a relative one has
    // no scheme to open; both end as auth_failed.
    const QUrl authorize(session.authorizeUrl, QUrl::StrictMode);
    if (!authorize.isValid() || authorize.isRelative()) {
      throw FormatException(QStringLiteral("The authorize address is not a URI."));
    }
    auto launching = c->launchUrl(authorize);
    if (!co_await std::move(launching)) {
      result = failure("browser_launch_failed", "Could not open the sign-in browser.");
    } else {
      std::optional<QUrl> callback;
      try {
        TimerFactory& timers = c->timers ? *c->timers : systemTimerFactory();
        // Only a timeout gets its own code here; an error passed on by the listener goes to the
        // outer handler.
        auto waiting = withTimeout<QUrl>(returned.future(), c->callbackWait, timers);
        callback = co_await std::move(waiting);
      } catch (const TimeoutException&) {
        result = failure("auth_timeout", "Sign-in timed out.", std::current_exception());
      }
      if (callback) {
        // An optional step whose failure is swallowed: the callback is already in hand and the
        // sign-in can go on.
        if (c->activateWindow) {
          try {
            co_await c->activateWindow();
          } catch (...) {
          }
        }
        // A query that cannot be decoded counts as empty and so ends as auth_callback_invalid.
        const auto query = parseSignInQuery(callback->query(QUrl::FullyEncoded).toUtf8())
                               .value_or(QueryParameters{});
        const auto cancelled = queryValues(query, QStringLiteral("cancelled"));
        const auto codes = queryValues(query, QStringLiteral("code"));
        // Cancellation is checked first: "cancelled=1&code=x" gives a cancelled result and the
        // code is not exchanged.
        if (!cancelled.empty() && cancelled.front() == QLatin1String("1")) {
          result = PlatformResult<QString>::cancelled();
        } else if (!codes.empty() && !codes.front().isEmpty()) {
          std::optional<QString> verifier = receiver->verifier();
          auto exchanging =
              c->exchange(codes.front(), session.session, session.state, std::move(verifier));
          const QString customToken = co_await std::move(exchanging);
          const IdTokenGetter credential = co_await c->signInWithCustomToken(customToken);
          // Set before the ID token is requested, so that if the request throws, the sign-in is
          // undone below.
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
    // A handler cannot contain co_await, so the exception is kept and the sign-out runs after the
    // block.
    error = std::current_exception();
  }
  if (error) {
    // A failing sign-out is ignored, so the first error stays the reported cause.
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
