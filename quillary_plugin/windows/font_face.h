#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A standalone single-face OpenType/TrueType file cut out of a font file or collection, so the
// app can load exactly the face the engine lays text out with.
namespace quillary::windows {

inline constexpr size_t kPrivateFontMaxBytes = 67108864;  // 64 MiB, input and output

// Every table of the face except a digital signature, re-laid in tag order on 4-byte
// boundaries with fresh checksums. Throws quillary::Error; never returns partial output.
std::vector<uint8_t> extractFontFace(std::span<const uint8_t> file, uint32_t faceIndex);

// Big-endian reads of font tables, shared by the extraction and the font collection.
uint32_t fontU32(std::span<const uint8_t> bytes, size_t at);
uint16_t fontU16(std::span<const uint8_t> bytes, size_t at);

// The OpenType checksum: the sum of big-endian 32-bit words, the last completed with zeros.
uint32_t fontTableChecksum(std::span<const uint8_t> bytes);

}  // namespace quillary::windows
