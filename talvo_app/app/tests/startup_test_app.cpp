// The real app with placeholder sign-in service options, for the start-up tests of a build
// whose own options are not configured. Kept out of the bundle. A test that runs a backend of
// its own names it in TALVO_TEST_BACKEND_ORIGIN, and the test driver compiled into this app
// alone walks the screens it is told to (startup_test_driver.h).

#include "app/tests/harness_driver.h"
#include "app/tests/startup_test_driver.h"
#include "bootstrap/app_entry.h"
#include "screens/root/talvo_views.h"
#include "vexa/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* host) {
  talvo::AppEntryOptions options;
  const QString origin = qEnvironmentVariable("TALVO_TEST_BACKEND_ORIGIN");
  const QString signInBase =
      origin.isEmpty() ? QStringLiteral("https://127.0.0.1:9/signin") : origin + "/signin";
  options.backendOrigin = origin;
  if (!origin.isEmpty()) {
    options.mapAddresses = talvo::MapAddresses{origin + "/maps/tiles/{z}/{x}/{y}.png",
                                               origin + "/maps/reverse"};
  }
  options.signInOptions = [signInBase] {
    return talvo::DefaultFirebaseOptions{
        QStringLiteral("test-api-key-0000000000000000000000000"),
        QStringLiteral("1:000000000000:web:test"), QStringLiteral("000000000000"),
        QStringLiteral("talvo-test"), signInBase};
  };
  talvo::testing::startStartupTestDriver(host->rootView());
  talvo::testing::startHarnessDriver(host->rootView(), options);
  talvo::runTalvoApp(host, talvo::withTalvoViews(std::move(options)));
}
