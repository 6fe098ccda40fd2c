// A book on the object road as the editor keeps it: a 1,000-page PDF whose notes live in the
// sealed object store of a prepared annotation session (a temporary private folder, sealed with
// the user's key file as the program's are), opened trusted, and beside it in the same run a
// book on the whole-archive road (recovery-file mode, strict, up to its 2,000-drawing budget).
// Drawings are spread evenly over the pages.
// - A pen stroke's commit to the reply carrying its page's new scene, as "commitStroke" runs
//   it: the stroke committed, its save handed to the session's writer (which stores it on a
//   thread of its own while the next strokes come), then the page's scene the app asks for next
//   (trusted: announced batches, those not reusable fetched; strict: one scene). Counters give
//   the hand-over's share, the process's processor time, and how long the last save took to
//   settle after the last reply.
// - Reopening the book to its first painted page: the annotation session and the document
//   session made anew (every object the restore needs read from storage and checked), then
//   the first page's scene and a raster of it at 1240 x 1754.
// Times are wall-clock: the disk's syncs are part of a save; the processor time beside them
// tells them apart on a shared machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_scene_batches.h"
#include "desktop/pdf_runtime.h"
#include "desktop/recovery_store.h"
#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "document/desktop_annotation_session.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_session.h"
#include "document/page_scene.h"
#include "document/recovery_annotation_store.h"
#include "document/tests/test_pdf.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/session_limits.h"
#include "vexa_windows/scene_replies.h"

namespace {

using namespace quillary;
using vexa::EncodableMap;
using vexa::EncodableValue;
using Clock = std::chrono::steady_clock;

constexpr size_t kPages = 1000;
constexpr PageSize kPage{612, 792};
constexpr int kStrokes = 100;

void bindRuntime() {
  static const bool bound = [] {
    desktop::setPdfRuntimeLibraryPathForTesting(QUILLARY_BENCH_PDFIUM);
    return true;
  }();
  (void)bound;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of every thread of the process.
double processCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double drawingsOf(desktop::DesktopDocument& document) {
  size_t count = 0;
  for (const drawing::SharedPage& page : document.catalog().pages()) count += page->drawings.size();
  return static_cast<double>(count);
}

double percentile(std::vector<double> samples, size_t per100) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * per100 / 100)];
}

const std::vector<uint8_t>& bookPdf() {
  static const std::vector<uint8_t> pdf =
      desktop::testing::makeBlankPdf(kPages, kPage.width, kPage.height);
  return pdf;
}

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "object-road-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = std::filesystem::path(pattern) / "recovery";
    // The user's own key file, in a data folder of the run's: every seal and unseal loads it.
    ::setenv("XDG_DATA_HOME", (std::filesystem::path(pattern) / "data").c_str(), 1);
  }
  ~Folder() { std::filesystem::remove_all(path.parent_path()); }
  // As the editor's factory makes them: the locations of one folder share it while open, and
  // each asks the default key provider.
  desktop::RecoveryBackendFactory factory() {
    return desktop::sharedFolderRecoveryFactory(path, nullptr);
  }
  std::filesystem::path path;
};

Folder& folder() {
  static Folder instance;
  return instance;
}

// A short handwriting stroke, its identity unique in the book.
drawing::Mark stroke(size_t serial) {
  const double x = 0.05 + 0.85 * static_cast<double>(serial % 31) / 31;
  const double y = 0.05 + 0.85 * static_cast<double>(serial % 29) / 29;
  drawing::Mark mark;
  mark.kind = drawing::kPenKind;
  mark.pathKind = drawing::kSmoothedPath;
  for (int i = 0; i < 24; ++i) {
    mark.points.push_back({x + 0.002 * i, y + 0.004 * std::sin(0.4 * i)});
  }
  drawing::refreshMarkBounds(mark);
  for (size_t i = 0; i < 8; ++i) mark.identity[i] = static_cast<uint8_t>(serial >> (8 * i));
  mark.identity[8] = 0x80;
  mark.identity[6] = 0x40;
  mark.identity[15] = 0xB7;
  return mark;
}

// Spreads `drawings` evenly over the pages.
bool fill(desktop::DesktopDocument& document, size_t drawings) {
  return document.editCatalog(document.catalog().revision(), [&](drawing::PageCatalog& catalog) {
    const drawing::PageList pages = catalog.pages();
    for (size_t p = 0; p < pages.size(); ++p) {
      std::vector<drawing::Mark> marks;
      const size_t here = drawings / kPages + (p < drawings % kPages ? 1 : 0);
      for (size_t k = 0; k < here; ++k) marks.push_back(stroke(p * 100 + k));
      if (!catalog.replacePageDrawings(pages[p]->identity, std::move(marks))) return false;
    }
    return true;
  });
}

// One book under its own identity, on one road, filled once and saved.
struct Book {
  Book(bool objects, size_t drawings)
      : objects(objects),
        parts{"talvo", "member-1",
              std::string(objects ? "objects-" : "archive-") + std::to_string(drawings), ""} {
    bindRuntime();
    open();
    session->apply([&](desktop::DesktopDocument& d) { return fill(d, drawings); });
    session->save();
  }
  void open() {
    if (objects) {
      annotations = std::make_shared<desktop::DesktopAnnotationSession>(
          desktop::desktopSessionIdentity(parts, sha256Hex(bookPdf())), scope(),
          std::vector<PageSize>(kPages, kPage), folder().factory());
      session = std::make_unique<desktop::DesktopSession>(
          std::vector<uint8_t>(bookPdf()), parts, annotations, std::span<const uint8_t>{},
          std::nullopt, false, false, "", false, std::span<const uint8_t>{});
    } else {
      session = std::make_unique<desktop::DesktopSession>(
          std::vector<uint8_t>(bookPdf()), parts, folder().factory(), std::span<const uint8_t>{},
          false, false, "", false);
    }
  }
  void close() {
    session.reset();  // nothing to keep: every stroke was saved
    annotations.reset();
  }
  static drawing::AnnotationObjectScope scope() {
    return {std::string(64, 'd'), sha256Hex(bookPdf()), std::string(64, 'e')};
  }
  bool trusted() { return objects; }

