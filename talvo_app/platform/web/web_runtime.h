#pragma once

#include <QString>

#include <optional>

class QUrl;

namespace talvo {

// The web engine's version, or none when its helper process is not installed or its module
// cannot be loaded.
std::optional<QString> webRuntimeVersion();

// The web engine runtime's download page, opened from the pages that report it missing.
const QUrl& webRuntimeInstallerUri();

// Makes the one profile of the process with its storage under `userDataPath`. As root the
// engine's sandbox is turned off first: the engine refuses to start as root with it on.
// Throws when the engine's module cannot be loaded.
void initializeWebRuntime(const QString& userDataPath);

}  // namespace talvo
