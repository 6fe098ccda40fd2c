// Find-in-book over a generated 2,500-page book: one search step (one page), a whole search,
// and the bare runtime calls one page costs, so the document's own share shows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/pdf_runtime.h"
#include "raw_pdf_find.h"
#include "document/desktop_document.h"
#include "document/desktop_search.h"
#include "document/tests/test_pdf.h"

namespace {

using namespace quillary::desktop;

constexpr size_t kBookPages = 2500;

// Each page sets a few lines of words; every fifth page names the word searched for.
std::vector<uint8_t> bookPdf() {
  std::vector<testing::TestPage> pages(kBookPages);
  for (size_t i = 0; i < kBookPages; ++i) {
    for (int line = 0; line < 30; ++line) {
      std::string text = "page " + std::to_string(i) + " line " + std::to_string(line) +
                         " reading notes margin text";
      if (i % 5 == 0 && line % 10 == 0) text += " quillfeather";
      pages[i].words.push_back({72, 760.0 - 22 * line, 11, text});
    }
  }
  return testing::makeTestPdf(pages);
}

DesktopDocument& book() {
  static std::unique_ptr<DesktopDocument> document = [] {
    setPdfRuntimeLibraryPathForTesting(QUILLARY_BENCH_PDFIUM);
    return std::make_unique<DesktopDocument>(DesktopDocument::open(bookPdf(), {}, false, "", 0));
  }();
  return *document;
}

void BM_SearchStep(benchmark::State& state) {
  DesktopDocument& document = book();
  auto search = std::make_unique<DesktopSearch>(document, u"quillfeather", 1000);
  for (auto _ : state) {
    if (search->advance(document, nullptr)) {
      state.PauseTiming();
      search = std::make_unique<DesktopSearch>(document, u"quillfeather", 1000);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SearchStep)->Unit(benchmark::kMicrosecond);

void BM_WholeSearch(benchmark::State& state) {
  DesktopDocument& document = book();
  for (auto _ : state) {
    DesktopSearch search(document, u"quillfeather", 1000);
    while (!search.advance(document, nullptr)) {
    }
    benchmark::DoNotOptimize(search.resultCount());
  }
  state.counters["pages"] = kBookPages;
}
BENCHMARK(BM_WholeSearch)->Unit(benchmark::kMillisecond);

// The same page walk through the runtime alone: load, find every hit, close.
void BM_RawFindPerPage(benchmark::State& state) {
  book();
  std::vector<uint8_t> pdf = bookPdf();
  PdfRuntimeLock lock(pdfRuntimeMutex);
  const PdfRuntime& runtime = pdfRuntime();
  FPDF_DOCUMENT document = runtime.FPDF_LoadMemDocument64(pdf.data(), pdf.size(), "");
  const std::u16string query = u"quillfeather";
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillary::bench::rawFindOnPage(runtime, document, index, query));
    index = (index + 1) % static_cast<int>(kBookPages);
  }
  runtime.FPDF_CloseDocument(document);
}
BENCHMARK(BM_RawFindPerPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
