#pragma once

#include "platform/platform_result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <variant>

namespace talvo {

// A phone sign-in either sent a code that must be confirmed or finished at once.
struct PhoneOtpChallenge {
  QString verificationId;
  bool operator==(const PhoneOtpChallenge&) const = default;
};
struct PhoneAuthCompleted {
  QString idToken;
  bool operator==(const PhoneAuthCompleted&) const = default;
};
using PhoneAuthStart = std::variant<PhoneOtpChallenge, PhoneAuthCompleted>;

enum class AuthProviderKind { phone, google, apple };
// "AuthProviderKind." followed by the value's name.
QString toString(AuthProviderKind kind);

// Sign-in with the sign-in service; every success carries the service's ID token.
class AuthPlatformService {
 public:
  virtual ~AuthPlatformService() = default;
  virtual QCoro::Task<PlatformResult<QString>> signInWithGoogle() = 0;
  virtual QCoro::Task<PlatformResult<QString>> signInWithApple() = 0;
  virtual QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString phoneNumber) = 0;
  virtual QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString verificationId,
                                                               QString smsCode) = 0;
  virtual QCoro::Task<void> signOut() = 0;
  virtual bool supportsApple() const = 0;
};

}  // namespace talvo
