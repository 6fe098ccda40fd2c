/*
 * Drives sign-in by Google, Apple or phone code and trades the resulting ID token for a user. Each
 * route emits submitting, awaits the sign-in service and ends in idle, codeSent or error, unless
 * it holds a token, which goes to exchangeToken. The phone route may need two calls: sendOtp
 * stores a verification id in the state and confirmOtp reads it back. A user from the exchange is
 * handed to completeAuth_, which finishes the session.
 */
#include "state/firebase_auth_cubit.h"

#include "repository/account_repositories.h"
#include "api/toast_kind.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

// These codes go into the state's errorMessage; the readable text goes to a toast through report.
const QString kSignInFailed = QStringLiteral("sign_in_failed");
const QString kOtpSendFailed = QStringLiteral("otp_send_failed");
const QString kOtpInvalid = QStringLiteral("otp_invalid");
const QString kExchangeFailed = QStringLiteral("exchange_failed");

}  // namespace

QString toString(FirebaseAuthStatus status) {
  switch (status) {
    case FirebaseAuthStatus::idle:
      return QStringLiteral("FirebaseAuthStatus.idle");
    case FirebaseAuthStatus::submitting:
      return QStringLiteral("FirebaseAuthStatus.submitting");
    case FirebaseAuthStatus::codeSent:
      return QStringLiteral("FirebaseAuthStatus.codeSent");
    case FirebaseAuthStatus::error:
      return QStringLiteral("FirebaseAuthStatus.error");
  }
  return {};
}

// An empty optional means "keep", so this cannot erase the verification id or phone number; a
// fresh FirebaseAuthState does that, as in signOut. clearError wins over a new message passed in
// the same call.
FirebaseAuthState FirebaseAuthState::copyWith(FirebaseAuthStatus nextStatus,
                                              std::optional<AuthProviderKind> provider,
                                              std::optional<QString> nextVerificationId,
                                              std::optional<QString> nextPhoneNumber,
                                              std::optional<QString> nextErrorMessage,
                                              bool clearError, bool clearProvider) const {
  FirebaseAuthState next;
  next.status = nextStatus;
  next.submittingProvider = clearProvider ? std::nullopt : provider;
  next.verificationId = nextVerificationId ? nextVerificationId : verificationId;
  next.phoneNumber = nextPhoneNumber ? nextPhoneNumber : phoneNumber;
  next.errorMessage =
      clearError ? std::nullopt : (nextErrorMessage ? nextErrorMessage : errorMessage);
  return next;
}

FirebaseAuthCubit::FirebaseAuthCubit(std::shared_ptr<AuthPlatformService> service,
                                     CompleteAuth completeAuth, Exchange exchangeToken)
    : Cubit(FirebaseAuthState{}, QStringLiteral("FirebaseAuthCubit")),
      authService(std::move(service)),
      exchange(std::move(exchangeToken)),
      completeAuth_(std::move(completeAuth)) {
  if (!authService)
    throw StateError(QStringLiteral("PlatformCapabilitiesRegistry is not installed"));
  // The default is installed here, so exchangeToken can call exchange without checking it.
  if (!exchange) exchange = [](QString idToken) { return AuthRepository::verifyFirebase(idToken); };
}

bool FirebaseAuthCubit::supportsApple() const { return authService->supportsApple(); }

void FirebaseAuthCubit::report(const std::exception_ptr& error, const QString& text) {
  // An exception's own text wins; the text argument is shown when error is null.
  const QString shown = error ? errorText(error) : text;
  // The log gets the type only: a sign-in error's text may carry the phone number.
  debugLog(QStringLiteral("FirebaseAuth: ") +
           (error ? errorTypeName(error) : QStringLiteral("failure")));
  showToast(shown, ToastKind::error);
}

QCoro::Task<void> FirebaseAuthCubit::signInWithGoogle() {
  return signInWith(AuthProviderKind::google);
}

QCoro::Task<void> FirebaseAuthCubit::signInWithApple() {
  return signInWith(AuthProviderKind::apple);
}

QCoro::Task<void> FirebaseAuthCubit::signInWith(AuthProviderKind provider) {
  // Clears the error of the previous attempt while naming the provider now in progress.
  emitState(state().copyWith(FirebaseAuthStatus::submitting, provider, std::nullopt, std::nullopt,
                             std::nullopt, true));
  std::optional<QString> idToken;
  try {
    std::optional<PlatformResult<QString>> outcome;
    if (provider == AuthProviderKind::google) {
      outcome.emplace(co_await authService->signInWithGoogle());
    } else {
      outcome.emplace(co_await authService->signInWithApple());
    }
    const PlatformResult<QString>& result = *outcome;
    if (const auto* success = result.asSuccess()) {
      idToken = success->value;
    } else if (result.isCancelled()) {
      // Cancelling is the user's choice, so it ends in idle without a toast or an error code.
      emitIdle();
      co_return;
    } else {
      report(nullptr, result.asFailure()->message);
      emitError(kSignInFailed);
      co_return;
    }
  } catch (...) {
    report(std::current_exception(), QStringLiteral("Sign-in failed. Please try again."));
    emitError(kSignInFailed);
    co_return;
  }
  // Kept outside the try block so that a failure in the exchange or in completeAuth_ is not
  // reported as sign_in_failed. The token is set here, since the other branches have returned.
  co_await exchangeToken(*idToken);
}

