#pragma once

#include "bootstrap/bootstrap_result.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "monitoring/startup_stage.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

#include "utils/shared_task.h"

namespace talvo {

// The staged start of the services: sign-in service core, preferences, capabilities record.
class AppBootstrap {
 public:
  struct Collaborators {
    std::function<void(StartupStage)> stageReporter;
    std::function<void(const std::exception_ptr&)> failureReporter;
    FirebaseRuntimeCoordinator* firebaseRuntime = nullptr;
    std::function<QCoro::Task<void>()> localStorageInitializer;
    // Builds the record (sign-in service available or not) and installs it.
    std::function<void(bool signInServiceAvailable)> installCapabilities;
  };

  explicit AppBootstrap(Collaborators collaborators);

  // Never completes with an error: any failure of the steps is the constant
  // "bootstrap_failed" result.
  QCoro::Task<BootstrapResult> run();

 private:
  void report(StartupStage stage);
  Collaborators c_;
};

// Makes the bootstrap one flight with a cached success: callers that arrive while a run is in
// flight share its future; a failure is never kept, so the next start runs again.
class AppStartupCoordinator {
 public:
  explicit AppStartupCoordinator(AppBootstrap& bootstrap);

  SharedTask<BootstrapResult> start();
  bool hasCachedSuccess() const { return success_.has_value(); }
  bool isInFlight() const { return inFlight_.isValid(); }

 private:
  static QCoro::Task<void> drive(AppStartupCoordinator* self, std::weak_ptr<int> alive,
                                 Completer<BootstrapResult> completer);

  AppBootstrap& bootstrap_;
  SharedTask<BootstrapResult> inFlight_;
  std::optional<BootstrapSuccess> success_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
