#pragma once

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "talvo_windows_native_plugin/restrict_outcome.h"

namespace talvo_windows_native {

// Owned descriptors, closed when the list goes; -1 entries are never closed.
class HandleList {
 public:
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList();

  void Append(int fd) { fds_.push_back(fd); }
  size_t size() const { return fds_.size(); }
  int back() const { return fds_.back(); }

 private:
  std::vector<int> fds_;
};

// Opens "/" and every component of the canonical path below it, each relative to the
// descriptor of its folder and without following links, and keeps them all open. A link
// anywhere gives 5 (access denied), a component on a network file system 53 (bad net path).
// On success `list` holds one descriptor per component (the root first) and `attributes`
// describes the last one.
RestrictOutcome OpenPathChain(std::string_view canonicalPath, HandleList& list,
                              struct stat& attributes);

// True for the file systems that play the part of a network drive.
bool IsNetworkFileSystem(long fsType);

}  // namespace talvo_windows_native
