#pragma once

#include "platform/signin_auth_platform_service.h"
#include "utils/exceptions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

// An error of the sign-in service's own client, with its code ("invalid-phone-number", ...).
class FirebaseAuthError : public Exception {
 public:
  FirebaseAuthError(QString code, std::optional<QString> message);
  const char* typeName() const override { return "FirebaseAuthError"; }
  const QString& code() const { return code_; }
  const std::optional<QString>& serviceMessage() const { return serviceMessage_; }

 private:
  QString code_;
  std::optional<QString> serviceMessage_;
};

// The phone platforms' sign-in client: the calls into the sign-in service's device library and
// the platform's Google and Apple clients. Nothing here runs on the desktop; the port is what
// those libraries would implement.
class FirebaseAuthServicePort {
 public:
  virtual ~FirebaseAuthServicePort() = default;
  // An ID token, or nothing when the user cancelled.
  virtual QCoro::Task<std::optional<QString>> signInWithGoogle() = 0;
  virtual QCoro::Task<std::optional<QString>> signInWithApple() = 0;
  virtual QCoro::Task<void> verifyPhoneNumber(
      QString phoneNumber, std::function<void(QString idToken)> onCompleted,
      std::function<void(QString verificationId)> onCodeSent,
      std::function<void(std::exception_ptr)> onError) = 0;
  virtual QCoro::Task<std::optional<QString>> signInWithSmsCode(QString smsCode,
                                                                QString verificationId) = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

// The phone platforms' sign-in: results and messages over the client port, which is created on
// first use and kept.
class MobileAuthPlatformService final : public AuthPlatformService {
 public:
  MobileAuthPlatformService(std::function<std::shared_ptr<FirebaseAuthServicePort>()> client,
                            bool supportsApple);

  QCoro::Task<PlatformResult<QString>> signInWithGoogle() override;
  QCoro::Task<PlatformResult<QString>> signInWithApple() override;
  QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString phoneNumber) override;
  QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString verificationId,
                                                       QString smsCode) override;
  QCoro::Task<void> signOut() override;
  bool supportsApple() const override { return supportsApple_; }

 private:
  std::shared_ptr<FirebaseAuthServicePort> delegate();
  std::function<std::shared_ptr<FirebaseAuthServicePort>()> factory_;
  std::shared_ptr<FirebaseAuthServicePort> delegate_;
  bool supportsApple_;
};

// The user-facing text for a failed phone verification, by the service's error code.
QString friendlyPhoneError(const std::exception_ptr& error);

// The raw Apple nonce: 32 characters drawn with the secure generator from digits, capital
// letters without "W", small letters, "-", "." and "_"; and its lower-case hex SHA-256.
QString appleRawNonce();
QString appleHashedNonce(const QString& rawNonce);

}  // namespace talvo
