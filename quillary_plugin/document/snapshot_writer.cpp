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
    hook = beforeWrite();
  }
  if (hook) hook();
}

}  // namespace

void SnapshotWriter::setBeforeWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(hookLock());
  beforeWrite() = std::move(hook);
}

SnapshotWriter::SnapshotWriter(RecoveryBackend& backend, std::recursive_mutex& backendLock,
                               std::optional<std::string> stored, std::function<void()> settled)
    : backend_(backend), backendLock_(backendLock), settled_(std::move(settled)) {
  outcome_.stored = std::move(stored);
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

uint64_t SnapshotWriter::submit(std::vector<uint8_t> bytes, std::string digest) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    waitingBytes_ = std::move(bytes);
    waitingDigest_ = std::move(digest);
    generation = ++submitted_;
  }
  changed_.notify_all();
  return generation;
}

SnapshotWriter::Outcome SnapshotWriter::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waitingBytes_ && !writing_; });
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
    changed_.wait(lock, [this] { return waitingBytes_ || stopping_; });
    if (!waitingBytes_) return;
    std::vector<uint8_t> bytes = std::move(*waitingBytes_);
    waitingBytes_.reset();
    std::string digest = std::move(waitingDigest_);
    const uint64_t generation = submitted_;
    const std::optional<std::string> expected = outcome_.stored;
    writing_ = true;
    lock.unlock();

    runBeforeWriteHook();
    std::optional<std::string> failure;
    // Unchanged notes are not written again (as the worker's own stores skip them).
    if (digest != expected) {
      try {
        std::lock_guard backend(backendLock_);
        backend_.write(kRecoveryAnnotations, bytes, expected);
      } catch (const std::exception& error) {
        failure = error.what();
      } catch (...) {
        failure = std::string();
      }
    }

    lock.lock();
    writing_ = false;
    outcome_.written = generation;
    outcome_.failed = failure.has_value();
    outcome_.error = failure.value_or(std::string());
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
