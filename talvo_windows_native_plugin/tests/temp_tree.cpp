/*
 * Builds throwaway folder trees for file permission tests and reads permissions back. The
 * constructor makes a uniquely named folder and keeps its resolved path; the makers join relative
 * names to that root and return full paths, which the free functions take. The destructor removes
 * the tree.
 */
#include "temp_tree.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace talvo_windows_native::testing {

TempTree::TempTree(const char* base) {
  if (!base) base = std::getenv("TALVO_TEST_TMP");
  std::string dir = base && *base ? base : "/tmp";
  std::filesystem::create_directories(dir);
  std::string pattern = dir + "/winservices-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  char real[PATH_MAX];
  // Resolves links in the base path, so root_ stays link-free even when the temp folder is reached
  // through one.
  if (!realpath(pattern.c_str(), real)) throw std::runtime_error("realpath failed");
  root_ = real;
}

TempTree::~TempTree() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::MakeFolder(const std::string& relative, int mode) const {
  const std::string path = Path(relative);
  // The umask can strip bits from mkdir's mode, so chmod sets the exact ones. The parent must
  // already exist.
  if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("mkdir failed: " + path);
  }
  return path;
}

std::string TempTree::MakeFile(const std::string& relative, int mode) const {
  const std::string path = Path(relative);
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("create failed: " + path);
  close(fd);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + path);
  return path;
}

std::string AclText(const std::string& path, bool defaultList) {
  acl_t acl = acl_get_file(path.c_str(), defaultList ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS);
  if (!acl) return "error";
  char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
  std::string result = text ? text : "error";
  acl_free(text);
  acl_free(acl);
  return result;
}

int ModeOf(const std::string& path) {
  // lstat describes a link itself, not its target.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace talvo_windows_native::testing
