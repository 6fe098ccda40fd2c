#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "drawing/catalog/page_catalog.h"

// The revision digest names the exact annotation content of a catalog (pages, their drawings
// and stories): a text draft is applied only while its catalog still has the digest it was
// made on. 64 lower-case hex digits.
namespace quillary::drawing {

// A strict catalog is the SHA-256 of its QUILLCAT record. Any other is digested page by page
// through a chain from "QLRYDG01": the bare page as a one-page catalog, each drawing's
// canonicalMarkBytes, the story identity, and a story's text and frames at its first page.
std::string drawingSessionDigest(const PageCatalog& catalog);

// state = sha256Hex(state's 64 characters, then the 64 characters of sha256Hex(bytes)).
void chainDigest(std::string& state, std::span<const uint8_t> bytes);

}  // namespace quillary::drawing
