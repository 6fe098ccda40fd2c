/*
 * Runs the bundled program as a child process in a throwaway folder and reads back what it leaves
 * there. The constructor lays out the folder, start() forks the program with a rewritten
 * environment, and result() polls the output folder for the road's answer. The process id and the
 * wait status tie the rest together: running() reaps the child and keeps its status for ending(),
 * while stop() and kill() clear the id. Preferences have to be stored before start(), and ok()
 * checked before either.
 */
#include "app/tests/bundle_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/tests/test_bundle.h"
#include "fake_backend/fake_backend.h"

extern char** environ;

namespace talvo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, which result() takes as "not there yet".
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ok_ turns true only on the last line, so each early return leaves a run that is not ok, and with
// root_ still empty the destructor has nothing to remove.
BundleRun::BundleRun(const fs::path& app) {
  const char* bundle = std::getenv("TALVO_BUNDLE_DIR");
  if (bundle == nullptr || !fs::exists(fs::path(bundle) / "Talvo")) return;
  bundle_ = bundle;
  const char* base = std::getenv("TALVO_TEST_TMP");
  const fs::path parent = base != nullptr ? base : "/tmp";
  fs::create_directories(parent);
  std::string pattern = (parent / "bundle-run-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the pattern holds the real folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  for (const fs::path& folder : {home(), runtime()}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  makeTestBundle(bundle_, root_ / "bundle", app);
  ok_ = true;
}

BundleRun::~BundleRun() {
  stop();
  if (root_.empty()) return;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path BundleRun::secureStorage() const {
  return home() / "config" / "Talvo" / "secure-storage";
}

std::string BundleRun::standardOutput() const { return readAll(root_ / "stdout.txt"); }

std::string BundleRun::standardError() const { return readAll(root_ / "stderr.txt"); }

void BundleRun::storePreferences(const std::string& json) {
  const fs::path folder = home() / "config" / "Talvo";
  fs::create_directories(folder);
  fs::permissions(home() / "config", fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // permissions are narrowed.
  std::ofstream(folder / "preferences.json") << json;
  fs::permissions(folder / "preferences.json", fs::perms::owner_read | fs::perms::owner_write);
}

void BundleRun::start(const std::string& road, const std::string& suffix,
                      const fake_backend::FakeBackend& backend,
                      const std::map<std::string, std::string>& extra) {
  out_ = root_ / ("out-" + road + "-" + suffix);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Only the first '=' separates name from value: "A=b=c" gives A the value "b=c".
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["HOME"] = home().string();
  env["XDG_DATA_HOME"] = (home() / "share").string();
  env["XDG_CONFIG_HOME"] = (home() / "config").string();
  env["XDG_CACHE_HOME"] = (home() / "cache").string();
  env["XDG_RUNTIME_DIR"] = runtime().string();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["TALVO_DARK"] = "0";
  env["TALVO_TEST_HARNESS"] = road;
  env["TALVO_TEST_OUT"] = out_.string();
  env["TALVO_TEST_SUFFIX"] = suffix;
  env["TALVO_TEST_BACKEND_ORIGIN"] = backend.origin();
  env["TALVO_TEST_MONITORING_DSN"] =
      "https://harnesskey@127.0.0.1:" + std::to_string(backend.port()) + "/7";
  env.erase("DBUS_SESSION_BUS_ADDRESS");
  // Applied last, so a caller can override any setting above or put back an erased one.
  for (const auto& [key, value] : extra) env[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  const std::string program = (root_ / "bundle" / "Talvo").string();
  const std::string stdoutPath = (root_ / "stdout.txt").string();
  const std::string stderrPath = (root_ / "stderr.txt").string();
  // -1 means "not reaped yet"; without the reset a second start would look ended at once.
  status_ = -1;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 1);
    ::dup2(::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

std::string BundleRun::result(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readAll(out_ / "result.txt");
    if (!text.empty()) return text;
    if (!running()) return "the program ended: " + ending();
    std::this_thread::sleep_for(100ms);
  }
  return "no result";
}

// waitpid returns 0 while the child lives. Once it is reaped the status is stored, and later calls
// answer false without asking the system again.
bool BundleRun::running() const {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
  if (reaped == 0) return true;
  status_ = reaped == pid_ ? status : 0;
  return false;
}

std::string BundleRun::ending() const {
  if (running()) return {};
  std::string how = "ended";
  // An execve that fails shows up here as "exited with 127".
  if (status_ != -1 && WIFEXITED(status_)) how = "exited with " + std::to_string(WEXITSTATUS(status_));
  if (status_ != -1 && WIFSIGNALED(status_)) how = "killed by signal " + std::to_string(WTERMSIG(status_));
  const std::string error = standardError();
  // Of 10000 bytes, the first 4000 are dropped.
  constexpr size_t kTail = 6000;
  return how + "; its standard error ends:\n" +
         (error.size() > kTail ? error.substr(error.size() - kTail) : error);
}

// Clearing pid_ after the reap matters because the system may give that number to another process.
// A status collected here is not kept, so ending() then says just "ended".
void BundleRun::stop() {
  if (pid_ <= 0) return;
  if (!running()) {
    pid_ = 0;
    return;
  }
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

// The blocking wait means the program is gone on return, and the same home can be started again.
void BundleRun::kill() {
  if (pid_ <= 0) return;
  if (!running()) {
    pid_ = 0;
    return;
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

void BundleRun::keepScreenshots() const {
  // Before the first start out_ is empty, which does not exist, so nothing is copied.
  if (!fs::exists(out_)) return;
  fs::create_directories(TALVO_SCREENSHOT_DIR);
  for (const auto& entry : fs::directory_iterator(out_)) {
    if (entry.path().extension() == ".png") {
      fs::copy_file(entry.path(), fs::path(TALVO_SCREENSHOT_DIR) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

std::map<std::string, std::string> BundleRun::secureStorageValues() const {
  std::map<std::string, std::string> values;
  if (!fs::exists(secureStorage())) return values;
  for (const auto& entry : fs::directory_iterator(secureStorage())) {
    const std::string name = entry.path().filename().string();
    // "k" + base64url of the key; "h" names (hashed long keys) cannot be turned back.
    if (name.empty() || name[0] != 'k') continue;
    // A file named "kYWJj" gives the key "abc".
    const QByteArray key =
        QByteArray::fromBase64(QByteArray::fromStdString(name.substr(1)),
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    values[key.toStdString()] = readAll(entry.path());
  }
  return values;
}

std::vector<fs::directory_entry> BundleRun::written() const {
  std::vector<fs::directory_entry> entries;
  for (const fs::path& top : {home(), runtime()}) {
    // The iterator throws on a missing folder, so this relies on the two the constructor made.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
      entries.push_back(*it);
    }
  }
  return entries;
}

}  // namespace talvo::testing
