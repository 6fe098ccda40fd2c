#pragma once

// The engine library is loaded by the runner, the plug-ins and app.so; everything marked here
// stays visible even if the build ever switches to hidden visibility by default.
#define VEXA_EXPORT __attribute__((visibility("default")))
