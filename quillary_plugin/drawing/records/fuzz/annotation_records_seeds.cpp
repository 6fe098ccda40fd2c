// Writes seed graphs for the record fuzz target with the real writers: a page of pens (with and
// without widths), a highlight, a text box and a sticky note with content, listed once from
// the page object and once from each mark.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_page.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/fuzz/fuzz_graph.h"

namespace {

using namespace quillary;
using namespace quillary::drawing;
using fuzzing::graphFrom;
using fuzzing::RecordingStore;
using fuzzing::saveSeed;

// The seed sets only the identity; the path depends on count alone, so two pens of equal length
// have the same points.
Mark pen(uint8_t seed, size_t count, bool widths) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) {
    // x climbs from 0.1 and stays below 0.8, while y repeats nine heights from 0.30 to 0.38. For
    // count 4, x is 0.1, 0.275, 0.45 and 0.625. All points stay within the page's 0 to 1 range.
    points.push_back({0.1 + 0.7 * static_cast<double>(i) / static_cast<double>(count),
                      0.3 + 0.01 * static_cast<double>(i % 9)});
  }
  Mark mark = testing::storedPen(std::move(points));
  mark.pathKind = kSmoothedPath;
  mark.identity = testing::identityOf(seed);
  if (widths) mark.widthProfile.assign(count, 0.5);
  return mark;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s graph-corpus\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  RecordingStore store;
  const AnnotationObjects objects(&store, fuzzing::fuzzScope());
  const AnnotationDocuments documents(&objects);
  const Uuid pageId = testing::identityOf(100);
  CatalogPage entry;
  entry.identity = pageId;
  entry.size = {612, 792};
  entry.backing = SourcePageRef{std::string(64, 'd'), 0};
  AnnotationBlobWriter metadata(&objects);
  metadata.write(pageMetadataBytes(entry));
  auto command = AnnotationPageCommand::create(&objects, documents.begin(std::nullopt), pageId,
                                               {612, 792}, metadata.finish());
  command.addMark(pen(1, 3, false));
  // 1030 samples do not fit in one piece of at most 1024, so this seed makes the reader cross into
  // a second piece of 6.
  command.addMark(pen(2, 1030, true));
  Mark highlight = testing::storedStroke(kTextHighlightKind,
                                         {{0.1, 0.1}, {0.4, 0.12}, {0.2, 0.5}, {0.7, 0.55}});
  highlight.identity = testing::identityOf(3);
  command.addMark(highlight);
  // The note has to be added before its content, because addMark looks the parent up and refuses a
  // missing one.
  command.addMark(testing::storedStickyNote(testing::identityOf(4)));
  Mark content = pen(5, 4, false);
  content.stickyParent = testing::identityOf(4);
  command.addMark(content);
  AnnotationTransaction transaction = command.finish();
  // finish() has put the page under this key, so the result can be dereferenced without a check.
  const AnnotationObjectRef page = *transaction.find(annotationPageKey(pageId));
  transaction.commit();

  int seed = 0;
  saveSeed(dir + "/records" + std::to_string(seed++), graphFrom(store, page));
  const AnnotationPageState state = readAnnotationPage(objects, page, pageId);
  const AnnotationIndex index(&objects);
  // The page took records0, so the five marks follow in page order as records1 to records5.
  for (const AnnotationIndexEntry& mark : index.scan(state.orderIndex, {}, false)) {
    saveSeed(dir + "/records" + std::to_string(seed++), graphFrom(store, mark.ref));
  }
  return 0;
}
