#pragma once

#include "platform/geo/map_addresses.h"

#include <memory>

namespace talvo {

class MapHostMapping;

// The map's part of the web engine module (platform/web/web_engine_module.h): the host
// mapping over the engine's profile.
inline constexpr char kMapHostTableName[] = "map_host";
struct MapHostEngineTable {
  std::shared_ptr<MapHostMapping> (*createMapping)(MapAddresses addresses);
  bool (*isMapped)();
};

}  // namespace talvo
