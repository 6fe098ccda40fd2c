/*
 * Turns EncodableValue trees into bytes and back. Each value starts with a type byte; strings,
 * lists and maps follow it with a size, and containers then hold further complete values, so
 * reading and writing recurse through ReadValue and WriteValue. Sizes read from a message are
 * compared with the bytes left before memory is set aside for them. Problems found here are thrown
 * as CodecError, and a thread-local counter limits how deeply a message may nest.
 */
#include "vexa/standard_codec.h"

#include <cstring>
#include <limits>

namespace vexa {
namespace {

// ReadValueOfType is virtual with a fixed signature, so the nesting depth of the value being
// read is tracked per thread.
thread_local int read_depth = 0;

// Counts one nesting level for as long as it lives, so the count also drops when an exception
// unwinds the read.
class DepthGuard {
 public:
  DepthGuard() {
    if (++read_depth > kMaxCodecNesting) {
      // The destructor does not run for an object whose constructor throws, so the level is given
      // back here. Otherwise the thread would start its next message with a count that is too
      // high.
      --read_depth;
      throw CodecError("vexa codec: values are nested too deeply");
    }
  }
  ~DepthGuard() { --read_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

uint8_t TypeByte(StandardType type) { return static_cast<uint8_t>(type); }

template <typename T>
EncodableValue ReadTypedList(const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  size_t count = serializer.ReadSize(stream);
  if constexpr (sizeof(T) > 1) stream->ReadAlignment(sizeof(T));
  // Checked before allocating, so a hostile size cannot ask for more memory than the message.
  if (count > stream->remaining() / sizeof(T)) {
    // Dividing the remaining bytes cannot overflow, as multiplying the count could. With 20 bytes
    // left, a list of doubles may have 2 elements, and 3 end up here.
    throw CodecError("vexa codec: list size runs past the end of the message");
  }
  if constexpr (sizeof(T) == 1) {
    // When the stream hands over a ready vector for this list, it is moved into the value and its
    // buffer is not copied.
    if (std::optional<std::vector<uint8_t>> spliced = stream->TakeSplicedList(count)) {
      return EncodableValue(std::move(*spliced));
    }
    // Copied straight from the message: no zeroing pass over a large raster first.
    const uint8_t* bytes = stream->ReadSpan(count);
    return EncodableValue(std::vector<T>(bytes, bytes + count));
  } else {
    std::vector<T> list(count);
    // Elements are copied as raw memory, so the message holds them in the byte order of the
    // machine. The same goes for the multi-byte sizes.
    stream->ReadBytes(reinterpret_cast<uint8_t*>(list.data()), count * sizeof(T));
    return EncodableValue(std::move(list));
  }
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  // Built on first use, and the language makes that first use safe from several threads at once.
  static const StandardCodecSerializer instance;
  return instance;
}

const AppCodecSerializer& AppCodecSerializer::GetInstance() {
  static const AppCodecSerializer instance;
  return instance;
}

// Sizes up to 253 take one byte; 254 and 255 are kept as markers for a 2-byte or 4-byte size. So
// 200 is written as the single byte 200, while 300 becomes 254, 44, 1 on a little-endian machine
// (44 + 1 * 256). ReadSize must use the same limits.
void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    stream->WriteByte(254);
    uint16_t value = static_cast<uint16_t>(size);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), 2);
  } else {
    if (size > std::numeric_limits<uint32_t>::max()) {
      // By now the caller has already written the type byte, so after this exception the stream
      // holds a partial value and its content should be dropped.
      throw CodecError("vexa codec: value is too large to encode");
    }
    stream->WriteByte(255);
    uint32_t value = static_cast<uint32_t>(size);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), 4);
  }
}

// Accepts a small size in a longer form too, so 254, 5, 0 gives 5 on a little-endian machine. The
// result comes straight from the message and can be as large as 4294967295, so callers compare it
// with the remaining bytes before they allocate.
size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  uint8_t first = stream->ReadByte();
  if (first < 254) return first;
  if (first == 254) {
    uint16_t value;
    stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), 2);
    return value;
  }
  uint32_t value;
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), 4);
  return value;
}

