#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

// "QUILLARY": the engine's self-checking byte form of a document's drawings. Little-endian
// integers, doubles as their IEEE-754 bit patterns, identities as their 16 bytes, and a
// trailer of 64 lower-case hex digits of the SHA-256 of everything before it. The record
// layout is written once, in session_records.cpp.
namespace quillary::drawing {

inline constexpr uint32_t kSessionFirstVersion = 1;
inline constexpr uint32_t kSessionLastVersion = 27;
// The writer never goes below this version, whatever the drawings use.
inline constexpr uint32_t kSessionWriterBaseVersion = 14;

inline constexpr size_t kSessionMinBytes = 76;
inline constexpr size_t kSessionMaxBytes = 134217728;  // 128 MiB, trailer included
inline constexpr size_t kSessionTrailerBytes = 64;
inline constexpr size_t kSessionSourceBytes = 64;
inline constexpr uint32_t kSessionMaxImageAssets = 128;
inline constexpr uint64_t kSessionMaxImageBytes = 67108864;    // container bytes, 64 MiB
inline constexpr uint64_t kSessionMaxImagePixels = 134217728;  // width × height × 4, 128 MiB
inline constexpr uint64_t kSessionMaxRichTextBytes = 8388608;  // one archive
inline constexpr uint64_t kSessionMaxRichTextBudget = 16777216;
inline constexpr uint64_t kSessionMaxLegacyMetadataCost = 1048576;
inline constexpr uint32_t kSessionMaxNoteTextBytes = 8192;
inline constexpr double kSessionMaxPageSide = kMaxPageSide;

// Page sizes are compared exactly (0) or also after rounding both to single precision (1).
inline constexpr uint32_t kExactGeometry = 0;
inline constexpr uint32_t kSinglePrecisionGeometry = 1;

// What a session file holds; a plain value.
struct SessionContents {
  std::string source;  // 64 lower-case hex digits
  std::vector<PageSize> pages;
  std::vector<Mark> drawings;
  std::vector<Uuid> pageIdentities;  // one per page, or empty (then derived)
  std::vector<Uuid> bookmarks;       // each one of the page identities
};

// Appends the low `count` bytes of `value`, least significant first.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t count);

// Any geometry mode other than 1 compares exactly.
bool samePageSize(PageSize a, PageSize b, uint32_t geometryMode);

// Validates the contents and writes them at the lowest version, from 14, that holds what the
// drawings use. Drawings without identity are written with their derived legacy identity.
std::vector<uint8_t> encodeDrawingSession(const SessionContents& contents);

// Reads a file of any version 1..27 bound to the expected source and page sizes, and ends in
// the full validation of the result; the drawings come back as a strict session holds them.
// The pages are the file's own sizes.
SessionContents decodeDrawingSession(std::span<const uint8_t> bytes,
                                     const std::string& expectedSource,
                                     const std::vector<PageSize>& expectedPages,
                                     uint32_t geometryMode);

}  // namespace quillary::drawing
