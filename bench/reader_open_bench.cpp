// Opening a 100 MiB book in the study reader screen: the fake backend serves a generated PDF
// over HTTPS, the screen's opening downloads and verifies it and hands it to the real engine,
// then waits for its access check. Reported: the time from the opening's start to the ready
// reader, beside the bare PDF runtime loading the same bytes in the same run (the ratio), and
// the peak resident memory the opening added, as a multiple of the book's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench_main.h"
#include "api/api.h"
#include "api/http_manager.h"
#include "desktop/pdf_runtime.h"
#include "editor/quillary_view.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_model.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"
#include "screens/pdf_viewer/talvo_quillary_screen_state.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/engine_host.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "widgets/connectivity_indicator.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace desktop = quillary::desktop;

constexpr qint64 kBookBytes = 104857600 - 4096;  // just under the reader's 100 MiB limit

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// A small valid PDF grown to `size` bytes by an incremental update that adds one unreferenced
// stream of random bytes, so the file is what a large scanned book looks like to the reader.
std::string largePdf(qint64 size) {
  std::string pdf = quillary_vexa::testing::QuillaryEngineHost::makePdf(12).toStdString();
  const size_t start = pdf.rfind("startxref");
  const long previous = std::stol(pdf.substr(start + 9));
  const size_t sizeAt = pdf.rfind("/Size");
  const int objects = std::stoi(pdf.substr(sizeAt + 5));
  const size_t rootAt = pdf.rfind("/Root");
  const std::string root = pdf.substr(rootAt, pdf.find('R', rootAt + 5) + 1 - rootAt);
  if (pdf.back() != '\n') pdf += '\n';
  const std::string tailTemplate =
      "\nendstream\nendobj\nxref\n" + std::to_string(objects) + " 1\n0000000000 00000 n \ntrailer\n<< /Size " +
      std::to_string(objects + 1) + " " + root + " /Prev " + std::to_string(previous) +
      " >>\nstartxref\n0000000000\n%%EOF\n";
  const size_t objectAt = pdf.size();
  std::string head = std::to_string(objects) + " 0 obj\n<< /Length 0000000000 >>\nstream\n";
  const qint64 streamBytes = size - qint64(pdf.size() + head.size() + tailTemplate.size());
  char length[11];
  std::snprintf(length, sizeof length, "%010lld", static_cast<long long>(streamBytes));
  head.replace(head.find("0000000000"), 10, length);
  pdf += head;
  std::vector<quint32> noise(size_t(streamBytes + 3) / 4);
  QRandomGenerator generator(42);
  generator.fillRange(noise.data(), noise.size());
  pdf.append(reinterpret_cast<const char*>(noise.data()), size_t(streamBytes));
  std::string tail = tailTemplate;
  const size_t xrefAt = pdf.size() + tail.find("xref");
  char offset[11];
  std::snprintf(offset, sizeof offset, "%010zu", objectAt);
  tail.replace(tail.find("0000000000"), 10, offset);
  std::snprintf(offset, sizeof offset, "%010zu", xrefAt);
  tail.replace(tail.rfind("0000000000"), 10, offset);
  pdf += tail;
  return pdf;
}

struct Measured {
  double openToReadyMs = 0;
  double growthMiB = 0;
  double downloadGrowthMiB = 0;  // by the time the verified bytes reach the prepare phase
};

// The bare runtime: load the same bytes and count the pages.
double rawOpen(const std::string& pdf) {
  desktop::PdfRuntime* runtime = nullptr;
  {
    desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
    runtime = &desktop::pdfRuntime();
  }
  desktop::PdfRuntimeLock lock(desktop::pdfRuntimeMutex);
  desktop::pdfLibraryInitOnce.run(lock);
  const auto started = Clock::now();
  desktop::FPDF_DOCUMENT document = runtime->FPDF_LoadMemDocument64(pdf.data(), pdf.size(), "");
  benchmark::DoNotOptimize(runtime->FPDF_GetPageCount(document));
  const double elapsed = milliseconds(Clock::now() - started);
  runtime->FPDF_CloseDocument(document);
  return elapsed;
}

