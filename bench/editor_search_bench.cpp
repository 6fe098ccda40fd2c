// Find-in-book over the editor channel of a real engine on a generated 2,500-page book: a
// whole "search" from call to answer (one worker job per page), a "search" over one page (one
// step plus the channel round trip), and the bare runtime's per-page find of the same book in
// the same run, for reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_engine.h"
#include "bench_main.h"
#include "desktop/pdf_runtime.h"
#include "raw_pdf_find.h"
#include "document/tests/test_pdf.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/tests/event_loop.h"

namespace {

using namespace quillary;
using desktop::FPDF_DOCUMENT;
using desktop::FPDF_PAGE;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodReply;

constexpr size_t kBookPages = 2500;

// Each page sets a few lines of words; every fifth page names the word searched for once, so
// the whole book holds 500 hits and the search never stops at its limit.
std::vector<uint8_t> bookPdf(size_t pageCount) {
  std::vector<desktop::testing::TestPage> pages(pageCount);
  for (size_t i = 0; i < pageCount; ++i) {
    for (int line = 0; line < 30; ++line) {
      std::string text = "page " + std::to_string(i) + " line " + std::to_string(line) +
                         " reading notes margin text";
      if (i % 5 == 0 && line == 0) text += " quillfeather";
      pages[i].words.push_back({72, 760.0 - 22 * line, 11, text});
    }
  }
  return desktop::testing::makeTestPdf(pages);
}

using bench::Engine;
using bench::engine;


struct OpenBook {
  std::unique_ptr<vexa::AppMethodChannel> channel;
};

OpenBook openBook(size_t pages, const std::string& documentId) {
  auto [editor, channel] = engine().createEditor();
  Engine::call(*channel, "open",
               EncodableMap{{"bytes", bookPdf(pages)}, {"memberId", "member-1"},
                            {"documentId", documentId}});
  return OpenBook{std::move(channel)};
}

void searchBench(benchmark::State& state, OpenBook& book, size_t pages) {
  size_t matches = 0;
  for (auto _ : state) {
    const EncodableValue reply =
        Engine::call(*book.channel, "search", EncodableValue(std::string("quillfeather")));
    matches = std::get<EncodableList>(std::get<EncodableMap>(reply).at(EncodableValue("matches")))
                  .size();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_EditorWholeSearch(benchmark::State& state) {
  static OpenBook book = openBook(kBookPages, "search-book");
  searchBench(state, book, kBookPages);
}
BENCHMARK(BM_EditorWholeSearch)->Unit(benchmark::kMillisecond);

void BM_EditorOnePageSearch(benchmark::State& state) {
  static OpenBook book = openBook(1, "search-page");
  searchBench(state, book, 1);
}
BENCHMARK(BM_EditorOnePageSearch)->Unit(benchmark::kMicrosecond);

// The same page walk through the runtime alone: load, find every hit, close.
void BM_RawFindPerPage(benchmark::State& state) {
  const std::vector<uint8_t> pdf = bookPdf(kBookPages);
  desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
  const desktop::PdfRuntime& runtime = desktop::pdfRuntime();
  FPDF_DOCUMENT document = runtime.FPDF_LoadMemDocument64(pdf.data(), pdf.size(), "");
  const std::u16string query = u"quillfeather";
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::rawFindOnPage(runtime, document, index, query));
    index = (index + 1) % static_cast<int>(kBookPages);
  }
  runtime.FPDF_CloseDocument(document);
}
BENCHMARK(BM_RawFindPerPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path data =
      bench::prepareEngineProcess("talvo-search-bench", QUILLARY_BENCH_PDFIUM);
  bench::runEngineBenchmarks<QApplication>(argc, argv, data);
}
