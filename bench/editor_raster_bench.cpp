// Page rasters as the app gets them: a call on the editor channel of a real engine, admitted,
// run on the editor's worker, encoded and decoded back into bytes, beside the bare runtime
// calls the same raster costs (load, bitmap, fill, render, close). Also a generated 2,500-page
// book from "create" and "open" to its first raster, and every page of it rendered once.
// Ratios against the bare calls of the same run are printed after the table, with two rows that
// tell the costs apart: the same bare calls on a worker thread of their own, and all three taken
// in turn, raster by raster, so that they share whatever load the machine has.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench_engine.h"
#include "desktop/pdf_runtime.h"
#include "document/tests/test_pdf.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/tests/event_loop.h"

namespace {

using namespace quillary;
using desktop::FPDF_BITMAP;
using desktop::FPDF_DOCUMENT;
using desktop::FPDF_PAGE;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodReply;

constexpr size_t kBookPages = 2500;

int64_t heightFor(int64_t width) { return width == 1240 ? 1754 : 2896; }

// Each page sets lines of words and a few filled boxes; pages differ, so none shares content.
const std::vector<uint8_t>& bookPdf() {
  static const std::vector<uint8_t> pdf = [] {
    std::vector<desktop::testing::TestPage> pages(kBookPages);
    for (size_t i = 0; i < kBookPages; ++i) {
      for (int line = 0; line < 30; ++line) {
        pages[i].words.push_back({72, 760.0 - 22 * line, 11,
                                  "page " + std::to_string(i) + " line " + std::to_string(line) +
                                      " reading notes margin text and a longer sentence"});
      }
      for (int box = 0; box < 6; ++box) {
        pages[i].boxes.push_back({60.0 + 80 * box, 40.0 + (i % 7) * 5, 60, 30});
      }
    }
    return desktop::testing::makeTestPdf(pages);
  }();
  return pdf;
}

// How far the process's resident size rises above where it stood when the stage began,
// sampled every millisecond, in MiB.
class PeakMemory {
 public:
  PeakMemory() : startPages_(residentPages()), thread_([this] { sample(); }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  double mebibytes() const {
    const uint64_t peak = std::max(peakPages_.load(), startPages_);
    return static_cast<double>(peak - startPages_) * pageBytes() / 1048576;
  }
  // The highest resident size itself, whatever the stage started from.
  double residentMebibytes() const {
    return static_cast<double>(std::max(peakPages_.load(), startPages_)) * pageBytes() / 1048576;
  }

 private:
  static double pageBytes() { return static_cast<double>(::sysconf(_SC_PAGESIZE)); }
  static uint64_t residentPages() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return resident;
  }
  void sample() {
    while (!stop_) {
      const uint64_t resident = residentPages();
      if (resident > peakPages_) peakPages_ = resident;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const uint64_t startPages_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> peakPages_{0};
  std::thread thread_;
};

using bench::Engine;
using bench::engine;

// One call on an editor channel, waited for in a blocking event loop as the app's own loop
// waits: polling would spend a core that the editor's worker is rendering on.
EncodableValue call(vexa::AppMethodChannel& channel, const std::string& method,
                    const EncodableValue& argument) {
  std::optional<MethodReply> reply;
  QEventLoop loop;
  channel.invokeMethod(method, argument, [&](MethodReply answer) {
    reply = std::move(answer);
    loop.quit();
  });
  if (!reply) loop.exec();
  if (!reply->isSuccess()) {
    std::fprintf(stderr, "%s failed: %s\n", method.c_str(), reply->message.value_or("").c_str());
    std::abort();
  }
  return std::move(reply->value);
}


EncodableValue openArguments(const std::string& documentId) {
  return EncodableMap{{"bytes", bookPdf()}, {"memberId", "member-1"}, {"documentId", documentId}};
}

EncodableValue renderArguments(int64_t page, int64_t revision, int64_t width, int64_t height) {
  return EncodableMap{{"page", page}, {"expectedRevision", revision}, {"width", width},
                      {"height", height}};
}

size_t rasterBytes(const EncodableValue& reply) {
  const auto& map = std::get<EncodableMap>(reply);
  return std::get<std::vector<uint8_t>>(map.at(EncodableValue("bgra"))).size();
}

// One editor with the book open, shared by the raster benchmarks.
struct OpenBook {
  int64_t editor = 0;
  std::unique_ptr<vexa::AppMethodChannel> channel;
  int64_t revision = 0;
};

OpenBook& openBook() {
  static OpenBook* book = [] {
    auto* opened = new OpenBook();
    auto [editor, channel] = engine().createEditor();
    const EncodableValue state = call(*channel, "open", openArguments("shared-book"));
    opened->editor = editor;
    opened->channel = std::move(channel);
    opened->revision =
        std::get<int64_t>(std::get<EncodableMap>(state).at(EncodableValue("revision")));
    return opened;
  }();
  return *book;
}

// First, before the shared book is open, so the memory figures are the opening's own.
void BM_EditorOpenToFirstRaster(benchmark::State& state) {
  static int opening = 0;
  double peak = 0;
  double resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const EncodableValue arguments = openArguments("book-" + std::to_string(++opening));
    auto sampler = std::make_unique<PeakMemory>();
    state.ResumeTiming();
    auto [editor, channel] = engine().createEditor();
    const EncodableValue opened = call(*channel, "open", arguments);
    const int64_t revision =
        std::get<int64_t>(std::get<EncodableMap>(opened).at(EncodableValue("revision")));
    const EncodableValue raster =
        call(*channel, "renderPage", renderArguments(1, revision, 1240, 1754));
    benchmark::DoNotOptimize(rasterBytes(raster));
    state.PauseTiming();
    peak = std::max(peak, sampler->mebibytes());
    resident = std::max(resident, sampler->residentMebibytes());
    sampler.reset();
    call(*channel, "close", EncodableValue());
    channel.reset();
    engine().destroyEditor(editor);
    state.ResumeTiming();
  }
  state.counters["riseMiB"] = peak;
  state.counters["rssMiB"] = resident;
  state.counters["pages"] = kBookPages;
}
BENCHMARK(BM_EditorOpenToFirstRaster)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawOpenToFirstRaster(benchmark::State& state) {
  const std::vector<uint8_t>& pdf = bookPdf();
  const desktop::PdfRuntime* runtimePointer = nullptr;
  {
    desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
    runtimePointer = &desktop::pdfRuntime();
  }
  const desktop::PdfRuntime& runtime = *runtimePointer;
  double peak = 0;
  double resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sampler = std::make_unique<PeakMemory>();
    state.ResumeTiming();
    std::vector<uint8_t> bytes = pdf;  // the engine keeps its own copy as well
    std::vector<uint8_t> pixels(size_t{1240} * 1754 * 4);
    desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
    FPDF_DOCUMENT document = runtime.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), "");
    benchmark::DoNotOptimize(runtime.FPDF_GetPageCount(document));
    FPDF_PAGE page = runtime.FPDF_LoadPage(document, 0);
    FPDF_BITMAP bitmap = runtime.FPDFBitmap_CreateEx(1240, 1754, 4, pixels.data(), 1240 * 4);
    runtime.FPDFBitmap_FillRect(bitmap, 0, 0, 1240, 1754, 0xFFFFFFFFUL);
    runtime.FPDF_RenderPageBitmap(bitmap, page, 0, 0, 1240, 1754, 0, 1);
    runtime.FPDFBitmap_Destroy(bitmap);
    runtime.FPDF_ClosePage(page);
    runtime.FPDF_CloseDocument(document);
    benchmark::DoNotOptimize(pixels.data());
    state.PauseTiming();
    peak = std::max(peak, sampler->mebibytes());
    resident = std::max(resident, sampler->residentMebibytes());
    sampler.reset();
    state.ResumeTiming();
  }
  state.counters["riseMiB"] = peak;
  state.counters["rssMiB"] = resident;
}
BENCHMARK(BM_RawOpenToFirstRaster)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of every thread of the process, in milliseconds: on a machine shared with
// other work it shows what a raster costs where the wall clock also counts waiting for a core.
double processCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Processor time, page faults and context switches of the process over a run, per raster: a
// raster whose buffer comes back from the kernel freshly mapped pays a fault for every page.
class ProcessCounts {
 public:
  ProcessCounts() : start_(now()), cpuStart_(processCpuMilliseconds()) {}
  void report(benchmark::State& state) const {
    const rusage end = now();
    const double rasters = static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpuStart_) / rasters;
    state.counters["faults"] = static_cast<double>(end.ru_minflt + end.ru_majflt -
                                                   start_.ru_minflt - start_.ru_majflt) /
                               rasters;
    state.counters["switches"] = static_cast<double>(end.ru_nvcsw + end.ru_nivcsw -
                                                     start_.ru_nvcsw - start_.ru_nivcsw) /
                                 rasters;
  }

 private:
  static rusage now() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage;
  }
  const rusage start_;
  const double cpuStart_;
};

