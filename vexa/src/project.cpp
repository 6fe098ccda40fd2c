/*
 * Holds the asset, ICU data and app library paths of a project, and resolves relative paths
 * against the folder of the running program.
 */
#include "vexa/project.h"

#include <filesystem>
#include <system_error>

namespace vexa {

VexaProject::VexaProject(std::string assetsPath, std::string icuDataPath,
                         std::string aotLibraryPath)
    : assets_path_(std::move(assetsPath)),
      icu_data_path_(std::move(icuDataPath)),
      aot_library_path_(std::move(aotLibraryPath)) {}

VexaProject::VexaProject(const std::string& dataFolder)
    : VexaProject(dataFolder + "/vexa_assets", dataFolder + "/icudtl.dat", dataFolder + "/app.so") {
}

std::string VexaProject::resolvePath(const std::string& path) {
  std::filesystem::path given(path);
  if (path.empty() || given.is_absolute()) return path;
  std::error_code error;
  // Using the program's own link makes the result independent of the working directory:
  // "data/../x" for /opt/demo/run becomes /opt/demo/x.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return path;
  return (exe.parent_path() / given).lexically_normal().string();
}

}  // namespace vexa
