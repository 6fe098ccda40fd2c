#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class QThread;

namespace quillary::vexa_windows {

// Brings results from editor workers back to the platform (GUI) thread, which alone may answer
// channel calls. A worker posts a function; the platform thread runs it from a posted event,
// and a 500 ms timer drains the queue as well, so a lost event delays a reply by at most one
// period but never loses it.
class PlatformReplies final : public QObject {
 public:
  using Reply = std::function<void()>;

  static constexpr int kRetryPeriodMs = 500;

  // On the platform thread. Throws "Cannot find Quillary plugin module", "Cannot register
  // Quillary reply dispatcher" or "Cannot install Quillary reply retry timer".
  PlatformReplies();
  // Ends the process when run on another thread. Queued replies are destroyed unrun.
  ~PlatformReplies() override;
  PlatformReplies(const PlatformReplies&) = delete;
  PlatformReplies& operator=(const PlatformReplies&) = delete;

  // Any thread. Throws only std::system_error when the lock cannot be taken.
  void post(Reply reply);
  // Platform thread: runs everything queued so far, in posting order.
  void drain();

  // "Quillary.Replies." and 32 hex digits of a fresh identity; also the object's name.
  const std::string& className() const { return className_; }

  // Test seam: while set, the wake-up event is treated as not posted.
  void setPostFailsForTesting(bool fails) { postFails_ = fails; }

 protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void drainGuarded() noexcept;

  void* module_ = nullptr;
  std::string className_;
  QThread* ownerThread_ = nullptr;
  int timerId_ = 0;
  std::mutex mutex_;
  std::deque<Reply> queue_;
  std::atomic<bool> postFails_{false};
};

}  // namespace quillary::vexa_windows
