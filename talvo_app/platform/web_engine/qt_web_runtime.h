#pragma once

#include <QString>

#include <optional>

class QWebEngineProfile;

// The web engine's side of the module: only code in this folder includes Qt WebEngine.
namespace talvo::web_engine {

// The web engine's version, or none when its helper process is not installed.
std::optional<QString> runtimeVersion();

// Makes the one profile of the process with its storage under `userDataPath`.
void initializeRuntime(const QString& userDataPath);

// The profile made by initializeRuntime; null before.
QWebEngineProfile* runtimeProfile();

}  // namespace talvo::web_engine
