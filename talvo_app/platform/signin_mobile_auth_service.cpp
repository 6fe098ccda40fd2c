/*
 * Carries out sign-ins through a service port and turns their outcomes into PlatformResult values.
 * delegate creates the port on first use and the calls share it afterwards. Google and Apple go
 * through socialSignIn; the phone start waits on a completer settled by the port's callbacks, and
 * confirmPhoneOtp trades the received code for a token. Exceptions from the port's sign-in calls
 * become failures with fixed codes, while those from signOut or the port's factory reach the
 * caller.
 */
#include "platform/signin_mobile_auth_service.h"

#include "utils/crypto.h"
#include "utils/shared_task.h"

namespace talvo {

// The base is initialised first, so value_or copies the code before it is moved into code_. The
// code replaces an absent message, but not one that is present and empty.
FirebaseAuthError::FirebaseAuthError(QString code, std::optional<QString> message)
    : Exception(message.value_or(code)),
      code_(std::move(code)),
      serviceMessage_(std::move(message)) {}

namespace {

template <typename T>
PlatformResult<T> failed(const char* code, QString message, bool retryable,
                         std::exception_ptr cause) {
  return PlatformResult<T>::failure(QString::fromLatin1(code), std::move(message), retryable,
                                    std::move(cause));
}

using SocialOperation = std::function<QCoro::Task<std::optional<QString>>()>;

// An empty token means the user gave up and becomes a cancelled result, not a failure. An
// exception becomes a failure marked as not retryable, with the exception kept as its cause.
QCoro::Task<PlatformResult<QString>> socialSignIn(SocialOperation operation, const char* code,
                                                  const char* message) {
  std::optional<QString> token;
  std::exception_ptr error;
  try {
    auto pending = operation();
    token = co_await std::move(pending);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) co_return failed<QString>(code, QString::fromLatin1(message), false, error);
  if (!token) co_return PlatformResult<QString>::cancelled();
  co_return PlatformResult<QString>::success(*token);
}

// The lambda holds a shared pointer, which keeps the port alive as long as the operation exists.
SocialOperation googleOperation(std::shared_ptr<FirebaseAuthServicePort> client) {
  return [client] { return client->signInWithGoogle(); };
}

SocialOperation appleOperation(std::shared_ptr<FirebaseAuthServicePort> client) {
  return [client] { return client->signInWithApple(); };
}

}  // namespace

// A null pointer or another exception type leaves the code empty and so ends at the general
// message on the last line.
QString friendlyPhoneError(const std::exception_ptr& error) {
  QString code;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const FirebaseAuthError& e) {
    code = e.code();
  } catch (...) {
  }
  if (code == QLatin1String("invalid-phone-number")) {
    return QStringLiteral("Invalid phone number. Please check it and try again.");
  }
  if (code == QLatin1String("too-many-requests")) {
    return QStringLiteral("Too many attempts on this number. Please wait a while, then try again.");
  }
  if (code == QLatin1String("quota-exceeded")) {
    return QStringLiteral("The service is busy right now. Please try again later.");
  }
  if (code == QLatin1String("missing-client-identifier") ||
      code == QLatin1String("app-not-authorized") ||
      code == QLatin1String("captcha-check-failed")) {
    return QStringLiteral("Could not verify the app. Please try again.");
  }
  if (code == QLatin1String("network-request-failed")) {
    return QStringLiteral("Network error. Check your connection and try again.");
  }
  return QStringLiteral("Could not send the code. Please check the number and try again.");
}

// Gives 32 characters, one per random byte. 256 is a multiple of 64, so the remainder favours no
// character; byte 200 gives 200 % 64 = 8, the character "8". The assertion guards that length, and
// the unsigned cast keeps bytes above 127 from giving a negative index.
QString appleRawNonce() {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
  static_assert(sizeof alphabet - 1 == 64);
  const QByteArray random = secureRandomBytes(32);
  QString nonce;
  for (char byte : random) nonce += QLatin1Char(alphabet[static_cast<unsigned char>(byte) % 64]);
  return nonce;
}

QString appleHashedNonce(const QString& rawNonce) { return hexSha256(rawNonce.toUtf8()); }

MobileAuthPlatformService::MobileAuthPlatformService(
    std::function<std::shared_ptr<FirebaseAuthServicePort>()> client, bool supportsApple)
    : factory_(std::move(client)), supportsApple_(supportsApple) {}

// If the factory throws or returns null, delegate_ stays empty and the next call tries again.
std::shared_ptr<FirebaseAuthServicePort> MobileAuthPlatformService::delegate() {
  if (!delegate_) delegate_ = factory_();
  return delegate_;
}

