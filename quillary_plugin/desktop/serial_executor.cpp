#include "desktop/serial_executor.h"

#include <cstdlib>
#include <exception>
#include <system_error>

#include "desktop/debug_output.h"
#include "desktop/error.h"

namespace quillary::desktop {

void SerialExecutor::Task::run() noexcept {
  try {
    invoke();
  } catch (...) {
    release();
    promise_.set_exception(std::current_exception());
    return;
  }
  release();
  promise_.set_value();
}

SerialExecutor::SerialExecutor(uint64_t capacity, std::function<void()> exitHook)
    : capacity_(capacity), exitHook_(std::move(exitHook)) {
  if (capacity == 0 || capacity > kMaxCapacity) throw Error("Invalid desktop worker capacity");
  worker_ = std::thread([this] { workerMain(); });
}

SerialExecutor::~SerialExecutor() {
  // A join failure here has nowhere to go: the destructor is noexcept, so it ends the process.
  stop();
}

std::future<void> SerialExecutor::submitTask(std::unique_ptr<Task> task) {
  std::future<void> future = task->future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) throw Error("Desktop worker closing");
    if (tasks_.size() >= capacity_) throw Error("Desktop worker busy; retry command");
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return future;
}

std::future<void> SerialExecutor::control(std::function<void()> task) {
  if (!task) throw Error("Missing desktop worker control");
  auto wrapper = std::make_unique<JobTask<std::function<void()>>>(std::move(task));
  std::future<void> future = wrapper->future();
  std::unique_ptr<Task> superseded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) throw Error("Desktop worker closing");
    superseded = std::exchange(control_, std::move(wrapper));
  }
  wake_.notify_one();
  // The superseded task dies here, outside the lock, breaking its promise.
  return future;
}

std::future<void> SerialExecutor::finish(std::function<void()> cleanup) {
  if (!cleanup) throw Error("Missing desktop worker cleanup");
  auto wrapper = std::make_unique<JobTask<std::function<void()>>>(std::move(cleanup));
  std::future<void> future = wrapper->future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) throw Error("Desktop worker closing");
    tasks_.push_back(std::move(wrapper));
    stopping_ = true;
  }
  wake_.notify_one();
  return future;
}

void SerialExecutor::stop() {
  requireOffWorker();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (!worker_.joinable()) return;
  worker_.join();
}

void SerialExecutor::requireOffWorker() const noexcept {
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
    debugLine("Quillary desktop worker cannot stop itself");
    std::abort();
  }
}

void SerialExecutor::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || control_ || !tasks_.empty(); });
    std::unique_ptr<Task> task;
    if (control_) {
      task = std::move(control_);
    } else if (tasks_.empty()) {
      return;
    } else {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    lock.unlock();
    // What the job throws goes to its future; nothing reaches the loop.
    task->run();
    task.reset();
    lock.lock();
  }
}

void SerialExecutor::workerMain() noexcept {
  // Whatever leaves the loop (normally, or a lock failure) the hook still runs, since it
  // releases what belongs to this thread. Anything thrown past here ends the process.
  try {
    workerLoop();
  } catch (...) {
    if (exitHook_) exitHook_();
    std::terminate();
  }
  if (exitHook_) exitHook_();
}

}  // namespace quillary::desktop
