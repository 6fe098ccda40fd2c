/*
 * Exports the plugin's unmangled C entry point, which forwards the registrar to registerPlugin.
 */
#include "vexa/vexa_c_api.h"
#include "vexa_windows/plugin.h"

extern "C" __attribute__((visibility("default"))) void QuillaryVexaPluginCApiRegisterWithRegistrar(
    VexaDesktopPluginRegistrarRef registrar) {
  quillary::vexa_windows::registerPlugin(registrar);
}
