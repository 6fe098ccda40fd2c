/*
 * Holds the checked block reads and the bulk writes of the cursor pair. The raw and text reads
 * return views into the reader's data, and the position advances only after the bounds check, so a
 * failed read leaves it where it was.
 */
#include "desktop/byte_cursor.h"

#include <cstring>

#include "desktop/error.h"

namespace quillary::desktop {

void ByteReader::fail() const { throw Error(truncated_); }

std::span<const uint8_t> ByteReader::bytes(size_t count) {
  if (count > remaining()) fail();
  const auto part = data_.subspan(position_, count);
  position_ += count;
  return part;
}

Uuid ByteReader::identity() {
  const auto raw = bytes(16);
  Uuid id;
  std::memcpy(id.data(), raw.data(), id.size());
  return id;
}

std::string_view ByteReader::text(size_t count) {
  const auto raw = bytes(count);
  return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

// Dividing avoids the overflow that multiplying a large claim could cause: with 10 bytes left and
// 4-byte elements, 10 / 4 = 2, so a claim of 3 fails.
size_t ByteReader::count(uint64_t count, size_t elementSize) {
  const size_t size = elementSize == 0 ? 1 : elementSize;
  if (count > remaining() / size) fail();
  return static_cast<size_t>(count);
}

void ByteWriter::bytes(std::span<const uint8_t> data) {
  auto& o = out();
  o.insert(o.end(), data.begin(), data.end());
}

void ByteWriter::text(std::string_view data) {
  auto& o = out();
  o.insert(o.end(), data.begin(), data.end());
}

void ByteWriter::patchU32(size_t offset, uint32_t value) {
  auto& o = out();
  for (size_t i = 0; i < 4; ++i) o.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace quillary::desktop