void BM_EditorRenderPage(benchmark::State& state) {
  OpenBook& book = openBook();
  const int64_t width = state.range(0);
  const int64_t height = heightFor(width);
  int64_t page = 1;
  const ProcessCounts counts;
  for (auto _ : state) {
    const EncodableValue reply = call(
        *book.channel, "renderPage", renderArguments(page, book.revision, width, height));
    benchmark::DoNotOptimize(rasterBytes(reply));
    page = page % 50 + 1;
  }
  state.counters["pixels"] = static_cast<double>(width * height);
  counts.report(state);
}
BENCHMARK(BM_EditorRenderPage)
    ->Arg(1240)
    ->Arg(2048)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bare runtime calls of one raster into a buffer of their own: load, bitmap, fill, render,
// close.
std::vector<uint8_t> bareRender(const desktop::PdfRuntime& runtime, FPDF_DOCUMENT document,
                                int index, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
  FPDF_PAGE page = runtime.FPDF_LoadPage(document, index);
  FPDF_BITMAP bitmap = runtime.FPDFBitmap_CreateEx(width, height, 4, pixels.data(), width * 4);
  runtime.FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFFUL);
  runtime.FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, 1);
  runtime.FPDFBitmap_Destroy(bitmap);
  runtime.FPDF_ClosePage(page);
  return pixels;
}

