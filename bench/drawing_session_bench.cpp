// The drawing session at its strict budget (10,000 drawings, 500,000 points): one pen stroke
// begun, sampled and finished into it, one single-drawing transaction, and a strict load of
// the whole list through the rebuild. The loads run beside a plain copy of the points' bytes
// into a fresh buffer, timed in thread CPU time: `x_copy` is their ratio, `copy_ms` the copy,
// `target_ms` the goal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_measure.h"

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

constexpr double kLoadTargetMs = 60;

// The bytes the list's points take, copied once: what any load does at the least.
std::vector<uint8_t> pointBytes(const std::vector<drawing::Mark>& marks) {
  std::vector<uint8_t> bytes;
  for (const drawing::Mark& mark : marks) {
    const auto* raw = reinterpret_cast<const uint8_t*>(mark.points.data());
    bytes.insert(bytes.end(), raw, raw + mark.points.size() * sizeof(Point));
  }
  return bytes;
}

void measureLoad(benchmark::State& state, const std::vector<drawing::Mark>& stored) {
  const std::vector<uint8_t> bytes = pointBytes(stored);
  quillary::bench::measureAgainst(
      state,
      [&] {
        const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(copy.data());
      },
      [&] {
        drawing::DrawingSession session(drawing::kStrictValidation);
        drawing::validateDrawingSession(session, stored, 20);
        benchmark::DoNotOptimize(session.pointTotal());
      },
      "x_copy", "copy_ms");
  state.counters["target_ms"] = kLoadTargetMs;
}

// The drawings as a document gives them: each carries its identity.
void BM_StrictLoadAtBudget(benchmark::State& state) {
  std::vector<drawing::Mark> stored = storedStrokes(drawing::kSessionMaxDrawings);
  for (size_t i = 0; i < stored.size(); ++i) stored[i].identity = quillary::bench::seededIdentity(i, 1);
  measureLoad(state, stored);
}
BENCHMARK(BM_StrictLoadAtBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

// New drawings without identities: the load draws one fresh identity for each, 16 draws of the
// random device apiece. `draws_ms` times those 160,000 draws alone in the same run.
void BM_StrictLoadFreshIdentitiesAtBudget(benchmark::State& state) {
  const std::vector<drawing::Mark> stored = storedStrokes(drawing::kSessionMaxDrawings);
  measureLoad(state, stored);
  std::random_device device;
  unsigned sink = 0;
  state.counters["draws_ms"] = 1000 * quillary::bench::secondsOf([&] {
    for (size_t i = 0; i < 16 * stored.size(); ++i) sink += device();
  });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_StrictLoadFreshIdentitiesAtBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
