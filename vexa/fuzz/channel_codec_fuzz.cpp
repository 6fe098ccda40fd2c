// libFuzzer target over the channel codec. The first byte picks the serializer (the native
// side's or the app side's, which pads empty typed lists) and what the rest is read as: a
// method call, a reply envelope or a bare value. Malformed input must be refused with
// CodecError; whatever decodes must encode again, and that encoding must decode and encode to
// the same bytes (values are compared as bytes, so NaN payloads compare equal). The round
// trip writes with the padding serializer: the native one leaves an empty typed list
// unpadded, which a reader, always aligning, reads differently by design.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vexa/byte_streams.h"
#include "vexa/method_codec.h"
#include "vexa/standard_codec.h"

namespace {

using namespace vexa;

std::vector<uint8_t> writeValue(const StandardCodecSerializer& serializer,
                                const EncodableValue& value) {
  std::vector<uint8_t> bytes;
  ByteStreamWriter writer(&bytes);
  serializer.WriteValue(value, &writer);
  return bytes;
}

EncodableValue readValue(const StandardCodecSerializer& serializer,
                         const std::vector<uint8_t>& bytes) {
  ByteStreamReader reader(bytes);
  EncodableValue value = serializer.ReadValue(&reader);
  if (reader.remaining() != 0) std::abort();  // the writer wrote exactly one value
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const StandardCodecSerializer& serializer =
      (mode & 1) ? static_cast<const StandardCodecSerializer&>(AppCodecSerializer::GetInstance())
                 : StandardCodecSerializer::GetInstance();
  const StandardMethodCodec& reader = StandardMethodCodec::GetInstance(&serializer);
  const StandardCodecSerializer& padding = AppCodecSerializer::GetInstance();
  const StandardMethodCodec& codec = StandardMethodCodec::GetInstance(&padding);
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  try {
    switch ((mode >> 1) % 3) {
      case 0: {
        const MethodCall call = reader.DecodeMethodCall(body, length);
        const std::vector<uint8_t> once = codec.EncodeMethodCall(call);
        const std::vector<uint8_t> twice = codec.EncodeMethodCall(codec.DecodeMethodCall(once));
        if (once != twice) std::abort();
        break;
      }
      case 1: {
        const MethodReply reply = reader.DecodeEnvelope(body, length);
        const std::vector<uint8_t> once = codec.EncodeReply(reply);
        const std::vector<uint8_t> twice = codec.EncodeReply(codec.DecodeEnvelope(once));
        if (once != twice) std::abort();
        break;
      }
      default: {
        ByteStreamReader stream(body, length);
        const EncodableValue value = serializer.ReadValue(&stream);
        const std::vector<uint8_t> once = writeValue(padding, value);
        if (writeValue(padding, readValue(padding, once)) != once) std::abort();
        break;
      }
    }
  } catch (const CodecError&) {
  }
  return 0;
}
