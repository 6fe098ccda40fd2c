/*
 * Writes and reads the codec's primitive values over a byte buffer, with large byte lists
 * optionally kept beside the buffer instead of inside it. The writer either appends to its buffer
 * or, without one, only counts the bytes. Lists set aside are recorded with their offset in the
 * plain bytes, and the reader uses these offsets to give each list back at the place where it
 * belongs. A failed read throws CodecError.
 */
#include "vexa/byte_streams.h"

#include <cstring>

namespace vexa {

// The host is little-endian (x86-64), which is also the wire order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the codec assumes a little-endian host");

size_t SplicedMessage::size() const {
  size_t total = bytes.size();
  for (const List& list : lists) total += list.bytes.size();
  return total;
}

// Offsets refer to the plain bytes alone and must not decrease. With 10 plain bytes and a 3-byte
// list at offset 4, the result is plain bytes 0 to 3, the list, then plain bytes 4 to 9, 13 in
// all.
std::vector<uint8_t> SplicedMessage::flatten() && {
  if (lists.empty()) return std::move(bytes);
  std::vector<uint8_t> whole;
  whole.reserve(size());
  size_t from = 0;
  for (const List& list : lists) {
    whole.insert(whole.end(), bytes.begin() + from, bytes.begin() + list.offset);
    whole.insert(whole.end(), list.bytes.begin(), list.bytes.end());
    from = list.offset;
  }
  whole.insert(whole.end(), bytes.begin() + from, bytes.end());
  return whole;
}

// Recognises a list by its address and length, not its content, so only a write of the registered
// vector's whole data matches. The entry is then cleared, because a list can be given away only
// once.
bool ByteStreamWriter::Splices(const uint8_t* bytes, size_t length) {
  if (splices_ == nullptr || length < kSplicedListMinBytes) return false;
  for (std::vector<uint8_t>*& list : spliceable_) {
    if (list != nullptr && list->data() == bytes && list->size() == length) {
      splices_->push_back({copied(), list});
      list = nullptr;
      spliced_ += length;
      return true;
    }
  }
  return false;
}

void ByteStreamWriter::WriteByte(uint8_t byte) {
  if (buffer_ == nullptr) {
    ++counted_;
    return;
  }
  buffer_->push_back(byte);
}

void ByteStreamWriter::WriteBytes(const uint8_t* bytes, size_t length) {
  if (length == 0 || Splices(bytes, length)) return;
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

// Pads with zeros up to the next multiple: at position 13 with alignment 8, mod is 5 and three
// bytes follow. Counting adds the same amount, so the count agrees with a real write.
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

ByteStreamReader::ByteStreamReader(SplicedMessage* message)
    : data_(message->bytes.data()), size_(message->bytes.size()), lists_(&message->lists) {
  size_t offset = 0;
  for (const SplicedMessage::List& list : message->lists) {
    // Offsets must be in order and inside the plain bytes; two lists may share an offset.
    if (list.offset < offset || list.offset > size_) {
      throw CodecError("vexa codec: spliced list out of place");
    }
    offset = list.offset;
    untaken_ += list.bytes.size();
  }
}

void ByteStreamReader::Require(size_t length) const {
  if (length > remaining()) throw CodecError("vexa codec: message is truncated");
  // A plain read may end where the next list starts but not run past it. With a list at offset 10
  // and position_ 8, two bytes are allowed and four throw.
  if (lists_ != nullptr && next_ < lists_->size() && position_ + length > (*lists_)[next_].offset) {
    throw CodecError("vexa codec: spliced list out of place");
  }
  if (length > size_ - position_) throw CodecError("vexa codec: message is truncated");
}

// Takes the next list only if it sits exactly here and has the expected length. Otherwise nothing
// is consumed, and the caller can read the bytes the ordinary way.
std::optional<std::vector<uint8_t>> ByteStreamReader::TakeSplicedList(size_t length) {
  if (lists_ == nullptr || next_ >= lists_->size()) return std::nullopt;
  SplicedMessage::List& list = (*lists_)[next_];
  if (list.offset != position_ || list.bytes.size() != length) return std::nullopt;
  ++next_;
  taken_ += length;
  untaken_ -= length;
  return std::move(list.bytes);
}

uint8_t ByteStreamReader::ReadByte() {
  Require(1);
  return data_[position_++];
}

void ByteStreamReader::ReadBytes(uint8_t* out, size_t length) {
  Require(length);
  // Keeps memcpy away from the null data pointer that an empty message may have.
  if (length == 0) return;
  std::memcpy(out, data_ + position_, length);
  position_ += length;
}

// The span points into the message's own bytes, so it is valid only as long as they are.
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
  size_t mod = position() % alignment;
  if (mod == 0) return;
  // Padding must be present in the message, but its bytes are skipped without being compared with
  // zero.
  Require(alignment - mod);
  position_ += alignment - mod;
}

}  // namespace vexa
