#pragma once

#include "bootstrap/default_firebase_options.h"
#include "bootstrap/push_source.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace talvo {

enum class FirebaseRuntimeMode { full, degraded };

// Owns the sign-in service core and the push wiring of the process.
class FirebaseRuntimeCoordinator {
 public:
  struct Collaborators {
    std::function<DefaultFirebaseOptions()> optionsProvider;
    // Starts the core with the options unless the process already has one.
    std::function<QCoro::Task<void>(DefaultFirebaseOptions)> initializer;
    std::function<void()> registerBackgroundHandler;
    std::function<QCoro::Task<void>(PushCallbacks)> initializePush;
  };

  FirebaseRuntimeCoordinator(FirebaseRuntimeMode mode, Collaborators collaborators);

  FirebaseRuntimeMode mode() const { return mode_; }
  bool coreInitialized() const { return coreInitialized_; }

  // An error leaves the core not started, so a later run tries again.
  QCoro::Task<void> ensureCoreInitialized();
  void registerBackgroundMessages();
  QCoro::Task<void> initializeForegroundMessages(PushCallbacks callbacks);

 private:
  FirebaseRuntimeMode mode_;
  Collaborators collaborators_;
  bool coreInitialized_ = false;
};

}  // namespace talvo