// The error is carried over, not cleared; the routes that end here cleared it when they emitted
// submitting.
void FirebaseAuthCubit::emitIdle() {
  emitState(state().copyWith(FirebaseAuthStatus::idle, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, false, true));
}

void FirebaseAuthCubit::emitError(const QString& code) {
  emitState(state().copyWith(FirebaseAuthStatus::error, std::nullopt, std::nullopt, std::nullopt,
                             code, false, true));
}

QCoro::Task<void> FirebaseAuthCubit::sendOtp(QString phoneNumber) {
  emitState(state().copyWith(FirebaseAuthStatus::submitting, AuthProviderKind::phone, std::nullopt,
                             phoneNumber, std::nullopt, true));
  std::optional<QString> idToken;
  try {
    PlatformResult<PhoneAuthStart> result = co_await authService->beginPhoneSignIn(phoneNumber);
    if (const auto* success = result.asSuccess()) {
      // Success comes in two forms: a challenge, which waits for the user's code and confirmOtp,
      // or a finished sign-in that already carries the token.
      if (const auto* challenge = std::get_if<PhoneOtpChallenge>(&success->value)) {
        // Only the verification id is replaced; the phone number set by the submitting state is
        // carried along.
        emitState(state().copyWith(FirebaseAuthStatus::codeSent, std::nullopt,
                                   challenge->verificationId, std::nullopt, std::nullopt, false,
                                   true));
        co_return;
      }
      idToken = std::get<PhoneAuthCompleted>(success->value).idToken;
    } else if (result.isCancelled()) {
      emitIdle();
      co_return;
    } else {
      report(nullptr, result.asFailure()->message);
      emitError(kOtpSendFailed);
      co_return;
    }
  } catch (...) {
    report(std::current_exception(), QStringLiteral("Could not send the verification code."));
    emitError(kOtpSendFailed);
    co_return;
  }
  co_await exchangeToken(*idToken);
}

QCoro::Task<void> FirebaseAuthCubit::confirmOtp(QString code) {
  // Without a verification id there is no challenge to answer, so the call ends without changing
  // the state.
  if (!state().verificationId) co_return;
  // Copied out because the emit below replaces the state this value lives in.
  const QString verificationId = *state().verificationId;
  emitState(state().copyWith(FirebaseAuthStatus::submitting, AuthProviderKind::phone, std::nullopt,
                             std::nullopt, std::nullopt, true));
  const auto invalid = [this] { emitError(kOtpInvalid); };
  std::optional<QString> idToken;
  try {
    PlatformResult<QString> result = co_await authService->confirmPhoneOtp(verificationId, code);
    if (const auto* success = result.asSuccess()) {
      idToken = success->value;
    } else {
      // A cancelled result has no failure to report, so it shows no toast but still ends as
      // otp_invalid. The verification id survives the error, so another code can be tried.
      if (const auto* failure = result.asFailure()) report(nullptr, failure->message);
      invalid();
      co_return;
    }
  } catch (...) {
    report(std::current_exception(), QStringLiteral("The code you entered is invalid."));
    invalid();
    co_return;
  }
  co_await exchangeToken(*idToken);
}

QCoro::Task<void> FirebaseAuthCubit::exchangeToken(QString idToken) {
  std::optional<UserModel> user;
  try {
    user = co_await exchange(std::move(idToken));
  } catch (...) {
    // A reply that cannot be read refuses the token as surely as one that says so.
    report(std::current_exception(), QStringLiteral("Sign-in failed. Please try again."));
  }
  // Reached both when the exchange threw and when it answered without a user.
  if (!user) {
    // No half-signed-in state: the sign-in service lets go too.
    co_await authService->signOut();
    emitError(kExchangeFailed);
    co_return;
  }
  // Idle goes out before completeAuth_ runs, so the state is no longer submitting during that
  // work. Its exceptions pass to the caller.
  emitIdle();
  co_await completeAuth_(std::move(*user));
}

QCoro::Task<void> FirebaseAuthCubit::signOut() {
  co_await authService->signOut();
  // A default state also drops the verification id and phone number, which copyWith would have
  // kept.
  emitState(FirebaseAuthState{});
}

}  // namespace talvo
