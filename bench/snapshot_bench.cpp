// Snapshots, digests and drafts of a strict book at its budget: 1,000 source pages holding
// 10,000 drawings of 50 points (500,000 points). Each figure is also given as a ratio to
// encodeDrawingSession of the same drawings, timed in the same run ("x_session_encode"), so
// that runs on a busy machine stay comparable. Times are the thread's CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/session_projection.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/mark.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/text_draft.h"
#include "text/rich_text.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;
using quillary::bench::seededIdentity;
using quillary::bench::secondsOf;
using quillary::bench::threadSeconds;

constexpr size_t kPages = 1000;
constexpr size_t kDrawingsPerPage = 10;
constexpr size_t kPointsPerStroke = 50;
const std::string kSource(64, 'e');
const std::vector<quillary::PageSize> kSourcePages(kPages, {612, 792});

std::vector<Point> strokePoints(size_t seed) {
  std::vector<Point> points;
  const double x0 = 0.05 + 0.9 * static_cast<double>(seed % 97) / 97;
  const double y0 = 0.05 + 0.8 * static_cast<double>(seed % 89) / 89;
  for (size_t i = 0; i < kPointsPerStroke; ++i) {
    const double t = static_cast<double>(i) * 0.2;
    points.push_back({x0 + 0.001 * t, y0 + 0.01 * std::sin(t)});
  }
  return points;
}

quillary::text::RichText words(const std::string& content) {
  quillary::text::TextParagraph paragraph;
  paragraph.runs.front().text = content;
  return quillary::text::RichText::validate({paragraph});
}

// The first drawing of the book is a text box, so that a draft has something to edit.
drawing::Mark textBox() {
  drawing::Mark box;
  box.kind = drawing::kTextBoxKind;
  box.pathKind = drawing::kStraightPath;
  box.style.red = box.style.green = box.style.blue = 0;
  box.style.width = 1;
  box.points = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}};
  box.identity = seededIdentity(0, 2);
  box.richText = std::make_shared<const quillary::text::RichText>(words("the first note"));
  return box;
}

drawing::PageCatalog fullBook(uint32_t mode) {
  std::vector<drawing::CatalogPage> pages(kPages);
  for (size_t p = 0; p < kPages; ++p) {
    drawing::CatalogPage& page = pages[p];
    page.identity = seededIdentity(p, 1);
    page.size = kSourcePages[p];
    page.backing = drawing::SourcePageRef{kSource, p};
    for (size_t d = 0; d < kDrawingsPerPage; ++d) {
      const size_t seed = p * kDrawingsPerPage + d;
      if (seed == 0) {
        page.drawings.push_back(textBox());
        continue;
      }
      drawing::Mark mark;
      mark.kind = drawing::kPenKind;
      mark.pathKind = drawing::kSmoothedPath;
      mark.points = strokePoints(seed);
      mark.identity = seededIdentity(seed, 2);
      page.drawings.push_back(std::move(mark));
    }
  }
  return drawing::PageCatalog(std::move(pages), {}, mode);
}

drawing::SessionContents sessionOf(const drawing::PageCatalog& catalog) {
  drawing::SessionProjection projection = catalog.projectSession();
  drawing::SessionContents contents;
  contents.source = kSource;
  contents.pages = kSourcePages;
  contents.drawings = std::move(projection.drawings);
  contents.pageIdentities = std::move(projection.pageIdentities);
  return contents;
}

// Times `work` per iteration, each beside one run of the session encoder, and reports the
// ratio of the two sums: interleaving keeps the ratio steady while the machine's load changes.
void measureAgainstSessionEncode(benchmark::State& state, const drawing::PageCatalog& book,
                                 const std::function<void()>& work) {
  const drawing::SessionContents contents = sessionOf(book);
  quillary::bench::measureAgainst(
      state, [&] { benchmark::DoNotOptimize(drawing::encodeDrawingSession(contents)); }, work,
      "x_session_encode", "session_encode_ms");
}

void BM_EncodeDrawingSession(benchmark::State& state) {
  const drawing::PageCatalog book = fullBook(drawing::kStrictValidation);
  const drawing::SessionContents contents = sessionOf(book);
  measureAgainstSessionEncode(
      state, book, [&] { benchmark::DoNotOptimize(drawing::encodeDrawingSession(contents)); });
}
BENCHMARK(BM_EncodeDrawingSession)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The proof a strict document runs after every edit: the bare form (source pages only).
void BM_EncodeAnnotationSnapshotBare(benchmark::State& state) {
  const drawing::AnnotationSnapshot snapshot{
      fullBook(drawing::kStrictValidation), std::nullopt, {}};
  measureAgainstSessionEncode(state, snapshot.catalog, [&] {
    benchmark::DoNotOptimize(
        drawing::encodeAnnotationSnapshot(snapshot, kSource, kSourcePages, true));
  });
}
BENCHMARK(BM_EncodeAnnotationSnapshotBare)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The same book as a full QLRYANNO record with a draft (its validation included).
void BM_EncodeAnnotationSnapshotWithDraft(benchmark::State& state) {
  drawing::AnnotationSnapshot snapshot{fullBook(drawing::kStrictValidation), std::nullopt, {}};
  drawing::Mark edited = textBox();
  edited.richText = std::make_shared<const quillary::text::RichText>(words("the first notes"));
  snapshot.draft = drawing::TextDraft{drawing::drawingSessionDigest(snapshot.catalog),
                                      drawing::TextBoxDraft{seededIdentity(0, 1), edited}, 0, 0};
  measureAgainstSessionEncode(state, snapshot.catalog, [&] {
    benchmark::DoNotOptimize(
        drawing::encodeAnnotationSnapshot(snapshot, kSource, kSourcePages, true));
  });
}
BENCHMARK(BM_EncodeAnnotationSnapshotWithDraft)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// A trusted book is digested drawing by drawing through canonicalMarkBytes.
void BM_TrustedRevisionDigest(benchmark::State& state) {
  const drawing::PageCatalog book = fullBook(drawing::kTrustedValidation);
  measureAgainstSessionEncode(
      state, book, [&] { benchmark::DoNotOptimize(drawing::drawingSessionDigest(book)); });
}
BENCHMARK(BM_TrustedRevisionDigest)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Committing typed text first proves the catalog is still the draft's version.
void BM_ValidateTextDraft(benchmark::State& state) {
  const drawing::PageCatalog book = fullBook(drawing::kStrictValidation);
  drawing::Mark edited = textBox();
  edited.richText = std::make_shared<const quillary::text::RichText>(words("the first notes"));
  const drawing::TextDraft draft{drawing::drawingSessionDigest(book),
                                 drawing::TextBoxDraft{seededIdentity(0, 1), edited}, 0, 0};
  measureAgainstSessionEncode(state, book, [&] { drawing::validateTextDraft(draft, book); });
}
BENCHMARK(BM_ValidateTextDraft)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
