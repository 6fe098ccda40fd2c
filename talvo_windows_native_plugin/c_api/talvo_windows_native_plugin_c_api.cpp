/*
 * Bridges C to C++: the C registrar reference is exchanged for a C++ registrar, on which the
 * plug-in class then registers itself.
 */
#include "talvo_windows_native_plugin/c_api/talvo_windows_native_plugin_c_api.h"

#include "talvo_windows_native_plugin/channel/talvo_windows_native_plugin.h"
#include "vexa/plugin_registrar.h"

void TalvoWindowsNativePluginCApiRegisterWithRegistrar(VexaDesktopPluginRegistrarRef registrar) {
  talvo_windows_native::TalvoWindowsNativePlugin::RegisterWithRegistrar(
      vexa::PluginRegistrarManager::GetInstance()->GetRegistrar<vexa::PluginRegistrarWindows>(
          registrar));
}