QCoro::Task<PlatformResult<QString>> MobileAuthPlatformService::signInWithGoogle() {
  // Built outside the coroutine body: this compiler can end capturing lambdas twice here.
  SocialOperation operation = googleOperation(delegate());
  co_return co_await socialSignIn(std::move(operation), "google_sign_in_failed",
                                  "Google sign-in failed.");
}

QCoro::Task<PlatformResult<QString>> MobileAuthPlatformService::signInWithApple() {
  SocialOperation operation = appleOperation(delegate());
  co_return co_await socialSignIn(std::move(operation), "apple_sign_in_failed",
                                  "Apple sign-in failed.");
}

namespace {

using PhoneStartResult = PlatformResult<PhoneAuthStart>;

struct PhoneStartCallbacks {
  std::function<void(QString)> completed;
  std::function<void(QString)> codeSent;
  std::function<void(std::exception_ptr)> failed;
};

// Built outside the coroutine: GCC 12 destroys capturing lambdas written in a coroutine body
// twice. Copies of a completer share its result, so the first report wins and later ones are
// dropped.
PhoneStartCallbacks phoneStartCallbacks(const Completer<PhoneStartResult>& answer) {
  const auto settle = [answer](PhoneStartResult result) {
    Completer<PhoneStartResult> shared = answer;
    if (!shared.isCompleted()) shared.complete(std::move(result));
  };
  PhoneStartCallbacks callbacks;
  callbacks.completed = [settle](QString idToken) {
    settle(PhoneStartResult::success(PhoneAuthStart(PhoneAuthCompleted{std::move(idToken)})));
  };
  callbacks.codeSent = [settle](QString verificationId) {
    settle(PhoneStartResult::success(PhoneAuthStart(PhoneOtpChallenge{std::move(verificationId)})));
  };
  // Marked retryable, unlike the provider sign-ins, and worded by friendlyPhoneError from the
  // service's code.
  callbacks.failed = [settle](std::exception_ptr error) {
    settle(failed<PhoneAuthStart>("otp_send_failed", friendlyPhoneError(error), true, error));
  };
  return callbacks;
}

}  // namespace

// The answer may be settled before or after verifyPhoneNumber returns, so the result is read from
// the completer and not from that call. An exception goes through the same failed callback; if a
// code was already reported, that earlier result stands. The wait ends only once some callback has
// settled the answer.
QCoro::Task<PlatformResult<PhoneAuthStart>> MobileAuthPlatformService::beginPhoneSignIn(
    QString phoneNumber) {
  Completer<PhoneStartResult> answer;
  const PhoneStartCallbacks callbacks = phoneStartCallbacks(answer);
  auto client = delegate();
  try {
    co_await client->verifyPhoneNumber(std::move(phoneNumber), callbacks.completed,
                                       callbacks.codeSent, callbacks.failed);
  } catch (...) {
    callbacks.failed(std::current_exception());
  }
  co_return co_await answer.future();
}

QCoro::Task<PlatformResult<QString>> MobileAuthPlatformService::confirmPhoneOtp(
    QString verificationId, QString smsCode) {
  auto client = delegate();
  std::optional<QString> token;
  std::exception_ptr error;
  try {
    // The port takes the SMS code first and the verification id second, the reverse of this
    // method. Both are QString, so the compiler would not notice a swap.
    token = co_await client->signInWithSmsCode(std::move(smsCode), std::move(verificationId));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    QString message = QStringLiteral("Phone verification failed.");
    // Rethrown only to read the type: a non-empty service message replaces the default text, and
    // other exceptions leave it unchanged.
    try {
      std::rethrow_exception(error);
    } catch (const FirebaseAuthError& e) {
      if (e.serviceMessage() && !e.serviceMessage()->isEmpty()) message = *e.serviceMessage();
    } catch (...) {
    }
    co_return failed<QString>("otp_confirmation_failed", message, true, error);
  }
  // Here a missing token is a failure, while socialSignIn reads it as a cancellation.
  if (!token) {
    co_return failed<QString>("firebase_token_missing",
                              QStringLiteral("Firebase did not return a session token."), false,
                              nullptr);
  }
  co_return PlatformResult<QString>::success(*token);
}

QCoro::Task<void> MobileAuthPlatformService::signOut() {
  // Creates the port if no sign-in has done so yet; the local copy keeps it alive during the wait.
  auto client = delegate();
  co_await client->signOut();
}

}  // namespace talvo
