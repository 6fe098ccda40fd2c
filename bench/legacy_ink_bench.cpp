// Older notes of a whole book: 10,000 records of 50 points (500,000 points, the import's
// budget) on 1,000 letter pages, each with its digest, imported into a prepared snapshot; and
// half as many merged into a student's book that already holds 5,000 drawings of its own, so
// that the result stands at the strict budget. Each figure is also given as a ratio to
// encodeDrawingSession of the resulting drawings, timed in the same run ("x_session_encode").
// Times are the thread's CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/session_projection.h"
#include "drawing/formats/legacy_ink_record.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/mark.h"
#include "drawing/legacy/legacy_augmentation.h"
#include "drawing/legacy/legacy_ink_import.h"
#include "drawing/snapshot/annotation_snapshot.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;
using quillary::bench::seededIdentity;
using quillary::bench::secondsOf;
using quillary::bench::threadSeconds;

constexpr size_t kPages = 1000;
constexpr size_t kPointsPerRecord = 50;
const std::string kSource(64, 'c');
const std::vector<quillary::PageSize> kPageSizes(kPages, {612, 792});
const std::vector<drawing::LegacyPageGeometry> kGeometry(kPages, {0, 0, 612, 792, 0});

std::string digestOf(size_t seed) {
  static const char kHex[] = "0123456789abcdef";
  std::string digest(64, '0');
  for (size_t i = 0; i < 8; ++i) digest[i] = kHex[(seed >> (4 * i)) & 15];
  return digest;
}

// A wavy stroke somewhere on the page, in PDF points.
std::vector<Point> strokePoints(size_t seed) {
  const double x0 = 30 + 450 * static_cast<double>(seed % 97) / 97;
  const double y0 = 60 + 650 * static_cast<double>(seed % 89) / 89;
  std::vector<Point> points;
  for (size_t i = 0; i < kPointsPerRecord; ++i) {
    const double t = static_cast<double>(i) * 0.2;
    points.push_back({x0 + 2 * t, y0 + 10 * std::sin(t)});
  }
  return points;
}

// `count` records spread evenly over the pages; seeds from `first`.
std::vector<drawing::LegacyInkRecord> records(size_t count, size_t first) {
  std::vector<drawing::LegacyInkRecord> out;
  for (size_t i = 0; i < count; ++i) {
    drawing::LegacyInkRecord record;
    record.page = static_cast<int32_t>(i % kPages);
    record.identity = seededIdentity(first + i, 1);
    record.points = strokePoints(first + i);
    record.applicationDigest = digestOf(first + i);
    out.push_back(std::move(record));
  }
  return out;
}

// The student's own strokes, five on each page.
drawing::AnnotationSnapshot studentBook() {
  drawing::SessionContents contents;
  contents.source = kSource;
  contents.pages = kPageSizes;
  for (size_t i = 0; i < 5000; ++i) {
    drawing::Mark mark;
    mark.kind = drawing::kPenKind;
    mark.pathKind = drawing::kSmoothedPath;
    mark.page = static_cast<uint32_t>(i % kPages);
    mark.identity = seededIdentity(i, 2);
    mark.points = strokePoints(i + 7);
    for (Point& p : mark.points) p = {p.x / 612, 1 - p.y / 792};
    contents.drawings.push_back(std::move(mark));
  }
  return {drawing::PageCatalog::fromDrawingSession(contents, {}), std::nullopt, {}};
}

drawing::SessionContents sessionOf(const drawing::PageCatalog& catalog) {
  drawing::SessionContents contents;
  contents.source = kSource;
  contents.pages = kPageSizes;
  contents.drawings = catalog.projectSession().drawings;
  return contents;
}

// Interleaves `work` with the session encoder of `reference` and reports the ratio of the sums.
void measureAgainstSessionEncode(benchmark::State& state, const drawing::PageCatalog& reference,
                                 const std::function<void()>& work) {
  const drawing::SessionContents contents = sessionOf(reference);
  quillary::bench::measureAgainst(
      state, [&] { benchmark::DoNotOptimize(drawing::encodeDrawingSession(contents)); }, work,
      "x_session_encode", "session_encode_ms");
}

void BM_ImportLegacyInk(benchmark::State& state) {
  const std::vector<drawing::LegacyInkRecord> notes = records(10000, 0);
  const drawing::AnnotationSnapshot once =
      drawing::importLegacyInk(notes, kGeometry, kSource, kPageSizes);
  measureAgainstSessionEncode(state, once.catalog, [&] {
    benchmark::DoNotOptimize(drawing::importLegacyInk(notes, kGeometry, kSource, kPageSizes));
  });
}
BENCHMARK(BM_ImportLegacyInk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The first merge adds every note; the repeated one finds every receipt and adds nothing, but
// still proves the whole snapshot writable.
void BM_ApplyLegacyAugmentation(benchmark::State& state) {
  const bool repeated = state.range(0) != 0;
  const drawing::AnnotationSnapshot prepared =
      drawing::importLegacyInk(records(5000, 20000), kGeometry, kSource, kPageSizes);
  drawing::AnnotationSnapshot start = studentBook();
  if (repeated) drawing::applyLegacyAugmentation(start, prepared, kSource, kPageSizes);
  drawing::AnnotationSnapshot merged = start;
  drawing::applyLegacyAugmentation(merged, prepared, kSource, kPageSizes);
  measureAgainstSessionEncode(state, merged.catalog, [&] {
    drawing::AnnotationSnapshot current = start;
    benchmark::DoNotOptimize(
        drawing::applyLegacyAugmentation(current, prepared, kSource, kPageSizes));
  });
}
BENCHMARK(BM_ApplyLegacyAugmentation)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
