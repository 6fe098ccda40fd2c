// libFuzzer target over the copied-drawings payload and the paste that follows it. The input
// is the payload without its session's trailer, which is appended here. What decodes must
// paste onto another page and copy again to a payload that decodes to as many drawings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/formats/drawing_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::drawing;
  std::vector<uint8_t> payload(data, data + size);
  if (size > kDrawingClipboardHeaderBytes) {
    const std::string trailer = quillary::sha256Hex(std::span<const uint8_t>(
        data + kDrawingClipboardHeaderBytes, size - kDrawingClipboardHeaderBytes));
    payload.insert(payload.end(), trailer.begin(), trailer.end());
  }
  DrawingClipboard clipboard;
  try {
    clipboard = decodeDrawingClipboard(payload);
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    const std::vector<Mark> pasted = pasteDrawings(clipboard, 3, {300, 400}, {0.9, 0.1});
    if (pasted.size() != clipboard.drawings.size()) std::abort();
    const DrawingClipboard again =
        decodeDrawingClipboard(encodeDrawingClipboard(clipboard.drawings, clipboard.pageSize));
    if (again.drawings.size() != clipboard.drawings.size()) std::abort();
  } catch (const quillary::Error&) {
    std::abort();  // drawings the reader accepted must paste and copy again
  }
  return 0;
}
