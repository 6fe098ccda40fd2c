#pragma once

// The fixture of the tests that start the real Talvo: a temporary bundle with a chosen app.so
// as its data/app.so, a fresh home folder, the driver's environment and its result.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/test_bundle.h"
#include "monitoring/windows_startup_record.h"

extern char** environ;

namespace talvo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kStateStarting = 0;
constexpr uint32_t kStateReady = 1;
constexpr uint32_t kStateCleanExit = 2;

class AppRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bundle = std::getenv("TALVO_BUNDLE_DIR");
    ASSERT_NE(bundle, nullptr);
    bundle_ = bundle;
    ASSERT_TRUE(fs::exists(bundle_ / "Talvo")) << "the program is not built";
    const char* base = std::getenv("TALVO_TEST_TMP");
    fs::path parent = base != nullptr ? base : "/tmp";
    fs::create_directories(parent);
    std::string pattern = (parent / "app-startup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A bundle of the built program and libraries with `app` as data/app.so.
  fs::path MakeBundle(const fs::path& app) {
    return makeTestBundle(bundle_, root_ / "bundle", app);
  }

  pid_t Start(const fs::path& program, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    fs::create_directories(root_ / home_);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env["HOME"] = (root_ / home_).string();
    env["XDG_DATA_HOME"] = (root_ / home_ / "share").string();
    env["XDG_CONFIG_HOME"] = (root_ / home_ / "config").string();
    env["XDG_RUNTIME_DIR"] = (root_ / "run").string();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["TALVO_DARK"] = "0";
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    for (const auto& [key, value] : extra) env[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    std::string path = program.string();
    const pid_t pid = ::fork();
    const std::string output = outputFile_.string();
    if (pid == 0) {
      // A group of its own, so that a kill reaches every process the program started.
      if (ownProcessGroup_) ::setpgid(0, 0);
      if (!output.empty()) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv{path.data(), nullptr};
      std::vector<char*> envp;
      for (auto& e : envStrings) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // Writes the preferences the next run starts with.
  void StorePreferences(const std::string& json) {
    const fs::path folder = root_ / home_ / "config" / "Talvo";
    fs::create_directories(folder);
    std::ofstream(folder / "preferences.json") << json;
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(folder / "preferences.json", fs::perms::owner_read | fs::perms::owner_write);
  }

  // The environment that makes the test app drive `road` against `backend`.
  std::map<std::string, std::string> Drive(const std::string& road, const std::string& suffix,
                                           const std::string& origin,
                                           const std::string& phase = {}) {
    out_ = root_ / ("out-" + road + "-" + suffix + (phase.empty() ? "" : "-" + phase) +
                    (home_ == "home" ? "" : "-" + home_));
    return {{"TALVO_TEST_DRIVER", road},
            {"TALVO_TEST_OUT", out_.string()},
            {"TALVO_TEST_SUFFIX", suffix},
            {"TALVO_TEST_PHASE", phase},
            {"TALVO_TEST_BACKEND_ORIGIN", origin}};
  }

  // The "key=value" lines the driver left in notes.txt.
  std::map<std::string, std::string> Notes() const {
    std::map<std::string, std::string> notes;
    std::ifstream in(out_ / "notes.txt");
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) notes[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return notes;
  }

  // One value the driver noted, or "" when it noted none.
  std::string Note(const std::string& key) const {
    const auto notes = Notes();
    const auto found = notes.find(key);
    return found == notes.end() ? std::string() : found->second;
  }

  // The interface language of the next run: Arabic for the "ar" runs, else the default.
  void StoreLanguage(const std::string& suffix) {
    if (suffix == "ar") StorePreferences(R"({"language":"ar"})");
  }

  // One run of `program` driving `road` against the backend at `origin`: its result, once
  // written (or "no result" after `limit`), with the screenshots kept.
  std::string RunRoad(const fs::path& program, const std::string& road, const std::string& suffix,
                      const std::string& origin, std::chrono::milliseconds limit,
                      const std::string& phase = {}) {
    const pid_t pid = Start(program, Drive(road, suffix, origin, phase));
    const std::string result = Result(limit, pid);
    Stop(pid);
    KeepScreenshots();
    return result;
  }

  // Ends a run as the desktop would (SIGTERM), forcing it after `grace`.
  void Stop(pid_t pid, std::chrono::milliseconds grace = 10s) {
    // Already reaped: the number may belong to another process by now.
    if (std::find(started_.begin(), started_.end(), pid) == started_.end()) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        std::erase(started_, pid);
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(started_, pid);
  }

  // How many times slower than a plain build a run is expected to go (a sanitized build says
  // so in TALVO_TEST_SLOWDOWN); a run's limit is written for the plain build.
  static int slowdown() {
    const char* value = std::getenv("TALVO_TEST_SLOWDOWN");
    const int factor = value ? std::atoi(value) : 1;
    return factor > 1 ? factor : 1;
  }

  // The driver's "result.txt" once written, waiting up to `timeout`; with the program's `pid`,
  // a program that ends without one is reported at once, with how it ended.
  std::string Result(std::chrono::milliseconds timeout, pid_t pid = 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout * slowdown();
    while (std::chrono::steady_clock::now() < deadline) {
      // Reaped before the file is read, so a result written just before the end still counts.
      int status = 0;
      const bool ended = pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid;
      if (ended) std::erase(started_, pid);
      std::ifstream in(out_ / "result.txt");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!text.empty()) return text;
      if (ended) {
        if (WIFSIGNALED(status)) {
          return "the program ended: killed by signal " + std::to_string(WTERMSIG(status));
        }
        return "the program ended: exit status " + std::to_string(WEXITSTATUS(status));
      }
      std::this_thread::sleep_for(50ms);
    }
    return "no result";
  }

  // Copies the driver's screenshots to build/screenshots.
  void KeepScreenshots() {
    fs::create_directories(TALVO_SCREENSHOT_DIR);
    for (const auto& entry : fs::directory_iterator(out_)) {
      if (entry.path().extension() == ".png") {
        fs::copy_file(entry.path(), fs::path(TALVO_SCREENSHOT_DIR) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  std::optional<WindowsStartupRecord> Current() const {
    std::ifstream in(root_ / home_ / "share" / "Talvo" / "Diagnostics" / "current-startup.bin",
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return WindowsStartupRecord::parse(QByteArray::fromStdString(bytes));
  }

  // The record once it shows `stage` and `state`, waiting up to `timeout`.
  std::optional<WindowsStartupRecord> WaitFor(StartupStage stage, uint32_t state,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<WindowsStartupRecord> last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = Current();
      if (last && last->stage() == stage && last->state() == state) return last;
      std::this_thread::sleep_for(20ms);
    }
    return last;
  }

  fs::path bundle_;
  fs::path root_;
  std::string home_ = "home";  // the device's home folder under root_ (a second device: another)
  fs::path out_;
  bool ownProcessGroup_ = false;  // Start() puts the program in a process group of its own
  fs::path outputFile_;           // where Start() sends the program's output ("" keeps ours)
  std::vector<pid_t> started_;
};

// A number the driver noted, -1 when it noted none.
inline int number(const std::map<std::string, std::string>& notes, const std::string& key) {
  const auto found = notes.find(key);
  return found == notes.end() ? -1 : std::atoi(found->second.c_str());
}

}  // namespace talvo::testing
