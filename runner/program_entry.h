#pragma once

#include <span>

#include "runner/plugin_registration.h"

namespace talvo::runner {

struct ProgramParts {
  // The deep-link plug-in's single-instance hand-off: true when a running instance took the
  // link. May be null when that plug-in is not built.
  bool (*handOff)() = nullptr;
  std::span<const PluginRegistration> plugins;
};

inline constexpr const char* kWindowTitle = "Talvo";
inline constexpr const char* kApplicationName = "Talvo";

// The Qt attributes the program sets once its QApplication is made (making it sets Qt's defaults
// again, motion merging among them).
void SetApplicationAttributes();

// The program: journal, hand-off, the engine's project from "data" beside the executable, the
// main window and the event loop. Returns the process exit code.
int RunTalvo(int argc, char** argv, const ProgramParts& parts);

}  // namespace talvo::runner
