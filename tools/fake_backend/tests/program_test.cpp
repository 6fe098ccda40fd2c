#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>

#include "backend_client.h"
#include "testing/child_process.h"

namespace talvo::fake_backend::testing {
namespace {

// Starts the program with `args`, returns its pid and the first line it printed (on its
// standard output, or on either stream when `withStderr`).
std::pair<pid_t, std::string> launch(const std::vector<std::string>& args,
                                     bool withStderr = false) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (withStderr) dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(TALVO_FAKE_BACKEND_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (talvo::testing::readableWithin(out[0]) && read(out[0], &c, 1) == 1 && c != '\n')
    line.push_back(c);
  close(out[0]);
  return {pid, line};
}

TEST(Program, PrintsItsOriginAndStopsOnSigterm) {
  auto [pid, line] = launch({"--port", "0"});
  ASSERT_GT(pid, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex("listening on https://127\\.0\\.0\\.1:(\\d+)")))
      << line;
  EXPECT_NE(m[1], "0");

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::optional<int> ended = talvo::testing::waitForChild(pid);
  ASSERT_TRUE(ended) << "the backend did not stop on SIGTERM";
  const int status = *ended;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Program, RefusesUnknownArguments) {
  auto [pid, line] = launch({"--bogus"});
  ASSERT_GT(pid, 0);
  const std::optional<int> ended = talvo::testing::waitForChild(pid);
  ASSERT_TRUE(ended) << "the backend did not end on an unknown argument";
  EXPECT_EQ(WEXITSTATUS(*ended), 2);
  EXPECT_TRUE(line.empty());
}

// A second backend on a port in use must not share it: the kernel would split the
// program's requests between two backends that hold different state.
TEST(Program, RefusesAPortAnotherBackendHolds) {
  FakeBackend holder;
  holder.start();
  auto [pid, line] = launch({"--port", std::to_string(holder.port())}, true);
  ASSERT_GT(pid, 0);
  if (line.rfind("listening", 0) == 0) kill(pid, SIGTERM);  // it shares the port: fails below
  const std::optional<int> ended = talvo::testing::waitForChild(pid);
  ASSERT_TRUE(ended) << "the backend did not end on a port in use";
  EXPECT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 1);
  EXPECT_NE(line.find("127.0.0.1:" + std::to_string(holder.port()) + " is taken"),
            std::string::npos)
      << line;

  FakeBackend::Options same;
  same.port = static_cast<uint16_t>(holder.port());
  FakeBackend second(same);
  EXPECT_THROW(second.start(), std::runtime_error);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
