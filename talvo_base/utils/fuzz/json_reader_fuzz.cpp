// libFuzzer target over the strict JSON reader every server reply and stored document goes
// through. Byte 0 picks the options (duplicate keys refused or not, a shallow depth limit);
// the rest is the text. Text must be refused with talvo::FormatException or read to a value
// that writes to JSON the reader reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utils/exceptions.h"
#include "utils/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvo;
  if (size == 0) return 0;
  JsonReadOptions options;
  options.refuseDuplicateKeys = data[0] & 1;
  if (data[0] & 2) options.maxDepth = 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Json value;
  try {
    value = parseJson(text, options);
  } catch (const FormatException&) {
    return 0;
  }
  if (!(data[0] & 2)) {
    try {
      if (hasDuplicateKeys(text) && options.refuseDuplicateKeys) std::abort();
    } catch (const FormatException&) {
      std::abort();  // the reader took it, so it is valid JSON
    }
  }
  std::string written;
  try {
    written = writeJson(value);
  } catch (const UnsupportedError&) {
    return 0;  // numbers past double range read as infinities, which JSON cannot write
  }
  if (writeJson(parseJson(written)) != written) std::abort();
  return 0;
}
