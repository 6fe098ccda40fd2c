#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/page_scene.h"
#include "vexa/encodable_value.h"

// The channel form of page scenes and their batches: one flat typed list per attribute with a
// fixed stride per item (ranges 4, styles 8, flags 6, transforms 6; images 3, 13 and 1), so a
// page of thousands of paths costs a handful of lists.
namespace quillary::vexa_windows {

inline constexpr uint64_t kMaxSceneTransportBytes = 16777216;
inline constexpr size_t kMaxPendingSceneBatchSets = 8;

// Consumes the scene. Every check runs before anything is written.
vexa::EncodableValue encodePageScene(desktop::DesktopScene&& scene);

// The batches of one segmented scene the app has not fetched yet, bound to the session epoch
// and catalog revision they were built at.
struct PendingSceneBatches {
  std::vector<desktop::DesktopSceneBatch> batches;
  uint64_t epoch = 0;
  uint64_t revision = 0;
};

// Keyed by batch token; at most eight sets. Worker thread only.
class SceneBatchTable {
 public:
  // Stores the batches under a fresh token and answers the announcement map.
  vexa::EncodableValue announce(std::vector<desktop::DesktopSceneBatch>&& batches,
                                uint64_t epoch, uint64_t revision);
  // The batch as a scene map with its four batch keys; the set goes with its last batch.
  vexa::EncodableValue fetch(const std::string& token, const vexa::EncodableValue& index,
                             uint64_t epoch, uint64_t revision);
  void release(const std::string& token) { sets_.erase(token); }
  void clear() { sets_.clear(); }
  size_t size() const { return sets_.size(); }

 private:
  std::map<std::string, PendingSceneBatches> sets_;
};

}  // namespace quillary::vexa_windows
