#pragma once

#include <QString>

#include <optional>

class QUrl;
class QWebEngineProfile;

namespace talvo {

// The web engine's version, or none when its helper process is not installed.
std::optional<QString> webRuntimeVersion();

// The web engine runtime's download page, opened from the pages that report it missing.
const QUrl& webRuntimeInstallerUri();

// Makes the one profile of the process with its storage under `userDataPath`. As root the
// engine's sandbox is turned off first: the engine refuses to start as root with it on.
void initializeWebRuntime(const QString& userDataPath);

// The profile made by initializeWebRuntime; null before.
QWebEngineProfile* webRuntimeProfile();

}  // namespace talvo