// The book loaded straight into the runtime, closed at the end.
class BareDocument {
 public:
  BareDocument() {
    const std::vector<uint8_t>& pdf = bookPdf();
    desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
    runtime_ = &desktop::pdfRuntime();
    document_ = runtime_->FPDF_LoadMemDocument64(pdf.data(), pdf.size(), "");
  }
  ~BareDocument() {
    desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
    runtime_->FPDF_CloseDocument(document_);
  }
  BareDocument(const BareDocument&) = delete;
  BareDocument& operator=(const BareDocument&) = delete;
  const desktop::PdfRuntime& runtime() const { return *runtime_; }
  FPDF_DOCUMENT document() const { return document_; }

 private:
  const desktop::PdfRuntime* runtime_ = nullptr;
  FPDF_DOCUMENT document_ = nullptr;
};

void BM_RawRenderPage(benchmark::State& state) {
  openBook();  // binds the runtime
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(heightFor(width));
  const BareDocument bare;
  int index = 0;
  const ProcessCounts counts;
  for (auto _ : state) {
    const std::vector<uint8_t> pixels =
        bareRender(bare.runtime(), bare.document(), index, width, height);
    benchmark::DoNotOptimize(pixels.data());
    index = (index + 1) % 50;
  }
  counts.report(state);
}
BENCHMARK(BM_RawRenderPage)
    ->Arg(1240)
    ->Arg(2048)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bare calls on a thread of their own that sleeps between rasters, as the editor's
