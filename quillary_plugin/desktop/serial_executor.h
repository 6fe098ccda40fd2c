#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quillary::desktop {

// One worker thread that runs an editor's document work, one job at a time, in the order the
// platform thread handed the jobs over. Besides the bounded queue it knows one control task that
// overtakes everything queued (but never the job that is running) and one final cleanup task
// that ends the worker. The platform thread never waits for a job: it gets a future, which holds
// what the job threw.
//
// `submit`, `control`, `finish` and `stop` belong to the platform thread. `stop` and the
// destructor must never run on the worker itself: that ends the process.
class SerialExecutor {
 public:
  static constexpr uint64_t kMaxCapacity = 4096;

  // Throws "Invalid desktop worker capacity" for 0 or above 4096, and std::system_error when
  // the thread cannot start. The exit hook, if any, is the worker's last act.
  SerialExecutor(uint64_t capacity, std::function<void()> exitHook);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Throws "Desktop worker closing" after `finish` or `stop`, "Desktop worker busy; retry
  // command" while `capacity` jobs wait. The job may be move-only; it is destroyed on the worker
  // right after it ran.
  template <typename Job>
  std::future<void> submit(Job job) {
    return submitTask(std::make_unique<JobTask<Job>>(std::move(job)));
  }

  // Takes the control slot; a control task still waiting there is dropped unrun (its future
  // reports a broken promise). Throws "Missing desktop worker control" or "Desktop worker
  // closing".
  std::future<void> control(std::function<void()> task);

  // Queues the cleanup behind everything waiting, whatever the capacity, and closes the
  // executor to further work. Throws "Missing desktop worker cleanup" or "Desktop worker
  // closing".
  std::future<void> finish(std::function<void()> cleanup);

  // Closes the executor, waits until the worker has run everything handed over, the cleanup
  // and the exit hook, and joins it. A second call only closes again.
  void stop();

 private:
  // One handed-over job and the promise behind its future. The job dies right after it ran,
  // before its future becomes ready, so that what it captured is released on the worker and
  // never lives on with the caller's future; a task destroyed unrun breaks its promise.
  class Task {
   public:
    virtual ~Task() = default;
    std::future<void> future() { return promise_.get_future(); }
    void run() noexcept;

   private:
    virtual void invoke() = 0;
    virtual void release() noexcept = 0;

    std::promise<void> promise_;
  };

  template <typename Job>
  class JobTask final : public Task {
   public:
    explicit JobTask(Job job) : job_(std::move(job)) {}

   private:
    void invoke() override { (*job_)(); }
    void release() noexcept override { job_.reset(); }

    std::optional<Job> job_;
  };

  std::future<void> submitTask(std::unique_ptr<Task> task);
  void workerLoop();
  void workerMain() noexcept;
  void requireOffWorker() const noexcept;

  uint64_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Task>> tasks_;
  std::unique_ptr<Task> control_;
  bool stopping_ = false;
  std::function<void()> exitHook_;
  std::thread worker_;
};

}  // namespace quillary::desktop
