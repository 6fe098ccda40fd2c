#pragma once

// Catalog editing and the undo history are members of PageCatalog; this header names the
// constants and messages they share with their callers.
#include "drawing/catalog/page_catalog.h"

namespace quillary::drawing {

// Fixed byte costs of the history's own bookkeeping.
inline constexpr uint64_t kCatalogEntrySlotBytes = 48;
inline constexpr uint64_t kCatalogListSlotBytes = 16;
inline constexpr uint64_t kCatalogPageBytes = 168;
inline constexpr uint64_t kCatalogDrawingSlotBytes = 624;
inline constexpr uint64_t kCatalogPointSlotBytes = 16;
inline constexpr uint64_t kCatalogWidthSlotBytes = 8;
inline constexpr uint64_t kCatalogStoryBytes = 80;
inline constexpr uint64_t kCatalogRegionSlotBytes = 48;

}  // namespace quillary::drawing
