#pragma once

#include "utils/shared_task.h"

#include <functional>

namespace talvo {

// Runs operations one after another: each starts when the previous one has ended, whatever
// its outcome. The caller gets its own operation's result or error; the chain only keeps
// going and never holds on to results. Re-check any identity or "still open" condition when
// the operation's turn comes and after each of its awaits. An operation must not await
// another one it queues itself: that one waits for it.
class SerialQueue {
 public:
  template <typename T>
  SharedTask<T> enqueue(std::function<QCoro::Task<T>()> operation) {
    SharedTask<T> result(runAfter<T>(tail_, std::move(operation)));
    tail_ = SharedTask<void>(swallow<T>(result));
    return result;
  }

  // Completes when everything queued so far has ended.
  SharedTask<void> idle() const { return tail_; }

 private:
  template <typename T>
  static QCoro::Task<T> runAfter(SharedTask<void> previous,
                                 std::function<QCoro::Task<T>()> operation) {
    co_await previous;  // the tail never fails
    co_return co_await operation();
  }

  template <typename T>
  static QCoro::Task<void> swallow(SharedTask<T> step) {
    try {
      co_await step;
    } catch (...) {
    }
  }

  SharedTask<void> tail_ = SharedTask<void>::completed();
};

}  // namespace talvo
