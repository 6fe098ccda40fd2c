#pragma once

#include <string_view>

namespace talvo {

// True when `text` (UTF-8) is exactly one JSON value, with white space around it only, no
// object holding the same key twice (compared after escapes are resolved) and at most 16
// levels of objects and arrays. Written against the grammar without a library so that the
// map page's messages are checked before any decoder sees them; plain C++ so its fuzz target
// builds without Qt.
bool hasUniqueKeys(std::string_view text);

inline constexpr int kMaxBridgeJsonDepth = 16;

}  // namespace talvo
