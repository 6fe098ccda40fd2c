/*
 * Gives out the engine's function tables by name, untyped, so the caller must cast to the type
 * that belongs to the name. An unknown name gives null.
 */
#include "platform/geo/map_host_engine.h"
#include "platform/web_engine/qt_web_engine.h"
#include "platform/web_engine/qt_web_runtime.h"

#include <cstring>

namespace talvo::web_engine {

namespace {

const WebViewEngineTable webViewTable{&runtimeVersion, &initializeRuntime,
                                      &createWebviewController};
const MapHostEngineTable mapHostTable{&createMapHostMapping, &isMapHostMapped};

const void* tableNamed(const char* name) {
  if (std::strcmp(name, kWebViewTableName) == 0) return &webViewTable;
  if (std::strcmp(name, kMapHostTableName) == 0) return &mapHostTable;
  return nullptr;
}

}  // namespace

// The map scheme is registered before the lookup is returned, so no caller gets a table from it
// earlier.
WebEngineTableLookup open() {
  registerMapScheme();
  return &tableNamed;
}

void useLinked() { useLinkedWebEngine(open()); }

}  // namespace talvo::web_engine
