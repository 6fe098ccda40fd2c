#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

// Bounded waits on a forked child and its pipes, so that a child that hangs fails the test
// with a message instead of holding it until ctest's limit.
namespace talvo::testing {

inline constexpr std::chrono::milliseconds kChildLimit = std::chrono::seconds(20);

// The child's wait status once it ended within `limit`. A child still running then is killed
// and reaped, and the answer is empty.
inline std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit = kChildLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

// Whether `fd` has bytes (or its end) to read within `limit`.
inline bool readableWithin(int fd, std::chrono::milliseconds limit = kChildLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace talvo::testing
