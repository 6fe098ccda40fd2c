#include "vexa_windows/engine_codec.h"

#include <string>
#include <vector>

namespace quillary::vexa_windows {
namespace {

template <typename Element>
bool writeEmptyTypedList(const vexa::EncodableValue& value, vexa::StandardType type,
                         uint8_t alignment, vexa::ByteStreamWriter* stream) {
  const auto* list = std::get_if<std::vector<Element>>(&value);
  if (list == nullptr || !list->empty()) return false;
  stream->WriteByte(static_cast<uint8_t>(type));
  stream->WriteByte(0);  // size 0 in the one-byte size form
  stream->WriteAlignment(alignment);
  return true;
}

}  // namespace

void QuillaryCodecSerializer::WriteValue(const vexa::EncodableValue& value,
                                         vexa::ByteStreamWriter* stream) const {
  using vexa::StandardType;
  if (writeEmptyTypedList<int32_t>(value, StandardType::kInt32List, 4, stream) ||
      writeEmptyTypedList<int64_t>(value, StandardType::kInt64List, 8, stream) ||
      writeEmptyTypedList<double>(value, StandardType::kFloat64List, 8, stream) ||
      writeEmptyTypedList<float>(value, StandardType::kFloat32List, 4, stream)) {
    return;
  }
  vexa::StandardCodecSerializer::WriteValue(value, stream);
}

const vexa::StandardMethodCodec& engineMethodCodec() {
  static const QuillaryCodecSerializer serializer;
  return vexa::StandardMethodCodec::GetInstance(&serializer);
}

std::optional<int64_t> channelInteger(const vexa::EncodableValue& value) {
  if (const auto* narrow = std::get_if<int32_t>(&value)) return *narrow;
  if (const auto* wide = std::get_if<int64_t>(&value)) return *wide;
  return std::nullopt;
}

vexa::EncodableValue encodeObjectRef(const drawing::AnnotationObjectRef& reference) {
  return vexa::EncodableMap{
      {vexa::EncodableValue("kind"), vexa::EncodableValue(static_cast<int32_t>(reference.kind))},
      {vexa::EncodableValue("bytes"), vexa::EncodableValue(static_cast<int32_t>(reference.bytes))},
      {vexa::EncodableValue("sha256"), vexa::EncodableValue(reference.sha256)},
  };
}

}  // namespace quillary::vexa_windows
