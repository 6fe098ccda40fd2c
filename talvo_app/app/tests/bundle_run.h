#pragma once

// One run of the real Talvo bundle in a home of its own, against a fake backend, driven along
// a road of the harness driver (harness_driver.h). Several runs may be under way at once.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace talvo::fake_backend {
class FakeBackend;
}

namespace talvo::testing {

class BundleRun {
 public:
  // A fresh folder under TALVO_TEST_TMP with the bundle (app.so = `app`), an empty home and a
  // private runtime folder. `ok()` is false when the bundle is not built.
  explicit BundleRun(const std::filesystem::path& app);
  ~BundleRun();  // ends the program and removes the folder
  BundleRun(const BundleRun&) = delete;
  BundleRun& operator=(const BundleRun&) = delete;

  bool ok() const { return ok_; }
  std::filesystem::path root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path runtime() const { return root_ / "run"; }
  std::filesystem::path secureStorage() const;
  std::string standardOutput() const;
  std::string standardError() const;

  // The preferences the program starts with.
  void storePreferences(const std::string& json);
  // Starts the program on `road`; its standard output and error are added to two files.
  void start(const std::string& road, const std::string& suffix,
             const fake_backend::FakeBackend& backend,
             const std::map<std::string, std::string>& extra = {});
  // The road's result ("OK" or "FAIL <step>"), waiting up to `timeout`.
  std::string result(std::chrono::milliseconds timeout) const;
  bool running() const;
  // How the program ended (exit code or signal) and the end of its standard error, for a
  // failure message; empty while it runs.
  std::string ending() const;
  void stop();  // SIGTERM, then SIGKILL after 5 s
  void kill();  // SIGKILL at once: an unclean exit
  void keepScreenshots() const;

  // The values of the secure-storage file store, by key.
  std::map<std::string, std::string> secureStorageValues() const;
  // Every file and folder under the home and the runtime folder.
  std::vector<std::filesystem::directory_entry> written() const;

 private:
  bool ok_ = false;
  std::filesystem::path bundle_;
  std::filesystem::path root_;
  std::filesystem::path out_;
  pid_t pid_ = 0;
  // The wait status once the program was reaped: a second waitpid cannot read it again.
  mutable int status_ = -1;
};

std::string readAll(const std::filesystem::path& path);

}  // namespace talvo::testing
