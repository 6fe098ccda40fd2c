#include "talvo_windows_native_plugin/restrict_path.h"

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "talvo_windows_native_plugin/path_chain.h"
#include "talvo_windows_native_plugin/protected_path.h"

namespace talvo_windows_native {

namespace {

constexpr size_t kMaxPathBytes = 2147483647;

struct AclDeleter {
  void operator()(void* acl) const { acl_free(acl); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclDeleter>;

// Owner has everything the mode grants it; group and others nothing, no named entries.
uint32_t BuildOwnerOnlyAcl(const char* text, AclPtr& out) {
  errno = 0;
  out.reset(acl_from_text(text));
  if (!out) return errno == ENOMEM ? kErrorNotEnoughMemory : kErrorInvalidAcl;
  if (acl_valid(out.get()) != 0) return kErrorInvalidAcl;
  return kErrorSuccess;
}

// The last component is reached through its own descriptor, never through its name again.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

uint32_t ApplyOwnerOnly(int fd, const struct stat& attributes) {
  const bool folder = S_ISDIR(attributes.st_mode);

  const uid_t user = geteuid();
  if (attributes.st_uid != user) {
    if (fchownat(fd, "", user, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) {
      return Win32ErrorFromErrno(errno, kErrorAccessDenied);
    }
  }

  AclPtr access;
  if (uint32_t code =
          BuildOwnerOnlyAcl(folder ? "u::rwx,g::---,o::---" : "u::rw-,g::---,o::---", access)) {
    return code;
  }
  AclPtr inherited;
  if (folder) {
    if (uint32_t code = BuildOwnerOnlyAcl("u::rwx,g::---,o::---", inherited)) return code;
  }

  const std::string target = DescriptorPath(fd);
  // The default list first: it only shapes what is created later, while the access list and
  // the mode close the object itself.
  if (inherited && acl_set_file(target.c_str(), ACL_TYPE_DEFAULT, inherited.get()) != 0) {
    return Win32ErrorFromErrno(errno, kErrorGenFailure);
  }
  if (acl_set_file(target.c_str(), ACL_TYPE_ACCESS, access.get()) != 0) {
    return Win32ErrorFromErrno(errno, kErrorGenFailure);
  }
  // Exact mode also clears set-id and sticky bits, which the list leaves alone.
  if (chmod(target.c_str(), folder ? 0700 : 0600) != 0) {
    return Win32ErrorFromErrno(errno, kErrorAccessDenied);
  }
  return kErrorSuccess;
}

}  // namespace

RestrictOutcome RestrictPathToCurrentUser(std::string_view utf8Path) {
  if (utf8Path.empty() || utf8Path.size() > kMaxPathBytes || !IsValidUtf8(utf8Path)) {
    return RestrictOutcome::Failed(kErrorInvalidParameter);
  }
  const std::optional<std::string> canonical = CanonicalizeProtectedPath(utf8Path);
  if (!canonical) return RestrictOutcome::Failed(kErrorInvalidName);

  HandleList chain;
  struct stat attributes {};
  const RestrictOutcome opened = OpenPathChain(*canonical, chain, attributes);
  if (!opened.success) return opened;
  // Only plain files and folders are restricted; devices, pipes and sockets are refused.
  if (!S_ISDIR(attributes.st_mode) && !S_ISREG(attributes.st_mode)) {
    return RestrictOutcome::Failed(kErrorAccessDenied);
  }
  return RestrictOutcome::Failed(ApplyOwnerOnly(chain.back(), attributes));
}

RestrictOutcome GuardRestrictCall(const std::function<RestrictOutcome()>& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return RestrictOutcome::Failed(kErrorNotEnoughMemory);
  } catch (...) {
    return RestrictOutcome::Failed(kErrorGenFailure);
  }
}

RestrictOutcome GuardedRestrict(std::string_view utf8Path) {
  return GuardRestrictCall([utf8Path] { return RestrictPathToCurrentUser(utf8Path); });
}

}  // namespace talvo_windows_native
