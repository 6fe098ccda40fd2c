#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "drawing/geometry/mark.h"
#include "drawing/formats/session_file.h"

// Identities derived from text the engine already has, the same on every machine: the first
// 16 bytes of the SHA-256 of a fixed prefix and the parts joined by ":". No version or variant
// bits are set.
namespace quillary::drawing {

// "Quillary source page:" + source + ":" + page index.
Uuid sourcePageIdentity(std::string_view source, uint64_t pageIndex);

// "Quillary legacy mark:" + text + ":" + position. The writer passes the session's source, the
// reader of files before version 6 the file's own trailer text.
Uuid legacyMarkIdentity(std::string_view text, uint64_t position);

// The receipt identity of an imported legacy note: "Quillary legacy application v1:" + source
// + ":" + application digest, and unlike the others marked as a version-5 name-based identity
// (byte 6 carries the version nibble 5, byte 8 the variant bits 10).
Uuid legacyApplicationIdentity(std::string_view source, std::string_view applicationDigest);

// The stored page identities after checking them, or the derived ones when none are stored.
std::vector<Uuid> sessionPageIdentities(const SessionContents& contents);

// Every rule a session file's contents keep, ending in the strict validation of the drawings.
void validateSessionContents(const SessionContents& contents);

// The same checks, returning the drawings as the strict session that validated them holds them
// (bounds recomputed, repeated samples dropped).
std::vector<Mark> validatedSessionDrawings(const SessionContents& contents);

}  // namespace quillary::drawing