// worker does, with the buffer made there and freed by the caller, as the app frees its
// decoded bytes. Against the bare calls it shows what rendering off the calling thread costs
// by itself; against the editor, what the channel, admission and state push add to that.
class BareRenderThread {
 public:
  BareRenderThread(const desktop::PdfRuntime& runtime, FPDF_DOCUMENT document)
      : runtime_(runtime), document_(document), thread_([this] { run(); }) {}
  ~BareRenderThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  std::vector<uint8_t> render(int index, int width, int height) {
    std::unique_lock<std::mutex> lock(mutex_);
    request_ = Request{index, width, height};
    wake_.notify_all();
    done_.wait(lock, [this] { return result_.has_value(); });
    std::vector<uint8_t> pixels = std::move(*result_);
    result_.reset();
    return pixels;
  }

 private:
  struct Request {
    int index;
    int width;
    int height;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || request_.has_value(); });
      if (stop_) return;
      const Request request = *request_;
      request_.reset();
      lock.unlock();
      std::vector<uint8_t> pixels = bareRender(runtime_, document_, request.index, request.width,
                                               request.height);
      lock.lock();
      result_ = std::move(pixels);
      done_.notify_all();
    }
  }

  const desktop::PdfRuntime& runtime_;
  FPDF_DOCUMENT document_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::optional<Request> request_;
  std::optional<std::vector<uint8_t>> result_;
  bool stop_ = false;
  std::thread thread_;
};

void BM_BareRenderOnWorker(benchmark::State& state) {
  openBook();  // binds the runtime
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(heightFor(width));
  const BareDocument bare;
  BareRenderThread worker(bare.runtime(), bare.document());
  int index = 0;
  const ProcessCounts counts;
  for (auto _ : state) {
    const std::vector<uint8_t> pixels = worker.render(index, width, height);
    benchmark::DoNotOptimize(pixels.data());
    index = (index + 1) % 50;
  }
  counts.report(state);
}
BENCHMARK(BM_BareRenderOnWorker)
    ->Arg(1240)
    ->Arg(2048)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The editor, the bare calls and the bare calls on a worker thread taken in turn, one raster
// each per iteration and in a rotating order: on a machine shared with other work, the three
// see the same load, so their ratios hold better than those of runs seconds apart.
void BM_RenderPageInTurn(benchmark::State& state) {
  OpenBook& book = openBook();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(heightFor(width));
  const BareDocument bare;
  BareRenderThread worker(bare.runtime(), bare.document());
  using Clock = std::chrono::steady_clock;
  double total[3] = {0, 0, 0};
  std::vector<double> editorOverBare;
  std::vector<double> workerOverBare;
  int index = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    double milliseconds[3] = {0, 0, 0};
    for (int step = 0; step < 3; ++step) {
      const int kind = static_cast<int>((turn + step) % 3);
      const Clock::time_point start = Clock::now();
      if (kind == 0) {
        const EncodableValue reply = call(*book.channel, "renderPage",
                                          renderArguments(index + 1, book.revision, width, height));
        benchmark::DoNotOptimize(rasterBytes(reply));
      } else if (kind == 1) {
        const std::vector<uint8_t> pixels =
            bareRender(bare.runtime(), bare.document(), index, width, height);
        benchmark::DoNotOptimize(pixels.data());
      } else {
        const std::vector<uint8_t> pixels = worker.render(index, width, height);
        benchmark::DoNotOptimize(pixels.data());
      }
      milliseconds[kind] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      total[kind] += milliseconds[kind];
    }
    editorOverBare.push_back(milliseconds[0] / milliseconds[1]);
    workerOverBare.push_back(milliseconds[2] / milliseconds[1]);
    index = (index + 1) % 50;
    ++turn;
  }
  const auto median = [](std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  const double rasters = static_cast<double>(state.iterations());
  state.counters["editor_ms"] = total[0] / rasters;
  state.counters["bare_ms"] = total[1] / rasters;
  state.counters["worker_ms"] = total[2] / rasters;
  state.counters["editor_x_bare"] = total[0] / total[1];
  state.counters["worker_x_bare"] = total[2] / total[1];
  state.counters["median_editor_x_bare"] = median(editorOverBare);
  state.counters["median_worker_x_bare"] = median(workerOverBare);
}
BENCHMARK(BM_RenderPageInTurn)
    ->Arg(1240)
    ->Arg(2048)
    ->MinTime(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EditorRenderEveryPage(benchmark::State& state) {
  OpenBook& book = openBook();
  double peak = 0;
  double resident = 0;
  for (auto _ : state) {
    PeakMemory sampler;
    for (int64_t page = 1; page <= static_cast<int64_t>(kBookPages); ++page) {
      const EncodableValue reply = call(*book.channel, "renderPage",
                                                renderArguments(page, book.revision, 1240, 1754));
      benchmark::DoNotOptimize(rasterBytes(reply));
    }
    peak = std::max(peak, sampler.mebibytes());
    resident = std::max(resident, sampler.residentMebibytes());
  }
  state.counters["riseMiB"] = peak;
  state.counters["rssMiB"] = resident;
  state.counters["pages"] = kBookPages;
  state.counters["msPerPage"] = benchmark::Counter(
      static_cast<double>(kBookPages), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_EditorRenderEveryPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration, in milliseconds, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        milliseconds[run.benchmark_name()] =
            run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
            benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (const auto cpu = run.counters.find("process_cpu_ms"); cpu != run.counters.end()) {
          cpuMilliseconds[run.benchmark_name()] = cpu->second.value;
        }
      }
    }
  }
  std::map<std::string, double> milliseconds;
  std::map<std::string, double> cpuMilliseconds;
};

