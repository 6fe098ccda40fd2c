#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// An encoded message whose large byte lists travel in buffers of their own instead of being
// copied into it. `bytes` is the message with the elements of each such list cut out; `lists`
// holds those elements in message order, each with the offset in `bytes` it belongs at. The
// message on the wire is `bytes` with every list put back at its offset.
struct VEXA_EXPORT SplicedMessage {
  struct List {
    size_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> bytes;
  std::vector<List> lists;

  size_t size() const;
  // The whole message; without lists its buffer is handed over as it is.
  std::vector<uint8_t> flatten() &&;
};

// Byte lists at least this long are spliced rather than copied.
inline constexpr size_t kSplicedListMinBytes = 65536;

// Appends little-endian values to a byte vector it does not own. Without a vector it keeps
// nothing and only counts, so that a message can be sized before it is written.
class VEXA_EXPORT ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}
  // A run of bytes written as the whole contents of one of `lists` (kSplicedListMinBytes or
  // longer) is not copied: it is noted in `splices` with its offset in the buffer, and the
  // position moves on as if it had been written. Each list is spliced at most once.
  struct Splice {
    size_t offset;
    std::vector<uint8_t>* list;
  };
  ByteStreamWriter(std::vector<uint8_t>* buffer, std::vector<std::vector<uint8_t>*> lists,
                   std::vector<Splice>* splices)
      : buffer_(buffer), spliceable_(std::move(lists)), splices_(splices) {}

  void WriteByte(uint8_t byte);
  void WriteBytes(const uint8_t* bytes, size_t length);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteFloat64(double value);
  // Zero bytes up to the next multiple of `alignment` of the position in the message.
  void WriteAlignment(uint8_t alignment);
  size_t position() const { return copied() + spliced_; }
  // The bytes written into the buffer (or counted), without the spliced runs.
  size_t copied() const { return buffer_ ? buffer_->size() : counted_; }

 private:
  bool Splices(const uint8_t* bytes, size_t length);

  std::vector<uint8_t>* buffer_;
  size_t counted_ = 0;
  std::vector<std::vector<uint8_t>*> spliceable_;
  std::vector<Splice>* splices_ = nullptr;
  size_t spliced_ = 0;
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
  // Reads the message as it is on the wire; its spliced lists are handed out by
  // TakeSplicedList. Any other read that would run into a spliced list throws CodecError.
  explicit ByteStreamReader(SplicedMessage* message);

  // The spliced list that starts here when it is exactly `length` bytes long, moved out of the
  // message; nothing otherwise.
  std::optional<std::vector<uint8_t>> TakeSplicedList(size_t length);

  uint8_t ReadByte();
  void ReadBytes(uint8_t* out, size_t length);
  // The next `length` bytes in place, valid as long as the reader's input.
  const uint8_t* ReadSpan(size_t length);
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadFloat64();
  void ReadAlignment(uint8_t alignment);
  size_t position() const { return position_ + taken_; }
  size_t remaining() const { return size_ - position_ + untaken_; }

 private:
  void Require(size_t length) const;

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;  // in data_
  std::vector<SplicedMessage::List>* lists_ = nullptr;
  size_t next_ = 0;     // the first list not taken yet
  size_t taken_ = 0;    // bytes of the lists taken so far
  size_t untaken_ = 0;  // bytes of the lists still to come
};

}  // namespace vexa
