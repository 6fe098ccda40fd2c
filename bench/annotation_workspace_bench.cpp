// The workspace of a book of 200 source pages with 5 strokes of 100 points each (1,000 marks)
// over the in-memory object store: restoring the whole book, and saving one more stroke on top
// of the last saved state. The save is also given as a ratio to the restore of the same book
// timed in the same run ("x_restore"), so that runs on a busy machine stay comparable, with the
// objects each save writes. Times are the thread's CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "bench_measure.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/tests/memory_object_store.h"
#include "drawing/workspace/annotation_workspace.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;
using quillary::bench::seededIdentity;
using quillary::bench::secondsOf;
using quillary::bench::threadSeconds;

constexpr size_t kPages = 200;
constexpr size_t kStrokesPerPage = 5;
constexpr size_t kPointsPerStroke = 100;
const drawing::AnnotationObjectScope kScope{std::string(64, 'd'), std::string(64, 'e'),
                                            std::string(64, 'f')};
const std::vector<quillary::PageSize> kGeometry(kPages, {612, 792});

drawing::Mark stroke(size_t seed) {
  drawing::Mark mark;
  mark.kind = drawing::kPenKind;
  mark.pathKind = drawing::kSmoothedPath;
  mark.identity = seededIdentity(seed, 0xD0);
  const double x0 = 0.05 + 0.8 * static_cast<double>(seed % 97) / 97;
  const double y0 = 0.05 + 0.8 * static_cast<double>(seed % 89) / 89;
  for (size_t i = 0; i < kPointsPerStroke; ++i) {
    const double t = static_cast<double>(i) * 0.1;
    mark.points.push_back({x0 + 0.001 * t, y0 + 0.01 * std::sin(t)});
  }
  return mark;
}

drawing::AnnotationSnapshot book() {
  std::vector<drawing::CatalogPage> pages;
  for (size_t p = 0; p < kPages; ++p) {
    drawing::CatalogPage page;
    page.identity = seededIdentity(p, 0xC4);
    page.size = kGeometry[p];
    page.backing = drawing::SourcePageRef{kScope.source, p};
    for (size_t k = 0; k < kStrokesPerPage; ++k) page.drawings.push_back(stroke(p * 16 + k));
    pages.push_back(std::move(page));
  }
  return {drawing::PageCatalog(std::move(pages), {}, drawing::kStrictValidation), std::nullopt,
          {}};
}

// One migrated book in its own store.
struct Book {
  Book() : workspace(&objects, &documents, kGeometry, 1) {
    const std::vector<uint8_t> archive =
        drawing::encodeAnnotationSnapshot(book(), kScope.source, kGeometry, false);
    drawing::AnnotationTransaction migration = workspace.prepareMigration(
        archive, {kScope.source, kScope.legacy, quillary::sha256Hex(archive)}, nullptr);
    document = migration.commit().committed;
  }

  double restoreSeconds() {
    drawing::AnnotationWorkspace fresh(&objects, &documents, kGeometry, 1);
    const double start = threadSeconds();
    benchmark::DoNotOptimize(fresh.restore(document));
    return threadSeconds() - start;
  }

  // One more stroke on page `n` mod the page count, saved and published.
  double saveSeconds(size_t n, size_t& written) {
    drawing::AnnotationSnapshot next = workspace.cache()->snapshot;
    const drawing::SharedPage& page = next.catalog.pages()[n % kPages];
    std::vector<drawing::Mark> drawings = page->drawings;
    drawings.push_back(stroke(1000000 + n));
    next.catalog.replacePageDrawings(page->identity, std::move(drawings));
    const size_t before = store.writes();
    const double start = threadSeconds();
    drawing::AnnotationTransaction transaction = workspace.prepareSave(next, document.root);
    document = transaction.commit().committed;
    const double seconds = threadSeconds() - start;
    written += store.writes() - before;
    return seconds;
  }

  drawing::testing::MemoryObjectStore store;
  drawing::AnnotationObjects objects{&store, kScope};
  drawing::AnnotationDocuments documents{&objects};
  drawing::AnnotationWorkspace workspace;
  drawing::AnnotationCheckpoint document;
};

Book& sharedBook() {
  static Book instance;
  return instance;
}

void BM_RestoreBook(benchmark::State& state) {
  Book& book = sharedBook();
  for (auto _ : state) state.SetIterationTime(book.restoreSeconds());
}
BENCHMARK(BM_RestoreBook)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveOneStroke(benchmark::State& state) {
  Book& book = sharedBook();
  double save = 0;
  double restore = 0;
  size_t written = 0;
  size_t n = 0;
  // Every stroke is new to the book, across the benchmark's repeated runs too.
  static size_t strokes = 0;
  for (auto _ : state) {
    ++n;
    const double seconds = book.saveSeconds(strokes++, written);
    state.SetIterationTime(seconds);
    save += seconds;
    // The reference, every eighth save so that the saves dominate the run.
    if (n % 8 == 1) restore += book.restoreSeconds();
  }
  const double restores = static_cast<double>((n + 7) / 8);
  state.counters["x_restore"] = (save / static_cast<double>(n)) / (restore / restores);
  state.counters["objects_per_save"] = static_cast<double>(written) / static_cast<double>(n);
}
BENCHMARK(BM_SaveOneStroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
