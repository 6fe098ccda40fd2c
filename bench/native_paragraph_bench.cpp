// One paragraph request through the native paragraph cache: a layout on a miss, one on a
// hit, and a hit that also paints at scale 2. The paragraph has about 2,000 characters in
// several runs; fonts are the machine's own, through fontconfig.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <string>
#include <vector>

#include "bench_main.h"
#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "windows/native_paragraph_cache.h"
#include "windows/text_font_resolver.h"

namespace {

using namespace quillary;

// Repeats a 61-character sentence 33 times to 2,013 characters, cuts that to 2,000, and slices it
// into eight runs of 250. The run count times the slice length must stay equal to the resized
// length, or text is dropped or a substr starts past the end.
std::vector<uint8_t> paragraphArchive() {
  text::TextParagraph p;
  p.runs.clear();
  const std::string sentence = "A student's note on chapter four, with a formula and a date. ";
  std::string all;
  while (all.size() < 2000) all += sentence;
  all.resize(2000);
  for (size_t i = 0; i < 8; ++i) {
    text::TextStyle s;
    s.fontFamily = windows::TextFontResolver::defaultFallbackFamily();
    // Sizes cycle 11, 12, 13, so no two neighbouring runs share a style.
    s.fontSize = 11 + double(i % 3);
    s.bold = i % 4 == 1;
    s.underline = i % 2 == 1;
    p.runs.push_back({all.substr(i * 250, 250), s});
  }
  return text::encodeRichTextArchive(text::RichText::validate({p}));
}

// Only width and paint vary, so calls with equal arguments build equal requests, which the hit
// benchmarks depend on.
windows::NativeParagraphRequest requestAt(double width, bool paint) {
  windows::NativeParagraphRequest r;
  r.width = width;
  r.probeStart = 100;
  r.probeEnd = 164;
  r.paint = paint;
  r.pixelScale = 2;
  return r;
}

void BM_LayoutMiss(benchmark::State& state) {
  windows::TextFontResolver resolver;
  windows::NativeParagraphCache cache(resolver, 1, 67108864);
  const std::vector<uint8_t> archive = paragraphArchive();
  bool flip = false;
  for (auto _ : state) {
    // Widths go 400, 401, 400 and so on, so no request repeats the one before it; a constant width
    // would measure hits.
    flip = !flip;
    benchmark::DoNotOptimize(cache.layout(archive, requestAt(flip ? 400 : 401, false)));
  }
}
BENCHMARK(BM_LayoutMiss)->Unit(benchmark::kMillisecond);

void BM_LayoutHit(benchmark::State& state) {
  windows::TextFontResolver resolver;
  windows::NativeParagraphCache cache(resolver, 16, 67108864);
  const std::vector<uint8_t> archive = paragraphArchive();
  // Fills the cache outside the timed loop, so the first iteration is not a miss.
  cache.layout(archive, requestAt(400, false));
  for (auto _ : state) benchmark::DoNotOptimize(cache.layout(archive, requestAt(400, false)));
}
BENCHMARK(BM_LayoutHit)->Unit(benchmark::kMicrosecond);

void BM_PaintScale2(benchmark::State& state) {
  windows::TextFontResolver resolver;
  windows::NativeParagraphCache cache(resolver, 16, 67108864);
  const std::vector<uint8_t> archive = paragraphArchive();
  // Lays out and paints once untimed; its raster also gives the pixel count.
  const auto first = cache.layout(archive, requestAt(400, true));
  state.counters["pixels"] = double(first.raster->width) * first.raster->height;
  for (auto _ : state) benchmark::DoNotOptimize(cache.layout(archive, requestAt(400, true)));
}
BENCHMARK(BM_PaintScale2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must run before the QGuiApplication is constructed, since Qt picks its platform plugin then; a
  // value already set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
