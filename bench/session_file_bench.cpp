// The session file at the strict budget: 10,000 freehand strokes of 50 samples (500,000 points)
// on one page, written and read back, both ending in the full strict validation of the
// drawings; and the same with 32 distinct images and their duplicates in the asset table.
// Encode and decode each run beside a plain copy of the file's bytes into a fresh buffer, timed
// in thread CPU time: `x_copy` is their ratio, `copy_ms` the copy, `target_ms` the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "desktop/image_asset.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/geometry/mark.h"
#include "drawing/formats/session_file.h"

namespace {

using quillary::Point;
namespace drawing = quillary::drawing;

drawing::SessionContents budgetSession() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  std::uniform_real_distribution<double> step(0.0005, 0.003);
  drawing::SessionContents contents;
  contents.source = std::string(64, 'a');
  contents.pages = {{612, 792}};
  contents.drawings.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    drawing::Mark mark;
    mark.kind = drawing::kPenKind;
    mark.pathKind = drawing::kSmoothedPath;
    // A document's drawings carry identities (without them the validation draws fresh ones).
    mark.identity[0] = static_cast<uint8_t>(i);
    mark.identity[1] = static_cast<uint8_t>(i >> 8);
    mark.identity[15] = 1;
    Point p{unit(random), unit(random)};
    for (int k = 0; k < 50; ++k) {
      // Strictly moving samples, so the strict rebuild keeps every one.
      p.x = std::min(p.x + step(random), 1.0 - 1e-9 * (50 - k));
      p.y = std::clamp(p.y + step(random) - 0.00175, 0.0, 1.0);
      mark.points.push_back(p);
    }
    contents.drawings.push_back(std::move(mark));
  }
  return contents;
}

constexpr double kTargetMs = 60;

// What any writer or reader of the file does at the least: its bytes copied once.
std::vector<uint8_t> plainCopy(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin(), file.end());
}

void BM_PlainCopyAtBudget(benchmark::State& state) {
  const auto file = drawing::encodeDrawingSession(budgetSession());
  for (auto _ : state) {
    const double seconds = quillary::bench::secondsOf([&] {
      const auto copy = plainCopy(file);
      benchmark::DoNotOptimize(copy.data());
    });
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_PlainCopyAtBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

// Runs `work` beside a plain copy of `file`, with the counters named at the top.
void measureBesideCopy(benchmark::State& state, const std::vector<uint8_t>& file,
                       const std::function<void()>& work) {
  quillary::bench::measureAgainst(
      state,
      [&] {
        const auto copy = plainCopy(file);
        benchmark::DoNotOptimize(copy.data());
      },
      work, "x_copy", "copy_ms");
  state.counters["target_ms"] = kTargetMs;
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_EncodeAtBudget(benchmark::State& state) {
  const drawing::SessionContents contents = budgetSession();
  measureBesideCopy(state, drawing::encodeDrawingSession(contents), [&] {
    const auto file = drawing::encodeDrawingSession(contents);
    benchmark::DoNotOptimize(file.data());
  });
}
BENCHMARK(BM_EncodeAtBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DecodeAtBudget(benchmark::State& state) {
  const drawing::SessionContents contents = budgetSession();
  const auto file = drawing::encodeDrawingSession(contents);
  measureBesideCopy(state, file, [&] {
    const auto read = drawing::decodeDrawingSession(file, contents.source, contents.pages,
                                                    drawing::kExactGeometry);
    benchmark::DoNotOptimize(read.drawings.data());
  });
}
BENCHMARK(BM_DecodeAtBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

// The validation alone, which both directions run.
void BM_ValidateAtBudget(benchmark::State& state) {
  const drawing::SessionContents contents = budgetSession();
  for (auto _ : state) drawing::validateSessionContents(contents);
}
BENCHMARK(BM_ValidateAtBudget)->Unit(benchmark::kMillisecond);

// 128 image drawings over 16 distinct 256 × 256 images, half of them separate objects with
// equal bytes: the writer hashes each object once and stores 16 entries. (The strict
// validation counts asset objects, at most 128 of them.)
void BM_RoundTripImages(benchmark::State& state) {
  drawing::SessionContents contents;
  contents.source = std::string(64, 'b');
  contents.pages = {{612, 792}};
  std::vector<uint8_t> rgba(256 * 256 * 4);
  for (int image = 0; image < 16; ++image) {
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31 + image);
    const auto asset = quillary::ImageAsset::encode(256, 256, rgba, 0);
    for (int copy = 0; copy < 8; ++copy) {
      drawing::Mark mark;
      mark.kind = drawing::kImageKind;
      mark.pathKind = drawing::kStraightPath;
      mark.style.red = mark.style.green = mark.style.blue = 0;
      mark.style.width = 1;
      mark.points = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}};
      mark.image = copy < 4 ? asset : quillary::ImageAsset::parse(asset->container());
      contents.drawings.push_back(std::move(mark));
    }
  }
  for (auto _ : state) {
    const auto file = drawing::encodeDrawingSession(contents);
    const auto read = drawing::decodeDrawingSession(file, contents.source, contents.pages,
                                                    drawing::kExactGeometry);
    benchmark::DoNotOptimize(read.drawings.data());
  }
}
BENCHMARK(BM_RoundTripImages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
