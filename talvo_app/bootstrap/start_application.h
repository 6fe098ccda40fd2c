#pragma once

#include "bootstrap/app_bootstrap.h"
#include "bootstrap/bootstrap_result.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "monitoring/startup_stage.h"
#include "storage/preferences.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace talvo {

// App's start-up sequence after the monitoring wrapper: pin the backend origin, run the single
// flight bootstrap, then register push and start the root view, or show the start-up failure
// app whose retry runs this sequence again.
class TalvoStartup {
 public:
  struct Collaborators {
    std::function<void(StartupStage)> stage;
    // Stage firstFrame and the "ready" call.
    std::function<void()> ready;
    // Sends an error to monitoring under a component name.
    std::function<void(const std::exception_ptr&, const QString& component)> capture;
    QString backendOrigin;
    std::function<PreferencesStore&()> preferences;
    AppStartupCoordinator* coordinator = nullptr;
    FirebaseRuntimeCoordinator* firebaseRuntime = nullptr;
    // Replaces the view tree with the failure app; `retry` runs the start again and completes
    // when that run has ended.
    std::function<void(const BootstrapFailure&, std::function<QCoro::Task<void>()> retry)>
        showFailureApp;
    // Replaces the view tree with the root view.
    std::function<void(FirebaseRuntimeCoordinator&)> startRootView;
    // Runs the callback once, after the next rendered frame.
    std::function<void(std::function<void()>)> afterNextFrame;
  };

  explicit TalvoStartup(Collaborators collaborators);

  // `_startApplication`: never fails; the outcome is also kept in lastResult().
  QCoro::Task<BootstrapResult> startApplication();
  const std::optional<BootstrapResult>& lastResult() const { return lastResult_; }

 private:
  void report(StartupStage stage);
  void fail(const BootstrapFailure& failure);

  Collaborators c_;
  std::optional<BootstrapResult> lastResult_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
