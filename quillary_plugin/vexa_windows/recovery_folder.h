#pragma once

#include <filesystem>
#include <string>

#include "desktop/recovery_store.h"

namespace quillary::vexa_windows {

// The engine's private folder for one application: "Quillary-" and the SHA-256 hex of the
// application id, in the user's data home ($XDG_DATA_HOME when absolute, else
// $HOME/.local/share). The id is only ever hashed, never used as a path. Not created here.
// Throws "Windows private data directory unavailable" when there is no data home.
std::filesystem::path recoveryFolder(const std::string& applicationId);

// Makes the private recovery store of a session identity inside `folder`. Identities reach the
// file system only as the store's hashed file names.
desktop::RecoveryBackendFactory recoveryFactory(std::filesystem::path folder);

}  // namespace quillary::vexa_windows
