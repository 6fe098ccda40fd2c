#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "desktop/byte_cursor.h"
#include "drawing/snapshot/text_draft.h"

// "QLRYDRFT": a text draft kept for crash recovery. Little-endian: the magic, u32 version (2
// when the box has a sticky parent, else 1), the 64-digit catalog digest, u64 selection start
// and length, a kind byte, the body of the kind, and a trailer of the 64 lower-case hex digits
// of the SHA-256 of all before it. The layout is written once, in text_draft_file.cpp.
namespace quillary::drawing {

inline constexpr size_t kTextDraftMinBytes = 64;
inline constexpr size_t kTextDraftMaxBytes = 10485760;  // 10 MiB, trailer included
inline constexpr uint64_t kTextDraftMaxArchiveBytes = 8388608;

// Shape check first; throws "Text draft exceeds recovery limit" for a record above 10 MiB.
std::vector<uint8_t> encodeTextDraft(const TextDraft& draft);

// Checks size, trailer, magic and version before reading, and ends in the shape check.
TextDraft decodeTextDraft(std::span<const uint8_t> bytes);

// An unsigned little-endian integer of 4 or 8 bytes; fewer left throws "Truncated text draft".
uint64_t readDraftInteger(desktop::ByteReader& reader, size_t byteCount);

}  // namespace quillary::drawing
