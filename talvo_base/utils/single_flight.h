#pragma once

#include "utils/shared_task.h"

#include <functional>

namespace talvo {

// One operation at a time: callers arriving while it runs share its future. A failure is
// never kept, so the next call starts again; a success is kept only with KeepSuccess.
template <typename T = void>
class SingleFlight {
 public:
  enum class Success { Forget, Keep };
  explicit SingleFlight(Success success = Success::Forget) : success_(success) {}

  SharedTask<T> run(std::function<QCoro::Task<T>()> start) {
    if (current_.isValid()) return current_;
    SharedTask<T> flight(detail::invokeKeepingAlive<T>(std::move(start)));
    current_ = flight;
    if (flight.isDone()) {
      clearIfNeeded(flight);
    } else {
      (void)watch(this, alive_, flight);
    }
    return flight;
  }

  bool isRunning() const { return current_.isValid() && !current_.isDone(); }
  bool hasKeptSuccess() const { return current_.isDone() && !current_.hasError(); }
  void reset() { current_ = {}; }

 private:
  // Runs before any caller resumes (it awaits first), so a caller that retries after a
  // failure already finds the slot empty.
  static QCoro::Task<void> watch(SingleFlight* self, std::weak_ptr<int> alive,
                                 SharedTask<T> flight) {
    try {
      co_await flight;
    } catch (...) {
    }
    if (alive.lock()) self->clearIfNeeded(flight);
  }

  // Clears the slot only if it still holds this flight.
  void clearIfNeeded(const SharedTask<T>& flight) {
    if (!current_.sameAs(flight)) return;
    if (flight.hasError() || success_ == Success::Forget) current_ = {};
  }

  Success success_;
  SharedTask<T> current_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
