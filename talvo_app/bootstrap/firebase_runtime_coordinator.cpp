/*
 * Gates the sign-in core and the push set-up by the runtime mode and forwards the work to the
 * collaborators. In degraded mode each step does nothing.
 */
#include "bootstrap/firebase_runtime_coordinator.h"

namespace talvo {

FirebaseRuntimeCoordinator::FirebaseRuntimeCoordinator(FirebaseRuntimeMode mode,
                                                       Collaborators collaborators)
    : mode_(mode), collaborators_(std::move(collaborators)) {}

QCoro::Task<void> FirebaseRuntimeCoordinator::ensureCoreInitialized() {
  if (mode_ == FirebaseRuntimeMode::degraded || coreInitialized_) co_return;
  // Unlike the two push callbacks, optionsProvider and initializer are called without a test, so
  // both must be set.
  DefaultFirebaseOptions options = collaborators_.optionsProvider();
  co_await collaborators_.initializer(std::move(options));
  // Overlapping calls are not merged here; the single flight of AppStartupCoordinator keeps
  // bootstrap runs apart.
  coreInitialized_ = true;
}

void FirebaseRuntimeCoordinator::registerBackgroundMessages() {
  if (mode_ != FirebaseRuntimeMode::full) return;
  if (collaborators_.registerBackgroundHandler) collaborators_.registerBackgroundHandler();
}

QCoro::Task<void> FirebaseRuntimeCoordinator::initializeForegroundMessages(
    PushCallbacks callbacks) {
  if (mode_ != FirebaseRuntimeMode::full || !collaborators_.initializePush) co_return;
  co_await collaborators_.initializePush(std::move(callbacks));
}

}  // namespace talvo