template <typename T>
void StandardCodecSerializer::WriteTypedList(uint8_t type, const std::vector<T>& list,
                                             ByteStreamWriter* stream) const {
  stream->WriteByte(type);
  WriteSize(list.size(), stream);
  if (list.empty() && !PadsEmptyTypedLists()) return;
  // The padding goes between the size and the elements, because it is the first element that has
  // to be aligned, not the type byte.
  if constexpr (sizeof(T) > 1) stream->WriteAlignment(sizeof(T));
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(T));
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  // The case numbers are positions of the alternatives in the EncodableValue variant. Reordering
  // the alternatives would break the std::get calls below, so a new one belongs at the end, with
  // its own case.
  switch (value.index()) {
    case 0:
      stream->WriteByte(TypeByte(StandardType::kNull));
      break;
    case 1:
      stream->WriteByte(
          TypeByte(std::get<bool>(value) ? StandardType::kTrue : StandardType::kFalse));
      break;
    case 2:
      stream->WriteByte(TypeByte(StandardType::kInt32));
      stream->WriteInt32(std::get<int32_t>(value));
      break;
    case 3:
      stream->WriteByte(TypeByte(StandardType::kInt64));
      stream->WriteInt64(std::get<int64_t>(value));
      break;
    case 4:
      stream->WriteByte(TypeByte(StandardType::kFloat64));
      // Padding follows the type byte, so a double whose type byte is at offset 0 starts at offset
      // 8. The reader skips the same gap.
      stream->WriteAlignment(8);
      stream->WriteFloat64(std::get<double>(value));
      break;
    case 5: {
      const auto& text = std::get<std::string>(value);
      stream->WriteByte(TypeByte(StandardType::kString));
      WriteSize(text.size(), stream);
      // The size counts bytes, not characters, and no terminator is written, so text with zero
      // bytes in it survives the trip.
      stream->WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
    }
    case 6: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      stream->WriteByte(TypeByte(StandardType::kUInt8List));
      WriteSize(bytes.size(), stream);
      stream->WriteBytes(bytes.data(), bytes.size());
      break;
    }
    case 7:
      WriteTypedList(TypeByte(StandardType::kInt32List), std::get<std::vector<int32_t>>(value),
                     stream);
      break;
    case 8:
      WriteTypedList(TypeByte(StandardType::kInt64List), std::get<std::vector<int64_t>>(value),
                     stream);
      break;
    case 9:
      WriteTypedList(TypeByte(StandardType::kFloat64List), std::get<std::vector<double>>(value),
                     stream);
      break;
    case 10: {
      const auto& list = std::get<EncodableList>(value);
      stream->WriteByte(TypeByte(StandardType::kList));
      WriteSize(list.size(), stream);
      for (const auto& element : list) WriteValue(element, stream);
      break;
    }
    case 11: {
      const auto& map = std::get<EncodableMap>(value);
      stream->WriteByte(TypeByte(StandardType::kMap));
      WriteSize(map.size(), stream);
      for (const auto& [key, element] : map) {
        WriteValue(key, stream);
        WriteValue(element, stream);
      }
      break;
    }
    case 12:
      WriteTypedList(TypeByte(StandardType::kFloat32List), std::get<std::vector<float>>(value),
                     stream);
      break;
    default:
      throw CodecError("vexa codec: value has no encoding");
  }
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  uint8_t type = stream->ReadByte();
  // Lives until the nested read returns. A list inside a list that holds a number reaches depth 3:
  // one for each list and one for the number.
  DepthGuard guard;
  return ReadValueOfType(type, stream);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type,
                                                        ByteStreamReader* stream) const {
  // A byte that matches no enumerator leaves the switch without returning and reaches the throw at
  // the end.
  switch (static_cast<StandardType>(type)) {
    case StandardType::kNull:
      return EncodableValue();
    case StandardType::kTrue:
      return EncodableValue(true);
    case StandardType::kFalse:
      return EncodableValue(false);
    case StandardType::kInt32:
      return EncodableValue(stream->ReadInt32());
    case StandardType::kInt64:
      return EncodableValue(stream->ReadInt64());
    case StandardType::kFloat64:
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadFloat64());
    case StandardType::kString: {
      size_t size = ReadSize(stream);
      if (size > stream->remaining()) {
        throw CodecError("vexa codec: string size runs past the end of the message");
      }
      std::string text(size, '\0');
      stream->ReadBytes(reinterpret_cast<uint8_t*>(text.data()), size);
      return EncodableValue(std::move(text));
    }
    case StandardType::kUInt8List:
      return ReadTypedList<uint8_t>(*this, stream);
    case StandardType::kInt32List:
      return ReadTypedList<int32_t>(*this, stream);
    case StandardType::kInt64List:
      return ReadTypedList<int64_t>(*this, stream);
    case StandardType::kFloat64List:
      return ReadTypedList<double>(*this, stream);
    case StandardType::kFloat32List:
      return ReadTypedList<float>(*this, stream);
    case StandardType::kList: {
      size_t count = ReadSize(stream);
      // Every element takes at least its type byte.
      if (count > stream->remaining()) {
        throw CodecError("vexa codec: list size runs past the end of the message");
      }
      EncodableList list;
      list.reserve(count);
      for (size_t i = 0; i < count; ++i) list.push_back(ReadValue(stream));
      return EncodableValue(std::move(list));
    }
    case StandardType::kMap: {
      size_t count = ReadSize(stream);
      // An entry needs at least two bytes, the type bytes of its key and its element, so 5
      // remaining bytes allow no more than 2 entries.
      if (count > stream->remaining() / 2) {
        throw CodecError("vexa codec: map size runs past the end of the message");
      }
      EncodableMap map;
      for (size_t i = 0; i < count; ++i) {
        // Key and element are read in separate statements because the order in which function
        // arguments are evaluated is not fixed, and the key comes first in the message.
        EncodableValue key = ReadValue(stream);
        EncodableValue element = ReadValue(stream);
        // If a key occurs twice, the later element wins.
        map.insert_or_assign(std::move(key), std::move(element));
      }
      return EncodableValue(std::move(map));
    }
  }
  throw CodecError("vexa codec: unknown type byte " + std::to_string(type));
}

}  // namespace vexa
