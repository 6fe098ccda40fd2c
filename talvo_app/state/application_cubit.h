#pragma once

#include "config/package_info.h"
#include "models/user_model.h"
#include "services/device_model.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class PreferencesStore;
class Timer;
class TimerFactory;

enum class ApplicationState { loading, intro, unAuthurized, profileIncomplete, completed };
QString toString(ApplicationState state);

// Decides the first screen: splash while loading, then the intro of this version, the
// main shell for a stored session, or the sign-in page.
class ApplicationCubit : public Cubit<ApplicationState> {
 public:
  struct Dependencies {
    std::function<QCoro::Task<PackageInfo>()> packageInfoLoader;
    std::shared_ptr<DevicePlatformService> device;            // the capabilities' device service
    std::function<QCoro::Task<bool>()> sessionCheck;          // AuthenticationCubit.onCheck
    std::function<QCoro::Task<void>(UserModel)> saveSession;  // AuthenticationCubit.onSave
    std::function<PreferencesStore*()> preferences;           // null while the store is not open
    std::function<void()> signedIn;  // each time a session reaches the main shell
    // True when the last session check found a stored session its keyring would not give yet.
    std::function<bool()> sessionLocked;
    TimerFactory* timers = nullptr;  // the system's when null
  };

  // How often a session held by a locked keyring is looked for again.
  static constexpr std::chrono::milliseconds kKeyringRetry{5000};

  // Throws StateError("PlatformCapabilitiesRegistry is not installed") without a device
  // service (the capabilities are not installed yet).
  explicit ApplicationCubit(Dependencies dependencies);

  QCoro::Task<void> onSetup();
  QCoro::Task<void> onCompletedIntro();
  void logInSuccess();
  void needsOnboarding();
  QCoro::Task<void> completeAuth(UserModel user);
  void onLogout();

  // While the stored session waits for its keyring (the sign-in page shows meanwhile), the
  // keyring is asked again every kKeyringRetry until it gives the session (the main shell
  // then shows), answers that none is stored, or the student signs in.
  bool waitingForKeyring() const { return keyringTimer_ != nullptr; }

  // "review." followed by the version.
  static QString reviewKey(const QString& version);
  // The package information of the running app, once onSetup has read it.
  static std::optional<PackageInfo> currentPackageInfo();
  // The device record with its token, once onSetup has read it; nothing before, and forever
  // when the device could not be read.
  static std::optional<DeviceModel> currentDevice();
  // Tests start each case from a process without identity.
  static void resetProcessValuesForTesting();

 private:
  PreferencesStore* preferences() const;
  void emitCompleted();
  void waitForKeyring();
  QCoro::Task<void> askKeyringAgain();
  Dependencies deps_;
  std::unique_ptr<Timer> keyringTimer_;
  bool asking_ = false;
};

}  // namespace talvo
