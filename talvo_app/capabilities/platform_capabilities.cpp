/*
 * Builds the record of platform services and keeps the one installed for the process. The factory
 * fills the record from the environment, and windowsAuth joins the broker, browser launcher,
 * sign-in client and loopback callback into one sign-in service through closures. Nothing is
 * signed in or sent while building; the closures do their work when a sign-in calls them. The
 * registry is a thin layer over one static pointer: install must come before current, and a second
 * install is refused.
 */
#include "capabilities/platform_capabilities.h"

#include "config/package_info.h"
#include "platform/signin_broker_repository.h"
#include "platform/signin_loopback_callback.h"
#include "platform/signin_service_client.h"
#include "platform/signin_url_launcher.h"
#include "platform/signin_windows_auth_service.h"
#include "platform/web/web_content.h"
#include "services/linux_device_information.h"
#include "talvo_windows_native/talvo_windows_native.h"
#include "talvo_windows_native/windows_path_protection_service.h"
#include "utils/exceptions.h"

#include <QGuiApplication>
#include <QWindow>

namespace talvo {

namespace {

// Built outside the coroutine below: this compiler can destroy capturing lambdas written in a
// coroutine body twice.
WindowsAuthPlatformService::IdTokenGetter tokenGetter(const SignInCredential& credential) {
  // The credential is captured by copy, so the getter stays usable after the sign-in that made it
  // has returned.
  return [credential](bool force) { return credential.getIdToken(force); };
}

// The closures share ownership of the broker and the launcher, so these live as long as the
// service. The HTTP client, messenger and timers are plain pointers, and their owner must keep
// them alive.
std::shared_ptr<AuthPlatformService> windowsAuth(const PlatformEnvironment& env) {
  const auto broker = std::make_shared<WindowsAuthBrokerRepository>(env.http);
  std::shared_ptr<UrlLauncher> launcher =
      env.launcher ? env.launcher : std::make_shared<DesktopUrlLauncher>();
  // Only the function is copied here. Calling it now could throw, as the sign-in core may not have
  // started, so each sign-in or sign-out asks for the client itself.
  const auto signInClient = env.signInClient;
  WindowsAuthPlatformService::Collaborators c;
  c.createSession = [broker](QString provider, std::optional<QString> phone,
                             std::optional<QString> redirectUri, std::optional<QString> challenge) {
    return broker->createSession(std::move(provider), std::move(phone), std::move(redirectUri),
                                 std::move(challenge));
  };
  c.exchange = [broker](QString code, QString session, QString state,
                        std::optional<QString> verifier) {
    return broker->exchange(std::move(code), std::move(session), std::move(state),
                            std::move(verifier));
  };
  c.launchUrl = [launcher](QUrl url) { return launcher->launch(std::move(url)); };
  c.signInWithCustomToken =
      [signInClient](QString token) -> QCoro::Task<WindowsAuthPlatformService::IdTokenGetter> {
    // Held in a local so that the client survives the suspension below, even if its other owners
    // let go meanwhile.
    std::shared_ptr<SignInServiceClient> client = signInClient();
    co_await client->signInWithCustomToken(std::move(token));
    // The generation is read after the sign-in has finished, so the credential carries the number
    // that belongs to the new session and not the one before it.
    const SignInCredential credential(client, client->generation());
    co_return tokenGetter(credential);
  };
  c.signOut = [signInClient]() -> QCoro::Task<void> {
    std::shared_ptr<SignInServiceClient> client = signInClient();
    co_await client->signOut();
  };
  c.bindLoopback = [] { return WindowsLoopbackCallback::bind(); };
  vexa::AppMessenger* messenger = env.messenger;
  c.activateWindow = [messenger]() -> QCoro::Task<void> {
    // No native side serves the call; the toolkit brings the window back itself.
    bringAppWindowsToFront();
    // Without a messenger the work ends here, with the windows already raised. With one, the
    // native call follows as a second step.
    if (!messenger) co_return;
    TalvoWindowsNative native(messenger);
    co_await native.activateWindow();
  };
  c.timers = env.timers;
  return std::make_shared<WindowsAuthPlatformService>(std::move(c));
}

std::shared_ptr<const PlatformCapabilities>& slot() {
  // Created on first use, so it does not depend on the order in which statics are initialised.
  // Null means that nothing is installed.
  static std::shared_ptr<const PlatformCapabilities> installed;
  return installed;
}

}  // namespace

void bringAppWindowsToFront() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Hidden windows stay hidden, and dialogs, popups and tooltips are passed over because their
    // type is not plain Qt::Window.
    if (!window->isVisible() || window->type() != Qt::Window) continue;
    // Clears only the minimised bit and keeps the others: a window that is minimised and maximised
    // (1 | 2 = 3) becomes 2, and so comes back maximised.
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
  }
}

