/*
 * Walks an absolute path from "/" downwards, opening each component relative to the descriptor of
 * the folder before it. Each descriptor is checked for links and network file systems before the
 * walk goes deeper. The caller's HandleList owns what was opened, also when the walk stops early.
 */
#include "talvo_windows_native_plugin/path_chain.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvo_windows_native {

namespace {

constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kNineP = 0x01021997;
constexpr long kAfsMagic = 0x5346414F;
constexpr long kCephMagic = 0x00C36400;
constexpr long kCodaMagic = 0x73757245;
constexpr long kNcpMagic = 0x564C;

// Checks the descriptor just opened; returns 0 when it may stay in the chain.
uint32_t CheckComponent(int fd, struct stat& attributes) {
  // Asks the descriptor and not the name, so the answer is about the very object that was opened.
  if (fstat(fd, &attributes) != 0) return Win32ErrorFromErrno(errno, kErrorAccessDenied);
  if (S_ISLNK(attributes.st_mode)) return kErrorAccessDenied;
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return Win32ErrorFromErrno(errno, kErrorAccessDenied);
  if (IsNetworkFileSystem(static_cast<long>(fs.f_type))) return kErrorBadNetpath;
  return kErrorSuccess;
}

}  // namespace

HandleList::~HandleList() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

bool IsNetworkFileSystem(long fsType) {
  // f_type is a signed word on x86-64; the magics above 0x7FFFFFFF arrive unsigned.
  const long type = fsType & 0xFFFFFFFFL;
  switch (type) {
    case kNfsMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kNineP:
    case kAfsMagic:
    case kCephMagic:
    case kCodaMagic:
    case kNcpMagic:
      return true;
    default:
      return false;
  }
}

RestrictOutcome OpenPathChain(std::string_view canonicalPath, HandleList& list,
                              struct stat& attributes) {
  const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return RestrictOutcome::Failed(Win32ErrorFromErrno(errno, kErrorAccessDenied));
  // Appended before the check, so a refused descriptor is still closed with the list.
  list.Append(root);
  if (uint32_t code = CheckComponent(root, attributes)) return RestrictOutcome::Failed(code);

  // Skips the leading slash and so needs a non-empty path. "/a/b" leaves "a/b", which yields "a",
  // then "b"; "/" leaves nothing, and the root alone is opened.
  std::string_view rest = canonicalPath.substr(1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string component(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

    // O_PATH with O_NOFOLLOW opens a link itself, so the type check below can refuse it.
    const int fd = openat(list.back(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // A missing name gives 2, while going below something that is not a folder gives 3.
    if (fd < 0) return RestrictOutcome::Failed(Win32ErrorFromErrno(errno, kErrorFileNotFound));
    list.Append(fd);
    // Each check overwrites attributes, so after the loop they belong to the last component.
    if (uint32_t code = CheckComponent(fd, attributes)) return RestrictOutcome::Failed(code);
  }
  return RestrictOutcome::Done();
}

}  // namespace talvo_windows_native
