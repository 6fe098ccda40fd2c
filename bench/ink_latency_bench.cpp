// Writing over the running program: the real bundle with the start-up test app's "ink_bench"
// road, against the fake backend, on the display the run was given. The road signs in, opens
// the free book, puts N strokes on page 1 through the engine, then writes 100 pen strokes with
// the X server's own pointer at 50 ms gaps. Per stroke: from its lift (as the page surface
// got the release) to the first frame whose page scene paints it, p50 and p99; and the frames
// in which a lifted stroke showed nowhere on the page. A page of 1,000 drawings beside a bare
// page, on both roads of the notes: a server that keeps objects (as the demo server does) and
// an older one that takes whole archives.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr auto kRunLimit = 600s;

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> notesOf(const fs::path& path) {
  std::map<std::string, std::string> notes;
  std::istringstream lines(fileText(path));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) notes[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return notes;
}

// One run of the road in a fresh home; its notes, or none when the road did not finish.
std::optional<std::map<std::string, std::string>> runRoad(const fs::path& program,
                                                          const fs::path& home,
                                                          const std::string& origin, int drawings) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const fs::path out = home / "out";
  const pid_t pid = spawn(program, {}, {{"HOME", home.string()},
                                    {"XDG_DATA_HOME", (home / "share").string()},
                                    {"XDG_CONFIG_HOME", (home / "config").string()},
                                    {"XDG_CACHE_HOME", (home / "cache").string()},
                                    {"XDG_RUNTIME_DIR", (home / "run").string()},
                                    {"TALVO_TEST_DRIVER", "ink_bench"},
                                    {"TALVO_TEST_OUT", out.string()},
                                    {"TALVO_TEST_BACKEND_ORIGIN", origin},
                                    {"TALVO_INK_DRAWINGS", std::to_string(drawings)}});
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  std::string result;
  while (result.empty() && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    result = fileText(out / "result.txt");
    if (result.empty()) std::this_thread::sleep_for(50ms);
  }
  stop(pid);
  if (result != "OK") {
    std::fprintf(stderr, "ink bench road: %s\n", result.empty() ? "timed out" : result.c_str());
    return std::nullopt;
  }
  return notesOf(out / "notes.txt");
}

double number(const std::map<std::string, std::string>& notes, const std::string& key) {
  const auto found = notes.find(key);
  return found == notes.end() ? -1 : std::atof(found->second.c_str());
}

void BM_PenUpToCommittedInkPainted(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display to start Talvo on");
    return;
  }
  if (!fs::exists(fs::path(TALVO_BENCH_BUNDLE) / "Talvo") || !fs::exists(TALVO_BENCH_STARTUP_APP)) {
    state.SkipWithError("the program or the start-up test app is not built");
    return;
  }
  const int drawings = int(state.range(0));
  Scratch scratch("talvo-ink-bench");
  talvo::fake_backend::FakeBackend::Options options;
  options.keepsObjects = state.range(1) != 0;
  talvo::fake_backend::FakeBackend backend(options);
  backend.start();
  const fs::path program = makeBundle(scratch.root(), TALVO_BENCH_BUNDLE, TALVO_BENCH_STARTUP_APP);
  std::optional<std::map<std::string, std::string>> notes;
  for (auto _ : state) {
    notes = runRoad(program, scratch.root() / "home", backend.origin(), drawings);
    state.SetIterationTime(notes ? number(*notes, "lift_to_paint_p50_ms") / 1000.0 : 0);
  }
  backend.stop();
  if (!notes || number(*notes, "painted") < 0) {
    state.SkipWithError("the road did not finish");
    return;
  }
  state.counters["drawings"] = number(*notes, "filled");
  state.counters["fill_ms"] = number(*notes, "fill_ms");
  state.counters["strokes"] = number(*notes, "lifted");
  state.counters["painted"] = number(*notes, "painted");
  state.counters["p50_ms"] = number(*notes, "lift_to_paint_p50_ms");
  state.counters["p99_ms"] = number(*notes, "lift_to_paint_p99_ms");
  state.counters["max_ms"] = number(*notes, "lift_to_paint_max_ms");
  state.counters["frames"] = number(*notes, "frames");
  state.counters["frames_missing_a_stroke"] = number(*notes, "missing_frames");
}
BENCHMARK(BM_PenUpToCommittedInkPainted)
    ->ArgsProduct({{1000, 0}, {1, 0}})
    ->ArgNames({"drawings", "objects"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
