#pragma once

#include <stdbool.h>

#include "vexa/export.h"
#include "vexa/vexa_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the plug-in: starts listening for links handed over by later starts and serves
// the "talvo/deep_links" channel.
VEXA_EXPORT void DeepLinksPluginCApiRegisterWithRegistrar(VexaDesktopPluginRegistrarRef registrar);

// Called first thing at start: when the command line carries a deep link and an instance of
// the same user is running, hands the link to it. True only when that instance took the link.
VEXA_EXPORT bool DeepLinksSendLinkToRunningInstance(void);

#ifdef __cplusplus
}
#endif
