/*
 * Runs the service start-up in a fixed order and lets overlapping callers share one run. The
 * coordinator's start() hands out a future and launches drive(), which awaits run() and completes
 * that future. A success is remembered for later callers, a failure is not.
 */
#include "bootstrap/app_bootstrap.h"

namespace talvo {

AppBootstrap::AppBootstrap(Collaborators collaborators) : c_(std::move(collaborators)) {}

void AppBootstrap::report(StartupStage stage) {
  // A throwing stage reporter must not turn into a failed start-up.
  try {
    if (c_.stageReporter) c_.stageReporter(stage);
  } catch (...) {
  }
}

QCoro::Task<BootstrapResult> AppBootstrap::run() {
  try {
    report(StartupStage::firebaseCore);
    if (c_.firebaseRuntime) co_await c_.firebaseRuntime->ensureCoreInitialized();
    report(StartupStage::localStorage);
    co_await c_.localStorageInitializer();
    report(StartupStage::capabilities);
    // With no runtime at all the service counts as available; only degraded mode turns it off.
    const bool available = c_.firebaseRuntime == nullptr ||
                           c_.firebaseRuntime->mode() != FirebaseRuntimeMode::degraded;
    c_.installCapabilities(available);
    co_return BootstrapSuccess{};
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      if (c_.failureReporter) c_.failureReporter(error);
    } catch (...) {
    }
  }
  co_return bootstrapFailedResult();
}

AppStartupCoordinator::AppStartupCoordinator(AppBootstrap& bootstrap) : bootstrap_(bootstrap) {}

SharedTask<BootstrapResult> AppStartupCoordinator::start() {
  if (success_) return SharedTask<BootstrapResult>::fromValue(BootstrapResult(*success_));
  if (inFlight_.isValid()) return inFlight_;
  Completer<BootstrapResult> completer;
  // Set before drive() begins, because a run that finishes without suspending clears inFlight_
  // during that call; the local completer still yields the future.
  inFlight_ = completer.future();
  (void)drive(this, alive_, completer);
  return completer.future();
}

QCoro::Task<void> AppStartupCoordinator::drive(AppStartupCoordinator* self,
                                               std::weak_ptr<int> alive,
                                               Completer<BootstrapResult> completer) {
  std::exception_ptr error;
  std::optional<BootstrapResult> result;
  try {
    result = co_await self->bootstrap_.run();
  } catch (...) {
    error = std::current_exception();
  }
  // The coordinator may be gone after the await, so self is touched only while alive_ exists. The
  // state changes before the completion, so a caller that reacts to a failure by calling start()
  // gets a new run.
  if (alive.lock()) {
    if (result && isSuccess(*result)) self->success_ = BootstrapSuccess{};
    self->inFlight_ = {};
  }
  if (result) {
    completer.complete(*result);
  } else {
    completer.completeError(error);
  }
}

}  // namespace talvo
