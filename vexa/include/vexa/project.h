#pragma once

#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

// What the engine runs: asset folder, ICU data file, app library, entry point and its
// arguments, engine switches. Relative paths are taken from the executable's folder.
class VEXA_EXPORT VexaProject {
 public:
  VexaProject(std::string assetsPath, std::string icuDataPath, std::string aotLibraryPath);
  // The shipped layout under `dataFolder`: vexa_assets/, icudtl.dat, app.so.
  explicit VexaProject(const std::string& dataFolder);

  const std::string& assetsPath() const { return assets_path_; }
  const std::string& icuDataPath() const { return icu_data_path_; }
  const std::string& aotLibraryPath() const { return aot_library_path_; }

  // Empty means the default entry, "VexaAppMain".
  void setEntrypoint(std::string entrypoint) { entrypoint_ = std::move(entrypoint); }
  const std::string& entrypoint() const { return entrypoint_; }

  // UTF-8 strings handed to app's entry.
  void setEntryArguments(std::vector<std::string> arguments) {
    entry_arguments_ = std::move(arguments);
  }
  const std::vector<std::string>& entryArguments() const { return entry_arguments_; }

  void setEngineSwitches(std::vector<std::string> switches) {
    engine_switches_ = std::move(switches);
  }
  const std::vector<std::string>& engineSwitches() const { return engine_switches_; }

  // A path of this project resolved against the executable's folder when relative.
  static std::string resolvePath(const std::string& path);

 private:
  std::string assets_path_;
  std::string icu_data_path_;
  std::string aot_library_path_;
  std::string entrypoint_;
  std::vector<std::string> entry_arguments_;
  std::vector<std::string> engine_switches_;
};

}  // namespace vexa
