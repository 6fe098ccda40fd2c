#pragma once

#include "utils/clock.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <QString>

#include <chrono>

namespace talvo {

namespace detail {

template <typename T>
QCoro::Task<void> forwardResult(SharedTask<T> source, Completer<T> target) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await source;
      if (!target.isCompleted()) target.complete();
    } else {
      auto value = co_await source;
      if (!target.isCompleted()) target.complete(std::move(value));
    }
  } catch (...) {
    if (!target.isCompleted()) target.completeError(std::current_exception());
  }
}

// Built outside withTimeout: GCC 12 can destroy capturing lambdas of a coroutine body twice.
template <typename T>
std::function<void()> timeoutFailing(Completer<T> outcome, std::chrono::milliseconds limit,
                                     QString message) {
  return [outcome, limit, message]() mutable {
    if (!outcome.isCompleted()) {
      outcome.completeError(std::make_exception_ptr(TimeoutException(message, limit)));
    }
  };
}

}  // namespace detail

// The task's result, or a TimeoutException when it has not finished within `limit`. The task
// itself keeps running (as the callers' futures do); only the waiting stops. `timers` must
// outlive the wait.
template <typename T>
QCoro::Task<T> withTimeout(SharedTask<T> task, std::chrono::milliseconds limit,
                           TimerFactory& timers = systemTimerFactory(),
                           QString message = QStringLiteral("Future not completed")) {
  Completer<T> outcome;
  auto timer = timers.singleShot(limit, detail::timeoutFailing<T>(outcome, limit, message));
  (void)detail::forwardResult<T>(task, outcome);
  co_return co_await outcome.future();
}

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T>&& task, std::chrono::milliseconds limit,
                           TimerFactory& timers = systemTimerFactory(),
                           QString message = QStringLiteral("Future not completed")) {
  return withTimeout<T>(SharedTask<T>(std::move(task)), limit, timers, std::move(message));
}

}  // namespace talvo