std::shared_ptr<const PlatformCapabilities> createPlatformCapabilities(
    bool signInServiceAvailable, const PlatformEnvironment& environment) {
  auto record = std::make_shared<PlatformCapabilities>();
  record->auth = windowsAuth(environment);
  // Path protection needs the native channel. Without a messenger the field stays null, so code
  // that uses it must allow for that.
  if (environment.messenger) {
    record->pathProtection = std::make_shared<WindowsPathProtectionService>(
        TalvoWindowsPathProtectionNativePort(TalvoWindowsNative(environment.messenger)));
  }
  record->device = std::make_shared<DefaultDevicePlatformService>(
      TargetPlatform::windows, false, std::make_shared<LinuxDeviceInformationService>());
  record->features = createPlatformFeatureService(TargetPlatform::windows);
  {
    // Idle until the first page: the web engine is prepared on the first create.
    WindowsWebContentService::Operations web;
    web.launcher = environment.launcher;
    record->webContent = std::make_shared<WindowsWebContentService>(std::move(web));
  }
  record->files = defaultFilePlatformService();
  record->camera = defaultCameraPlatformService();
  record->pdf = UnsupportedPdfPlatformService::instance();
  record->location = std::make_shared<GeolocatorLocationService>(createQtLocationPort(),
                                                                 environment.timers);
  // Addresses given by the environment replace the build's as a pair. An empty field in them is
  // not filled from the build settings.
  record->map = std::make_shared<WindowsMapPlatformService>(
      buildSettings().mapsKey,
      environment.mapAddresses.value_or(
          MapAddresses{buildSettings().mapsTileUrl, buildSettings().mapsReverseUrl}),
      environment.timers);
  // Only recorded for readers of the record; the auth service above is built whatever its value.
  record->signInServiceAvailable = signInServiceAvailable;
  return record;
}

void PlatformCapabilitiesRegistry::install(
    std::shared_ptr<const PlatformCapabilities> capabilities) {
  // Checked before the assignment, so a refused install leaves the first record and all references
  // to it intact.
  if (slot()) throw StateError(QStringLiteral("PlatformCapabilitiesRegistry is already installed"));
  slot() = std::move(capabilities);
}

// The temporary shared pointer ends with this statement, but the reference stays valid because the
// slot still owns the record.
const PlatformCapabilities& PlatformCapabilitiesRegistry::current() { return *currentShared(); }

std::shared_ptr<const PlatformCapabilities> PlatformCapabilitiesRegistry::currentShared() {
  if (!slot()) throw StateError(QStringLiteral("PlatformCapabilitiesRegistry is not installed"));
  return slot();
}

bool PlatformCapabilitiesRegistry::isInstalled() { return slot() != nullptr; }

// Drops only the registry's share. References from current() may dangle afterwards, while pointers
// from currentShared() keep their record alive.
void PlatformCapabilitiesRegistry::resetForTesting() { slot().reset(); }

}  // namespace talvo
