// libFuzzer target over the workspace restore, on the object graph of the store's graph harness
// (drawing/store/fuzz/fuzz_graph.h): the input is a list of object bodies stored under their own
// addresses, and the first is read as the document. A graph either restores to a snapshot that
// saves over its own document and restores again to the same bytes, or is refused with a
// quillary::Error. A save may refuse too: a fuzzed page can name index roots the store lacks
// where restore never reads (its sticky index, say), and writing the page again needs them.
// A saved document that does not restore, or restores to other bytes, is a fault.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "desktop/error.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/fuzz/fuzz_graph.h"
#include "drawing/workspace/annotation_workspace.h"

namespace {

using namespace quillary;
using namespace quillary::drawing;

constexpr uint32_t kMode = 1;

std::vector<PageSize> geometry() { return std::vector<PageSize>(3, PageSize{600, 800}); }

std::optional<std::vector<uint8_t>> encoded(const AnnotationSnapshot& snapshot,
                                            const std::string& source) {
  try {
    return encodeAnnotationSnapshot(
        snapshot, source, archivedSourceGeometry(snapshot, source, geometry(), kMode), false);
  } catch (const Error&) {
    return std::nullopt;  // a state too large for one archive
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::MemoryObjectStore store;
  const std::vector<AnnotationObjectRef> refs = fuzzing::storeRecords(std::span(data, size), store);
  if (refs.empty()) return 0;
  const AnnotationObjects objects(&store, fuzzing::fuzzScope());
  const AnnotationDocuments documents(&objects);
  std::optional<AnnotationSnapshot> restored;
  AnnotationCheckpoint document;
  try {
    document = documents.read(refs.front());
    AnnotationWorkspace workspace(&objects, &documents, geometry(), kMode);
    restored.emplace(workspace.restore(document));
  } catch (const Error&) {
    return 0;
  }
  const std::optional<std::vector<uint8_t>> before = encoded(*restored, objects.scope().source);
  if (!before) return 0;

  store.forceRoot(refs.front());
  // A workspace of its own, so that the save restores the base and writes every page again.
  AnnotationWorkspace saver(&objects, &documents, geometry(), kMode);
  std::optional<AnnotationCheckpoint> saved;
  try {
    AnnotationTransaction transaction = saver.prepareSave(*restored, refs.front());
    saved = transaction.working();
    if (transaction.commit().status == 2) std::abort();
  } catch (const Error&) {
    return 0;
  }
  AnnotationWorkspace reader(&objects, &documents, geometry(), kMode);
  const AnnotationSnapshot again = reader.restore(*saved);
  if (encoded(again, objects.scope().source) != before) std::abort();
  return 0;
}
