/*
 * Rebuilds one face of a TrueType or OpenType file, or of a collection, as a font file of its own.
 * A first pass checks each table record against the file and adds up the output size; a second
 * writes a new directory and copies the tables with fresh checksums. The DSIG table is left out,
 * since its signature would not match the rebuilt bytes. The adjustment in the head table is
 * written last because it depends on all the other bytes. Numbers are read and written in
 * big-endian order.
 */
#include "windows/font_face.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <set>

#include "desktop/error.h"

namespace quillary::windows {
namespace {

constexpr uint32_t kCollectionTag = 0x74746366;  // "ttcf"
constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kCffVersion = 0x4F54544F;   // "OTTO"
constexpr uint32_t kAppleVersion = 0x74727565;  // "true"
constexpr uint32_t kDsigTag = 0x44534947;
constexpr uint32_t kHeadTag = 0x68656164;
constexpr uint32_t kWholeFileSum = 0xB1B0AFBA;

struct TableRecord {
  uint32_t tag;
  uint32_t offset;
  uint32_t length;
};

// Ranges are half-open, so neighbours do not intersect: 0 to 12 and 12 to 20 give false. In 64
// bits the sums of 32-bit offsets and lengths cannot wrap.
bool intersects(uint64_t aStart, uint64_t aLength, uint64_t bStart, uint64_t bLength) {
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

// Rounds up to a multiple of 4: 13 becomes 16, while 0 and 16 stay as they are.
uint64_t padded(uint64_t length) { return (length + 3) & ~uint64_t{3}; }

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void putU16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

// Does no bounds check; the caller must know that four bytes follow at this position.
uint32_t fontU32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         uint32_t{bytes[at + 3]};
}

uint16_t fontU16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(uint16_t{bytes[at]} << 8 | uint16_t{bytes[at + 1]});
}

// The sum wraps at 32 bits, as font checksums do. Leftover bytes count as the high bytes of a
// zero-filled word, so a tail of 01 02 adds 0x01020000.
uint32_t fontTableChecksum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) sum += fontU32(bytes, i);
  if (i < bytes.size()) {
    uint32_t last = 0;
    for (size_t k = 0; i + k < bytes.size(); ++k) last |= uint32_t{bytes[i + k]} << (24 - 8 * k);
    sum += last;
  }
  return sum;
}

