#pragma once

#include "platform/geo/map_addresses.h"
#include "platform/web/web_engine_module.h"

#include <memory>

namespace talvo {
class MapHostMapping;
class WindowsWebviewController;
}  // namespace talvo

// What the web engine module offers, over Qt WebEngine (loaded through
// platform/web/web_engine_module.h; the window tests link it instead).
namespace talvo::web_engine {

// Registers the map scheme (the engine takes custom schemes only before its first object
// exists) and answers the tables by name.
WebEngineTableLookup open();

// open(), handed to the loader of a program that links this code.
void useLinked();

// The controller over the real web engine; the runtime must be initialised first.
std::unique_ptr<WindowsWebviewController> createWebviewController();

// The host mapping of createQtMapHostMapping (platform/geo/map_session.h).
std::shared_ptr<MapHostMapping> createMapHostMapping(MapAddresses addresses);
bool isMapHostMapped();
void registerMapScheme();

}  // namespace talvo::web_engine
