// Throughput of the two streamed stroke geometries the page scene draws from: dashed and
// dotted pieces, and variable-width ink ribbons, at the batch size the scene uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "drawing/geometry/mark.h"
#include "drawing/geometry/stroke_pattern.h"
#include "drawing/geometry/variable_ink.h"

namespace {

using quillary::InkRibbon;
using quillary::Point;
using quillary::StrokePatternPiece;
namespace drawing = quillary::drawing;

// Both streaming calls get this same value as their last argument, so the pattern and ribbon
// timings stay comparable; change it for both together.
constexpr size_t kSceneBatch = 1024;

// A freehand stroke of n samples in page points: a slow spiral with a wobble, like handwriting
// scaled up to a letter-size page.
std::vector<Point> handwriting(size_t n) {
  std::vector<Point> points;
  points.reserve(n);
  // The radius grows with the angle, so a larger n also means longer steps between samples: 512
  // samples end at t = 25.55 with radius about 91, 8192 at t = 409.55 with radius about 859. Times
  // per sample at the two sizes therefore cover different geometry.
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.05;
    const double radius = 40 + t * 2;
    points.push_back({306 + radius * std::cos(t) + 3 * std::sin(7 * t),
                      396 + radius * std::sin(t) + 3 * std::cos(5 * t)});
  }
  return points;
}

// One width factor per sample, between 0.3 and 1.0. The absolute sine repeats about every 314
// samples, so 512 samples hold fewer than two swells.
std::vector<double> taper(size_t n) {
  std::vector<double> factors(n);
  for (size_t i = 0; i < n; ++i) {
    factors[i] = 0.3 + 0.7 * std::fabs(std::sin(static_cast<double>(i) * 0.01));
  }
  return factors;
}

// The stroke and style are built before the timed loop, so only the streaming and its consumer are
// measured.
void streamPattern(benchmark::State& state, uint32_t patternKind, uint32_t pathKind) {
  const auto points = handwriting(static_cast<size_t>(state.range(0)));
  drawing::StrokeStyle style;
  style.width = 2;
  style.patternKind = patternKind;
  style.patternPhase = 1.5;
  // Summed over every iteration and never reset, hence the division by the iteration count below.
  size_t pieces = 0;
  const drawing::StrokePatternConsumer consumer = [&](std::span<const StrokePatternPiece> batch) {
    pieces += batch.size();
    benchmark::DoNotOptimize(batch.data());
  };
  for (auto _ : state) {
    drawing::streamStrokePattern(points, pathKind, style, consumer, kSceneBatch);
  }
  // Throughput counts input samples, not the pieces produced, so it compares across patterns.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points.size()));
  state.counters["pieces/stroke"] =
      static_cast<double>(pieces) / static_cast<double>(state.iterations());
}

void BM_StreamStrokePatternDashedSmoothed(benchmark::State& state) {
  streamPattern(state, drawing::kDashedPattern, drawing::kSmoothedPath);
}
void BM_StreamStrokePatternDottedSmoothed(benchmark::State& state) {
  streamPattern(state, drawing::kDottedPattern, drawing::kSmoothedPath);
}
void BM_StreamStrokePatternDashedStraight(benchmark::State& state) {
  streamPattern(state, drawing::kDashedPattern, drawing::kStraightPath);
}

void BM_StreamVariableInk(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto points = handwriting(n);
  const auto factors = taper(n);
  size_t discs = 0;
  // Only discs are counted; touching the quads pointer keeps the ribbon's output observable to the
  // optimizer.
  const drawing::InkRibbonConsumer consumer = [&](const InkRibbon& ribbon) {
    discs += ribbon.discs.size();
    benchmark::DoNotOptimize(ribbon.quads.data());
  };
  for (auto _ : state) {
    drawing::streamVariableInk(points, factors, drawing::kSmoothedPath, 6, consumer, 0.02,
                               kSceneBatch);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["discs/stroke"] =
      static_cast<double>(discs) / static_cast<double>(state.iterations());
}

// Each argument reaches the benchmark as state.range(0), the number of samples in the stroke.
BENCHMARK(BM_StreamStrokePatternDashedSmoothed)->Arg(512)->Arg(8192);
BENCHMARK(BM_StreamStrokePatternDottedSmoothed)->Arg(512)->Arg(8192);
BENCHMARK(BM_StreamStrokePatternDashedStraight)->Arg(8192);
BENCHMARK(BM_StreamVariableInk)->Arg(512)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
