#pragma once

#include <filesystem>
#include <string>

namespace quillary::vexa_windows {

// The engine's private folder for one application: "Quillary-" and the SHA-256 hex of the
// application id, in the user's data home ($XDG_DATA_HOME when absolute, else
// $HOME/.local/share). The id is only ever hashed, never used as a path. Not created here.
// Throws "Windows private data directory unavailable" when there is no data home.
std::filesystem::path recoveryFolder(const std::string& applicationId);

}  // namespace quillary::vexa_windows
