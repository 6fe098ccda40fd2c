// Writes seeds for the channel codec target: every value type, nested lists and maps, empty
// typed lists (which the two serializers lay out differently), calls and both reply kinds,
// each under both serializers. Usage: channel_codec_seeds <dir>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "vexa/byte_streams.h"
#include "vexa/method_codec.h"
#include "vexa/standard_codec.h"

namespace {

using namespace vexa;

// The path is used as given and the folder must already exist, since ofstream creates files but
// not directories.
void write(const std::string& path, uint8_t mode, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The fuzz target takes its first byte as the mode and decodes only what follows, so the mode
  // must come before the message.
  out.put(static_cast<char>(mode));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  // Each empty list is followed by a non-empty one of the same element type, so there is still
  // data to read after the point where the two layouts part.
  const EncodableValue typed = EncodableList{
      EncodableValue(std::vector<uint8_t>{1, 2, 3}),   EncodableValue(std::vector<int32_t>{}),
      EncodableValue(std::vector<int32_t>{-1, 7}),     EncodableValue(std::vector<int64_t>{}),
      EncodableValue(std::vector<int64_t>{1LL << 40}), EncodableValue(std::vector<double>{}),
      EncodableValue(std::vector<double>{0.5, -2}),    EncodableValue(std::vector<float>{}),
      EncodableValue(std::vector<float>{1.5f})};
  // 1 << 33 is beyond the int32 range, and the 300-character string has a length that does not fit
  // in one byte.
  const EncodableValue scalars = EncodableList{EncodableValue(),
                                               EncodableValue(true),
                                               EncodableValue(false),
                                               EncodableValue(int32_t{-5}),
                                               EncodableValue(int64_t{1} << 33),
                                               EncodableValue(3.25),
                                               EncodableValue(std::string("é")),
                                               EncodableValue(std::string(300, 'x'))};
  // Mixes key types: the int32 key 2 sorts ahead of both string keys, although it is listed last.
  const EncodableValue nested =
      EncodableMap{{EncodableValue("kind"), EncodableValue(int32_t{1})},
                   {EncodableValue("items"), typed},
                   {EncodableValue(int32_t{2}), EncodableMap{{EncodableValue("deep"), scalars}}}};
  const std::vector<EncodableValue> values{scalars, typed, nested};
  // The bit becomes bit 0 of every mode byte, so it must match the serializer that wrote the seed.
  // Each pass writes 3 * 3 + 3 = 12 files.
  for (const uint8_t serializerBit : {0, 1}) {
    const StandardCodecSerializer& serializer =
        serializerBit
            ? static_cast<const StandardCodecSerializer&>(AppCodecSerializer::GetInstance())
            : StandardCodecSerializer::GetInstance();
    const StandardMethodCodec& codec = StandardMethodCodec::GetInstance(&serializer);
    const std::string prefix = dir + "/" + (serializerBit ? "app_" : "native_");
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string n = std::to_string(i);
      write(prefix + "call" + n, serializerBit, codec.EncodeMethodCall("editor.open", values[i]));
      // Modes 2 and 3 give (mode >> 1) % 3 = 1, which the target reads as a reply envelope; the
      // calls above use 0 and 1, giving 0.
      write(prefix + "success" + n, serializerBit | 2, codec.EncodeSuccessEnvelope(&values[i]));
      std::vector<uint8_t> bare;
      ByteStreamWriter writer(&bare);
      serializer.WriteValue(values[i], &writer);
      // Modes 4 and 5 give 2, the target's default case: a bare value with no envelope around it.
      write(prefix + "value" + n, serializerBit | 4, bare);
    }
    write(prefix + "error", serializerBit | 2,
          codec.EncodeErrorEnvelope("busy", "Try again", values[0]));
    // Unlike the error above, this one carries neither message nor details.
    write(prefix + "error_null", serializerBit | 2, codec.EncodeErrorEnvelope("busy"));
    write(prefix + "not_implemented", serializerBit | 2,
          codec.EncodeReply(MethodReply::NotImplemented()));
  }
  return 0;
}