  bool objects;
  desktop::DesktopSessionIdentityParts parts;
  std::shared_ptr<desktop::DesktopAnnotationSession> annotations;
  std::unique_ptr<desktop::DesktopSession> session;
};

Book& book(bool objects, size_t drawings) {
  static std::map<std::pair<bool, size_t>, std::unique_ptr<Book>> books;
  std::unique_ptr<Book>& found = books[{objects, drawings}];
  if (!found) found = std::make_unique<Book>(objects, drawings);
  return *found;
}

// The scene the app asks for after a change of the page: every batch it does not hold.
void sceneAsTheApp(Book& b, vexa_windows::SceneBatchTable& table, uint64_t page,
                   std::string& held) {
  desktop::DesktopDocument& document = b.session->document();
  if (!b.trusted()) {
    benchmark::DoNotOptimize(
        vexa_windows::encodePageScene(desktop::buildPageScene(document, page)));
    return;
  }
  const uint64_t revision = document.catalog().revision();
  bench::fetchBatchesAsTheApp(table, table.announcePage(document, page, 1, held), revision, held);
}

// Arguments: the road (1 objects, 0 whole archive) and the book's drawings.
void BM_CommitToSceneReply(benchmark::State& state) {
  const bool objects = state.range(0) != 0;
  const auto drawings = static_cast<size_t>(state.range(1));
  Book& b = book(objects, drawings);
  desktop::DesktopGestures gestures;
  vexa_windows::SceneBatchTable table;
  std::vector<double> total, handovers, cpu;
  uint64_t serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t page = (serial * 37) % kPages;
    std::string held;
    sceneAsTheApp(b, table, page, held);  // the page was shown before the student wrote on it
    desktop::DesktopDocument& document = b.session->document();
    const drawing::Mark shape = stroke(900000 + serial++);
    const uint64_t token = gestures.begin(document, page, drawing::kPenKind, drawing::StrokeStyle{},
                                          shape.points.front(), drawing::kSmoothedPath, 0,
                                          desktop::EraserSettings{0, 5}, 1, 0, false);
    gestures.extend(document, token, std::span(shape.points).subspan(1));
    state.ResumeTiming();
    const double cpuStart = processCpuMilliseconds();
    const auto start = Clock::now();
    if (!b.session->apply([&](desktop::DesktopDocument& d) { return gestures.commit(d, token); })) {
      state.SkipWithError("the stroke was not committed");
      break;
    }
    const auto handoverStart = Clock::now();
    if (b.session->saveState() != desktop::kSaveStateSaved) b.session->saveInBackground();
    handovers.push_back(millisecondsSince(handoverStart));
    sceneAsTheApp(b, table, page, held);
    b.session->settleBackgroundSave();  // the reply carries the state
    total.push_back(millisecondsSince(start));
    cpu.push_back(processCpuMilliseconds() - cpuStart);
  }
  const auto settleStart = Clock::now();
  b.session->save();  // waits for the writer: every stroke is stored before the next row
  state.counters["p50_ms"] = percentile(total, 50);
  state.counters["p99_ms"] = percentile(total, 99);
  state.counters["handover_p50_ms"] = percentile(handovers, 50);
  state.counters["handover_p99_ms"] = percentile(handovers, 99);
  state.counters["last_settle_ms"] = millisecondsSince(settleStart);
  state.counters["cpu_p50_ms"] = percentile(cpu, 50);
  state.counters["cpu_p99_ms"] = percentile(cpu, 99);
  state.counters["drawings"] = drawingsOf(b.session->document());
}
BENCHMARK(BM_CommitToSceneReply)
    ->Args({1, 10000})
    ->Args({0, 2000 - kStrokes})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kStrokes);

void BM_OpenToFirstPage(benchmark::State& state) {
  const bool objects = state.range(0) != 0;
  const auto drawings = static_cast<size_t>(state.range(1));
  Book& b = book(objects, drawings);
  std::vector<double> cpu, restore;
  uint64_t reads = 0;
  for (auto _ : state) {
    b.close();
    const double cpuStart = processCpuMilliseconds();
    const auto start = Clock::now();
    b.open();
    restore.push_back(millisecondsSince(start));
    vexa_windows::SceneBatchTable table;
    std::string held;
    sceneAsTheApp(b, table, 0, held);
    benchmark::DoNotOptimize(b.session->document().renderPage(0, 1240, 1754, 0));
    state.SetIterationTime(millisecondsSince(start) / 1e3);
    cpu.push_back(processCpuMilliseconds() - cpuStart);
    if (b.annotations) reads = b.annotations->store().storageReads();
  }
  state.counters["cpu_ms"] = percentile(cpu, 50);
  state.counters["open_ms"] = percentile(restore, 50);
  state.counters["object_reads"] = double(reads);
  state.counters["drawings"] = drawingsOf(b.session->document());
}
BENCHMARK(BM_OpenToFirstPage)
    ->Args({1, 10000})
    ->Args({1, 2000})
    ->Args({0, 2000 - kStrokes})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
