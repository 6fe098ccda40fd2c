#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "text/rich_text.h"

// "SXRT": the one byte form of a RichText, read by the engine and by the app's text-box view,
// so the layout in rich_text_archive.cpp binds both sides byte for byte. Little-endian u32s
// and IEEE 754 doubles; strings are a u32 byte length and the bytes; flags are u32 0 or 1.
namespace quillary::text {

inline constexpr uint32_t kRichTextArchiveMagic = 0x54525853;  // the bytes "SXRT"
inline constexpr uint64_t kRichTextArchiveMaxBytes = 8388608;

// Version 2 only when some paragraph has a line height multiple other than 1.
std::vector<uint8_t> encodeRichTextArchive(const RichText& text);

// Refuses malformed bytes with the archive's own messages, then ends in RichText::validate,
// so the result is canonical.
RichText decodeRichTextArchive(std::span<const uint8_t> bytes);

}  // namespace quillary::text
