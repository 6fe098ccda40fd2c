#pragma once

#include "config/package_info.h"
#include "models/user_model.h"
#include "services/device_model.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvo {

class PreferencesStore;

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
  };

  // Throws StateError("PlatformCapabilitiesRegistry is not installed") without a device
  // service (the capabilities are not installed yet).
  explicit ApplicationCubit(Dependencies dependencies);

  QCoro::Task<void> onSetup();
  QCoro::Task<void> onCompletedIntro();
  void logInSuccess();
  void needsOnboarding();
  QCoro::Task<void> completeAuth(UserModel user);
  void onLogout();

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
  Dependencies deps_;
};

}  // namespace talvo
