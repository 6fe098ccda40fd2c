#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/recovery_store.h"

// Forked children for tests that need a second process: one that holds or wants a lease, or
// one that is killed in the middle of its saves. The child talks to the parent over pipes and
// never returns into the test framework.
namespace quillary::desktop::testing {

class ForkedChild;

// The child's end.
class ChildChannel {
 public:
  // One message of up to 4,000 bytes, delivered whole or not at all.
  void report(std::string_view message);
  // Blocks until the parent calls ForkedChild::release.
  void awaitRelease();

 private:
  friend class ForkedChild;
  int reports_ = -1;
  int releases_ = -1;
};

class ForkedChild {
 public:
  // The child runs `body` and exits with 0, or 2 when it throws.
  explicit ForkedChild(const std::function<void(ChildChannel&)>& body);
  ~ForkedChild();  // kills a child still running
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // The next message, or nothing once the child is gone or `timeout` passed.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void release();
  void kill();
  // Every message not read yet, then the wait status of the ended child.
  std::vector<std::string> drain();
  int wait();

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
  int releases_ = -1;
  std::optional<int> status_;
};

// How one crash trial ends its child: at the n-th time the child reaches a write step (the
// child kills itself there), or after a delay from the child's first report, which it sends
// once it is ready (the parent kills it).
struct CrashPlan {
  std::optional<RecoveryWriteStep> step;
  uint32_t occurrence = 1;
  std::chrono::microseconds delay{0};
};

struct CrashOutcome {
  std::vector<std::string> reports;  // everything the child reported before it died
  bool killed = false;               // it died of SIGKILL
};

// Runs `body` in a child under the plan and collects its reports; the child is always dead
// when this returns.
CrashOutcome runCrashTrial(const CrashPlan& plan, const std::function<void(ChildChannel&)>& body);

}  // namespace quillary::desktop::testing
