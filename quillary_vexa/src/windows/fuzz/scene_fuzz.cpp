// libFuzzer target over the app's scene decoder: the input is a channel message (the app
// side's serializer) holding the engine's scene reply. Malformed messages are refused by the
// codec, malformed scenes with talvo::FormatException; nothing else may escape.
#include <cstdint>

#include "utils/exceptions.h"
#include "vexa/byte_streams.h"
#include "vexa/standard_codec.h"
#include "windows/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexa::ByteStreamReader reader(data, size);
  vexa::EncodableValue reply;
  try {
    reply = vexa::AppCodecSerializer::GetInstance().ReadValue(&reader);
  } catch (const vexa::CodecError&) {
    return 0;
  }
  try {
    (void)quillary_vexa::WindowsScene::decode(reply, nullptr);
  } catch (const talvo::FormatException&) {
  }
  return 0;
}
