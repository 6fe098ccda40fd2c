#pragma once

#include <string>
#include <vector>

#include "drawing/geometry/geometry_types.h"

// The source every snapshot fuzz input and seed is bound to.
namespace quillary::drawing {

inline std::string fuzzSnapshotSource() { return std::string(64, 'a'); }
inline std::vector<PageSize> fuzzSnapshotPages() { return {{600, 800}, {600, 800}}; }

}  // namespace quillary::drawing
