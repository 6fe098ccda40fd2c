// Paragraph layouts as the app's text renderer gets them: "desktopParagraph" on the editor
// channel of a real engine (admitted, run on the editor's worker, encoded and decoded back),
// beside the same layouts laid out and encoded directly on this thread, which is the
// reference. Two sequences: one paragraph asked for again and again (always cached), and 24
// distinct paragraphs in turn, more than the editor's 16 cache entries, so every call lays
// out anew. Each run reports its reference time per call and the ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_main.h"
#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "vexa_windows/paragraph_reply.h"
#include "vexa_windows/runtime_probe.h"
#include "windows/native_paragraph_cache.h"
#include "windows/text_font_resolver.h"

namespace {

using namespace quillary;
using bench::Engine;
using bench::engine;
using vexa::EncodableMap;
using vexa::EncodableValue;

constexpr size_t kDistinctParagraphs = 24;
constexpr double kWidth = 320;

// A paragraph of about 600 bytes in two styles; `seed` makes each one different.
std::vector<uint8_t> paragraphArchive(size_t seed) {
  text::TextParagraph paragraph;
  paragraph.runs.front().text =
      "Paragraph " + std::to_string(seed) + ": the reader's notes on the margin, ";
  for (int i = 0; i < 8; ++i) paragraph.runs.front().text += "with a longer sentence of words ";
  text::TextRun bold;
  bold.text = "and a bold ending that wraps over the last line.";
  bold.style.bold = true;
  paragraph.runs.push_back(bold);
  return text::encodeRichTextArchive(text::RichText::validate({paragraph}));
}

const std::vector<std::vector<uint8_t>>& archives() {
  static const std::vector<std::vector<uint8_t>> all = [] {
    std::vector<std::vector<uint8_t>> made;
    for (size_t i = 0; i < kDistinctParagraphs; ++i) made.push_back(paragraphArchive(i));
    return made;
  }();
  return all;
}

windows::NativeParagraphRequest layoutRequest() {
  windows::NativeParagraphRequest request;
  request.width = kWidth;
  request.clipHeight = 4096;
  request.probeEnd = 64;
  return request;
}

EncodableValue paragraphArguments(const std::vector<uint8_t>& archive) {
  const windows::NativeParagraphRequest request = layoutRequest();
  return EncodableMap{{"archive", archive},
                      {"paragraph", int64_t{0}},
                      {"width", request.width},
                      {"markerReserve", 0.0},
                      {"pixelScale", 1.0},
                      {"clipHeight", request.clipHeight},
                      {"probeStart", int64_t{0}},
                      {"probeEnd", static_cast<int64_t>(request.probeEnd)}};
}

struct OpenEditor {
  int64_t editor = 0;
  std::unique_ptr<vexa::AppMethodChannel> channel;
};

OpenEditor& openEditor() {
  static OpenEditor* opened = [] {
    auto* made = new OpenEditor();
    auto [editor, channel] = engine().createEditor();
    const std::vector<uint8_t> pdf(vexa_windows::kRuntimeProbePdf.begin(),
                                   vexa_windows::kRuntimeProbePdf.end());
    Engine::call(*channel, "open",
                 EncodableMap{{"bytes", pdf}, {"memberId", "member-1"}, {"documentId", "notes"}});
    made->editor = editor;
    made->channel = std::move(channel);
    return made;
  }();
  return *opened;
}

// The same sequence laid out and encoded on this thread, in microseconds per layout.
double referenceMicroseconds(size_t distinct, int64_t iterations) {
  windows::TextFontResolver resolver;
  windows::NativeParagraphCache cache(resolver, 16, 67108864);
  const windows::NativeParagraphRequest request = layoutRequest();
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < iterations; ++i) {
    windows::NativeParagraphLayout layout =
        cache.layout(archives()[static_cast<size_t>(i) % distinct], request);
    const std::string digest = layout.archiveDigest;
    benchmark::DoNotOptimize(vexa_windows::encodeParagraphLayout(std::move(layout), request, digest));
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(iterations);
}

void BM_EditorParagraph(benchmark::State& state) {
  const auto distinct = static_cast<size_t>(state.range(0));
  OpenEditor& editor = openEditor();
  size_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Engine::call(*editor.channel, "desktopParagraph", paragraphArguments(archives()[i++ % distinct])));
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  const double channel = spent.count() / static_cast<double>(state.iterations());
  const double reference = referenceMicroseconds(distinct, state.iterations());
  state.counters["referenceUs"] = reference;
  state.counters["ratio"] = channel / reference;
}
BENCHMARK(BM_EditorParagraph)
    ->Arg(1)
    ->Arg(kDistinctParagraphs)
    ->Iterations(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path data =
      bench::prepareEngineProcess("talvo-paragraph-bench", QUILLARY_BENCH_PDFIUM);
  bench::runEngineBenchmarks<QApplication>(argc, argv, data);
}
