// libFuzzer target over the session file reader. The input is taken as the payload and sealed
// with its trailer here, so that the fuzzer explores the record layout rather than the
// checksum; the expected source and page sizes are the ones the header names, so that the
// binding checks pass whenever the header is consistent. Every file the reader accepts must
// write and read back.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/formats/session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::drawing;
  std::vector<uint8_t> file(data, data + size);
  const std::string trailer = quillary::sha256Hex(file);
  file.insert(file.end(), trailer.begin(), trailer.end());

  std::string source(64, '0');
  std::vector<quillary::PageSize> pages{{612, 792}};
  if (size >= 80) {
    quillary::desktop::ByteReader header(std::span(data, size), "Truncated drawing session");
    header.skip(12);
    source.assign(header.text(64));
    const uint64_t count = header.u32();
    if (count >= 1 && count <= 64 && count <= header.remaining() / 16) {
      pages.clear();
      for (uint64_t i = 0; i < count; ++i) {
        const double width = header.f64();
        pages.push_back({width, header.f64()});
      }
    }
  }
  SessionContents contents;
  try {
    contents = decodeDrawingSession(file, source, pages, kExactGeometry);
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    const std::vector<uint8_t> again = encodeDrawingSession(contents);
    const SessionContents reread = decodeDrawingSession(again, source, pages, kExactGeometry);
    if (reread.drawings.size() != contents.drawings.size() ||
        reread.bookmarks != contents.bookmarks ||
        reread.pageIdentities != contents.pageIdentities) {
      std::abort();
    }
  } catch (const quillary::Error&) {
    std::abort();  // a file the reader accepted must be writable
  }
  return 0;
}
