#pragma once

#include "bootstrap/bootstrap_result.h"
#include "bootstrap/default_firebase_options.h"
#include "platform/geo/map_addresses.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexa {
class AppHost;
}

namespace talvo {

class FirebaseRuntimeCoordinator;
class MonitoringTransport;

// What the root view starts with once the start-up succeeded.
struct RootViewStart {
  vexa::AppHost* host = nullptr;
  FirebaseRuntimeCoordinator* firebaseRuntime = nullptr;
  QString backendOrigin;  // the origin the start pinned
};

struct AppEntryOptions {
  // The sign-in service options; the build's (checked) when empty.
  std::function<DefaultFirebaseOptions()> signInOptions;
  // The backend origin; the build's when empty. The start-up tests run a backend of their own.
  QString backendOrigin;
  // The map's tiles and look-ups; the build's when unset. Tests aim them at their backend.
  std::optional<MapAddresses> mapAddresses;
  // The views live above this layer (screens/root supplies both). Each replaces what the host's
  // root view shows; without them nothing is shown.
  std::function<void(const RootViewStart&)> startRootView;
  std::function<void(vexa::AppHost& host, const BootstrapFailure& failure,
                     std::function<QCoro::Task<void>()> retry)>
      showFailureApp;
  // Where monitoring events go; the build's DSN decides when unset. Tests aim it at their
  // backend to read what left the process.
  std::shared_ptr<MonitoringTransport> monitoringTransport;
};

// App's entry behind VexaAppMain: runs the start-up inside the monitoring wrapper. Returns at
// once; the sequence continues on the event loop. The entry arguments are not read.
void runTalvoApp(vexa::AppHost* host, AppEntryOptions options = {});

// The outcome of the latest start-up run, once one has finished.
std::optional<BootstrapResult> lastStartupResult();

}  // namespace talvo
