/*
 * Forks a child process that reports to its parent over one pipe and waits for release on another,
 * and uses it to run trials in which the child is killed while it writes. Messages are framed as a
 * four-byte length followed by the text, so the parent can split the stream again. A trial either
 * arms a hook that kills the child from inside, or lets the parent kill it after a delay. In both
 * cases the reports are drained before the child is waited for.
 */
#include "document/tests/desktop_session_crash_harness.h"
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quillary::desktop::testing {
namespace {

constexpr size_t kMaxMessage = 4000;  // below PIPE_BUF with its length, so writes are atomic

// The trial's plan, for the hook: a plain function pointer cannot carry it.
RecoveryWriteStep armedStep = RecoveryWriteStep::kTemporaryCreated;
// Steps are reached on the threads that publish objects too.
std::atomic<uint32_t> armedCountdown = 0;

void killAtArmedStep(RecoveryWriteStep step) {
  // fetch_sub returns the value before the subtraction: armed with 3, the matching calls see 3, 2
  // and 1, and the third one kills. Other steps do not count, as the first test stops them.
  if (step == armedStep && armedCountdown.fetch_sub(1) == 1) ::raise(SIGKILL);
}

bool readAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    // A closed pipe gives 0, so an end in the middle of a message is a failure like any read
    // error.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

void ChildChannel::report(std::string_view message) {
  if (message.size() > kMaxMessage) ::_exit(4);
  // Length and text go out in one write; two writes could leave a length without its text if the
  // child died between them.
  char frame[4 + kMaxMessage];
  const uint32_t length = static_cast<uint32_t>(message.size());
  std::memcpy(frame, &length, 4);
  std::memcpy(frame + 4, message.data(), message.size());
  ssize_t put;
  do {
    put = ::write(reports_, frame, 4 + message.size());
  } while (put < 0 && errno == EINTR);
  if (put != static_cast<ssize_t>(4 + message.size())) ::_exit(4);
}

void ChildChannel::awaitRelease() {
  char byte = 0;
  // The read also ends when the parent's end closes, and the child then leaves with its own code,
  // 5.
  if (!readAll(releases_, &byte, 1)) ::_exit(5);
}

ForkedChild::ForkedChild(const std::function<void(ChildChannel&)>& body) {
  int reports[2];
  int releases[2];
  if (::pipe2(reports, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(releases, O_CLOEXEC) != 0) {
    ::close(reports[0]);
    ::close(reports[1]);
    throw std::runtime_error("pipe");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(reports[0]);
    ::close(releases[1]);
    ChildChannel channel;
    channel.reports_ = reports[1];
    channel.releases_ = releases[0];
    int code = 0;
    try {
      body(channel);
    } catch (const std::exception& error) {
      channel.report(std::string("exception: ") + error.what());
      code = 2;
    } catch (...) {
      code = 2;
    }
    // No destructors or exit handlers of the parent's copy run here.
    ::_exit(code);
  }
  ::close(reports[1]);
  ::close(releases[0]);
  // With the parent's writing end closed above, the child's death ends the stream, and next() need
  // not run into its timeout.
  reports_ = reports[0];
  releases_ = releases[1];
}

ForkedChild::~ForkedChild() {
  // A recorded status means the child was already reaped. Otherwise it is killed first, so that
  // the wait ends.
  if (!status_) {
    kill();
    wait();
  }
  ::close(reports_);
  ::close(releases_);
}

std::optional<std::string> ForkedChild::next(std::chrono::milliseconds timeout) {
  pollfd ready{reports_, POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) return std::nullopt;
  uint32_t length = 0;
  // The length is checked before it sizes the string.
  if (!readAll(reports_, &length, 4) || length > kMaxMessage) return std::nullopt;
  std::string message(length, '\0');
  if (!readAll(reports_, message.data(), length)) return std::nullopt;
  return message;
}

void ForkedChild::release() {
  const char byte = 1;
  while (::write(releases_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void ForkedChild::kill() {
  // Once the child is reaped its process id may belong to another process, so no signal is sent.
  if (!status_) ::kill(pid_, SIGKILL);
}

std::vector<std::string> ForkedChild::drain() {
  std::vector<std::string> messages;
  // The pipe reports its end once the child is gone, whatever it was doing.
  while (std::optional<std::string> message = next(std::chrono::seconds(10))) {
    messages.push_back(std::move(*message));
  }
  return messages;
}

int ForkedChild::wait() {
  // A child can be reaped once, so later calls return the stored status.
  if (status_) return *status_;
  const std::optional<int> status = talvo::testing::waitForChild(pid_);
  EXPECT_TRUE(status) << "the child did not end; killed";
  status_ = status.value_or(-1);
  return *status_;
}

CrashOutcome runCrashTrial(const CrashPlan& plan, const std::function<void(ChildChannel&)>& body) {
  // Runs in the child after the fork, so the hook and its countdown stay out of the parent.
  auto armed = [&plan, &body](ChildChannel& channel) {
    if (plan.step) {
      armedStep = *plan.step;
      armedCountdown = plan.occurrence;
      setRecoveryWriteHookForTesting(&killAtArmedStep);
    }
    body(channel);
  };
  ForkedChild child(armed);
  CrashOutcome outcome;
  if (!plan.step) {
    if (std::optional<std::string> ready = child.next()) {
      outcome.reports.push_back(std::move(*ready));
      std::this_thread::sleep_for(plan.delay);
    }
    child.kill();
  }
  // Reading first keeps an armed child from blocking on a full pipe before it reaches its step.
  for (std::string& report : child.drain()) outcome.reports.push_back(std::move(report));
  child.kill();  // a child that outlived the ten-second drain
  const int status = child.wait();
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return outcome;
}

}  // namespace quillary::desktop::testing
