// The select tool on a full page of 10,000 drawings: one pointer sample of a move and of a
// rotation for selections of 100 and 1,000 drawings, and one freeform region selection with a
// 1,024-point lasso. A stroke sample's reply has 8 ms; a gesture sample should fit the same.
// Then a 1,024-point lasso around a page of 300 handwritten strokes, with the region's edge
// index and, for reference, with every edge tested (each drawing alone, as the whole page
// would exceed the edge-test budget).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "desktop/error.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/selection_region.h"
#include "drawing/session/selection_state.h"

namespace {

using quillary::PageSize;
using quillary::Point;
namespace drawing = quillary::drawing;

// Mark points, gesture points and lassos below are fractions of the page from 0 to 1. This size
// turns them into page units, so 0.1 is 61.2 units across but 79.2 units down.
constexpr PageSize kLetter{612, 792};
constexpr double kSampleBudgetMs = 8;

// The index goes into the first two bytes, high byte first: 999 gives 3 and 231. Identities are
// therefore unique up to index 65,535. The fixed last byte keeps index 0 from yielding an all-zero
// identity.
drawing::Uuid identityFor(size_t index) {
  drawing::Uuid id{};
  id[0] = static_cast<uint8_t>(index >> 8);
  id[1] = static_cast<uint8_t>(index);
  id[15] = 1;
  return id;
}

// Handwriting of 45 samples, a tenth of it with width profiles, and some shapes and lines, all
// on page 0; the first 1,000 drawings lie in the middle fifth of the page, where the
// selections are made.
std::vector<drawing::Mark> fullPage() {
  // The fixed seed makes each run on the same build draw the same page, so timings can be
  // compared.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> anywhere(0.05, 0.9);
  // The band is centred on 0.485, the centre of the circle in BM_RegionSelectLasso. Change the two
  // together, or that lasso no longer lies over the dense part of the page.
  std::uniform_real_distribution<double> middle(0.4, 0.57);
  std::uniform_real_distribution<double> step(-0.003, 0.003);
  std::vector<drawing::Mark> page;
  page.reserve(10000);
  for (size_t i = 0; i < 10000; ++i) {
    auto& coordinate = i < 1000 ? middle : anywhere;
    drawing::Mark mark;
    mark.identity = identityFor(i);
    mark.style.width = 2;
    // In every 20 drawings, slots 0 to 15 are pen strokes, 16 and 17 rectangles, 18 and 19 lines.
    // A selection of the first 100 thus holds 80 strokes, 10 rectangles and 10 lines.
    const size_t slot = i % 20;
    if (slot < 16) {
      mark.kind = drawing::kPenKind;
      mark.pathKind = drawing::kSmoothedPath;
      Point p{coordinate(random), coordinate(random)};
      for (int k = 0; k < 45; ++k) {
        // A random walk: each sample lies at most 0.003 from the previous one on either axis, so
        // 45 samples drift at most 0.135 from the start. The clamp keeps them on the page.
        p = {std::clamp(p.x + step(random), 0.0, 1.0), std::clamp(p.y + step(random), 0.0, 1.0)};
        mark.points.push_back(p);
      }
      // One entry for each of the 45 points; change both counts together.
      if (slot == 0) mark.widthProfile.assign(45, 0.6);
    } else {
      const Point a{coordinate(random), coordinate(random)};
      mark.pathKind = drawing::kStraightPath;
      mark.points = {a, {a.x + 0.02, a.y + 0.015}};
      mark.kind = slot < 18 ? drawing::kRectangleKind : drawing::kLineKind;
    }
    // Runs after the points, kind and widths are set, so the bounds are refreshed from the
    // finished mark.
    drawing::refreshMarkBounds(mark);
    page.push_back(std::move(mark));
  }
  return page;
}

// Built on the first call and then shared by the move, rotate and region benchmarks, so they all
// work on the same drawings.
const std::vector<drawing::Mark>& page() {
  static const std::vector<drawing::Mark> drawings = fullPage();
  return drawings;
}

// Takes the first `count` identities of the page. Up to 1,000 they all start in the middle band; a
// larger count would spread the selection over the whole page.
drawing::SelectionState selectionOf(size_t count) {
  std::vector<drawing::Uuid> identities;
  for (size_t i = 0; i < count; ++i) identities.push_back(identityFor(i));
  drawing::SelectionState state;
  state.select(page(), identities, kLetter);
  return state;
}

// Only prints the budget beside the timing; a slower sample does not fail the run.
void reportBudget(benchmark::State& state) { state.counters["budget_ms"] = kSampleBudgetMs; }

void BM_MoveSample(benchmark::State& state) {
  drawing::SelectionState selection = selectionOf(static_cast<size_t>(state.range(0)));
  const auto& c = selection.frame->corners;
  // Midpoint of corners 0 and 2, copied before the gesture starts. The press has to land inside
  // the frame to begin a move, which the mode check below confirms.
  const Point inside{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  selection.beginGesture(page(), 0, kLetter, inside, 8, 28, drawing::kBoxSelection);
  if (selection.mode != drawing::kGestureMove) state.SkipWithError("not a move");
  double offset = 0;
  for (auto _ : state) {
    // The offset climbs by 0.001 to just past 0.05 and drops back to 0, so each sample differs
    // from the previous one and the selection stays near its place however many iterations run.
    offset = offset > 0.05 ? 0 : offset + 0.001;
    selection.updateGesture({inside.x + offset, inside.y + offset});
    benchmark::DoNotOptimize(selection.previews.data());
  }
  state.counters["drawings"] = static_cast<double>(selection.previews.size());
  reportBudget(state);
}

void BM_RotateSample(benchmark::State& state) {
  drawing::SelectionState selection = selectionOf(static_cast<size_t>(state.range(0)));
  // The 28 here must equal the 28 passed to beginGesture, or the press may miss the handle and the
  // mode check stops the benchmark.
  const Point handle = drawing::rotationHandlePoint(selection, 28);
  selection.beginGesture(page(), 0, kLetter, handle, 8, 28, drawing::kBoxSelection);
  if (selection.mode != drawing::kGestureRotate) state.SkipWithError("not a rotation");
  const auto& c = selection.frame->corners;
  const Point centre{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  double angle = 0;
  size_t rejected = 0;
  for (auto _ : state) {
    angle = angle > 0.4 ? 0.01 : angle + 0.01;
    // The rotation is done in page units and divided back into fractions, because the page is not
    // square and turning the fractions directly would trace an ellipse. Each sample starts from
    // the original handle, so rounding errors do not add up.
    const double dx = (handle.x - centre.x) * kLetter.width;
    const double dy = (handle.y - centre.y) * kLetter.height;
    selection.updateGesture(
        {centre.x + (dx * std::cos(angle) - dy * std::sin(angle)) / kLetter.width,
         centre.y + (dx * std::sin(angle) + dy * std::cos(angle)) / kLetter.height});
    rejected += selection.rejected ? 1 : 0;
    benchmark::DoNotOptimize(selection.previews.data());
  }
  state.counters["drawings"] = static_cast<double>(selection.previews.size());
  state.counters["rejected"] = static_cast<double>(rejected);
  reportBudget(state);
}

// A 1,024-point circle of the given radius (thousandths of the page) around the middle.
void BM_RegionSelectLasso(benchmark::State& state) {
  // An argument of 100 gives radius 0.1, reaching from 0.385 to 0.585 on each axis. The corners of
  // the middle band lie about 0.12 from the centre, so they stay outside even this circle.
  const double radius = static_cast<double>(state.range(0)) / 1000;
  std::vector<Point> lasso;
  for (int i = 0; i < 1024; ++i) {
    const double a = 2 * std::numbers::pi * i / 1024;
    lasso.push_back({0.485 + radius * std::cos(a), 0.485 + radius * std::sin(a)});
  }
  drawing::SelectionState selection;
  size_t limited = 0;
  for (auto _ : state) {
    try {
      drawing::regionSelect(selection, page(), 0, kLetter, lasso, false);
    } catch (const quillary::Error&) {
      ++limited;  // the edge-test budget ran out
    }
  }
  state.counters["selected"] = static_cast<double>(selection.selected.size());
  // A flag, not a count: it is 1 if even one iteration ran out of budget, and such an iteration is
  // timed only up to the throw.
  state.counters["limit_hit"] = limited > 0 ? 1 : 0;
  reportBudget(state);
}

// Fifteen lines of twenty words, each a smoothed stroke of 60 points.
std::vector<drawing::Mark> handwriting() {
  std::vector<drawing::Mark> page;
  for (size_t line = 0; line < 15; ++line) {
    for (size_t word = 0; word < 20; ++word) {
      const double x0 = 0.15 + 0.035 * static_cast<double>(word);
      const double y0 = 0.16 + 0.045 * static_cast<double>(line);
      drawing::Mark mark;
      mark.identity = identityFor(line * 20 + word);
      mark.kind = drawing::kPenKind;
      mark.pathKind = drawing::kSmoothedPath;
      mark.style.width = 2;
      for (int i = 0; i < 60; ++i) {
        const double t = i / 59.0;
        // Three loops per word, with the phase shifted by a tenth of a turn from word to word;
        // words 0 and 10 of a line therefore have the same shape.
        const double loop = 2 * std::numbers::pi * (3 * t + 0.1 * static_cast<double>(word));
        mark.points.push_back(
            {x0 + 0.028 * t + 0.004 * std::cos(loop), y0 + 0.012 * std::sin(loop)});
      }
      drawing::refreshMarkBounds(mark);
      page.push_back(std::move(mark));
    }
  }
  return page;
}

// A rounded 1,024-point lasso around the written block.
std::vector<Point> handwritingLasso() {
  std::vector<Point> lasso;
  for (int i = 0; i < 1024; ++i) {
    const double a = 2 * std::numbers::pi * i / 1024;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // The square roots push the ellipse out towards its corners, and copysign restores the sign
    // that fabs removed. The written block spans about 0.146 to 0.847 across and 0.148 to 0.802
    // down, so it fits inside with its corners.
    lasso.push_back({0.5 + 0.46 * std::copysign(std::sqrt(std::fabs(c)), c),
                     0.5 + 0.45 * std::copysign(std::sqrt(std::fabs(s)), s)});
  }
  return lasso;
}

// Every drawing tested alone against every edge of a fresh region; the edge tests add up.
drawing::IdentitySet selectedByEveryEdge(const std::vector<drawing::Mark>& drawings,
                                         const std::vector<Point>& lasso, uint64_t& steps) {
  drawing::IdentitySet selected;
  steps = 0;
  for (const drawing::Mark& mark : drawings) {
    // A new region for each drawing starts its step count afresh, so no drawing uses up the budget
    // of the next.
    drawing::SelectionRegion region = drawing::selectionRegion(lasso, kLetter);
    region.edgeIndex = {};
    if (drawing::drawingInRegion(mark, kLetter, region)) selected.insert(mark.identity);
    steps += region.steps;
  }
  return selected;
}

void BM_LassoHandwriting(benchmark::State& state) {
  const std::vector<drawing::Mark> drawings = handwriting();
  const std::vector<Point> lasso = handwritingLasso();
  uint64_t plainSteps = 0;
  const drawing::IdentitySet expected = selectedByEveryEdge(drawings, lasso, plainSteps);
  drawing::SelectionState selection;
  drawing::regionSelect(selection, drawings, 0, kLetter, lasso, false);
  // Checked before timing: both ways must agree, and the size test also rules out that they agree
  // on a partial or empty selection.
  if (selection.selected != expected || expected.size() != drawings.size()) {
    state.SkipWithError("the edge index selects other drawings");
    return;
  }
  drawing::SelectionRegion region = drawing::selectionRegion(lasso, kLetter);
  // An untimed pass whose results are dropped; sharing one region lets its steps add up over all
  // 300 strokes for the edge_tests counter.
  for (const drawing::Mark& mark : drawings) drawing::drawingInRegion(mark, kLetter, region);
  for (auto _ : state) {
    drawing::regionSelect(selection, drawings, 0, kLetter, lasso, false);
    benchmark::DoNotOptimize(selection.selected.size());
  }
  state.counters["selected"] = static_cast<double>(selection.selected.size());
  state.counters["edge_tests"] = static_cast<double>(region.steps);
  state.counters["plain_edge_tests"] = static_cast<double>(plainSteps);
  reportBudget(state);
}

void BM_LassoHandwritingEveryEdge(benchmark::State& state) {
  const std::vector<drawing::Mark> drawings = handwriting();
  const std::vector<Point> lasso = handwritingLasso();
  uint64_t steps = 0;
  size_t selected = 0;
  for (auto _ : state) {
    // The callee resets `steps`, so the counter covers one pass, not all iterations. The time
    // includes building 300 regions.
    selected = selectedByEveryEdge(drawings, lasso, steps).size();
    benchmark::DoNotOptimize(selected);
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.counters["edge_tests"] = static_cast<double>(steps);
}

}  // namespace

BENCHMARK(BM_MoveSample)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateSample)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionSelectLasso)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LassoHandwriting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LassoHandwritingEveryEdge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
