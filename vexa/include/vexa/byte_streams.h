#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

// Raised for every malformed message: truncated input, an unknown type byte, a size past the
// end, nesting that is too deep. Reading never goes past the end of its input.
class VEXA_EXPORT CodecError : public std::runtime_error {
 public:
  explicit CodecError(const std::string& what) : std::runtime_error(what) {}
};

// Appends little-endian values to a byte vector it does not own. Without a vector it keeps
// nothing and only counts, so that a message can be sized before it is written.
class VEXA_EXPORT ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}

  void WriteByte(uint8_t byte);
  void WriteBytes(const uint8_t* bytes, size_t length);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteFloat64(double value);
  // Zero bytes up to the next multiple of `alignment` of the position in the message.
  void WriteAlignment(uint8_t alignment);
  size_t position() const { return buffer_ ? buffer_->size() : counted_; }

 private:
  std::vector<uint8_t>* buffer_;
  size_t counted_ = 0;
};

// Reads little-endian values from bytes it does not own; throws CodecError instead of reading
// past the end.
class VEXA_EXPORT ByteStreamReader {
 public:
  ByteStreamReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteStreamReader(const std::vector<uint8_t>& bytes)
      : ByteStreamReader(bytes.data(), bytes.size()) {}
  // The reader does not own its bytes; a temporary would be gone before the first read.
  explicit ByteStreamReader(std::vector<uint8_t>&&) = delete;

  uint8_t ReadByte();
  void ReadBytes(uint8_t* out, size_t length);
  // The next `length` bytes in place, valid as long as the reader's input.
  const uint8_t* ReadSpan(size_t length);
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadFloat64();
  void ReadAlignment(uint8_t alignment);
  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }

 private:
  void Require(size_t length) const;

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace vexa
