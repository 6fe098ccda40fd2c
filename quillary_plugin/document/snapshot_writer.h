#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/recovery_store.h"

namespace quillary::desktop {

// Writes a recovery-file session's annotation snapshots on a thread of its own, so that the
// editor's worker hands one over and answers at once. One snapshot is written at a time, each
// as a compare-and-swap on the digest the last write left; a snapshot handed over while
// another waits replaces it (only the newest is worth the disk). Everything else of the
// session belongs to the worker; the backend is shared under `backendLock`.
class SnapshotWriter {
 public:
  struct Outcome {
    uint64_t written = 0;  // the newest generation a write settled (stored or failed)
    bool failed = false;   // that write failed, with `error`
    std::string error;
    std::optional<std::string> stored;  // the digest of the payload on disk
  };

  // `settled` runs on the writer's thread after every write, outside every lock.
  SnapshotWriter(RecoveryBackend& backend, std::recursive_mutex& backendLock,
                 std::optional<std::string> stored, std::function<void()> settled);
  // Writes what was handed over, then ends the thread.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // The generation of this snapshot (counted from 1).
  uint64_t submit(std::vector<uint8_t> bytes, std::string digest);
  // Waits until nothing is waiting or being written.
  Outcome drain();
  Outcome outcome() const;
  // After a store of the worker's own (the writer idle): the digest now on disk.
  void adoptStored(std::optional<std::string> stored);

  // Tests: runs on every writer's thread before each write (null: nothing).
  static void setBeforeWriteForTesting(std::function<void()> hook);

 private:
  void run();

  RecoveryBackend& backend_;
  std::recursive_mutex& backendLock_;
  std::function<void()> settled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::vector<uint8_t>> waitingBytes_;
  std::string waitingDigest_;
  uint64_t submitted_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace quillary::desktop
