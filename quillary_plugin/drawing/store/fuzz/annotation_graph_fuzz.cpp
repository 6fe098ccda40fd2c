// libFuzzer target over the readers of the object graph. The input is a list of object
// bodies stored under their own addresses in the in-memory store (see fuzz_graph.h); the
// readers start from the first. Every refusal must be a quillary::Error. Readers of later
// layers add their own steps to `exploreFrom`.
#include <cstdint>
#include <vector>

#include "desktop/error.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_index.h"
#include "fuzz_graph.h"

namespace {

using namespace quillary::drawing;
using fuzzing::guarded;

void exploreIndex(const AnnotationIndex& index, const AnnotationObjectRef& root) {
  guarded([&] {
    std::vector<AnnotationIndexEntry> page = index.scan(root, {}, false);
    for (int pages = 0; !page.empty() && pages < 64; ++pages) {
      index.find(root, page.front().key);
      page = index.scan(root, page.back().key, true);
    }
  });
  guarded([&] { index.find(root, annotationSingletonKey(1)); });
  guarded([&] { index.find(root, annotationOrderKey(UINT64_MAX)); });
}

void exploreBlob(const AnnotationObjects& objects, const AnnotationObjectRef& descriptor) {
  guarded([&] {
    const AnnotationBlobReader reader(&objects, descriptor);
    if (reader.total() > 1) guarded([&] { reader.read(reader.total() / 2, 1); });
    guarded([&] { reader.read(0, std::min<uint64_t>(reader.total(), 200)); });
    uint64_t seen = 0;
    reader.visit([&seen](std::span<const uint8_t> piece) { seen += piece.size(); });
    if (seen != reader.total()) std::abort();
  });
}

void exploreFrom(const AnnotationObjects& objects, const AnnotationObjectRef& start) {
  const AnnotationIndex index(&objects);
  const AnnotationDocuments documents(&objects);
  exploreIndex(index, start);
  exploreBlob(objects, start);
  guarded([&] {
    const AnnotationCheckpoint document = documents.read(start);
    documents.scan(document, {}, false);
    if (document.index) exploreIndex(index, *document.index);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillary::drawing::testing::MemoryObjectStore store;
  const std::vector<AnnotationObjectRef> refs =
      fuzzing::storeRecords(std::span(data, size), store);
  if (refs.empty()) return 0;
  const AnnotationObjects objects(&store, fuzzing::fuzzScope());
  exploreFrom(objects, refs.front());
  return 0;
}
