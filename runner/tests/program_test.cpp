// Starts the real Talvo from a temporary bundle (the built program and libraries, with the
// test app as data/app.so) and watches what the app reports and what the journal holds.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/startup_journal.h"

extern char** environ;

namespace talvo::runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bundle = std::getenv("TALVO_BUNDLE_DIR");
    ASSERT_NE(bundle, nullptr);
    const char* base = std::getenv("TALVO_TEST_TMP");
    fs::path parent = base != nullptr ? base : "/tmp";
    fs::create_directories(parent);
    std::string pattern = (parent / "program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;

    // The program copied, its libraries linked: $ORIGIN and "data" then resolve here.
    const fs::path here = root_ / "bundle";
    fs::create_directories(here / "data");
    fs::copy_file(fs::path(bundle) / "Talvo", here / "Talvo");
    for (const auto& entry : fs::directory_iterator(bundle)) {
      if (entry.path().extension() == ".so") {
        fs::create_symlink(entry.path(), here / entry.path().filename());
      }
    }
    fs::create_symlink(TALVO_RUNNER_TEST_APP, here / "data" / "app.so");
    if (fs::exists(fs::path(bundle) / "data" / "vexa_assets")) {
      fs::create_directory_symlink(fs::path(bundle) / "data" / "vexa_assets",
                                   here / "data" / "vexa_assets");
    }
    program_ = here / "Talvo";
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    diagnostics_ = root_ / "home" / "share" / "Talvo" / "Diagnostics";
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  pid_t Start(const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["HOME"] = (root_ / "home").string();
    env["XDG_DATA_HOME"] = (root_ / "home" / "share").string();
    env["XDG_RUNTIME_DIR"] = (root_ / "run").string();
    env["TALVO_TEST_REPORT"] = (root_ / "report.txt").string();
    env["QT_QPA_PLATFORM"] = "xcb";
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    env["TALVO_DARK"] = "0";  // never ask (or start) a desktop bus from a test
    for (const auto& [key, value] : extra) env[key] = value;

    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    std::vector<std::string> argStrings = {program_.string()};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());

    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : argStrings) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : envStrings) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // The exit status, or nullopt when the process is still running after `timeout`.
  std::optional<int> Wait(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(started_, pid);
        return status;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::vector<std::string> ReportLines(pid_t pid) const {
    std::ifstream in(root_ / "report.txt");
    std::vector<std::string> lines;
    const std::string prefix = std::to_string(pid) + " ";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
  }

  // The first report line of `pid` that starts with `start`, waiting up to `timeout`.
  std::optional<std::string> WaitForLine(pid_t pid, const std::string& start,
                                         std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : ReportLines(pid)) {
        if (line.rfind(start, 0) == 0) return line;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::optional<WindowsStartupRecord> Record(const char* name) const {
    std::ifstream in(diagnostics_ / name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return DecodeStartupRecord(bytes.data(), bytes.size());
  }

  fs::path root_;
  fs::path program_;
  fs::path diagnostics_;
  std::vector<pid_t> started_;
};

TEST_F(ProgramTest, StartsHiddenShowsAfterFirstFrameAndTakesHandedOverLinks) {
  const pid_t first = Start({"a", "b c", "talvo://start"});
  const auto entered = WaitForLine(first, "entered");
  ASSERT_TRUE(entered);
  // merges_motion=0: Qt keeps every queued motion event, as the running program needs.
  EXPECT_EQ(*entered, "entered args=[a][b c][talvo://start] visible=0 merges_motion=0");
  const auto shown = WaitForLine(first, "shown");
  ASSERT_TRUE(shown);
  EXPECT_NE(*shown, "shown paints=0 title=Talvo");  // the content was drawn before the show
  EXPECT_NE(shown->find(" title=Talvo"), std::string::npos);
  EXPECT_EQ(WaitForLine(first, "initial"), "initial talvo://start");
  EXPECT_EQ(WaitForLine(first, "previous"), "previous null");
  EXPECT_EQ(WaitForLine(first, "resized"), "resized 600x700 minimum 600x700 ratio=1.0");
  ASSERT_TRUE(WaitForLine(first, "ready ok"));
  const auto running = Record(kCurrentStartupFile);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state, 1u);
  EXPECT_EQ(running->stage, 12u);

  // A second start with a link hands it over and ends at once, without a window or journal.
  const pid_t second = Start({"--flag", "talvo://open/item?id=7"});
  const auto secondStatus = Wait(second, 15s);
  ASSERT_TRUE(secondStatus);
  EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 0) << *secondStatus;
  EXPECT_TRUE(ReportLines(second).empty());
  EXPECT_EQ(WaitForLine(first, "link"), "link talvo://open/item?id=7");
  EXPECT_EQ(Record(kCurrentStartupFile), running);

  // The app closes its window on this link: the loop ends and the run ends cleanly.
  const pid_t closer = Start({"talvo://close"});
  ASSERT_TRUE(Wait(closer, 15s));
  const auto status = Wait(first, 15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(Record(kCurrentStartupFile)->state, 2u);
}

TEST_F(ProgramTest, TheShownWindowsFirstPaintIsTimedBesideTheRunsRecord) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitForLine(pid, "shown"));
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (text.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(diagnostics_ / kStartupTimesFile);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.empty()) std::this_thread::sleep_for(20ms);
  }
  unsigned long started = 0;
  unsigned long painted = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "started_at_us %lu\nfirst_paint_us %lu", &started, &painted),
            2)
      << text;
  const auto record = Record(kCurrentStartupFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(started, record->startedAtMicros);
  EXPECT_GT(painted, started);
  EXPECT_LT(painted - started, 60000000ul);
}

