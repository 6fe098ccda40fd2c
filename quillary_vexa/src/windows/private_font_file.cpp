/*
 * Gives a font a new family name without moving any existing table. windowsRenameFontFamily walks
 * the table directory of each face, has renamedTable build a new name table, appends it to a copy
 * of the font and rewrites the checksum, offset and length in the directory entry. Reads go to the
 * unchanged input through Bytes and writes go to the copy, which only grows at its end, so offsets
 * found in one hold in the other. A structure that does not fit within the bytes ends the whole
 * call with nothing.
 */
#include "windows/private_font_file.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace quillary_vexa {
namespace {

constexpr uint32_t kTagName = 0x6E616D65;  // "name"
constexpr uint32_t kCollection = 0x74746366;  // "ttcf"
constexpr uint32_t kMaxFaces = 256;

// Big-endian reads over a borrowed array. u16 and u32 do not check the range themselves, so has
// must have covered the bytes first.
struct Bytes {
  const QByteArray& data;
  // Compares with the remainder instead of adding, so no sum can overflow: in 100 bytes, offset 96
  // with count 4 fits and count 5 does not.
  bool has(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= data.size() && count <= data.size() - offset;
  }
  uint16_t u16(int64_t at) const {
    return uint16_t(uint8_t(data[qsizetype(at)]) << 8 | uint8_t(data[qsizetype(at + 1)]));
  }
  uint32_t u32(int64_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
};

void putU16(QByteArray& out, uint16_t value) {
  out.append(char(value >> 8));
  out.append(char(value & 0xFF));
}
void setU32(QByteArray& out, int64_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) out[qsizetype(at + k)] = char((value >> (24 - 8 * k)) & 0xFF);
}

struct NameRecord {
  uint16_t platform, encoding, language, name;
  QByteArray text;
  bool operator<(const NameRecord& other) const {
    return std::tie(platform, encoding, language, name) <
           std::tie(other.platform, other.encoding, other.language, other.name);
  }
};

// Id 21 is dropped with the others but not written back: renamedTable adds only 1, 4 and 16.
bool isFamilyName(uint16_t id) { return id == 1 || id == 4 || id == 16 || id == 21; }

// A format 0 name table: the old records that do not name the family, then ours.
std::optional<QByteArray> renamedTable(const Bytes& file, int64_t offset, int64_t length,
                                       const QString& family) {
  if (!file.has(offset, length) || length < 6) return std::nullopt;
  const uint16_t count = file.u16(offset + 2);
  const int64_t storage = offset + file.u16(offset + 4);
  if (6 + int64_t(count) * 12 > length) return std::nullopt;
  std::vector<NameRecord> records;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t at = offset + 6 + k * 12;
    NameRecord record{file.u16(at), file.u16(at + 2), file.u16(at + 4), file.u16(at + 6), {}};
    // Language ids from 0x8000 up refer to language tags, which a format 0 table does not have, so
    // these records cannot be carried over. Records skipped here never have their text range
    // checked.
    if (isFamilyName(record.name) || record.language >= 0x8000) continue;
    const int64_t textAt = storage + file.u16(at + 10);
    const int64_t textLength = file.u16(at + 8);
    if (textAt + textLength > offset + length || !file.has(textAt, textLength)) return std::nullopt;
    record.text = file.data.mid(textAt, textLength);
    records.push_back(std::move(record));
  }
  QByteArray utf16;
  for (QChar unit : family) putU16(utf16, unit.unicode());
  // Platform 3, encoding 1 and language 0x409 mean Windows, Unicode and US English, whose strings
  // are big-endian UTF-16.
  for (uint16_t id : {uint16_t(1), uint16_t(4), uint16_t(16)}) {
    records.push_back({3, 1, 0x409, id, utf16});
  }
  // Name records must be ordered by these four fields, and ours were appended last.
  std::sort(records.begin(), records.end());
  QByteArray table;
  putU16(table, 0);
  putU16(table, uint16_t(records.size()));
  // Strings start right after the records: with only our three, at 6 + 3 * 12 = 42.
  putU16(table, uint16_t(6 + records.size() * 12));
  QByteArray strings;
  for (const NameRecord& record : records) {
    // Text lengths and offsets are 16-bit fields, so the string area may not outgrow them.
    if (strings.size() + record.text.size() > 0xFFFF) return std::nullopt;
    putU16(table, record.platform);
    putU16(table, record.encoding);
    putU16(table, record.language);
    putU16(table, record.name);
    putU16(table, uint16_t(record.text.size()));
    putU16(table, uint16_t(strings.size()));
    strings += record.text;
  }
  return table + strings;
}

// Sums big-endian words modulo 2^32, reading missing tail bytes as zero: 00 01 00 02 03 gives
// 0x00010002 + 0x03000000 = 0x03010002.
uint32_t checksum(const QByteArray& table) {
  uint32_t sum = 0;
  for (qsizetype at = 0; at < table.size(); at += 4) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = word << 8 | (at + k < table.size() ? uint8_t(table[at + k]) : 0);
    }
    sum += word;
  }
  return sum;
}

}  // namespace

std::optional<QByteArray> windowsRenameFontFamily(const QByteArray& font, const QString& family) {
  const Bytes file{font};
  if (!file.has(0, 12)) return std::nullopt;
  std::vector<int64_t> directories;
  if (file.u32(0) == kCollection) {
    const uint32_t faces = file.u32(8);
    if (faces == 0 || faces > kMaxFaces || !file.has(12, int64_t(faces) * 4)) return std::nullopt;
    for (uint32_t k = 0; k < faces; ++k) directories.push_back(file.u32(12 + k * 4));
  } else {
    const uint32_t version = file.u32(0);
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) {
      return std::nullopt;  // "OTTO", "true"
    }
    directories.push_back(0);
  }
  QByteArray out = font;
  // One new table per distinct old one: faces of a collection may share theirs.
  std::map<int64_t, std::pair<int64_t, QByteArray>> placed;
  for (int64_t directory : directories) {
    if (!file.has(directory, 12)) return std::nullopt;
    const uint16_t tables = file.u16(directory + 4);
    if (!file.has(directory + 12, int64_t(tables) * 16)) return std::nullopt;
    bool found = false;
    for (int64_t k = 0; k < tables; ++k) {
      const int64_t entry = directory + 12 + k * 16;
      if (file.u32(entry) != kTagName) continue;
      const int64_t offset = file.u32(entry + 8);
      const int64_t length = file.u32(entry + 12);
      auto done = placed.find(offset);
      if (done == placed.end()) {
        std::optional<QByteArray> renamed = renamedTable(file, offset, length, family);
        if (!renamed) return std::nullopt;
        while (out.size() % 4 != 0) out.append('\0');
        // Directory offsets are 32-bit, so the end of the new table has to stay within that range.
        if (out.size() > int64_t(UINT32_MAX) - renamed->size()) return std::nullopt;
        done = placed.emplace(offset, std::make_pair(int64_t(out.size()), *renamed)).first;
        out += *renamed;
        while (out.size() % 4 != 0) out.append('\0');
      }
      const QByteArray& table = done->second.second;
      setU32(out, entry + 4, checksum(table));
      setU32(out, entry + 8, uint32_t(done->second.first));
      // The length without padding; the zeros appended after the table only keep the file aligned
      // to four bytes.
      setU32(out, entry + 12, uint32_t(table.size()));
      found = true;
    }
    // A face without a name table fails the whole font, even when other faces were already renamed
    // in the copy.
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace quillary_vexa
