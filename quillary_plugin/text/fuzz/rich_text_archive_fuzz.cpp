// libFuzzer target for the SXRT decoder (`make fuzz`; ctest replays its seeds).
// Every input is either refused with quillary::Error or decodes to a canonical text whose
// archive reads back to the same bytes.
#include <cstdlib>

#include "desktop/error.h"
#include "text/rich_text_archive.h"
#include "text/rich_text_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::text;
  RichText text;
  try {
    text = decodeRichTextArchive(std::span<const uint8_t>(data, size));
  } catch (const quillary::Error&) {
    return 0;
  }
  const std::vector<uint8_t> once = encodeRichTextArchive(text);
  const RichText again = decodeRichTextArchive(once);
  if (!sameRichText(again, text) || encodeRichTextArchive(again) != once) std::abort();
  if (text.plainText().size() != text.textBytes()) std::abort();
  paragraphListMarkers(text);
  return 0;
}
