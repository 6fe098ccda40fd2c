#pragma once

#include <QString>

namespace talvo {

// The platforms the app's platform factories choose between. The app always runs as windows,
// the platform its behaviour is written for, whatever the host system is.
enum class TargetPlatform { android, iOS, macOS, windows, linux, fuchsia };

// "TargetPlatform." followed by the value's name.
QString toString(TargetPlatform platform);

}  // namespace talvo
