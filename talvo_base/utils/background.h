#pragma once

#include "utils/exceptions.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>

#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace talvo {

namespace detail {

template <typename R>
struct BackgroundOutcome {
  std::optional<R> value;
  std::exception_ptr error;
};

template <>
struct BackgroundOutcome<void> {
  std::exception_ptr error;
};

// A plain function, not the coroutine, builds the job's capturing lambda: this compiler can
// destroy such lambdas twice when they are written in a coroutine body.
template <typename F, typename... Args>
auto startInBackground(F job, Args... args) {
  using R = std::invoke_result_t<F&, Args&...>;
  auto work = [job = std::move(job), arguments = std::make_tuple(std::move(args)...)]() mutable {
    BackgroundOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        std::apply(job, arguments);
      } else {
        outcome.value.emplace(std::apply(job, arguments));
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  };
  return QtConcurrent::run(std::move(work));
}

// Resumes the awaiting coroutine on a later turn of its own thread's event loop.
struct NextEventLoopTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QTimer::singleShot(0, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace detail

// Runs `job(args...)` on Qt's thread pool and resumes the caller on its own thread. The job
// and its arguments are copied in (QByteArray and QString share cheaply), so the job never
// sees the caller's objects. Any error of the job is rethrown to the caller. After resuming,
// the caller must re-check that it is still mounted and current before using the result.
template <typename F, typename... Args>
auto runInBackground(F job, Args... args) -> QCoro::Task<std::invoke_result_t<F&, Args&...>> {
  using R = std::invoke_result_t<F&, Args&...>;
  QFuture<detail::BackgroundOutcome<R>> running =
      detail::startInBackground(std::move(job), std::move(args)...);
  // A job that is already done would otherwise continue its caller before the call returns:
  // the caller always gets control back first, whatever the thread pool's speed.
  if (running.isFinished()) co_await detail::NextEventLoopTurn{};
  detail::BackgroundOutcome<R> outcome = co_await running;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace talvo
