#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/byte_streams.h"
#include "vexa/encodable_value.h"
#include "vexa/export.h"

namespace vexa {

// Type bytes of the standard encoding.
enum class StandardType : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Nesting deeper than this is refused on read, so hostile input cannot exhaust the stack.
inline constexpr int kMaxCodecNesting = 512;

// The native side's value serializer. Like the toolkit's standard writer it writes no padding
// after an empty typed list; reading always aligns before typed-list elements, empty or not.
// Derive from it to change how values are written: lists and maps call WriteValue back for
// every element, so an override also applies to nested values.
class VEXA_EXPORT StandardCodecSerializer {
 public:
  StandardCodecSerializer();
  virtual ~StandardCodecSerializer();
  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  static const StandardCodecSerializer& GetInstance();

  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;
  // Reads the value after its type byte; unknown types throw CodecError.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  EncodableValue ReadValue(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
  size_t ReadSize(ByteStreamReader* stream) const;

 protected:
  // Whether an empty typed list is followed by the padding its elements would have needed.
  virtual bool PadsEmptyTypedLists() const { return false; }

 private:
  template <typename T>
  void WriteTypedList(uint8_t type, const std::vector<T>& list, ByteStreamWriter* stream) const;
};

// The app side's serializer: always aligns before typed-list elements, empty or not, when
// reading and when writing.
class VEXA_EXPORT AppCodecSerializer : public StandardCodecSerializer {
 public:
  static const AppCodecSerializer& GetInstance();

 protected:
  bool PadsEmptyTypedLists() const override { return true; }
};

}  // namespace vexa
