// Talvo from process start to its first painted frame and to the painted intro: the real
// bundle started several times, each with a fresh home folder, against the fake backend, on
// the display the run was given. The first frame is the startup journal's time of the shown
// window's first paint, the intro the start-up test app's time of the intro's first paint,
// both from the moment just before the process was started; resident memory is read from
// /proc once the intro has been up for a moment. Beside it, in the same run, this program
// itself started as a bare Qt window of the same size, timed and measured the same way.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bundle_process.h"
#include "fake_backend/fake_backend.h"

namespace {

namespace fs = std::filesystem;
using talvo::bench::makeBundle;
using talvo::bench::Scratch;
using talvo::bench::spawn;
using talvo::bench::stop;
using namespace std::chrono_literals;

constexpr int kStarts = 5;
constexpr auto kStartLimit = 60s;
// What starts right after the intro (its motion, the first requests) counts in the memory.
constexpr auto kSettle = 1s;
constexpr const char* kBareWindowFlag = "--bare-window";

uint64_t nowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of a "name value" line, or absent.
std::optional<uint64_t> namedValue(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string key; lines >> key;) {
    uint64_t value = 0;
    if (!(lines >> value)) return std::nullopt;
    if (key == name) return value;
  }
  return std::nullopt;
}

// A /proc/<pid>/status field given in kB, in megabytes (10^6 bytes).
double statusMegabytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::atof(line.c_str() + field.size() + 1) * 1024 / 1e6;
    }
  }
  return 0;
}

// One start: milliseconds from just before the process began to each mark, and the memory
// once the last mark was reached.
struct Start {
  double firstFrameMs = 0;
  double introMs = 0;
  double journalOpenMs = 0;
  double residentMB = 0;
  double peakMB = 0;
};

// Starts `program`, waits until `marks` gives the run's times (it answers absent until they
// are all there), settles, reads the memory and stops the process.
std::optional<Start> timedStart(
    const fs::path& program, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& env,
    const std::function<std::optional<Start>(uint64_t startedAt)>& marks) {
  const uint64_t startedAt = nowMicros();
  const pid_t pid = spawn(program, arguments, env);
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::optional<Start> start;
  while (!start && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    start = marks(startedAt);
    if (!start) std::this_thread::sleep_for(5ms);
  }
  if (start) {
    std::this_thread::sleep_for(kSettle);
    start->residentMB = statusMegabytes(pid, "VmRSS");
    start->peakMB = statusMegabytes(pid, "VmHWM");
  }
  stop(pid);
  return start;
}

double sinceStart(uint64_t startedAt, uint64_t micros) {
  return micros >= startedAt ? double(micros - startedAt) / 1000.0 : 0.0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A fresh home folder for one start.
std::map<std::string, std::string> freshHome(const fs::path& home) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "share").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()}};
}

std::optional<Start> startTalvo(const fs::path& program, const fs::path& home,
                                const std::string& origin) {
  std::map<std::string, std::string> env = freshHome(home);
  env["TALVO_TEST_DRIVER"] = "intro";
  env["TALVO_TEST_OUT"] = (home / "out").string();
  env["TALVO_TEST_BACKEND_ORIGIN"] = origin;
  const fs::path times = home / "share" / "Talvo" / "Diagnostics" / "current-startup-times.txt";
  const fs::path intro = home / "out" / "intro-painted.txt";
  return timedStart(program, {}, env, [&](uint64_t startedAt) -> std::optional<Start> {
    const std::string text = fileText(times);
    const auto journal = namedValue(text, "started_at_us");
    const auto painted = namedValue(text, "first_paint_us");
    const std::string introText = fileText(intro);
    if (!journal || !painted || introText.empty()) return std::nullopt;
    Start start;
    start.journalOpenMs = sinceStart(startedAt, *journal);
    start.firstFrameMs = sinceStart(startedAt, *painted);
    start.introMs = sinceStart(startedAt, std::strtoull(introText.c_str(), nullptr, 10));
    return start;
  });
}

std::optional<Start> startBareWindow(const fs::path& home) {
  const fs::path painted = home / "painted.txt";
  return timedStart(fs::read_symlink("/proc/self/exe"), {kBareWindowFlag, painted.string()},
                    freshHome(home), [&](uint64_t startedAt) -> std::optional<Start> {
                      const std::string text = fileText(painted);
                      if (text.empty()) return std::nullopt;
                      Start start;
                      start.firstFrameMs =
                          sinceStart(startedAt, std::strtoull(text.c_str(), nullptr, 10));
                      return start;
                    });
}

void BM_TalvoStartToIntro(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display to start Talvo on");
    return;
  }
  if (!fs::exists(fs::path(TALVO_BENCH_BUNDLE) / "Talvo") || !fs::exists(TALVO_BENCH_STARTUP_APP)) {
    state.SkipWithError("the program or the start-up test app is not built");
    return;
  }
  Scratch scratch("talvo-startup-bench");
  talvo::fake_backend::FakeBackend backend;
  backend.start();
  const fs::path program = makeBundle(scratch.root(), TALVO_BENCH_BUNDLE, TALVO_BENCH_STARTUP_APP);
  std::vector<double> frame, intro, journal, resident, peak;
  std::vector<double> bareFrame, bareResident;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      // Interleaved, so both see the same load of the machine.
      const auto bare = startBareWindow(scratch.root() / ("bare-" + std::to_string(i)));
      if (bare) {
        bareFrame.push_back(bare->firstFrameMs);
        bareResident.push_back(bare->residentMB);
      }
      const auto start =
          startTalvo(program, scratch.root() / ("home-" + std::to_string(i)), backend.origin());
      if (!start) {
        ++failed;
        continue;
      }
      frame.push_back(start->firstFrameMs);
      intro.push_back(start->introMs);
      journal.push_back(start->journalOpenMs);
      resident.push_back(start->residentMB);
      peak.push_back(start->peakMB);
    }
    state.SetIterationTime(median(frame) / 1000.0);
  }
  backend.stop();
  if (frame.empty()) {
    state.SkipWithError("no start reached the intro");
    return;
  }
  state.counters["starts"] = double(frame.size());
  state.counters["failed_starts"] = failed;
  state.counters["first_frame_ms"] = median(frame);
  state.counters["first_frame_max_ms"] = largest(frame);
  state.counters["intro_ms"] = median(intro);
  state.counters["intro_max_ms"] = largest(intro);
  state.counters["journal_open_ms"] = median(journal);
  state.counters["rss_after_intro_MB"] = largest(resident);
  state.counters["hwm_MB"] = largest(peak);
  if (!bareFrame.empty()) {
    state.counters["bare_first_frame_ms"] = median(bareFrame);
    state.counters["bare_first_frame_max_ms"] = largest(bareFrame);
    state.counters["bare_rss_MB"] = largest(bareResident);
  }
}
BENCHMARK(BM_TalvoStartToIntro)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: a top-level window of Talvo's size that notes its first shown paint.
int runBareWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[2]);
  QWidget window;
  window.resize(1280, 720);
  struct PaintNote : QObject {
    QString out;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && static_cast<QWidget*>(watched)->isVisible()) {
        const uint64_t micros = nowMicros();
        QFile file(out);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(qulonglong(micros)));
        watched->removeEventFilter(this);
      }
      return false;
    }
  } note;
  note.out = out;
  window.installEventFilter(&note);
  window.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kBareWindowFlag) == 0) return runBareWindow(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
