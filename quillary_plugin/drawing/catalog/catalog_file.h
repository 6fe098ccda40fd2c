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

// What a catalog record, or a bare session file of the catalog, holds besides its pages.
inline constexpr uint64_t kCatalogFileFixedBytes = 8 + 4 + 4 + 4 + 4 + 64 +  // catalog
                                                   8 + 4 + 64 + 4 + 4 + 4 + 4 + 64;  // session

// At most the bytes the page adds to a catalog record of any format (its page record, and its
// page, drawing records and image assets in the embedded session file), and so to a bare
// session file too; assets shared with other pages are counted on each. kUnknownFileBytes for
// a page with a text story or rich text that cannot be archived.
uint64_t catalogPageFileBytes(const CatalogPage& page);

// catalogPageFileBytes of `page` when its drawings begin with those of the shared page
// `leadingPage`: only the drawings after them are measured, unless the backing or a story
// makes the two differ beyond those.
uint64_t appendedPageFileBytes(const CatalogPage& page, const CatalogPage& leadingPage);

// Format 3 when any page has a story, else 2 when any added paper is of kind 3, else 1.
std::vector<uint8_t> encodePageCatalog(const PageCatalog& catalog);

// A strict catalog with an empty history; never a partial one.
PageCatalog decodePageCatalog(std::span<const uint8_t> bytes, CatalogHistoryLimits limits);

}  // namespace quillary::drawing
