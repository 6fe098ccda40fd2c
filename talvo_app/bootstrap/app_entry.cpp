/*
 * Wires the start-up objects of the process together and launches them. runTalvoApp() calls
 * build(), which fills the one AppProcess with the runtime, bootstrap, coordinator and start-up,
 * then hands body() to the monitoring wrapper without waiting for it. The collaborators are
 * callbacks and raw pointers into that shared state, so build() has to finish before body() runs.
 * lastStartupResult() reads the outcome from the same state.
 */
#include "bootstrap/app_entry.h"

#include "bootstrap/app_bloc_observer.h"
#include "bootstrap/app_bootstrap.h"
#include "capabilities/platform_capabilities.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "bootstrap/push_notification_service.h"
#include "bootstrap/start_application.h"
#include "api/http_manager.h"
#include "api/api.h"
#include "config/package_info.h"
#include "models/shared_value_helper.h"
#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_diagnostics.h"
#include "platform/signin_service_client.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/app_entry.h"

#include <memory>

namespace talvo {

namespace {

// Members are destroyed in reverse order, so each object goes before the one it points to: startup
// before coordinator, coordinator before bootstrap, bootstrap before firebaseRuntime. Keep that
// order when adding members.
struct AppProcess {
  vexa::AppHost* host = nullptr;
  std::shared_ptr<FilePreferencesStore> preferences;
  std::unique_ptr<FirebaseRuntimeCoordinator> firebaseRuntime;
  std::unique_ptr<AppBootstrap> bootstrap;
  std::unique_ptr<AppStartupCoordinator> coordinator;
  std::unique_ptr<TalvoStartup> startup;
};

AppProcess& process() {
  static AppProcess p;
  return p;
}

// The capture task is detached, so the code that reports an error does not wait for it to be
// delivered.
void capture(const std::exception_ptr& error, const QString& component) {
  detach(TalvoMonitoring::capture(error, std::nullopt, component), QStringLiteral("capture"));
}

void reportStage(StartupStage stage) { WindowsStartupDiagnostics::stage(stage); }

// Creates the store on the first call and returns the same object afterwards, so the start-up and
// openLocalStorage() work on one in-memory copy.
PreferencesStore& preferences() {
  AppProcess& p = process();
  if (!p.preferences) {
    p.preferences = std::make_shared<FilePreferencesStore>(FilePreferencesStore::defaultFilePath());
  }
  return *p.preferences;
}

QCoro::Task<void> openLocalStorage() {
  // This call also fills process().preferences, which is passed on below and would be null if
  // nothing had created the store yet.
  PreferencesStore& store = preferences();
  store.reload();
  SharedValueHelper::init(process().preferences, defaultSecureStorage());
  co_return;
}

void build(vexa::AppHost* host, AppEntryOptions options) {
  AppProcess& p = process();
  p.host = host;
  WindowsStartupDiagnostics::attach(host->messenger());
  const QString origin =
      options.backendOrigin.isEmpty() ? buildSettings().backendOrigin : options.backendOrigin;
  if (!options.backendOrigin.isEmpty()) {
    // The API client reads the build's origin; a start told another one gets a client of its
    // own for the process.
    HTTPManager::Settings settings = HTTPManager::defaultSettings();
    settings.backendOrigin = options.backendOrigin;
    Api::setHttpManagerForTesting(new HTTPManager(settings));
  }

  auto signInOptions =
      options.signInOptions
          ? options.signInOptions
          : std::function<DefaultFirebaseOptions()>(&DefaultFirebaseOptions::forPlatform);
  FirebaseRuntimeCoordinator::Collaborators firebase;
  // Runs when the core is initialized, not here, so blank options fail the bootstrap run, which
  // can be retried, rather than build().
  firebase.optionsProvider = [signInOptions] {
    // forPlatform() has already checked its values; this check covers a provider given by the
    // caller.
    return DefaultFirebaseOptions::checked(signInOptions());
  };
  firebase.initializer = [](DefaultFirebaseOptions options) -> QCoro::Task<void> {
    SignInServiceCore::initialize({options.baseUrl, options.apiKey, buildSettings().extraCaFile},
                                  defaultSecureStorage());
    co_return;
  };
  firebase.registerBackgroundHandler = [] {
    // No push service delivers background messages here; the handler exists for the source.
  };
  firebase.initializePush = [](PushCallbacks callbacks) {
    return PushNotificationService::instance().initialize(std::move(callbacks));
  };
  // The mode is fixed to full here, so AppBootstrap::run() reports the sign-in service as
  // available whenever it reaches the capabilities stage.
  p.firebaseRuntime =
      std::make_unique<FirebaseRuntimeCoordinator>(FirebaseRuntimeMode::full, std::move(firebase));

  AppBootstrap::Collaborators bootstrap;
  bootstrap.stageReporter = &reportStage;
  bootstrap.failureReporter = [](const std::exception_ptr& error) {
    capture(error, QStringLiteral("bootstrap"));
  };
  bootstrap.firebaseRuntime = p.firebaseRuntime.get();
  bootstrap.localStorageInitializer = &openLocalStorage;
  // The host is held as a raw pointer in this and the later callbacks, so it must outlive the
  // start-up.
  bootstrap.installCapabilities = [host, maps = options.mapAddresses](bool signInServiceAvailable) {
    PlatformEnvironment environment;
    environment.mapAddresses = maps;
    environment.messenger = host->messenger();
    // Passing a function instead of a client means SignInServiceCore is asked at each call, not
    // when the record is built.
    environment.signInClient = [] { return SignInServiceCore::client(); };
    PlatformCapabilitiesRegistry::install(
        createPlatformCapabilities(signInServiceAvailable, environment));
  };
  p.bootstrap = std::make_unique<AppBootstrap>(std::move(bootstrap));
  p.coordinator = std::make_unique<AppStartupCoordinator>(*p.bootstrap);

  TalvoStartup::Collaborators startup;
  startup.stage = &reportStage;
  startup.ready = [] { WindowsStartupDiagnostics::ready(); };
  startup.capture = &capture;
  startup.backendOrigin = origin;
  startup.preferences = &preferences;
  startup.coordinator = p.coordinator.get();
  startup.firebaseRuntime = p.firebaseRuntime.get();
  // Moved into a local that the lambda copies, because options ends with build() while the lambda
  // lives on in the start-up.
  auto showFailureApp = std::move(options.showFailureApp);
  startup.showFailureApp = [host, showFailureApp](const BootstrapFailure& failure,
                                                  std::function<QCoro::Task<void>()> retry) {
    // The code is what support asks for.
    debugLog(QStringLiteral("Start-up failed: ") + failure.code);
    // Without a view callback only the log line remains, and the retry is dropped.
    if (showFailureApp) showFailureApp(*host, failure, std::move(retry));
  };
  auto startRootView = std::move(options.startRootView);
  startup.startRootView = [host, origin, startRootView](FirebaseRuntimeCoordinator& runtime) {
    if (startRootView) startRootView(RootViewStart{host, &runtime, origin});
  };
  startup.afterNextFrame = [host](std::function<void()> callback) {
    host->scheduleAfterNextFrame(std::move(callback));
  };
  p.startup = std::make_unique<TalvoStartup>(std::move(startup));
}

QCoro::Task<void> body() {
  // Installed before the start-up begins, so errors that state holders report during it already
  // reach capture().
  CubitBase::setObserver(std::make_shared<AppBlocObserver>(&capture));
  co_await process().startup->startApplication();
}

}  // namespace

void runTalvoApp(vexa::AppHost* host, AppEntryOptions options) {
  // A second call is ignored: building again would replace objects that the running start-up still
  // points to.
  if (!host || process().startup) return;
  // Taken out first, because the next line moves the whole options object away.
  std::shared_ptr<MonitoringTransport> transport = std::move(options.monitoringTransport);
  build(host, std::move(options));
  // The monitoring wrapper reports stages 3 and 4 around starting monitoring, then runs the
  // start-up body.
  detach(TalvoMonitoring::run(&body, std::move(transport)), QStringLiteral("app entry"));
}

std::optional<BootstrapResult> lastStartupResult() {
  // Before runTalvoApp() has built the start-up there is nothing to ask.
  if (!process().startup) return std::nullopt;
  return process().startup->lastResult();
}

}  // namespace talvo
