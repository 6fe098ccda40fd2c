#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace talvo {

namespace detail {

// The untyped half of a shared result: completion, error and the suspended awaiters.
class SharedStateBase {
 public:
  bool isDone() const { return done_; }
  const std::exception_ptr& error() const { return error_; }
  void addWaiter(std::coroutine_handle<> waiter) { waiters_.push_back(waiter); }
  void fail(std::exception_ptr error);
  // Marks the result final and resumes every awaiter in the order they arrived.
  void finish();

 private:
  bool done_ = false;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
};

template <typename T>
class SharedState : public SharedStateBase {
 public:
  std::optional<T> value;
};

template <>
class SharedState<void> : public SharedStateBase {};

[[noreturn]] void throwInvalidSharedTask();
[[noreturn]] void throwAlreadyCompleted();

template <typename T>
QCoro::Task<void> driveShared(QCoro::Task<T> task, std::shared_ptr<SharedState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      state->value.emplace(co_await task);
    }
  } catch (...) {
    state->fail(std::current_exception());
  }
  state->finish();
}

// Calls a coroutine factory and keeps the factory (and so a lambda's captures) alive until the
// coroutine has ended: a capturing lambda coroutine must outlive its frame.
template <typename T>
QCoro::Task<T> invokeKeepingAlive(std::function<QCoro::Task<T>()> factory) {
  co_return co_await factory();
}

}  // namespace detail

// A result that any number of callers can await, each getting a copy of the value or the
// same error. A QCoro::Task can be awaited once; whatever several callers share is this.
// Awaiters resume synchronously, in arrival order, inside whatever completed the result.
template <typename T = void>
class SharedTask {
 public:
  using State = detail::SharedState<T>;

  SharedTask() = default;
  // Starts driving the task at once; the task runs to its end even if nobody awaits.
  SharedTask(QCoro::Task<T>&& task) : state_(std::make_shared<State>()) {  // NOLINT
    detail::driveShared<T>(std::move(task), state_);
  }
  explicit SharedTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

  template <typename U = T>
  requires(!std::is_void_v<U>) static SharedTask fromValue(U value) {
    auto state = std::make_shared<State>();
    state->value.emplace(std::move(value));
    state->finish();
    return SharedTask(std::move(state));
  }
  template <typename U = T>
  requires std::is_void_v<U>
  static SharedTask completed() {
    auto state = std::make_shared<State>();
    state->finish();
    return SharedTask(std::move(state));
  }
  static SharedTask fromError(std::exception_ptr error) {
    auto state = std::make_shared<State>();
    state->fail(std::move(error));
    state->finish();
    return SharedTask(std::move(state));
  }

  bool isValid() const { return state_ != nullptr; }
  bool isDone() const { return state_ && state_->isDone(); }
  bool hasError() const { return isDone() && state_->error(); }
  // Two handles are the same future when they share one result.
  bool sameAs(const SharedTask& other) const { return state_ == other.state_; }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return state->isDone(); }
      void await_suspend(std::coroutine_handle<> waiter) { state->addWaiter(waiter); }
      T await_resume() const {
        if (state->error()) std::rethrow_exception(state->error());
        if constexpr (!std::is_void_v<T>) return *state->value;
      }
    };
    if (!state_) detail::throwInvalidSharedTask();
    return Awaiter{state_};
  }

  // A one-shot task for APIs that take QCoro::Task.
  QCoro::Task<T> toTask() const {
    SharedTask self = *this;
    co_return co_await self;
  }

 private:
  std::shared_ptr<State> state_;
};

// Completes a SharedTask from outside; completing twice is a state error.
template <typename T = void>
class Completer {
 public:
  Completer() : state_(std::make_shared<detail::SharedState<T>>()) {}

  SharedTask<T> future() const { return SharedTask<T>(state_); }
  bool isCompleted() const { return state_->isDone(); }

  template <typename U = T>
  requires(!std::is_void_v<U>) void complete(U value) {
    if (state_->isDone()) detail::throwAlreadyCompleted();
    state_->value.emplace(std::move(value));
    state_->finish();
  }
  template <typename U = T>
  requires std::is_void_v<U>
  void complete() {
    if (state_->isDone()) detail::throwAlreadyCompleted();
    state_->finish();
  }
  void completeError(std::exception_ptr error) {
    if (state_->isDone()) detail::throwAlreadyCompleted();
    state_->fail(std::move(error));
    state_->finish();
  }

 private:
  std::shared_ptr<detail::SharedState<T>> state_;
};

}  // namespace talvo
