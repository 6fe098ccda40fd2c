#include "utils/first_failure.h"

namespace talvo {
namespace {

struct Race {
  Completer<void> done;
  std::size_t remaining = 0;
};

QCoro::Task<void> follow(SharedTask<void> task, std::shared_ptr<Race> race) {
  try {
    co_await task;
  } catch (...) {
    if (!race->done.isCompleted()) race->done.completeError(std::current_exception());
    co_return;
  }
  if (--race->remaining == 0 && !race->done.isCompleted()) race->done.complete();
}

}  // namespace

SharedTask<void> whenAllOrFirstFailure(std::vector<SharedTask<void>> tasks) {
  auto race = std::make_shared<Race>();
  race->remaining = tasks.size();
  SharedTask<void> result = race->done.future();
  if (tasks.empty()) {
    race->done.complete();
    return result;
  }
  for (SharedTask<void>& task : tasks) {
    // Each follower owns its share of the race; the last one to end releases it.
    SharedTask<void> followed(follow(std::move(task), race));
  }
  return result;
}

}  // namespace talvo
