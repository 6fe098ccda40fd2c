#pragma once

#include "platform/signin_auth_platform_service.h"
#include "platform/signin_broker_repository.h"
#include "platform/signin_callback_validator.h"
#include "platform/signin_loopback_callback.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

// The desktop sign-in: the broker's authorize page in the system browser, the browser's
// return on a per-attempt loop-back receiver, the one-time code exchanged (with the PKCE
// verifier) for a custom token, and the sign-in service's fresh ID token as the result.
class WindowsAuthPlatformService final : public AuthPlatformService {
 public:
  // The ID token of a signed-in credential, refreshed when forced; nothing without a user.
  using IdTokenGetter = std::function<QCoro::Task<std::optional<QString>>(bool force)>;

  struct Collaborators {
    std::function<QCoro::Task<WindowsAuthSession>(QString provider, std::optional<QString> phone,
                                                  std::optional<QString> redirectUri,
                                                  std::optional<QString> codeChallenge)>
        createSession;
    std::function<QCoro::Task<QString>(QString code, QString session, QString state,
                                       std::optional<QString> codeVerifier)>
        exchange;
    std::function<QCoro::Task<bool>(QUrl)> launchUrl;
    std::function<QCoro::Task<IdTokenGetter>(QString customToken)> signInWithCustomToken;
    std::function<QCoro::Task<void>()> signOut;
    std::function<std::unique_ptr<WindowsLoopbackCallback>()> bindLoopback;
    std::function<QCoro::Task<void>()> activateWindow;  // may be empty
    std::chrono::milliseconds callbackWait{std::chrono::seconds(300)};
    TimerFactory* timers = nullptr;  // the system's when null
  };

  explicit WindowsAuthPlatformService(Collaborators collaborators);

  QCoro::Task<PlatformResult<QString>> signInWithGoogle() override;
  QCoro::Task<PlatformResult<QString>> signInWithApple() override;
  QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString phoneNumber) override;
  QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString verificationId,
                                                       QString smsCode) override;
  QCoro::Task<void> signOut() override;
  bool supportsApple() const override { return true; }

 private:
  QCoro::Task<PlatformResult<QString>> browserSignIn(QString provider,
                                                     std::optional<QString> phone);
  // Shared so an attempt still running when the service goes keeps what it uses.
  std::shared_ptr<const Collaborators> c_;
  const AuthCallbackValidator validator_{};
};

}  // namespace talvo
