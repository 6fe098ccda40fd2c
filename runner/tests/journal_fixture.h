/*
 * Lets a test run journal code in a forked child against a temporary folder, then look at the
 * files left behind. Start forks with a pipe in each direction, Read collects what the child
 * sends, and Finish drains, closes and reaps it; Run does all of that in one call. The fork is
 * needed because the journal's state is global and lasts until the process ends.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/startup_journal.h"
#include "testing/child_process.h"

namespace talvo::runner::testing {

// A temporary local data folder and runs of the journal in forked children, each of which is
// a fresh process as far as the journal's singleton is concerned.
class JournalFixture : public ::testing::Test {
 protected:
  struct Outcome {
    // The raw wait status, which the two helpers decode; a child either exits with a code or is
    // killed by a signal.
    int status = 0;
    std::string output;
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killedBy(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
  };

  // The test's ends of the two pipes. Finish closes them and waits for the process, so each
  // started child should be passed to it once.
  struct Child {
    pid_t pid = -1;
    int fromChild = -1;
    int toChild = -1;
  };

  void SetUp() override {
    const char* base = std::getenv("TALVO_TEST_TMP");
    std::filesystem::path parent = base != nullptr ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "journal-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Only the path is set here; the folder appears when a child opens the journal or PutFile
    // creates it.
    diagnostics_ = root_ / "Talvo" / "Diagnostics";
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Starts `body` in a child with XDG_DATA_HOME at the fixture's folder. The body writes what
  // the test should see to `out` and may wait for the test on `in`.
  Child Start(const std::function<void(int out, int in)>& body,
              std::optional<std::string> dataHome = std::nullopt) {
    int up[2];
    int down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      ::setenv("XDG_DATA_HOME", dataHome ? dataHome->c_str() : root_.c_str(), 1);
      // The body must not return into the test runner's copy in the child, so _exit follows it
      // directly, also skipping the exit handlers inherited from the parent. A body that returns
      // normally therefore ends with status 0.
      body(up[1], down[0]);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    // With the parent's copies of the child's ends closed, Read sees end of file once the child is
    // gone.
    return {pid, up[0], down[1]};
  }

  // Reads until the child closes its end or `count` bytes arrived.
  static std::string Read(const Child& child, size_t count = SIZE_MAX) {
    std::string data;
    char buffer[256];
    while (data.size() < count) {
      // The wait is bounded, so a stuck child fails the test and does not hang it.
      if (!talvo::testing::readableWithin(child.fromChild)) {
        ADD_FAILURE() << "the child wrote nothing more and did not end";
        break;
      }
      // Asks for no more than is still wanted: with a count of 1, later bytes stay in the pipe for
      // the next Read.
      const ssize_t n =
          ::read(child.fromChild, buffer, std::min(sizeof(buffer), count - data.size()));
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }

  static Outcome Finish(Child& child) {
    Outcome outcome;
    // Read to the end before closing, since a child writing to a closed pipe would be killed by
    // SIGPIPE.
    outcome.output = Read(child);
    ::close(child.fromChild);
    ::close(child.toChild);
    const std::optional<int> ended = talvo::testing::waitForChild(child.pid);
    EXPECT_TRUE(ended) << "the child did not end after closing its pipes";
    outcome.status = ended.value_or(-1);
    return outcome;
  }

  Outcome Run(const std::function<void(int out)>& body,
              std::optional<std::string> dataHome = std::nullopt) {
    Child child = Start([&](int out, int) { body(out); }, dataHome);
    return Finish(child);
  }

  static void Write(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // In a child: the held previous record as "P" + 52 bytes, or "N".
  static void ReportPrevious(int out) {
    const auto previous = StartupJournal::PreviousRecord();
    Write(out, previous ? "P" + std::string(previous->begin(), previous->end()) : "N");
  }

  std::optional<std::vector<uint8_t>> FileBytes(const std::string& name) const {
    std::ifstream in(diagnostics_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // A missing file and one that does not decode both give nullopt; FileBytes tells them apart.
  std::optional<WindowsStartupRecord> FileRecord(const std::string& name) const {
    const auto bytes = FileBytes(name);
    if (!bytes) return std::nullopt;
    return DecodeStartupRecord(bytes->data(), bytes->size());
  }

  // Plants a record as if an earlier run had left it, so it has to be called before the child
  // opens the journal.
  void PutFile(const std::string& name, const StartupRecordBytes& bytes) const {
    std::filesystem::create_directories(diagnostics_);
    std::ofstream out(diagnostics_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  std::filesystem::path root_;
  std::filesystem::path diagnostics_;
};

}  // namespace talvo::runner::testing
