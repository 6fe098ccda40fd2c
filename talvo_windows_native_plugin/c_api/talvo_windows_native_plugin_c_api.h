#pragma once

#include "vexa/vexa_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the window-services plug-in with the registrar named
// "TalvoWindowsNativePluginCApi".
__attribute__((visibility("default"))) void TalvoWindowsNativePluginCApiRegisterWithRegistrar(
    VexaDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