// Names are matched by prefix, so the run's decorations (min_time, iterations) do not matter.
const double* timeOf(const std::map<std::string, double>& times, const std::string& prefix) {
  for (const auto& [name, time] : times) {
    if (name.rfind(prefix, 0) == 0) return &time;
  }
  return nullptr;
}

void printRatio(const RatioReporter& reporter, const std::string& name, const std::string& raw,
                const std::string& note) {
  const double* a = timeOf(reporter.milliseconds, name);
  const double* b = timeOf(reporter.milliseconds, raw);
  if (a == nullptr || b == nullptr) return;
  std::printf("%-36s %9.2f ms  raw %8.2f ms  ratio %6.2f  (%s)\n", name.c_str(), *a, *b,
              *a / *b, note.c_str());
  const double* cpuA = timeOf(reporter.cpuMilliseconds, name);
  const double* cpuB = timeOf(reporter.cpuMilliseconds, raw);
  if (cpuA == nullptr || cpuB == nullptr) return;
  std::printf("%-36s %9.2f ms  raw %8.2f ms  ratio %6.2f  (processor time, all threads)\n", "",
              *cpuA, *cpuB, *cpuA / *cpuB);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path data =
      bench::prepareEngineProcess("talvo-raster-bench", QUILLARY_BENCH_PDFIUM);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  printRatio(reporter, "BM_EditorRenderPage/1240/", "BM_RawRenderPage/1240/", "target at most 1.15");
  printRatio(reporter, "BM_EditorRenderPage/2048/", "BM_RawRenderPage/2048/", "target at most 1.15");
  printRatio(reporter, "BM_BareRenderOnWorker/1240/", "BM_RawRenderPage/1240/",
             "bare calls on a worker thread");
  printRatio(reporter, "BM_BareRenderOnWorker/2048/", "BM_RawRenderPage/2048/",
             "bare calls on a worker thread");
  printRatio(reporter, "BM_EditorRenderPage/1240/", "BM_BareRenderOnWorker/1240/",
             "editor against the bare calls on a worker thread");
  printRatio(reporter, "BM_EditorRenderPage/2048/", "BM_BareRenderOnWorker/2048/",
             "editor against the bare calls on a worker thread");
  printRatio(reporter, "BM_EditorOpenToFirstRaster/", "BM_RawOpenToFirstRaster/",
             "target editor under 300 ms");
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  // The engine and its editors end with the process: their workers hold nothing to save.
  std::_Exit(0);
}
