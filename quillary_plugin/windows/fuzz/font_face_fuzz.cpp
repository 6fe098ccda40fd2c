// libFuzzer target for extractFontFace: the first four input bytes choose the face index; an
// accepted output must extract again to itself and pass the whole-file checksum.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "desktop/error.h"
#include "windows/font_face.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t face = data[0] | uint32_t{data[1]} << 8;
  const std::span<const uint8_t> file(data + 4, size - 4);
  std::vector<uint8_t> out;
  try {
    out = quillary::windows::extractFontFace(file, face % 8);
  } catch (const quillary::Error&) {
    return 0;
  }
  if (quillary::windows::fontTableChecksum(out) != 0xB1B0AFBA) std::abort();
  if (quillary::windows::extractFontFace(out, 0) != out) std::abort();
  return 0;
}
