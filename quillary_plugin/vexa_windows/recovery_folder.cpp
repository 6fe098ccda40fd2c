/*
 * Derives an application's private folder from the environment and a hash of its id, and passes a
 * folder on to the shared-folder recovery store.
 */
#include "vexa_windows/recovery_folder.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"

namespace quillary::vexa_windows {

std::filesystem::path recoveryFolder(const std::string& applicationId) {
  std::filesystem::path dataHome;
  // An empty or relative value counts as unset and falls through to HOME; with HOME=/home/me the
  // base becomes /home/me/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    dataHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    dataHome = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw Error("Windows private data directory unavailable");
  }
  return dataHome /
         (desktop::kRecoveryFolderPrefix + sha256Hex(applicationId.data(), applicationId.size()));
}

desktop::RecoveryBackendFactory recoveryFactory(std::filesystem::path folder) {
  return desktop::sharedFolderRecoveryFactory(std::move(folder));
}

}  // namespace quillary::vexa_windows
