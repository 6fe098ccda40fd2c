#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillary::desktop {
class DesktopSession;
}

namespace quillary::vexa_windows {

// Sessions whose editor went away while their notes could not be stored (a full disk, a key
// out of reach): their notes stay in memory for the rest of the run, are stored as soon as a
// close succeeds, and come back when their document is opened again. Each session keeps its
// recovery lease meanwhile, so no other session of the document can replace its notes.
class UnsavedSessions {
 public:
  static UnsavedSessions& shared();

  void keep(std::unique_ptr<desktop::DesktopSession> session);
  // One more try to close each kept session; those that close are let go.
  void retry();

  struct Outcome {
    size_t kept = 0;    // sessions whose notes are still only in memory
    size_t stored = 0;  // sessions stored since the last outcome (by any try)
  };
  // retry(), then what is kept and what was stored since the last call.
  Outcome store();
  // The kept session of `identity` after one more try to close it; null when none is kept or
  // it closed.
  std::unique_ptr<desktop::DesktopSession> take(const std::string& identity);
  bool empty();
  // The run ends: a last try, then whatever could not be stored is let go.
  void release();

 private:
  void retryLocked();

  std::mutex mutex_;
  std::vector<std::unique_ptr<desktop::DesktopSession>> sessions_;
  size_t stored_ = 0;
};

}  // namespace quillary::vexa_windows
