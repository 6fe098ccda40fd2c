// Writes seed inputs for the object and graph fuzz targets, built by the real writers:
// object records, and graphs of an index, a blob, a document and a migration baseline.
#include <cstdio>
#include <string>
#include <vector>

#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_documents.h"
#include "fuzz_graph.h"

namespace {

using namespace quillary::drawing;
using fuzzing::graphFrom;
using fuzzing::RecordingStore;
using fuzzing::saveSeed;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s object-corpus graph-corpus\n", argv[0]);
    return 2;
  }
  const std::string objectsDir = argv[1], graphsDir = argv[2];
  int seed = 0;
  // One counter serves both directories, so the names run on: the graphs take seed0 to seed3 and
  // the objects start at seed4.
  auto next = [&seed](const std::string& dir) { return dir + "/seed" + std::to_string(seed++); };

  RecordingStore store;
  AnnotationObjects objects(&store, fuzzing::fuzzScope());
  const AnnotationIndex index(&objects);
  std::optional<AnnotationObjectRef> tree;
  // Keys run 0, 5 and so on up to 345, and each leaf holds i three times, so the seventy leaves
  // get different addresses.
  for (uint64_t i = 0; i < 70; ++i) {
    tree = index.put(tree, {annotationOrderKey(i * 5), objects.put(1, std::vector<uint8_t>(3, static_cast<uint8_t>(i)), {})});
  }
  AnnotationBlobWriter writer(&objects);
  writer.write(std::vector<uint8_t>(900, 'x'));
  const AnnotationObjectRef blob = writer.finish();
  AnnotationBlobWriter empty(&objects);
  const AnnotationObjectRef emptyBlob = empty.finish();
  // Eight bytes of magic, then a little-endian page count of 3. The archive blob must come first
  // among the children and the index second.
  std::vector<uint8_t> baseline{'Q', 'L', 'R', 'Y', 'I', 'M', 'P', '1', 3, 0, 0, 0, 0, 0, 0, 0};
  const AnnotationObjectRef imported = objects.put(2, baseline, {blob, *tree});
  const AnnotationDocuments documents(&objects);
  AnnotationTransaction transaction = documents.begin(std::nullopt);
  transaction.put({annotationSingletonKey(1), imported});
  transaction.put({annotationSingletonKey(2), blob});
  const AnnotationCheckpoint document = transaction.commit().committed;

  // Each graph seed holds every recorded object; only the record put first differs, because the
  // graph target starts reading from that one.
  for (const AnnotationObjectRef& start : {*tree, blob, emptyBlob, *document.root}) {
    saveSeed(next(graphsDir), graphFrom(store, start));
  }
  for (const auto& [ref, bytes] : store.written) {
    // Two files per object: the counter enters at 4 and still passes at 40, so nineteen objects
    // give seed4 to seed41.
    if (seed > 40) break;
    std::vector<uint8_t> whole{0};
    whole.insert(whole.end(), bytes.begin(), bytes.end());
    saveSeed(next(objectsDir), whole);
    // An odd first byte makes the target add the trailer itself, so the 64 trailer bytes are
    // dropped here.
    std::vector<uint8_t> body{1};
    body.insert(body.end(), bytes.begin(), bytes.end() - 64);
    saveSeed(next(objectsDir), body);
  }
  return 0;
}
