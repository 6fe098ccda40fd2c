// Running the built program from a bench: a scratch folder, a bundle whose app is the start-up
// test app, and a child process started with the bench's environment and stopped again.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace talvo::bench {

// Starts `program` with the bench's environment less its desktop bus, on the X display, plus
// `extra`.
inline pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env.erase("DBUS_SESSION_BUS_ADDRESS");
  env["QT_QPA_PLATFORM"] = "xcb";
  env["TALVO_DARK"] = "0";  // never ask (or start) a desktop bus
  for (const auto& [key, value] : extra) env[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// SIGTERM, then SIGKILL after two seconds.
inline void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A folder of the bench's own under the temporary folder, removed with everything in it.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The built program and libraries under `root`, with `app` as data/app.so; the modules the app
// loads on first need (the web engine's) and the assets are the built bundle's.
inline std::filesystem::path makeBundle(const std::filesystem::path& root,
                                        const std::filesystem::path& builtBundle,
                                        const std::filesystem::path& app) {
  namespace fs = std::filesystem;
  const fs::path here = root / "bundle";
  fs::create_directories(here / "data");
  fs::copy_file(builtBundle / "Talvo", here / "Talvo");
  for (const auto& entry : fs::directory_iterator(builtBundle)) {
    if (entry.path().extension() == ".so") {
      fs::create_symlink(entry.path(), here / entry.path().filename());
    }
  }
  fs::create_symlink(app, here / "data" / "app.so");
  for (const auto& entry : fs::directory_iterator(builtBundle / "data")) {
    if (entry.path().extension() == ".so" && entry.path().filename() != "app.so") {
      fs::create_symlink(entry.path(), here / "data" / entry.path().filename());
    }
  }
  if (fs::exists(builtBundle / "data" / "vexa_assets")) {
    fs::create_directory_symlink(builtBundle / "data" / "vexa_assets",
                                 here / "data" / "vexa_assets");
  }
  return here / "Talvo";
}

}  // namespace talvo::bench
