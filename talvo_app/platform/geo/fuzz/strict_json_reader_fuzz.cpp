// libFuzzer target for the map bridge's strict JSON reader (`make fuzz`; ctest replays it).
// The reader must never crash, and must refuse anything that is not JSON or nests past 16
// levels: the byte-level checks below are a second, simpler opinion.
#include "platform/geo/strict_json_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!talvo::hasUniqueKeys(text)) return 0;
  // Accepted text: brackets outside strings balance and never nest past the limit.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      else if (static_cast<unsigned char>(c) < 0x20)
        std::abort();
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '{' || c == '[') {
      if (++depth > talvo::kMaxBridgeJsonDepth) std::abort();
    } else if (c == '}' || c == ']') {
      if (--depth < 0) std::abort();
    }
  }
  if (depth != 0 || inString) std::abort();
  return 0;
}
