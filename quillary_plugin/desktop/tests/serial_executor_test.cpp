/*
 * Pins down how SerialExecutor orders, refuses, closes and releases work on its single worker
 * thread. Most ordering tests first park the worker inside a Blocker job, then submit more work
 * while nothing can drain, and then open the Blocker and compare what a shared Log recorded. That
 * order of calls makes the queue contents exact instead of a race. Refusals are compared by
 * message text, so a reworded error in the executor breaks these tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/serial_executor.h"
#include "desktop/tests/error_text.h"

namespace quillary::desktop {
namespace {

// Names std::exception as the type to catch, so the tests depend on the message and not on a
// particular exception class.
std::string executorErrorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf<std::exception>(action);
}

// What ran, in order, from whichever thread.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so a test can compare it while the worker may still be
  // adding entries.
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Keeps the worker inside one job until opened, so that everything after it waits in the queue.
class Blocker {
 public:
  // The shared future is taken from open_ here, so open_ has to stay declared before opened_;
  // members are initialised in declaration order.
  Blocker() : opened_(open_.get_future().share()) {}
  // The returned job holds a pointer to this Blocker and fulfils started_, so each Blocker serves
  // one run: a second set_value would throw inside the job.
  std::function<void()> job(Log* log = nullptr) {
    return [this, log] {
      started_.set_value();
      // A job never released ends, so that teardown can join it.
      opened_.wait_for(std::chrono::seconds(30));
      // Logged only after the wait ends, so a job that wrongly ran during the block would stand
      // ahead of "blocker" in the log.
      if (log != nullptr) log->add("blocker");
    };
  }
  // Once this returns without a failure, the blocking job has left the queue and occupies the
  // worker, so later submissions are counted against an empty queue. It can be called once,
  // because a promise gives out its future a single time.
  void waitStarted() {
    ASSERT_EQ(started_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the worker did not start the blocking job";
  }
  void open() { open_.set_value(); }

 private:
  std::promise<void> open_;
  std::shared_future<void> opened_;
  std::promise<void> started_;
};

// Checks both edges of the range: 1 and 4096 construct and run a job, while 0 and 4097 throw from
// the constructor.
TEST(SerialExecutor, AcceptsCapacitiesOneTo4096) {
  for (uint64_t capacity : {uint64_t{1}, uint64_t{4096}}) {
    SerialExecutor executor(capacity, nullptr);
    executor.submit([] {}).get();
  }
  for (uint64_t capacity : {uint64_t{0}, uint64_t{4097}}) {
    EXPECT_EQ(executorErrorOf([capacity] { SerialExecutor executor(capacity, nullptr); }),
              "Invalid desktop worker capacity");
  }
}

TEST(SerialExecutor, FullQueueRefusesUntilTheWorkerTakesAJob) {
  SerialExecutor executor(64, nullptr);
  Blocker blocker;
  executor.submit(blocker.job());
  blocker.waitStarted();
  std::vector<std::future<void>> queued;
  // The running blocker takes no slot, so 64 submissions fit a capacity of 64 and the 65th is
  // refused.
  for (int i = 0; i < 64; ++i) queued.push_back(executor.submit([] {}));
  EXPECT_EQ(executorErrorOf([&] { executor.submit([] {}); }), "Desktop worker busy; retry command");
  blocker.open();
  // A finished front job proves that the worker has taken at least one entry, leaving at most 63
  // waiting, so the next submit must be accepted.
  ASSERT_EQ(queued.front().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the first queued job did not run";
  executor.submit([] {}).get();
}

TEST(SerialExecutor, ControlOvertakesTheQueueButNotTheRunningJob) {
  Log log;
  SerialExecutor executor(8, nullptr);
  Blocker blocker;
  executor.submit(blocker.job(&log));
  blocker.waitStarted();
  executor.submit([&] { log.add("first"); });
  executor.submit([&] { log.add("second"); });
  // One control waits at a time: the next call replaces this one, whose future then reports a
  // broken promise.
  std::future<void> dropped = executor.control([&] { log.add("dropped control"); });
  std::future<void> control = executor.control([&] { log.add("control"); });
  // A null control is refused without displacing the pending one, which still runs below.
  EXPECT_EQ(executorErrorOf([&] { executor.control(nullptr); }), "Missing desktop worker control");
  blocker.open();
  control.get();
  try {
    dropped.get();
    ADD_FAILURE() << "the superseded control ran";
  } catch (const std::future_error& error) {
    EXPECT_EQ(error.code(), std::future_errc::broken_promise);
  }
  // Stopping drains "first" and "second", so the log is complete before it is compared.
  executor.stop();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"blocker", "control", "first", "second"}));
}

// With capacity 2 and two jobs waiting, the queue is full, yet finish is still accepted. Its
// cleanup runs after the queued jobs and before the hook given to the constructor.
TEST(SerialExecutor, FinishPassesAFullQueueAndThenEverythingIsClosing) {
  Log log;
  SerialExecutor executor(2, [&] { log.add("hook"); });
  Blocker blocker;
  executor.submit(blocker.job(&log));
  blocker.waitStarted();
  executor.submit([&] { log.add("first"); });
  executor.submit([&] { log.add("second"); });
  // The refused null cleanup does not start closing, or the valid finish after it would throw too.
  EXPECT_EQ(executorErrorOf([&] { executor.finish(nullptr); }), "Missing desktop worker cleanup");
  std::future<void> cleanup = executor.finish([&] { log.add("cleanup"); });
  EXPECT_EQ(executorErrorOf([&] { executor.submit([] {}); }), "Desktop worker closing");
  EXPECT_EQ(executorErrorOf([&] { executor.control([] {}); }), "Desktop worker closing");
  EXPECT_EQ(executorErrorOf([&] { executor.finish([] {}); }), "Desktop worker closing");
  blocker.open();
  executor.stop();
  EXPECT_EQ(cleanup.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"blocker", "first", "second", "cleanup", "hook"}));
  // A second stop returns without running the cleanup or the hook again, so the log keeps its five
  // entries.
  executor.stop();
  EXPECT_EQ(log.entries().size(), 5u);
}

TEST(SerialExecutor, StopDrainsTheQueueAndRunsTheHookOnTheWorker) {
  Log log;
  // Both ids are written on the worker and read after stop has returned, so they need no lock.
  std::thread::id hookThread;
  std::thread::id jobThread;
  {
    SerialExecutor executor(8, [&] {
      hookThread = std::this_thread::get_id();
      log.add("hook");
    });
    Blocker blocker;
    executor.submit(blocker.job(&log));
    blocker.waitStarted();
    executor.submit([&] {
      jobThread = std::this_thread::get_id();
      log.add("queued");
    });
    // Opens from another thread because stop blocks this one until the queue is drained. The short
    // sleep lets stop begin while a job is still waiting.
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      blocker.open();
    });
    executor.stop();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"blocker", "queued", "hook"}));
    // The opener uses the Blocker by reference, so it is joined before that goes out of scope.
    opener.join();
  }
  EXPECT_EQ(hookThread, jobThread);
  EXPECT_NE(hookThread, std::this_thread::get_id());
}

// The exception travels through the job's own future, and the worker goes on to the next job.
TEST(SerialExecutor, AThrowingJobRethrowsOnlyFromItsFuture) {
  SerialExecutor executor(4, nullptr);
  std::future<void> failed = executor.submit([] { throw std::runtime_error("job failed"); });
  bool ranAfter = false;
  std::future<void> next = executor.submit([&] { ranAfter = true; });
  EXPECT_EQ(executorErrorOf([&] { failed.get(); }), "job failed");
  next.get();
  EXPECT_TRUE(ranAfter);
}

TEST(SerialExecutor, WhatAJobCapturedIsReleasedOnTheWorkerBeforeItsFutureIsReady) {
  // Whoever keeps a future must not keep the job's captures (an admission ticket, say) alive.
  struct Watched {
    explicit Watched(std::thread::id* on) : releasedOn(on) {}
    std::thread::id* releasedOn;
    ~Watched() { *releasedOn = std::this_thread::get_id(); }
  };
  std::thread::id releasedOn;
  std::thread::id ranOn;
  SerialExecutor executor(4, nullptr);
  auto watched = std::make_shared<Watched>(&releasedOn);
  std::weak_ptr<Watched> watch = watched;
  // The lambda takes over the last strong reference, so the weak pointer expires exactly when the
  // executor destroys the job.
  std::future<void> ran = executor.submit(
      [watched = std::move(watched), &ranOn] { ranOn = std::this_thread::get_id(); });
  ran.get();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(releasedOn, ranOn);

  // A superseded control task releases its captures unrun.
  Blocker blocker;
  executor.submit(blocker.job());
  blocker.waitStarted();
  auto unrun = std::make_shared<int>(1);
  std::weak_ptr<int> unrunWatch = unrun;
  executor.control([unrun = std::move(unrun)] {});
  executor.control([] {});
  // The Blocker still holds the worker here, so the replaced control must have been destroyed by
  // the second control call and not later by the worker.
  EXPECT_TRUE(unrunWatch.expired());
  blocker.open();
  executor.stop();
}

TEST(SerialExecutorDeathTest, StoppingFromItsOwnWorkerEndsTheProcess) {
  // This style runs the death test in a freshly started process, which suits a test that creates
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sleep keeps the child's main thread alive while the worker calls stop on itself. If that
  // did not end the process, the statement would return and the test would fail.
  EXPECT_DEATH(
      {
        auto* executor = new SerialExecutor(4, nullptr);
        executor->submit([executor] { executor->stop(); });
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "Quillary desktop worker cannot stop itself");
}

}  // namespace
}  // namespace quillary::desktop
