#pragma once

// The page scene's batches as the app fetches them after an announcement. Included by the
// engine benchmarks that time a change of the page up to the scene the app shows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/encodable_value.h"
#include "vexa_windows/scene_replies.h"

namespace quillary::bench {

// Fetches every batch of `announced` that it does not name reusable and releases the
// announcement; its token is what the app holds next. Returns how many batches were fetched.
inline size_t fetchBatchesAsTheApp(vexa_windows::SceneBatchTable& table,
                                   const vexa::EncodableValue& announced, uint64_t revision,
                                   std::string& held) {
  using vexa::EncodableMap;
  using vexa::EncodableValue;
  const auto& map = std::get<EncodableMap>(announced);
  const std::string token = std::get<std::string>(map.at(EncodableValue("batchToken")));
  const auto count = std::get<int64_t>(map.at(EncodableValue("batchCount")));
  std::vector<bool> reused(size_t(count), false);
  if (auto reuse = map.find(EncodableValue("reuse")); reuse != map.end()) {
    const auto& ranges = std::get<std::vector<int32_t>>(
        std::get<EncodableMap>(reuse->second).at(EncodableValue("ranges")));
    for (size_t i = 0; i + 2 < ranges.size(); i += 3) {
      std::fill_n(reused.begin() + ranges[i], ranges[i + 2], true);
    }
  }
  size_t fetched = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (reused[size_t(i)]) continue;
    benchmark::DoNotOptimize(table.fetch(token, EncodableValue(int64_t{i}), 1, revision));
    ++fetched;
  }
  table.release(token);
  held = token;
  return fetched;
}

}  // namespace quillary::bench
