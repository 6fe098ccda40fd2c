// libFuzzer target over the OS clipboard frame of copied drawings: a block either yields its
// payload, which must frame again to a block that yields the same payload, or is refused
// with quillary::Error.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "desktop/clipboard.h"
#include "desktop/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::desktop;
  std::vector<uint8_t> payload;
  try {
    payload = decodeDrawingClipboardEnvelope(std::span(data, size));
  } catch (const quillary::Error&) {
    return 0;
  }
  if (payload.empty() || payload.size() > kDrawingClipboardMaxPayload) std::abort();
  try {
    if (decodeDrawingClipboardEnvelope(encodeDrawingClipboardEnvelope(payload)) != payload) {
      std::abort();
    }
  } catch (const quillary::Error&) {
    std::abort();
  }
  return 0;
}
