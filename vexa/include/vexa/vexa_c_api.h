#pragma once

#include <stdbool.h>

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VexaDesktopMessenger* VexaDesktopMessengerRef;
typedef struct VexaDesktopPluginRegistrar* VexaDesktopPluginRegistrarRef;
typedef struct VexaDesktopEngine* VexaEngineRef;

// The registrar's messenger. The handle is borrowed; AddRef it to keep it past the engine.
VEXA_EXPORT VexaDesktopMessengerRef
VexaDesktopPluginRegistrarGetMessenger(VexaDesktopPluginRegistrarRef registrar);

VEXA_EXPORT VexaDesktopMessengerRef VexaDesktopMessengerAddRef(VexaDesktopMessengerRef messenger);
VEXA_EXPORT void VexaDesktopMessengerRelease(VexaDesktopMessengerRef messenger);
// False once the engine behind the messenger has shut down. Safe from any thread.
VEXA_EXPORT bool VexaDesktopMessengerIsAvailable(VexaDesktopMessengerRef messenger);

// The registrar for a plug-in name (one per name, created on first use, owned by the engine).
VEXA_EXPORT VexaDesktopPluginRegistrarRef VexaEngineGetRegistrarForPlugin(VexaEngineRef engine,
                                                                          const char* name);

#ifdef __cplusplus
}
#endif
