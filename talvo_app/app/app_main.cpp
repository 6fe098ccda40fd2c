// app.so: the compiled application the engine loads from the bundle's data folder.

#include "bootstrap/app_entry.h"
#include "vexa/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* host) {
  talvo::runTalvoApp(host);
}
