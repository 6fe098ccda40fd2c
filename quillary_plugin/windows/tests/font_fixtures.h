#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Font files laid byte by byte for the extraction and resolver tests.
namespace quillary::windows::testing {

inline uint32_t tagOf(const char* t) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

inline void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  if (out.size() < at + 2) out.resize(at + 2);
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
         uint32_t(b[at + 3]);
}

inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] << 8 | b[at + 1]);
}

// One table record: the data goes at `offset` (0: placed after what came before).
struct TableSpec {
  std::string tag;
  std::vector<uint8_t> data;
  uint32_t offset = 0;
  uint32_t length = 0xFFFFFFFF;  // the data's size unless given
};

// A single font file (directory at `base`, usually 0) whose tables are placed in the order
// given, 4-aligned, after the directory, unless a table names its own offset.
inline std::vector<uint8_t> fontFile(std::vector<TableSpec> tables, uint32_t version = 0x00010000,
                                     std::vector<uint8_t> file = {}, size_t base = 0) {
  const size_t directoryEnd = base + 12 + 16 * tables.size();
  if (file.size() < directoryEnd) file.resize(directoryEnd);
  put32(file, base, version);
  put16(file, base + 4, uint16_t(tables.size()));
  size_t next = (file.size() + 3) & ~size_t{3};
  for (size_t i = 0; i < tables.size(); ++i) {
    TableSpec& t = tables[i];
    const size_t at = t.offset ? t.offset : next;
    if (file.size() < at + t.data.size()) file.resize(at + t.data.size());
    std::copy(t.data.begin(), t.data.end(), file.begin() + at);
    if (!t.offset) next = (at + t.data.size() + 3) & ~size_t{3};
    const size_t record = base + 12 + 16 * i;
    put32(file, record, tagOf(t.tag.c_str()));
    put32(file, record + 4, 0xDEADBEEF);  // input checksums are ignored
    put32(file, record + 8, uint32_t(at));
    put32(file, record + 12, t.length == 0xFFFFFFFF ? uint32_t(t.data.size()) : t.length);
  }
  return file;
}

inline std::vector<uint8_t> headTable(size_t size = 54) {
  std::vector<uint8_t> head(size, 0);
  if (size >= 4) put32(head, 0, 0x00010000);
  if (size >= 12) put32(head, 8, 0x12345678);  // an adjustment the extraction must replace
  if (size >= 20) put16(head, 18, 2048);
  return head;
}

// A collection of the given faces (each a whole single-font file), their tables rebased.
inline std::vector<uint8_t> collectionOf(const std::vector<std::vector<uint8_t>>& faces,
                                         uint32_t version = 0x00010000) {
  std::vector<uint8_t> out;
  put32(out, 0, 0x74746366);
  put32(out, 4, version);
  put32(out, 8, uint32_t(faces.size()));
  size_t at = 12 + 4 * faces.size() + (version == 0x00020000 ? 12 : 0);
  out.resize(at, 0);
  for (size_t f = 0; f < faces.size(); ++f) {
    at = (out.size() + 3) & ~size_t{3};
    out.resize(at, 0);
    const std::vector<uint8_t>& face = faces[f];
    const uint16_t count = get16(face, 4);
    put32(out, 12 + 4 * f, uint32_t(at));
    const size_t directoryLength = 12 + 16 * size_t{count};
    out.insert(out.end(), face.begin(), face.begin() + directoryLength);
    for (uint16_t t = 0; t < count; ++t) {
      const uint32_t offset = get32(face, 12 + 16 * t + 8);
      const uint32_t length = get32(face, 12 + 16 * t + 12);
      const size_t dataAt = (out.size() + 3) & ~size_t{3};
      out.resize(dataAt, 0);
      out.insert(out.end(), face.begin() + offset, face.begin() + offset + length);
      put32(out, at + 12 + 16 * t + 8, uint32_t(dataAt));
    }
  }
  return out;
}

}  // namespace quillary::windows::testing
