#include "runner/plugins/plugin_table.h"

#include <array>

#if TALVO_HAVE_DEEP_LINKS_PLUGIN
#include "deep_links/deep_links_plugin_c_api.h"
#endif

#if TALVO_HAVE_WINDOWS_NATIVE_PLUGIN
#include "talvo_windows_native_plugin/c_api/talvo_windows_native_plugin_c_api.h"
#endif

// The reader engine exports its registration without a header of its own.
extern "C" {
#if TALVO_HAVE_QUILLARY_PLUGIN
void QuillaryVexaPluginCApiRegisterWithRegistrar(VexaDesktopPluginRegistrarRef registrar);
#endif
}

namespace talvo::runner {
namespace {

constexpr PluginRegistration NotBuilt(int order, const char* plugin, const char* name) {
  return {order, plugin, name, PluginBinding::notBuilt, nullptr};
}

constexpr PluginRegistration Bound(int order, const char* plugin, const char* name,
                                   PluginRegistrationFunction function) {
  return {order, plugin, name, PluginBinding::bound, function};
}

const std::array<PluginRegistration, 15> kTable = {{
#if TALVO_HAVE_DEEP_LINKS_PLUGIN
    Bound(1, "deep links with single-instance hand-off", "DeepLinksPluginCApi",
          DeepLinksPluginCApiRegisterWithRegistrar),
#else
    NotBuilt(1, "deep links with single-instance hand-off", "DeepLinksPluginCApi"),
#endif
    // The camera and the file dialog run inside the app on Qt: their registrars stay empty.
    {2, "camera", "CameraPluginCApi", PluginBinding::registrarOnly, nullptr},
    // Connectivity is read inside the app on Qt's network information: its registrar stays empty.
    {3, "network connectivity", "ConnectivityPluginCApi", PluginBinding::registrarOnly, nullptr},
    // File drops arrive as Qt drag events inside the app: the registrar stays empty.
    {4, "drag and drop of files", "FileDropPluginCApi", PluginBinding::registrarOnly, nullptr},
    {5, "file dialogs", "FileDialogsPluginCApi", PluginBinding::registrarOnly, nullptr},
    NotBuilt(6, "sign-in service, authentication", "SignInAuthPluginCApi"),
    NotBuilt(7, "sign-in service, core", "SignInCorePluginCApi"),
    NotBuilt(8, "secure storage", "SecureStoragePluginCApi"),
    // Location is read inside the app on Qt Positioning: its registrar stays empty.
    {9, "location", "LocationPluginCApi", PluginBinding::registrarOnly, nullptr},
    NotBuilt(10, "basic PDF rendering", "PdfRenderingPluginCApi"),
#if TALVO_HAVE_WINDOWS_NATIVE_PLUGIN
    Bound(11, "window services", "TalvoWindowsNativePluginCApi",
          TalvoWindowsNativePluginCApiRegisterWithRegistrar),
#else
    NotBuilt(11, "window services", "TalvoWindowsNativePluginCApi"),
#endif
    // Error monitoring needs no native code here: its registrar is obtained and left empty.
    {12, "error monitoring", "ErrorMonitoringPluginCApi", PluginBinding::registrarOnly, nullptr},
#if TALVO_HAVE_QUILLARY_PLUGIN
    Bound(13, "reader engine", "QuillaryVexaPluginCApi",
          QuillaryVexaPluginCApiRegisterWithRegistrar),
#else
    NotBuilt(13, "reader engine", "QuillaryVexaPluginCApi"),
#endif
    NotBuilt(14, "URL launching", "UrlLauncherPluginCApi"),
    // The web view lives in app (Qt WebEngine); its registrar is obtained and left empty.
    {15, "web view", "WebViewPluginCApi", PluginBinding::registrarOnly, nullptr},
}};

}  // namespace

std::span<const PluginRegistration> PluginRegistrationTable() { return kTable; }

HandOffFunction DeepLinkHandOff() {
#if TALVO_HAVE_DEEP_LINKS_PLUGIN
  return DeepLinksSendLinkToRunningInstance;
#else
  return nullptr;
#endif
}

}  // namespace talvo::runner
