#include "utils/shared_task.h"

#include "utils/exceptions.h"

namespace talvo::detail {

void SharedStateBase::fail(std::exception_ptr error) { error_ = std::move(error); }

void SharedStateBase::finish() {
  done_ = true;
  // A resumed awaiter may add or drop handles; work on our own copy.
  std::vector<std::coroutine_handle<>> waiters = std::move(waiters_);
  waiters_.clear();
  for (auto waiter : waiters) waiter.resume();
}

void throwInvalidSharedTask() { throw StateError(QStringLiteral("Awaited an empty shared task")); }

void throwAlreadyCompleted() { throw StateError(QStringLiteral("Future already completed")); }

}  // namespace talvo::detail
