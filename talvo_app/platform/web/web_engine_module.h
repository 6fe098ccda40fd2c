#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvo {

class WindowsWebviewController;

// Qt WebEngine and the code over it live in a module of their own, data/app_web.so. Mapping
// the engine's libraries costs more than everything else before the first frame, so the
// module is loaded on the first use of a web page or the map, not when the program starts.
//
// The module answers its tables of functions by name; a table's layout is fixed by the header
// that declares it (this one for the web view, platform/geo for the map's host mapping).
using WebEngineTableLookup = const void* (*)(const char* name);

inline constexpr char kWebEngineModuleFile[] = "app_web.so";
// The module's one export: prepares the engine (custom schemes, before any engine object)
// and answers the lookup.
inline constexpr char kWebEngineModuleEntry[] = "TalvoWebEngineOpen";
using WebEngineModuleEntry = WebEngineTableLookup (*)();

inline constexpr char kWebViewTableName[] = "web_view";
struct WebViewEngineTable {
  std::optional<QString> (*runtimeVersion)();
  void (*initializeRuntime)(const QString& userDataPath);
  std::unique_ptr<WindowsWebviewController> (*createController)();
};

// The named table, loading the module on the first call; null when it cannot be loaded (the
// reason is logged once), which the pages report as the web runtime missing.
const void* webEngineTable(const char* name);

// Programs that link the engine's code themselves (the window tests) hand over its lookup; no
// module is loaded then.
void useLinkedWebEngine(WebEngineTableLookup lookup);

// Whether the module has been loaded (or a linked lookup handed over).
bool isWebEngineLoaded();

// The module's path: data/ beside the executable, where app.so is.
QString webEngineModulePath();

}  // namespace talvo
