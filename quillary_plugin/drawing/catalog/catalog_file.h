#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "drawing/catalog/page_catalog.h"

// "QUILLCAT": a page catalog as one self-checking byte string. The page table comes first;
// the embedded session file that carries the identities, bookmarks and drawings is bound to
// it by taking the SHA-256 of the table as its source identity; format 3 adds the stories.
// Little-endian throughout, ending in 64 lower-case hex digits of the SHA-256 of all before.
namespace quillary::drawing {

inline constexpr size_t kCatalogFileMinBytes = 84;
inline constexpr size_t kCatalogFileMaxBytes = 135266304;  // 129 MiB
inline constexpr size_t kCatalogFileMaxSessionBytes = 134217728;
inline constexpr size_t kCatalogFileMaxArchiveBytes = 8388608;
inline constexpr uint64_t kCatalogFileMaxStoryTextBytes = 16777216;

// Format 3 when any page has a story, else 2 when any added paper is of kind 3, else 1.
std::vector<uint8_t> encodePageCatalog(const PageCatalog& catalog);

// A strict catalog with an empty history; never a partial one.
PageCatalog decodePageCatalog(std::span<const uint8_t> bytes, CatalogHistoryLimits limits);

}  // namespace quillary::drawing
