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

// The engine draws with the GL context all its views share. It is made on the first use of the
// engine, not when the program starts: making it loads the GL driver, which the first frame
// would otherwise wait for.
void prepareWebGraphics();

// Makes the one profile of the process with its storage under `userDataPath`. As root the
// engine's sandbox is turned off first: the engine refuses to start as root with it on.
void initializeWebRuntime(const QString& userDataPath);

// The profile made by initializeWebRuntime; null before.
QWebEngineProfile* webRuntimeProfile();

}  // namespace talvo
