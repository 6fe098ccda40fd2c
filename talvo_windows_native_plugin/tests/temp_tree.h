#pragma once

#include <string>

namespace talvo_windows_native::testing {

// A fresh folder, reached without any link, removed with everything in it at the end.
class TempTree {
 public:
  // Under $TALVO_TEST_TMP (else /tmp), or under `base` when given.
  explicit TempTree(const char* base = nullptr);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string MakeFolder(const std::string& relative, int mode = 0755) const;
  std::string MakeFile(const std::string& relative, int mode = 0644) const;

 private:
  std::string root_;
};

// The list of the given kind in short text form ("u::rwx,g::---,o::---"), "" when there is
// none, or "error" when it cannot be read.
std::string AclText(const std::string& path, bool defaultList);
int ModeOf(const std::string& path);

}  // namespace talvo_windows_native::testing