std::optional<Measured> openOnce(talvo::fake_backend::FakeBackend& backend, quillary_vexa::testing::QuillaryEngineHost& host,
                                 int bookId) {
  talvo::VirtualClock clock;
  talvo::ConnectivitySource connectivity;
  vexa::ui::Environment environment;
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  quillary_vexa::WindowsQuillaryViewServices view;
  view.messenger = host.messenger();
  view.environment = &environment;
  quillary_vexa::QuillaryView::setPlatformViewFactory(quillary_vexa::WindowsQuillaryView::factory(view));
  std::optional<Measured> measured;
  {
    QWidget window;
    environment.setScope(&window);
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new vexa::ui::Navigator(&window);
    layout->addWidget(navigator);
    window.show();
    talvo::TalvoQuillaryScreenServices services;
    services.timers = &clock;
    services.connectivity = &connectivity;
    services.environment = &environment;
    talvo::Books book;
    book.id = bookId;
    book.name = QStringLiteral("Large book");
    const double before = peakResidentMiB();
    QCoro::Task<QVariant> pushed = navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [&](QWidget* parent) -> QWidget* {
          return new talvo::TalvoQuillaryScreen(book, talvo::QuillaryDocumentKind::book, std::nullopt,
                                                quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                                                std::nullopt, parent, services);
        },
        vexa::ui::RouteSettings{QStringLiteral("reader"), {}}));
    navigator->finishAnimations();
    auto* screen = navigator->findChild<talvo::TalvoQuillaryScreen*>();
    std::optional<Clock::time_point> started;
    std::optional<double> downloaded;
    const bool ready = talvo::testing::pumpUntil(
        [&] {
          const auto& state = screen->state();
          if (!started && !state._openingPhaseName.isEmpty()) started = Clock::now();
          if (!downloaded && state._openingPhaseName == QLatin1String("prepare")) downloaded = peakResidentMiB();
          return state._loadingProgress->value().label == QString::fromUtf8(talvo::quillary_screen_text::kDisplaying);
        },
        std::chrono::seconds(300));
    if (ready && started) {
      Measured m;
      m.openToReadyMs = milliseconds(Clock::now() - *started);
      m.growthMiB = peakResidentMiB() - before;
      m.downloadGrowthMiB = downloaded.value_or(before) - before;
      measured = m;
    }
    delete navigator;
  }
  quillary_vexa::QuillaryView::setPlatformViewFactory({});
  talvo::testing::pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); },
                            std::chrono::seconds(30));
  return measured;
}

void BM_ReaderOpenHundredMebibytes(benchmark::State& state) {
  talvo::fake_backend::FakeBackend backend;
  backend.start();
  const int member = talvo::fake_backend::demo::kMemberId;
  int bookId = 0;
  backend.withState([&](talvo::fake_backend::BackendState& s) {
    for (const auto& [id, entry] : s.books) {
      if (!bookId && s.canOpen(s.members[member], entry)) bookId = id;
    }
  });
  talvo::HTTPManager::Settings settings;
  settings.backendOrigin = QString::fromStdString(backend.origin());
  settings.extraCaFile = QString::fromStdString(talvo::fake_backend::FakeBackend::testCaFile());
  talvo::HTTPManager manager(settings);
  talvo::Api::setHttpManagerForTesting(&manager);
  talvo::SharedValueHelper::init(std::make_shared<talvo::MemoryPreferencesStore>(),
                                 std::make_shared<talvo::MemorySecureStorage>());
  talvo::UserModel user;
  user.id = member;
  user.token = QString::fromStdString(backend.issueToken(member));
  talvo::testing::runTask(talvo::AppBloc::userCubit().onSaveUser(user));
  const std::string pdf = largePdf(kBookBytes);
  backend.replaceReaderSource("book", bookId, member, pdf);
  // No older notes: the opening's own path (the engine still makes the empty seed archive).
  backend.replaceReaderXfdf("book", bookId, member, "");
  // The reference first: the engine binds the same runtime library under a lock of its own,
  // so the two never run side by side.
  std::vector<double> open, raw, growth, downloadGrowth;
  for (int run = 0; run < 3; ++run) raw.push_back(rawOpen(pdf));
  quillary_vexa::testing::QuillaryEngineHost host;

  for (auto _ : state) {
    const std::optional<Measured> measured = openOnce(backend, host, bookId);
    if (!measured) {
      state.SkipWithError("the book did not open");
      break;
    }
    open.push_back(measured->openToReadyMs);
    growth.push_back(measured->growthMiB);
    downloadGrowth.push_back(measured->downloadGrowthMiB);
  }
  if (!open.empty()) {
    std::sort(open.begin(), open.end());
    std::sort(raw.begin(), raw.end());
    const double openMs = open[open.size() / 2];
    const double rawMs = raw[raw.size() / 2];
    const double bookMiB = double(kBookBytes) / 1048576.0;
    state.counters["book_mib"] = bookMiB;
    state.counters["open_to_ready_ms"] = openMs;
    state.counters["raw_runtime_open_ms"] = rawMs;
    state.counters["open_over_raw"] = openMs / std::max(rawMs, 0.001);
    // Only the first opening moves the process's peak; later ones reuse the freed memory.
    state.counters["peak_rss_growth_over_book"] = growth.front() / bookMiB;
    // The part of it reached once the download is verified (server, transfer and client).
    state.counters["download_rss_growth_over_book"] = downloadGrowth.front() / bookMiB;
  }
  talvo::testing::runTask(talvo::AppBloc::userCubit().onDeleteUser());
  talvo::SharedValueHelper::reset();
  talvo::Api::setHttpManagerForTesting(nullptr);
  backend.stop();
}

}  // namespace

BENCHMARK(BM_ReaderOpenHundredMebibytes)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  desktop::setPdfRuntimeLibraryPathForTesting(QUILLARY_BENCH_PDFIUM);
  // The file secure storage in a folder of the run's own, never a desktop keyring.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray config = QByteArray("/tmp/talvo-reader-open-bench-") + QByteArray::number(::getpid());
  qputenv("XDG_CONFIG_HOME", config);
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
