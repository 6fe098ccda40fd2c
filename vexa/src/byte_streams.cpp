#include "vexa/byte_streams.h"

#include <cstring>

namespace vexa {

// The host is little-endian (x86-64), which is also the wire order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the codec assumes a little-endian host");

void ByteStreamWriter::WriteByte(uint8_t byte) {
  if (buffer_ == nullptr) {
    ++counted_;
    return;
  }
  buffer_->push_back(byte);
}

void ByteStreamWriter::WriteBytes(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  if (buffer_ == nullptr) {
    counted_ += length;
    return;
  }
  buffer_->insert(buffer_->end(), bytes, bytes + length);
}

void ByteStreamWriter::WriteInt32(int32_t value) {
  WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

void ByteStreamWriter::WriteInt64(int64_t value) {
  WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

void ByteStreamWriter::WriteFloat64(double value) {
  WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

void ByteStreamWriter::WriteAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  size_t mod = position() % alignment;
  if (mod == 0) return;
  if (buffer_ == nullptr) {
    counted_ += alignment - mod;
    return;
  }
  buffer_->insert(buffer_->end(), alignment - mod, 0);
}

void ByteStreamReader::Require(size_t length) const {
  if (length > remaining()) throw CodecError("vexa codec: message is truncated");
}

uint8_t ByteStreamReader::ReadByte() {
  Require(1);
  return data_[position_++];
}

void ByteStreamReader::ReadBytes(uint8_t* out, size_t length) {
  Require(length);
  if (length == 0) return;
  std::memcpy(out, data_ + position_, length);
  position_ += length;
}

const uint8_t* ByteStreamReader::ReadSpan(size_t length) {
  Require(length);
  const uint8_t* span = data_ + position_;
  position_ += length;
  return span;
}

int32_t ByteStreamReader::ReadInt32() {
  int32_t value;
  ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof value);
  return value;
}

int64_t ByteStreamReader::ReadInt64() {
  int64_t value;
  ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof value);
  return value;
}

double ByteStreamReader::ReadFloat64() {
  double value;
  ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof value);
  return value;
}

void ByteStreamReader::ReadAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  size_t mod = position_ % alignment;
  if (mod == 0) return;
  Require(alignment - mod);
  position_ += alignment - mod;
}

}  // namespace vexa
