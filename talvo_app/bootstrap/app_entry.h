#pragma once

#include "bootstrap/bootstrap_result.h"
#include "bootstrap/default_firebase_options.h"

#include <functional>
#include <optional>

namespace vexa {
class AppHost;
}

namespace talvo {

struct AppEntryOptions {
  // The sign-in service options; the build's (checked) when empty.
  std::function<DefaultFirebaseOptions()> signInOptions;
};

// App's entry behind VexaAppMain: runs the start-up inside the monitoring wrapper. Returns at
// once; the sequence continues on the event loop. The entry arguments are not read.
void runTalvoApp(vexa::AppHost* host, AppEntryOptions options = {});

// The outcome of the latest start-up run, once one has finished.
std::optional<BootstrapResult> lastStartupResult();

}  // namespace talvo
