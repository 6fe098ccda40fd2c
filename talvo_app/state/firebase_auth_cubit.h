#pragma once

#include "models/user_model.h"
#include "platform/signin_auth_platform_service.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

enum class FirebaseAuthStatus { idle, submitting, codeSent, error };
QString toString(FirebaseAuthStatus status);

struct FirebaseAuthState {
  FirebaseAuthStatus status = FirebaseAuthStatus::idle;
  std::optional<AuthProviderKind> submittingProvider;
  std::optional<QString> verificationId;
  std::optional<QString> phoneNumber;
  std::optional<QString> errorMessage;  // "sign_in_failed", "otp_send_failed", ...

  // The provider is never carried over; the verification and phone are unless replaced;
  // the error is carried unless cleared or replaced.
  FirebaseAuthState copyWith(FirebaseAuthStatus status,
                             std::optional<AuthProviderKind> submittingProvider = std::nullopt,
                             std::optional<QString> verificationId = std::nullopt,
                             std::optional<QString> phoneNumber = std::nullopt,
                             std::optional<QString> errorMessage = std::nullopt,
                             bool clearError = false, bool clearProvider = false) const;
  bool operator==(const FirebaseAuthState&) const = default;
};

// Sign-in through the sign-in service, then the exchange of its ID token for a session.
class FirebaseAuthCubit : public Cubit<FirebaseAuthState> {
 public:
  using Exchange = std::function<QCoro::Task<std::optional<UserModel>>(QString idToken)>;
  using CompleteAuth = std::function<QCoro::Task<void>(UserModel)>;

  // `authService` is the capabilities' sign-in service; `exchange` defaults to
  // AuthRepository.verifyFirebase.
  FirebaseAuthCubit(std::shared_ptr<AuthPlatformService> authService, CompleteAuth completeAuth,
                    Exchange exchange = {});

  QCoro::Task<void> signInWithGoogle();
  QCoro::Task<void> signInWithApple();
  QCoro::Task<void> sendOtp(QString phoneNumber);
  QCoro::Task<void> confirmOtp(QString code);
  QCoro::Task<void> signOut();
  bool supportsApple() const;

 private:
  QCoro::Task<void> signInWith(AuthProviderKind provider);
  QCoro::Task<void> exchangeToken(QString idToken);
  void report(const std::exception_ptr& error, const QString& text);
  void emitIdle();
  void emitError(const QString& code);

  std::shared_ptr<AuthPlatformService> authService;
  Exchange exchange;
  CompleteAuth completeAuth_;
};

}  // namespace talvo
