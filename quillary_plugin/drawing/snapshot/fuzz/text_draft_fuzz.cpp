// libFuzzer target over the text draft reader. The input is the record without its trailer;
// it is sealed here so that the fuzzer explores the layout rather than the checksum. Every
// draft the reader accepts must write again, and those bytes must read back to the same draft.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/snapshot/text_draft_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::drawing;
  std::vector<uint8_t> record(data, data + size);
  const std::string trailer = quillary::sha256Hex(record);
  record.insert(record.end(), trailer.begin(), trailer.end());

  TextDraft draft;
  try {
    draft = decodeTextDraft(record);
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    const std::vector<uint8_t> written = encodeTextDraft(draft);
    const TextDraft reread = decodeTextDraft(written);
    if (encodeTextDraft(reread) != written || reread.catalogDigest != draft.catalogDigest ||
        reread.selectionStart != draft.selectionStart ||
        reread.selectionLength != draft.selectionLength ||
        reread.target.index() != draft.target.index()) {
      std::abort();
    }
    if (const auto* box = std::get_if<TextBoxDraft>(&draft.target)) {
      const TextBoxDraft& again = std::get<TextBoxDraft>(reread.target);
      if (again.pageIdentity != box->pageIdentity || again.box.identity != box->box.identity ||
          again.box.stickyParent != box->box.stickyParent) {
        std::abort();
      }
    } else {
      const auto& story = std::get<PageTextDraft>(draft.target);
      const auto& again = std::get<PageTextDraft>(reread.target);
      if (again.story != story.story || !sameTextRegions(again.regions, story.regions) ||
          !quillary::text::sameRichText(again.text, story.text)) {
        std::abort();
      }
    }
  } catch (const quillary::Error&) {
    std::abort();  // a draft the reader accepted must be writable
  }
  return 0;
}
