// Paging through a long book in the reader's real page view over the real engine and PDF
// runtime: a generated 2,500-page PDF, opened and resumed as the reader screens do, paged from
// the first page to the last by wheel events at a steady pace, each step waiting until the page
// that scrolled in has its raster. Reported: the peak resident memory of the process, the
// high-water of the page cache's raster bytes against its budget, pages per second, and the
// longest stall of the event loop (the largest gap between two runs of a 1 ms timer) with the
// page on screen when it happened.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_main.h"
#include "bench_event_loop.h"
#include "bench_reader_view.h"
#include "controller/controller.h"
#include "testing/engine_host.h"
#include "utils/shared_task.h"
#include "windows/page_cache.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillary_vexa::QuillaryController;
using quillary_vexa::WindowsQuillaryView;

constexpr int kPages = 2500;
constexpr auto kStepInterval = std::chrono::milliseconds(16);  // one wheel step per frame at 60 Hz

using quillary::bench::pumpUntil;
using quillary::bench::settle;

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The largest gap between runs of a fine-grained timer, and the page on screen then.
struct StallWatch {
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  int page = 1;
  int longestPage = 1;
  void start() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      if (now - last > longest) {
        longest = now - last;
        longestPage = page;
      }
      last = now;
    });
    clock.start();
    last = clock.nsecsElapsed();
    timer.start();
  }
};

void BM_ReaderPagingByWheel(benchmark::State& state) {
  quillary_vexa::testing::QuillaryEngineHost host;
  const QByteArray pdf = quillary_vexa::testing::QuillaryEngineHost::makePdf(kPages);

  quillary::bench::BenchReaderView reader(host.messenger(), QSize(800, 1000));
  WindowsQuillaryView* view = reader.view;
  QuillaryController*& controller = reader.controller;
  if (!reader.waitForEditor()) {
    state.SkipWithError("the view did not create its engine editor");
    return;
  }
  if (!settle(controller->open(pdf, QStringLiteral("member-1"), QStringLiteral("paging-bench"),
                               QStringLiteral("Talvo bench"), nullptr, std::nullopt, std::nullopt)) ||
      !settle(controller->setAccessSuspended(false))) {
    state.SkipWithError("the book did not open");
    return;
  }
  quillary_vexa::WindowsPageCache* cache = view->pageCache();
  quillary_vexa::WindowsDocumentSurface* surface = view->surface();
  const auto rasterOf = [cache](int page) {
    const auto& pages = cache->pages();
    return int(pages.size()) >= page && !pages[std::size_t(page - 1)].raster.isNull();
  };
  if (!pumpUntil([&] { return rasterOf(1); }, std::chrono::seconds(60))) {
    state.SkipWithError("page 1 never got its raster");
    return;
  }

  int64_t rasterHighWater = 0;
  int reached = 1;
  int missed = 0;
  double seconds = 0;
  StallWatch stalls;
  std::vector<double> waits;  // milliseconds from a wheel step to the page's raster
  waits.reserve(kPages);
  for (auto _ : state) {
    stalls.start();
    const auto started = Clock::now();
    auto next = started;
    for (int page = 2; page <= kPages; ++page) {
      next += kStepInterval;
      pumpUntil([&] { return Clock::now() >= next; }, std::chrono::seconds(5));
      // One wheel step scrolls exactly from the top of one page to the top of the next.
      const auto& rects = surface->pageRects();
      const double step = (rects[std::size_t(page - 1)].top() - rects[std::size_t(page - 2)].top()) * surface->scale();
      const QPointF at(surface->width() / 2.0, surface->height() / 2.0);
      QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(0, -int(std::lround(step))), QPoint(0, 0),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(surface, &wheel);
      stalls.page = page;
      const auto scrolled = Clock::now();
      if (!pumpUntil([&] { return rasterOf(page); }, std::chrono::seconds(20))) ++missed;
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - scrolled).count());
      rasterHighWater = std::max(rasterHighWater, cache->cachedRasterBytes());
      reached = page;
    }
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    stalls.timer.stop();
  }

  state.counters["pages"] = reached;
  state.counters["missed_rasters"] = missed;
  state.counters["pages_per_s"] = double(reached - 1) / seconds;
  state.counters["peak_rss_MiB"] = peakResidentMiB();
  state.counters["target_rss_MiB"] = 400;
  state.counters["raster_high_water_MiB"] = double(rasterHighWater) / 1048576.0;
  state.counters["raster_budget_MiB"] = double(quillary_vexa::WindowsPageCache::kRasterBudgetBytes) / 1048576.0;
  std::sort(waits.begin(), waits.end());
  state.counters["raster_wait_p50_ms"] = waits.empty() ? 0 : waits[waits.size() / 2];
  state.counters["raster_wait_p99_ms"] = waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  state.counters["longest_stall_ms"] = double(stalls.longest) / 1e6;
  state.counters["longest_stall_page"] = stalls.longestPage;

  delete view;
  pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, std::chrono::seconds(20));
}

}  // namespace

BENCHMARK(BM_ReaderPagingByWheel)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
