/*
 * Works out the first screen at start and then moves the app between intro, sign-in, onboarding
 * and the main shell. onSetup gathers the package and device records, asks for a stored session,
 * looks up the intro mark and emits one state. If the session is held by a locked keyring, a timer
 * repeats the question behind the sign-in page. The paths that reach the main shell share
 * emitCompleted, which also ends that wait. The package and device records live outside the
 * holder, for the whole process.
 */
#include "state/application_cubit.h"

#include "storage/preferences.h"

#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"

namespace talvo {

namespace {

// A function-local static is built on first call and shared by each holder in the process; a
// second onSetup overwrites it.
std::optional<PackageInfo>& packageSlot() {
  static std::optional<PackageInfo> info;
  return info;
}

std::optional<DeviceModel>& deviceSlot() {
  static std::optional<DeviceModel> device;
  return device;
}

QCoro::Task<std::optional<DeviceModel>> noDevice() { co_return std::nullopt; }

}  // namespace

QString toString(ApplicationState state) {
  switch (state) {
    case ApplicationState::loading:
      return QStringLiteral("ApplicationState.loading");
    case ApplicationState::intro:
      return QStringLiteral("ApplicationState.intro");
    case ApplicationState::unAuthurized:
      return QStringLiteral("ApplicationState.unAuthurized");
    case ApplicationState::profileIncomplete:
      return QStringLiteral("ApplicationState.profileIncomplete");
    case ApplicationState::completed:
      return QStringLiteral("ApplicationState.completed");
  }
  return {};
}

ApplicationCubit::ApplicationCubit(Dependencies dependencies)
    : Cubit(ApplicationState::loading, QStringLiteral("ApplicationCubit")),
      deps_(std::move(dependencies)) {
  // The device service comes from the capabilities record: without it the holder would send
  // requests without device headers.
  if (!deps_.device)
    throw StateError(QStringLiteral("PlatformCapabilitiesRegistry is not installed"));
}

QString ApplicationCubit::reviewKey(const QString& version) {
  return QStringLiteral("review.") + version;
}

std::optional<PackageInfo> ApplicationCubit::currentPackageInfo() { return packageSlot(); }

std::optional<DeviceModel> ApplicationCubit::currentDevice() { return deviceSlot(); }

void ApplicationCubit::resetProcessValuesForTesting() {
  packageSlot().reset();
  deviceSlot().reset();
}

PreferencesStore* ApplicationCubit::preferences() const {
  return deps_.preferences ? deps_.preferences() : nullptr;
}

QCoro::Task<void> ApplicationCubit::onSetup() {
  // A failing step must not leave the app on the splash: each is taken as absent instead.
  SharedTask<PackageInfo> package(deps_.packageInfoLoader());
  // Both loads are started before either is awaited, so they can overlap. noDevice gives the other
  // branch a task of the same type.
  SharedTask<std::optional<DeviceModel>> device(deps_.device ? deps_.device->loadDeviceInfo()
                                                             : noDevice());
  try {
    packageSlot() = co_await package;
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("package information"));
    // The slot must hold a value from here on: the review key below reads the version without
    // checking.
    packageSlot() = packageInfo();
  }
  try {
    deviceSlot() = co_await device;
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("device identity"));
  }
  if (deviceSlot() && deps_.device) {
    try {
      std::optional<QString> token = co_await deps_.device->loadDeviceToken();
      // The slot is checked again because it can be reset while the token is being loaded.
      if (deviceSlot()) deviceSlot()->deviceToken = token;
    } catch (...) {
      reportUnhandledError(std::current_exception(), QStringLiteral("device token"));
    }
  }
  bool hasSession = false;
  try {
    hasSession = co_await deps_.sessionCheck();
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("session check"));
  }
  bool hasReview = false;
  // Without an open store hasReview stays false, so the intro is shown.
  if (PreferencesStore* store = preferences()) {
    hasReview = store->contains(reviewKey(packageSlot()->version));
  }
  debugLog(QStringLiteral("hasReview ") +
           (hasReview ? QStringLiteral("true") : QStringLiteral("false")));
  // The holder may have been closed during one of the awaits above, and a closed one must not
  // emit.
  if (isClosed()) co_return;
  // The mark belongs to one version: with "review.2.1.0" stored, version 2.1.1 finds no mark and
  // shows the intro again, even when a session exists.
  if (!hasReview) {
    emitState(ApplicationState::intro);
  } else if (hasSession) {
    emitCompleted();
  } else {
    emitState(ApplicationState::unAuthurized);
    if (deps_.sessionLocked && deps_.sessionLocked()) waitForKeyring();
  }
}

void ApplicationCubit::waitForKeyring() {
  // A wait already running is kept, so a second call neither adds a timer nor restarts the
  // interval.
  if (keyringTimer_) return;
  TimerFactory& timers = deps_.timers ? *deps_.timers : systemTimerFactory();
  keyringTimer_ = timers.periodic(kKeyringRetry, [this] {
    detach(askKeyringAgain(), QStringLiteral("ApplicationCubit keyring"));
  });
}

QCoro::Task<void> ApplicationCubit::askKeyringAgain() {
  // A check can outlast the interval: if one takes 12 seconds, the ticks at 5 and 10 seconds
  // return here instead of starting a second one.
  if (asking_ || !keyringTimer_) co_return;
  asking_ = true;
  bool hasSession = false;
  try {
    hasSession = co_await deps_.sessionCheck();
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("session check"));
  }
  // Cleared before the early returns below, or no later tick would ask again.
  asking_ = false;
  // A sign-in or logout during the check drops the timer; the late answer is then ignored.
  if (isClosed() || !keyringTimer_) co_return;
  // Signed in meanwhile, or the keyring answered: the wait is over either way.
  if (state() != ApplicationState::unAuthurized) {
    keyringTimer_.reset();
    co_return;
  }
  // Still locked, so the timer is kept for another try. A check that threw also gets here with
  // hasSession false, and sessionLocked decides.
  if (!hasSession && deps_.sessionLocked && deps_.sessionLocked()) co_return;
  keyringTimer_.reset();
  if (hasSession) emitCompleted();
}

QCoro::Task<void> ApplicationCubit::onCompletedIntro() {
  if (PreferencesStore* store = preferences()) {
    // The version falls back to packageInfo() when onSetup has not filled the slot yet.
    const QString version = packageSlot() ? packageSlot()->version : packageInfo().version;
    (void)store->setBool(reviewKey(version), true);  // a failed write shows the intro again
  }
  emitState(ApplicationState::unAuthurized);
  co_return;
}

// The timer goes first, so no later tick asks for a session already found. signedIn runs after the
// state change and therefore sees the completed state; it may be unset.
void ApplicationCubit::emitCompleted() {
  keyringTimer_.reset();
  emitState(ApplicationState::completed);
  if (deps_.signedIn) deps_.signedIn();
}

void ApplicationCubit::logInSuccess() { emitCompleted(); }

void ApplicationCubit::needsOnboarding() { emitState(ApplicationState::profileIncomplete); }

QCoro::Task<void> ApplicationCubit::completeAuth(UserModel user) {
  // Read before the user is moved into saveSession. If saving throws, neither state is emitted and
  // the caller gets the exception.
  const bool completed = user.profileCompleted;
  co_await deps_.saveSession(std::move(user));
  if (completed) {
    emitCompleted();
  } else {
    emitState(ApplicationState::profileIncomplete);
  }
}

void ApplicationCubit::onLogout() {
  keyringTimer_.reset();
  emitState(ApplicationState::unAuthurized);
}

}  // namespace talvo