TEST_F(ProgramTest, LinkWithoutARunningInstanceStartsNormally) {
  const pid_t only = Start({"talvo://open"});
  ASSERT_TRUE(WaitForLine(only, "shown"));
  EXPECT_EQ(WaitForLine(only, "initial"), "initial talvo://open");
  ::kill(only, SIGKILL);
  ASSERT_TRUE(Wait(only, 5s));

  // The killed run is served as the previous record to the next one.
  const auto killed = Record(kCurrentStartupFile);
  ASSERT_TRUE(killed);
  const pid_t next = Start({});
  EXPECT_EQ(WaitForLine(next, "previous"), "previous bytes:52");
  EXPECT_EQ(Record(kPreviousStartupFile), killed);
}

// A logout or shutdown (SIGTERM) or Ctrl+C (SIGINT) ends the run as closing its window does:
// the journal marks it clean and the next start is served no unclean run.
TEST_F(ProgramTest, AQuitSignalEndsTheRunCleanlyAndTheNextStartSeesIt) {
  pid_t pid = Start({});
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(WaitForLine(pid, "ready ok"));
    ::kill(pid, sig);
    const auto status = Wait(pid, 15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const auto ended = Record(kCurrentStartupFile);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, 2u);
    // Only a run that did not end cleanly is served to the next start.
    pid = Start({});
    EXPECT_EQ(WaitForLine(pid, "previous"), "previous null");
    EXPECT_FALSE(Record(kPreviousStartupFile));
  }
}

TEST_F(ProgramTest, MinimumClientAreaHoldsOnAScaledScreen) {
  // At 144 DPI the logical minimum stays 600 x 700, which is 900 x 1050 physical pixels.
  const pid_t scaled = Start({}, {{"QT_SCALE_FACTOR", "1.5"}});
  EXPECT_EQ(WaitForLine(scaled, "resized"), "resized 600x700 minimum 600x700 ratio=1.5");
}

TEST_F(ProgramTest, MissingAppFailsWithExitCodeOneAndRecordsIt) {
  fs::remove(root_ / "bundle" / "data" / "app.so");
  const pid_t broken = Start({});
  const auto status = Wait(broken, 15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const auto record = Record(kCurrentStartupFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, 4u);
  EXPECT_EQ(record->stage, 0u);
}

TEST_F(ProgramTest, CrashInTheAppLeavesTheExceptionRecord) {
  const pid_t crashing = Start({}, {{"TALVO_TEST_APP_CRASH", "1"}});
  const auto status = Wait(crashing, 20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  const auto exception = Record(kNativeExceptionFile);
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->state, 3u);
  EXPECT_EQ(exception->code, 0xC0000005u);
  EXPECT_EQ(exception->stage, 12u);
  EXPECT_EQ(exception->startedAtMicros, Record(kCurrentStartupFile)->startedAtMicros);
}

}  // namespace
}  // namespace talvo::runner
