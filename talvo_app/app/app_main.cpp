// app.so: the compiled application the engine loads from the bundle's data folder.

#include "bootstrap/app_entry.h"
#include "screens/root/talvo_views.h"
#include "vexa/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* host) {
  talvo::runTalvoApp(host, talvo::withTalvoViews({}));
}
