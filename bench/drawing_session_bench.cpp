// The drawing session at its strict budget (10,000 drawings, 500,000 points): one pen stroke
// begun, sampled and finished into it, one single-drawing transaction, and a strict load of
// the whole list through the rebuild.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "drawing/session/active_drawing.h"
#include "drawing/session/drawing_insertion.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/geometry/mark.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;

constexpr size_t kPointsPerStroke = 50;  // 10,000 × 50 = 500,000

// A short handwriting-like stroke at a place that depends on `seed`.
std::vector<Point> strokePoints(size_t seed) {
  std::vector<Point> points;
  points.reserve(kPointsPerStroke);
  const double x0 = 0.05 + 0.9 * static_cast<double>(seed % 97) / 97;
  const double y0 = 0.05 + 0.8 * static_cast<double>(seed % 89) / 89;
  for (size_t i = 0; i < kPointsPerStroke; ++i) {
    const double t = static_cast<double>(i) * 0.2;
    points.push_back({x0 + 0.001 * t, y0 + 0.01 * std::sin(t)});
  }
  return points;
}

std::vector<drawing::Mark> storedStrokes(size_t count) {
  std::vector<drawing::Mark> marks;
  marks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    drawing::Mark mark;
    mark.kind = drawing::kPenKind;
    mark.page = static_cast<uint32_t>(i % 20);
    mark.pathKind = drawing::kSmoothedPath;
    mark.points = strokePoints(i);
    marks.push_back(std::move(mark));
  }
  return marks;
}

drawing::DrawingSession loaded(size_t count) {
  drawing::DrawingSession session(drawing::kStrictValidation);
  drawing::validateDrawingSession(session, storedStrokes(count), 20);
  session.resetHistory();
  return session;
}

// Leaves room for exactly one more stroke; the commit fills the budget to the brim. The
// stroke is taken out again outside the timing, so every round commits into the same session.
void BM_StrokeCommitAtBudget(benchmark::State& state) {
  drawing::DrawingSession session = loaded(drawing::kSessionMaxDrawings - 1);
  const std::vector<Point> samples = strokePoints(12345);
  for (auto _ : state) {
    Point first = samples[0];
    session.beginDrawing(drawing::kPenKind, 3, {}, first, drawing::kSmoothedPath, 0, {});
    for (size_t i = 1; i < samples.size(); ++i) {
      Point p = samples[i];
      drawing::appendStrokeSamples(session, p, std::nullopt);
    }
    const bool stored = drawing::finishDrawing(session);
    benchmark::DoNotOptimize(stored);
    state.PauseTiming();
    if (session.pointTotal() != drawing::kSessionMaxPoints) state.SkipWithError("not at budget");
    drawing::putDrawing(session, session.drawings().size() - 1, std::nullopt);
    if (session.historyCount() > 10000) session.resetHistory();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StrokeCommitAtBudget)->Unit(benchmark::kMicrosecond);

// One restyle transaction: the list is rebuilt on a copy and checked whole.
void BM_RestyleTransactionAtBudget(benchmark::State& state) {
  drawing::DrawingSession session = loaded(drawing::kSessionMaxDrawings);
  drawing::Mark target = session.drawings()[5000];
  size_t round = 0;
  for (auto _ : state) {
    target.style.red = (round++ % 2) ? 0.9 : 0.1;
    benchmark::DoNotOptimize(session.applyEdits({{target.identity, target}}));
    if (session.historyCount() > 1000) {
      state.PauseTiming();
      session.resetHistory();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_RestyleTransactionAtBudget)->Unit(benchmark::kMillisecond);

void BM_StrictLoadAtBudget(benchmark::State& state) {
  const std::vector<drawing::Mark> stored = storedStrokes(drawing::kSessionMaxDrawings);
  for (auto _ : state) {
    drawing::DrawingSession session(drawing::kStrictValidation);
    drawing::validateDrawingSession(session, stored, 20);
    benchmark::DoNotOptimize(session.pointTotal());
  }
}
BENCHMARK(BM_StrictLoadAtBudget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
