// libFuzzer target over the reader of stored tool preferences (one style of the reader's
// preference document). JSON that the strict reader takes is refused with
// talvo::FormatException or read to a style that writes and reads back to the same JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/ux_preferences.h"
#include "utils/exceptions.h"
#include "utils/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary_vexa;
  talvo::Json stored;
  try {
    stored = talvo::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const talvo::FormatException&) {
    return 0;
  }
  talvo::Json written;
  try {
    written = encodeToolStyle(decodeToolStyle(stored));
  } catch (const talvo::FormatException&) {
    return 0;
  }
  try {
    if (encodeToolStyle(decodeToolStyle(written)) != written) std::abort();
  } catch (const talvo::FormatException&) {
    std::abort();  // a style the writer wrote must read back
  }
  return 0;
}
