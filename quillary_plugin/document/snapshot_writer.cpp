/*
 * Runs snapshot stores one after another on a background thread, with a single waiting slot
 * between the caller and that thread. A submit fills the slot and wakes the thread, which empties
 * it, runs the store without the lock, then records the outcome and wakes whoever drains. One
 * mutex guards the slot, the flags and the outcome, and one condition variable serves both
 * directions.
 */
#include "document/snapshot_writer.h"

#include <exception>
#include <utility>

namespace quillary::desktop {
namespace {

std::mutex& hookLock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& beforeWrite() {
  static std::function<void()> hook;
  return hook;
}

void runBeforeWriteHook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hookLock());
    // Copied under the lock but called outside it, so a slow hook does not block
    // setBeforeWriteForTesting.
    hook = beforeWrite();
  }
  if (hook) hook();
}

}  // namespace

void SnapshotWriter::setBeforeWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(hookLock());
  beforeWrite() = std::move(hook);
}

SnapshotWriter::SnapshotWriter(std::optional<std::string> stored, std::function<void()> settled)
    : settled_(std::move(settled)) {
  outcome_.stored = std::move(stored);
  // Started last, because run() reads the stored digest set just above.
  thread_ = std::thread([this] { run(); });
}

SnapshotWriter::~SnapshotWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

uint64_t SnapshotWriter::submit(Store store) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(store);
    generation = ++submitted_;
  }
  changed_.notify_all();
  return generation;
}

SnapshotWriter::Outcome SnapshotWriter::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_ && !writing_; });
  return outcome_;
}

SnapshotWriter::Outcome SnapshotWriter::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

void SnapshotWriter::adoptStored(std::optional<std::string> stored) {
  std::lock_guard lock(mutex_);
  outcome_.stored = std::move(stored);
}

void SnapshotWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return waiting_ || stopping_; });
    // The slot is looked at before stopping_, so a snapshot still waiting at destruction is
    // written first.
    if (!waiting_) return;
    const Store store = std::move(waiting_);
    waiting_ = nullptr;
    // The newest number belongs to the store just taken: if 1, 2 and 3 were submitted while it
    // waited, 3 is settled and the first two never run.
    const uint64_t generation = submitted_;
    const std::optional<std::string> expected = outcome_.stored;
    writing_ = true;
    lock.unlock();

    runBeforeWriteHook();
    std::optional<std::string> failure;
    std::string digest;
    try {
      digest = store(expected);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = std::string();
    }

    lock.lock();
    writing_ = false;
    outcome_.written = generation;
    outcome_.failed = failure.has_value();
    outcome_.error = failure.value_or(std::string());
    // After a failure the old digest stays, and the next store is compared against it.
    if (!failure) outcome_.stored = std::move(digest);
    lock.unlock();
    changed_.notify_all();
    if (settled_) {
      try {
        settled_();
      } catch (...) {
        // The worker still reads the outcome at its next state.
      }
    }
    lock.lock();
  }
}

}  // namespace quillary::desktop
