#pragma once

#include <filesystem>

namespace talvo::testing {

// A bundle folder `into` of the built program (copied, so it finds its libraries beside
// itself) and the built libraries (linked), with `app` as its data/app.so. Answers the
// program's path.
inline std::filesystem::path makeTestBundle(const std::filesystem::path& built,
                                            const std::filesystem::path& into,
                                            const std::filesystem::path& app) {
  namespace fs = std::filesystem;
  fs::create_directories(into / "data");
  fs::copy_file(built / "Talvo", into / "Talvo");
  for (const auto& entry : fs::directory_iterator(built)) {
    if (entry.path().extension() == ".so") {
      fs::create_symlink(entry.path(), into / entry.path().filename());
    }
  }
  fs::create_symlink(app, into / "data" / "app.so");
  // The modules app loads on first need (the web engine's).
  for (const auto& entry : fs::directory_iterator(built / "data")) {
    if (entry.path().extension() == ".so" && entry.path().filename() != "app.so") {
      fs::create_symlink(entry.path(), into / "data" / entry.path().filename());
    }
  }
  // The toolkit's assets and the map page.
  for (const char* folder : {"vexa_assets", "maps"}) {
    if (fs::exists(built / "data" / folder)) {
      fs::create_directory_symlink(built / "data" / folder, into / "data" / folder);
    }
  }
  return into / "Talvo";
}

}  // namespace talvo::testing
