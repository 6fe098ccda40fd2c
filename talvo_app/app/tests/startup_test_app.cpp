// The real app with placeholder sign-in service options, for the start-up tests of a build
// whose own options are not configured. Kept out of the bundle.

#include "bootstrap/app_entry.h"
#include "screens/root/talvo_views.h"
#include "vexa/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* host) {
  talvo::AppEntryOptions options;
  options.signInOptions = [] {
    return talvo::DefaultFirebaseOptions{
        QStringLiteral("test-api-key-0000000000000000000000000"),
        QStringLiteral("1:000000000000:web:test"), QStringLiteral("000000000000"),
        QStringLiteral("talvo-test"), QStringLiteral("https://127.0.0.1:9/signin")};
  };
  talvo::runTalvoApp(host, talvo::withTalvoViews(std::move(options)));
}
