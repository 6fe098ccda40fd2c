// Hit tests over a page at the strict session budget (10,000 drawings, under 500,000 points), as
// a selection tap or an eraser tap scans it, and partial erase of long freehand strokes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "drawing/geometry/hit_test.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/partial_erase.h"

namespace {

using quillary::PageSize;
using quillary::Point;
namespace drawing = quillary::drawing;

constexpr PageSize kLetter{612, 792};

// A scribble of n samples around a centre, in normalized coordinates.
std::vector<Point> scribble(std::mt19937& random, size_t n) {
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  std::uniform_real_distribution<double> step(-0.004, 0.004);
  Point p{unit(random), unit(random)};
  std::vector<Point> points;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    p.x = std::clamp(p.x + step(random), 0.0, 1.0);
    p.y = std::clamp(p.y + step(random), 0.0, 1.0);
    points.push_back(p);
  }
  return points;
}

// 10,000 drawings of the kinds a study page collects: mostly handwriting (45 samples each, a
// tenth with a width profile), then shapes, lines, arrows and highlights; 321,000 points.
std::vector<drawing::Mark> fullPage() {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> unit(0.05, 0.9);
  std::uniform_real_distribution<double> extent(0.01, 0.1);
  std::vector<drawing::Mark> page;
  page.reserve(10000);
  for (size_t i = 0; i < 10000; ++i) {
    drawing::Mark mark;
    mark.style.width = 2;
    const size_t slot = i % 20;
    if (slot < 14) {
      mark.kind = slot < 12 ? drawing::kPenKind : drawing::kMarkerKind;
      mark.pathKind = drawing::kSmoothedPath;
      mark.points = scribble(random, 45);
      if (slot == 0 || slot == 7) mark.widthProfile.assign(45, 0.6);
    } else {
      const Point a{unit(random), unit(random)};
      const Point b{a.x + extent(random), a.y + extent(random)};
      mark.pathKind = drawing::kStraightPath;
      mark.points = {a, b};
      mark.kind = slot < 16   ? drawing::kRectangleKind
                  : slot < 17 ? drawing::kEllipseKind
                  : slot < 18 ? drawing::kLineKind
                  : slot < 19 ? drawing::kArrowKind
                              : drawing::kTextHighlightKind;
    }
    drawing::refreshMarkBounds(mark);
    page.push_back(std::move(mark));
  }
  return page;
}

std::vector<Point> taps() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Point> points(256);
  for (Point& p : points) p = {unit(random), unit(random)};
  return points;
}

// One tap against every drawing of the page, as selection (interior, handle tolerance) or the
// eraser (outline only, eraser radius) does.
void scanPage(benchmark::State& state, double tolerance, bool interior) {
  const auto page = fullPage();
  const auto points = taps();
  size_t next = 0;
  size_t hits = 0;
  for (auto _ : state) {
    const Point tap = points[next++ % points.size()];
    for (const drawing::Mark& mark : page) {
      hits += drawing::pointHitsMark(mark, tap, kLetter, tolerance, interior) ? 1 : 0;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["hits/tap"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_PointHitsMarkFullPageSelect(benchmark::State& state) { scanPage(state, 8, true); }
void BM_PointHitsMarkFullPageEraser(benchmark::State& state) { scanPage(state, 12, false); }

// A smoothed spiral of n samples about 4 points between turns; the sweep crosses every turn.
drawing::Mark longStroke(size_t n) {
  drawing::Mark mark;
  mark.kind = drawing::kPenKind;
  mark.pathKind = drawing::kSmoothedPath;
  mark.style.width = 2;
  mark.points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.05;
    const double radius = 20 + 260 * static_cast<double>(i) / static_cast<double>(n);
    mark.points.push_back({(306 + radius * std::cos(t)) / kLetter.width,
                           (396 + radius * std::sin(t)) / kLetter.height});
  }
  drawing::refreshMarkBounds(mark);
  return mark;
}

void BM_PartialEraseLongStroke(benchmark::State& state) {
  const drawing::Mark stroke = longStroke(static_cast<size_t>(state.range(0)));
  const Point from{306 / kLetter.width, 396 / kLetter.height};
  const Point to{600 / kLetter.width, 396 / kLetter.height};
  const drawing::PartialEraseBudget budget{10000, 500000, 1048576, 0};
  size_t fragments = 0;
  for (auto _ : state) {
    const auto result = drawing::partialErase(stroke, from, to, kLetter, 6, budget);
    fragments += result.fragments.size();
    benchmark::DoNotOptimize(result.fragments.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stroke.points.size()));
  state.counters["fragments"] =
      static_cast<double>(fragments) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_PointHitsMarkFullPageSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointHitsMarkFullPageEraser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartialEraseLongStroke)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
