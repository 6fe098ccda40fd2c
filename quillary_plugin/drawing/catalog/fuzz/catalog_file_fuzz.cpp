// libFuzzer target over the page catalog reader. The input is the file without its trailer,
// which is appended here so that the fuzzer explores the layout rather than the checksum.
// Whatever the reader accepts must write again and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::drawing;
  std::vector<uint8_t> file(data, data + size);
  const std::string trailer = quillary::sha256Hex(file);
  file.insert(file.end(), trailer.begin(), trailer.end());
  std::vector<uint8_t> again;
  try {
    again = encodePageCatalog(decodePageCatalog(file, {}));
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    if (encodePageCatalog(decodePageCatalog(again, {})) != again) std::abort();
  } catch (const quillary::Error&) {
    std::abort();  // a catalog the writer made must read back
  }
  return 0;
}
