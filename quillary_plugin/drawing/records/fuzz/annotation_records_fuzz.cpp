// libFuzzer target over the mark and page record readers, on the object graph of the store's
// graph harness (drawing/store/fuzz/fuzz_graph.h): the input is a list of object bodies stored
// under their own addresses, and the readers start from the first. Every refusal must be a
// quillary::Error, and a mark that opens must stream exactly its sample count.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "desktop/error.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/records/annotation_page.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/fuzz/fuzz_graph.h"

namespace {

using namespace quillary;
using namespace quillary::drawing;
using fuzzing::guarded;

constexpr PageSize kPageSize{612, 792};

void exploreMark(const AnnotationObjects& objects, const AnnotationObjectRef& ref) {
  guarded([&] {
    const AnnotationMarkReader reader(objects, ref, kPageSize);
    uint64_t seen = 0;
    reader.visitSamples([&](std::span<const Point> points, std::span<const double> widths) {
      if (points.empty() || points.size() > 1024) std::abort();
      if (reader.hasWidths() ? widths.size() != points.size() : !widths.empty()) std::abort();
      seen += points.size();
    });
    if (seen != reader.sampleCount()) std::abort();
  });
}

// The first page object's identity is read from its own payload, so the reader gets past the
// identity check; the document is one whose index names that page.
void explorePage(const AnnotationObjects& objects, const AnnotationObjectRef& ref) {
  guarded([&] {
    const AnnotationObject object = objects.read(ref);
    if (object.payload.size() < 28) return;
    Uuid identity{};
    std::copy(object.payload.begin() + 12, object.payload.begin() + 28, identity.begin());
    const AnnotationPageState page = readAnnotationPage(objects, ref, identity);
    const AnnotationDocuments documents(&objects);
    AnnotationTransaction transaction = documents.begin(objects.root());
    transaction.put({annotationPageKey(identity), ref});
    const AnnotationIndex index(&objects);
    // Every item the page's identity index names is also named by the document.
    for (const AnnotationIndexEntry& entry : index.scan(page.identityIndex, {}, false)) {
      Uuid mark{};
      std::copy(entry.key.begin(), entry.key.begin() + 16, mark.begin());
      transaction.put({annotationMarkKey(mark), entry.ref});
      guarded([&] { readAnnotationPageItem(objects, page, mark, entry.ref); });
    }
    const AnnotationPageView view(&objects, &documents, transaction.prepare(), identity);
    std::vector<AnnotationPageItem> batch = view.listItems(0, false);
    for (int batches = 0; !batch.empty() && batches < 16; ++batches) {
      for (const AnnotationPageItem& item : batch) {
        if (item.order >= page.nextOrder) std::abort();
        exploreMark(objects, item.mark);
      }
      batch = view.listItems(batch.back().order, true);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillary::drawing::testing::MemoryObjectStore store;
  const std::vector<AnnotationObjectRef> refs =
      fuzzing::storeRecords(std::span(data, size), store);
  if (refs.empty()) return 0;
  const AnnotationObjects objects(&store, fuzzing::fuzzScope());
  exploreMark(objects, refs.front());
  explorePage(objects, refs.front());
  return 0;
}
