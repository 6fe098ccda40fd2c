// libFuzzer target over the annotation snapshot reader, for a fixed source of two 600 x 800
// pages. The input is sealed with a trailer here (for a bare session, the session file's own),
// so that the fuzzer reaches the parser. Every snapshot the reader accepts must write again in
// both forms, and what is written must read back to the same snapshot.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/fuzz/snapshot_fuzz_source.h"
#include "drawing/snapshot/text_draft_file.h"

namespace {

using namespace quillary::drawing;

bool sameSnapshot(const AnnotationSnapshot& a, const AnnotationSnapshot& b) {
  if (encodePageCatalog(a.catalog) != encodePageCatalog(b.catalog) || a.receipts != b.receipts ||
      a.draft.has_value() != b.draft.has_value()) {
    return false;
  }
  return !a.draft || encodeTextDraft(*a.draft) == encodeTextDraft(*b.draft);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> record(data, data + size);
  const std::string trailer = quillary::sha256Hex(record);
  record.insert(record.end(), trailer.begin(), trailer.end());
  const std::string source = fuzzSnapshotSource();
  const std::vector<quillary::PageSize> pages = fuzzSnapshotPages();

  std::optional<AnnotationSnapshot> snapshot;
  try {
    snapshot.emplace(decodeAnnotationSnapshot(record, source, pages, kExactGeometry));
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    for (bool bare : {true, false}) {
      const std::vector<uint8_t> written = encodeAnnotationSnapshot(*snapshot, source, pages, bare);
      const AnnotationSnapshot reread =
          decodeAnnotationSnapshot(written, source, pages, kExactGeometry);
      // A bare session comes back without its trusted mode; everything it stores is kept.
      if (reread.catalog.mode() != kStrictValidation || !sameSnapshot(reread, *snapshot) ||
          encodeAnnotationSnapshot(reread, source, pages, bare) != written) {
        std::abort();
      }
    }
  } catch (const quillary::Error&) {
    std::abort();  // a snapshot the reader accepted must be writable
  }
  return 0;
}
