// Opening a long book in the whole reader editor over the real engine and PDF runtime: a
// generated 2,500-page PDF, opened through the editor's host as the reader screen does. Reported:
// the time from the host's `onOpen` to the first frame that shows page 1 painted with no cover
// (target under 300 ms), and, in the same run, the engine's own time from "open" to page 1's
// first raster in a bare page view, as the reference the editor's time is compared with.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "bench_main.h"
#include "bench_event_loop.h"
#include "bench_reader_view.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "editor/quillary_view.h"
#include "testing/engine_host.h"
#include "testing/memory_ux_store.h"
#include "utils/clock.h"
#include "utils/shared_task.h"
#include "windows/page_cache.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillary_vexa::QuillaryController;
using quillary_vexa::QuillaryEditor;
using quillary_vexa::WindowsQuillaryView;

constexpr int kPages = 2500;
constexpr int kRuns = 3;

using quillary::bench::pumpUntil;
using quillary::bench::settle;

bool firstRaster(const WindowsQuillaryView* view) {
  const quillary_vexa::WindowsPageCache* cache = view ? view->pageCache() : nullptr;
  return cache && !cache->pages().empty() && !cache->pages().front().raster.isNull();
}

// Notes the time of every paint of the widget it watches.
class PaintClock : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) last = Clock::now();
    return false;
  }
  Clock::time_point last{};
};

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The engine alone: a bare page view, "open" and the access resume, until page 1 has a raster.
std::optional<double> engineOpenToRaster(quillary_vexa::testing::QuillaryEngineHost& host, const QByteArray& pdf,
                                         int run) {
  quillary::bench::BenchReaderView reader(host.messenger(), QSize(1280, 720));
  WindowsQuillaryView* view = reader.view;
  QuillaryController*& controller = reader.controller;
  if (!reader.waitForEditor()) return std::nullopt;
  const auto started = Clock::now();
  if (!settle(controller->open(pdf, QStringLiteral("member-1"), QStringLiteral("engine-open-%1").arg(run),
                               QStringLiteral("Talvo bench"), nullptr, std::nullopt, std::nullopt)) ||
      !settle(controller->setAccessSuspended(false)) ||
      !pumpUntil([&] { return firstRaster(view); }, std::chrono::seconds(60))) {
    return std::nullopt;
  }
  const double elapsed = milliseconds(Clock::now() - started);
  delete view;
  pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, std::chrono::seconds(20));
  return elapsed;
}

QCoro::Task<void> openBook(QuillaryController& controller, QByteArray pdf, QString documentId,
                           std::shared_ptr<Clock::time_point> started) {
  *started = Clock::now();
  QCoro::Task<void> opened = controller.open(pdf, QStringLiteral("member-1"), documentId,
                                             QStringLiteral("Talvo bench"), nullptr, std::nullopt, std::nullopt);
  co_await std::move(opened);
  QCoro::Task<void> resumed = controller.setAccessSuspended(false);
  co_await std::move(resumed);
}

// The whole editor: from the host's `onOpen` to the first paint after page 1 is painted, the
// editor is ready and no cover hides the page.
std::optional<double> editorOpenToFrame(quillary_vexa::testing::QuillaryEngineHost& host, const QByteArray& pdf,
                                        int run) {
  quillary_vexa::WindowsQuillaryViewServices services;
  services.messenger = host.messenger();
  quillary_vexa::QuillaryView::setPlatformViewFactory(WindowsQuillaryView::factory(services));
  auto started = std::make_shared<Clock::time_point>();
  quillary_vexa::QuillaryEditorInputs inputs;
  inputs.title = QStringLiteral("Bench book");
  inputs.applicationId = QStringLiteral("io.talvo.bench");
  inputs.onOpen = [pdf, run, started](QuillaryController& controller) {
    return openBook(controller, pdf, QStringLiteral("editor-open-%1").arg(run), started);
  };
  inputs.uxStore = std::make_shared<quillary_vexa::testing::MemoryQuillaryUxStore>(talvo::systemTimerFactory());
  std::optional<double> elapsed;
  {
    QWidget window;
    window.resize(1280, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new QuillaryEditor(inputs, &window);
    layout->addWidget(editor);
    window.show();
    const auto view = [editor] { return editor->findChild<WindowsQuillaryView*>(); };
    const auto covered = [editor] {
      for (const char* key : {"quillaryPlainCover", "quillaryBusyCover"}) {
        auto* cover = editor->findChild<QWidget*>(QString::fromLatin1(key));
        if (cover && cover->isVisible()) return true;
      }
      return false;
    };
    PaintClock paints;
    bool watching = false;
    const bool shown = pumpUntil(
        [&] {
          WindowsQuillaryView* page = view();
          if (page && page->surface() && !watching) {
            page->surface()->installEventFilter(&paints);
            watching = true;
          }
          return page && editor->ready() && !covered() && firstRaster(page);
        },
        std::chrono::seconds(60));
    if (shown) {
      const auto ready = Clock::now();
      if (pumpUntil([&] { return paints.last >= ready; }, std::chrono::seconds(5))) {
        elapsed = milliseconds(paints.last - *started);
      }
    }
  }
  quillary_vexa::QuillaryView::setPlatformViewFactory({});
  pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, std::chrono::seconds(20));
  return elapsed;
}

void BM_ReaderEditorOpenToFirstFrame(benchmark::State& state) {
  quillary_vexa::testing::QuillaryEngineHost host;
  const QByteArray pdf = quillary_vexa::testing::QuillaryEngineHost::makePdf(kPages);
  std::vector<double> engine, editor;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      const std::optional<double> reference = engineOpenToRaster(host, pdf, run);
      const std::optional<double> whole = editorOpenToFrame(host, pdf, run);
      if (!reference || !whole) {
        state.SkipWithError("the book did not open or page 1 was never shown");
        return;
      }
      engine.push_back(*reference);
      editor.push_back(*whole);
    }
  }
  state.counters["pages"] = kPages;
  state.counters["editor_open_to_frame_ms"] = median(editor);
  state.counters["engine_open_to_raster_ms"] = median(engine);
  state.counters["editor_over_engine"] = median(editor) / std::max(median(engine), 0.001);
  state.counters["target_ms"] = 300;
}

}  // namespace

BENCHMARK(BM_ReaderEditorOpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
