#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/uuid.h"

// The little-endian reader and writer every engine file format is built on. A format names its
// own "truncated" message once; every read past the end throws quillary::Error with it.
namespace quillary::desktop {

class ByteReader {
 public:
  // `truncated` must outlive the reader (formats pass a string literal).
  ByteReader(std::span<const uint8_t> data, const char* truncated)
      : data_(data), truncated_(truncated) {}

  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }
  bool atEnd() const { return position_ == data_.size(); }
  std::span<const uint8_t> rest() const { return data_.subspan(position_); }

  // Inline: the formats read their numbers one field at a time, millions of them per file.
  uint64_t littleEndian(size_t byteCount) {
    if (byteCount > remaining()) fail();
    const uint8_t* raw = data_.data() + position_;
    position_ += byteCount;
    uint64_t value = 0;
    for (size_t i = 0; i < byteCount; ++i) value |= uint64_t{raw[i]} << (8 * i);
    return value;
  }
  uint8_t u8() { return static_cast<uint8_t>(littleEndian(1)); }
  uint16_t u16() { return static_cast<uint16_t>(littleEndian(2)); }
  uint32_t u32() { return static_cast<uint32_t>(littleEndian(4)); }
  uint64_t u64() { return littleEndian(8); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64() { return std::bit_cast<double>(littleEndian(8)); }
  // Reads an f64 field at `at`, from a run taken whole with bytes().
  static double loadF64(const uint8_t* at) {
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, at, sizeof bits);
    } else {
      for (size_t i = 0; i < 8; ++i) bits |= uint64_t{at[i]} << (8 * i);
    }
    return std::bit_cast<double>(bits);
  }
  Uuid identity();
  std::span<const uint8_t> bytes(size_t count);
  std::string_view text(size_t count);
  void skip(size_t count) { bytes(count); }

  // A claimed element count, checked against what is left before anything is reserved:
  // `count` elements of at least `elementSize` bytes each must fit in the remaining bytes.
  size_t count(uint64_t count, size_t elementSize);

  [[noreturn]] void fail() const;

 private:
  std::span<const uint8_t> data_;
  const char* truncated_;
  size_t position_ = 0;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(&out) {}

  void littleEndian(uint64_t value, size_t byteCount) {
    auto& o = out();
    // Bytes past the eighth are zero.
    for (size_t i = 0; i < byteCount; ++i) {
      o.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
    }
  }
  void u8(uint8_t value) { out().push_back(value); }
  void u16(uint16_t value) { littleEndian(value, 2); }
  void u32(uint32_t value) { littleEndian(value, 4); }
  void u64(uint64_t value) { littleEndian(value, 8); }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void i64(int64_t value) { u64(static_cast<uint64_t>(value)); }
  void f64(double value) { littleEndian(std::bit_cast<uint64_t>(value), 8); }
  void identity(const Uuid& id) { bytes(id); }
  void bytes(std::span<const uint8_t> data);
  void text(std::string_view data);
  // Appends `count` zero bytes and returns them, for a run of fields filled in place with
  // storeF64 (one growth of the buffer instead of one per field).
  std::span<uint8_t> extend(size_t count) {
    auto& o = out();
    const size_t at = o.size();
    o.resize(at + count);
    return std::span<uint8_t>(o).subspan(at);
  }
  // Writes `value` as f64 does, at `at`.
  static void storeF64(uint8_t* at, double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &bits, sizeof bits);
    } else {
      for (size_t i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  }
  // Overwrites a u32 written earlier at `offset` (a length or checksum known only later).
  void patchU32(size_t offset, uint32_t value);

  // Room for `count` more bytes, so a writer that knows its size grows the buffer once.
  void reserve(size_t count) { out().reserve(size() + count); }
  size_t size() const { return out_ ? out_->size() : own_.size(); }
  std::vector<uint8_t>& out() { return out_ ? *out_ : own_; }
  std::vector<uint8_t> take() { return std::move(out()); }

 private:
  std::vector<uint8_t>* out_ = nullptr;
  std::vector<uint8_t> own_;
};

}  // namespace quillary::desktop