std::vector<uint8_t> extractFontFace(std::span<const uint8_t> file, uint32_t faceIndex) {
  if (file.size() > kPrivateFontMaxBytes) throw Error("Private font file exceeds limit");
  if (file.size() < 4) throw Error("Truncated private font");

  uint64_t headerEnd = 0;
  uint64_t faceOffset = 0;
  if (fontU32(file, 0) == kCollectionTag) {
    if (file.size() < 12) throw Error("Truncated private font");
    const uint32_t version = fontU32(file, 4);
    const uint32_t fonts = fontU32(file, 8);
    if ((version != 0x00010000 && version != 0x00020000) || fonts < 1 || fonts > 256 ||
        faceIndex >= fonts) {
      throw Error("Invalid private font collection");
    }
    // The header is 12 bytes, an offset per font and 12 more bytes in version 2: three fonts in
    // version 2 give 36. A face may not start before that.
    headerEnd = 12 + 4 * uint64_t{fonts} + (version == 0x00020000 ? 12 : 0);
    if (headerEnd > file.size()) throw Error("Truncated private font collection");
    faceOffset = fontU32(file, 12 + 4 * size_t{faceIndex});
    if (faceOffset < headerEnd) throw Error("Invalid private font face offset");
  } else if (faceIndex != 0) {
    throw Error("Private font face index unavailable");
  }

  // Six bytes cover just the version and the table count; the rest of the 12-byte header is
  // covered by the directoryStart test.
  if (faceOffset + 6 > file.size()) throw Error("Truncated private font");
  const uint32_t sfntVersion = fontU32(file, faceOffset);
  const uint16_t tableCount = fontU16(file, faceOffset + 4);
  if (sfntVersion != kTrueTypeVersion && sfntVersion != kCffVersion &&
      sfntVersion != kAppleVersion) {
    throw Error("Unsupported private font format");
  }
  const uint64_t directoryStart = faceOffset + 12;
  // directoryStart is compared with the file size first, so the subtraction after it cannot wrap.
  if (tableCount < 1 || tableCount > 256 || directoryStart > file.size() ||
      16 * uint64_t{tableCount} > file.size() - directoryStart) {
    throw Error("Invalid private font directory");
  }
  const uint64_t directoryLength = 12 + 16 * uint64_t{tableCount};

  // Running size of the output, starting with the 12-byte header. It never passes the limit, which
  // keeps the subtractions from the limit below from wrapping.
  uint64_t budget = 12;
  std::vector<TableRecord> retained;
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < tableCount; ++i) {
    const uint64_t at = directoryStart + 16 * uint64_t{i};
    if (at + 16 > file.size()) throw Error("Truncated private font");
    const TableRecord record{fontU32(file, at), fontU32(file, at + 8), fontU32(file, at + 12)};
    if (!seen.insert(record.tag).second) throw Error("Invalid private font table");
    if (record.offset > file.size() || record.length > file.size() - record.offset) {
      throw Error("Invalid private font table");
    }
    // An empty table covers no bytes and cannot overlap anything, but it still gets its directory
    // entry.
    if (record.length != 0) {
      if (record.offset < headerEnd ||
          intersects(record.offset, record.length, faceOffset, directoryLength)) {
        throw Error("Private font table overlaps directory");
      }
      for (const TableRecord& earlier : retained) {
        if (earlier.length != 0 &&
            intersects(record.offset, record.length, earlier.offset, earlier.length)) {
          throw Error("Overlapping private font tables");
        }
      }
    }
    // Skipped only after the checks above, so a duplicate or out-of-range DSIG record still
    // rejects the file.
    if (record.tag == kDsigTag) continue;
    const uint64_t size = padded(record.length);
    if (size > kPrivateFontMaxBytes - budget) throw Error("Private font output exceeds limit");
    budget += size;
    retained.push_back(record);
  }
  if (retained.empty() || 16 * uint64_t{retained.size()} > kPrivateFontMaxBytes - budget) {
    throw Error("Invalid private font output");
  }
  budget += 16 * uint64_t{retained.size()};
  // Font directories are ordered by tag so that readers can search them by halves.
  std::sort(retained.begin(), retained.end(),
            [](const TableRecord& a, const TableRecord& b) { return a.tag < b.tag; });

  // Zero-filled, so the padding between tables needs no writing.
  std::vector<uint8_t> out(static_cast<size_t>(budget), 0);
  const auto count = static_cast<uint16_t>(retained.size());
  // Largest power of two within the count, for the search fields: 10 tables give 8, and so 128, 3
  // and 32.
  const uint16_t power = std::bit_floor(count);
  putU32(out, 0, sfntVersion);
  putU16(out, 4, count);
  putU16(out, 6, static_cast<uint16_t>(16 * power));
  putU16(out, 8, static_cast<uint16_t>(std::countr_zero(power)));
  putU16(out, 10, static_cast<uint16_t>(16 * count - 16 * power));

  size_t dataOffset = 12 + 16 * size_t{count};
  std::optional<size_t> headOffset;
  for (size_t i = 0; i < retained.size(); ++i) {
    const TableRecord& r = retained[i];
    std::copy_n(file.begin() + r.offset, r.length, out.begin() + static_cast<ptrdiff_t>(dataOffset));
    if (r.tag == kHeadTag) {
      // The adjustment occupies bytes 8 to 11 of head. It must be zero while the checksums are
      // taken, so it is cleared before the table's own sum.
      if (r.length < 12) throw Error("Invalid private font head");
      headOffset = dataOffset;
      putU32(out, dataOffset + 8, 0);
    }
    const uint32_t checksum =
        fontTableChecksum(std::span<const uint8_t>(out).subspan(dataOffset, r.length));
    const size_t at = 12 + 16 * i;
    putU32(out, at, r.tag);
    putU32(out, at + 4, checksum);
    putU32(out, at + 8, static_cast<uint32_t>(dataOffset));
    putU32(out, at + 12, r.length);
    dataOffset += static_cast<size_t>(padded(r.length));
  }
  if (!headOffset) throw Error("Private font head unavailable");
  // The field is still zero here, so adding this difference brings the sum of the whole file to
  // kWholeFileSum.
  putU32(out, *headOffset + 8, kWholeFileSum - fontTableChecksum(out));
  return out;
}

}  // namespace quillary::windows
