/*
 * Sets up the channels' method codec and converts two kinds of value for it: integers of either
 * width, and object references sent as maps.
 */
#include "vexa_windows/engine_codec.h"

namespace quillary::vexa_windows {

const vexa::StandardMethodCodec& engineMethodCodec() {
  // GetInstance is given a pointer, so the serializer is static: built once, with an address that
  // stays valid after this call returns.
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
