// One drawing commit of a page into a strict catalog at its drawing budget: 1,000 pages
// holding 10,000 drawings of 50 points (500,000 points). The commit seals the page, validates
// the whole page list and prices the history, as every stroke of the student does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "drawing/session/drawing_session.h"
#include "drawing/geometry/mark.h"
#include "drawing/catalog/page_catalog.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;

constexpr size_t kPages = 1000;
constexpr size_t kDrawingsPerPage = 10;
constexpr size_t kPointsPerStroke = 50;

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

drawing::PageCatalog fullCatalog() {
  std::vector<drawing::CatalogPage> pages(kPages);
  for (size_t p = 0; p < kPages; ++p) {
    drawing::CatalogPage& page = pages[p];
    page.identity[0] = static_cast<uint8_t>(p);
    page.identity[1] = static_cast<uint8_t>(p >> 8);
    page.identity[15] = 1;
    page.size = {612, 792};
    page.backing = drawing::SourcePageRef{std::string(64, 'e'), p};
    for (size_t d = 0; d < kDrawingsPerPage; ++d) {
      drawing::Mark mark;
      mark.kind = drawing::kPenKind;
      mark.pathKind = drawing::kSmoothedPath;
      mark.points = strokePoints(p * kDrawingsPerPage + d);
      page.drawings.push_back(std::move(mark));
    }
  }
  return drawing::PageCatalog(std::move(pages), {}, drawing::kStrictValidation);
}

void BM_ReplacePageDrawingsCommit(benchmark::State& state) {
  drawing::PageCatalog catalog = fullCatalog();
  const drawing::SharedPage page = catalog.pages()[kPages / 2];
  std::vector<drawing::Mark> edited = page->drawings;
  edited.back().points.back().x += 0.001;
  for (auto _ : state) {
    if (!catalog.replacePageDrawings(page->identity, edited)) state.SkipWithError("no change");
    state.PauseTiming();
    catalog.undo();  // back to the same state, so every commit does the same work
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplacePageDrawingsCommit)->Unit(benchmark::kMillisecond);

// The same commit after 127 earlier strokes, the last one the strict history takes: the
// history price then walks 128 entries of 1,000-page lists.
void BM_ReplacePageDrawingsCommitFullHistory(benchmark::State& state) {
  drawing::PageCatalog catalog = fullCatalog();
  const drawing::SharedPage page = catalog.pages()[kPages / 2];
  std::vector<drawing::Mark> edited = page->drawings;
  for (int i = 0; i < 127; ++i) {
    edited.back().points.back().x += 0.0001;
    catalog.replacePageDrawings(page->identity, edited);
  }
  edited.back().points.back().x += 0.0001;
  for (auto _ : state) {
    if (!catalog.replacePageDrawings(page->identity, edited)) state.SkipWithError("no change");
    state.PauseTiming();
    catalog.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplacePageDrawingsCommitFullHistory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
