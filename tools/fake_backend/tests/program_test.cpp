#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "backend_client.h"

namespace talvo::fake_backend::testing {
namespace {

// Starts the program with `args`, returns its pid and the first line it printed.
std::pair<pid_t, std::string> launch(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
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
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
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
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Program, RefusesUnknownArguments) {
  auto [pid, line] = launch({"--bogus"});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace talvo::fake_backend::testing
