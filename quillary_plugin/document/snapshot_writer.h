#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillary::desktop {

// Stores a session's annotation snapshots on a thread of its own, so that the editor's worker
// hands one over and answers at once. One store runs at a time, each against the digest the
// last one left (a recovery file is a compare-and-swap on it); a snapshot handed over while
// another waits replaces it (only the newest is worth the disk). Whatever a store reaches is
// shared with the worker under the store's own locks, or waited for by the worker (drain).
class SnapshotWriter {
 public:
  // Stores one snapshot, given the digest of what the last store left; returns the digest of
  // what is stored now, or throws.
  using Store = std::function<std::string(const std::optional<std::string>& stored)>;

  struct Outcome {
    uint64_t written = 0;  // the newest generation a write settled (stored or failed)
    bool failed = false;   // that write failed, with `error`
    std::string error;
    std::optional<std::string> stored;  // the digest of the payload on disk
  };

  // `settled` runs on the writer's thread after every write, outside every lock.
  SnapshotWriter(std::optional<std::string> stored, std::function<void()> settled);
  // Writes what was handed over, then ends the thread.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // The generation of this snapshot (counted from 1).
  uint64_t submit(Store store);
  // Waits until nothing is waiting or being written.
  Outcome drain();
  Outcome outcome() const;
  // After a store of the worker's own (the writer idle): the digest now on disk.
  void adoptStored(std::optional<std::string> stored);

  // Tests: runs on every writer's thread before each write (null: nothing).
  static void setBeforeWriteForTesting(std::function<void()> hook);

 private:
  void run();

  std::function<void()> settled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Store waiting_;
  uint64_t submitted_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace quillary::desktop
