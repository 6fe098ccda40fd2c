// Runs the real Talvo bundle against the fake backend along the privacy and hostile-server
// roads of the in-process harness driver (harness_driver.h), then checks what the run left
// behind: no planted secret anywhere outside secure storage, private modes on everything the
// program created, and each screen's error state under hostile replies.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

// POSIX leaves this declaration to the program; startProgram copies the test's own environment
// from it.
extern char** environ;

namespace talvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or cannot be opened reads as empty text, which result() relies on while
// the program has not yet written its answer.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The forms a value could be written in: as it is, base64 (both alphabets, with the last
// character left off since it depends on what follows) and hex in both cases.
std::vector<std::string> encodingsOf(const std::string& value) {
  const QByteArray raw = QByteArray::fromStdString(value);
  std::vector<std::string> forms{value};
  for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
    std::string b64 = raw.toBase64(options | QByteArray::OmitTrailingEquals).toStdString();
    // Values that encode to eight characters or fewer add no base64 form, as so short a piece
    // could turn up by chance. The 20-byte password encodes to 27 characters, of which the first
    // 26 are searched for: the last holds only four bits of the value.
    if (b64.size() > 8) forms.push_back(b64.substr(0, b64.size() - 1));
  }
  forms.push_back(raw.toHex().toStdString());
  forms.push_back(raw.toHex().toUpper().toStdString());
  return forms;
}

// Gives each test a folder of its own with a home, a runtime folder, a bundle and the captured
// output, and runs the real program in it as a child process. A test calls startProgram, then
// result, and stops the program before it searches the files. TearDown stops a program that is
// still running and removes the folder.
class AppHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bundle = std::getenv("TALVO_BUNDLE_DIR");
    ASSERT_NE(bundle, nullptr);
    bundle_ = bundle;
    ASSERT_TRUE(fs::exists(bundle_ / "Talvo")) << "the program is not built";
    const char* base = std::getenv("TALVO_TEST_TMP");
    fs::path parent = base != nullptr ? base : "/tmp";
    fs::create_directories(parent);
    std::string pattern = (parent / "app-harness-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so the string holds the folder's real name only after
    // this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(home());
    fs::create_directories(run());
    // create_directories() leaves the mode to the umask, so both folders are narrowed by hand; a
    // runtime folder is expected to be its owner's alone.
    fs::permissions(home(), fs::perms::owner_all);
    fs::permissions(run(), fs::perms::owner_all);
  }

  void TearDown() override {
    // The program has to be gone first, or it could write new files while the folder is being
    // removed.
    stopProgram();
    // Passing an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path home() const { return root_ / "home"; }
  fs::path run() const { return root_ / "run"; }
  fs::path secureStorage() const { return home() / "config" / "Talvo" / "secure-storage"; }

  // Builds a bundle in which data/app.so is the test application, while the libraries and assets
  // are links to the real ones. copy_file() throws when its target exists, so a test can call
  // this, and with it startProgram, only once.
  fs::path makeBundle() {
    const fs::path here = root_ / "bundle";
    fs::create_directories(here / "data");
    // Copied and not linked: a program that looks for its data folder through its resolved path
    // would follow a link back to the real bundle.
    fs::copy_file(bundle_ / "Talvo", here / "Talvo");
    for (const auto& entry : fs::directory_iterator(bundle_)) {
      if (entry.path().extension() == ".so") {
        fs::create_symlink(entry.path(), here / entry.path().filename());
      }
    }
    fs::create_symlink(TALVO_HARNESS_TEST_APP, here / "data" / "app.so");
    if (fs::exists(bundle_ / "data" / "vexa_assets")) {
      fs::create_directory_symlink(bundle_ / "data" / "vexa_assets", here / "data" / "vexa_assets");
    }
    return here / "Talvo";
  }

  // Starts the program on `road` with its standard output and error in files.
  void startProgram(const std::string& road, const std::string& suffix,
                    const fake_backend::FakeBackend& backend,
                    const std::map<std::string, std::string>& extra = {}) {
    const fs::path program = makeBundle();
    out_ = root_ / ("out-" + road + "-" + suffix);
    // Starts from the inherited environment, which also supplies the display for xcb, and then
    // overrides what must point into the test's folder. The caller's extra values are applied
    // last, so they win over both.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["HOME"] = home().string();
    env["XDG_DATA_HOME"] = (home() / "share").string();
    env["XDG_CONFIG_HOME"] = (home() / "config").string();
    env["XDG_CACHE_HOME"] = (home() / "cache").string();
    env["XDG_RUNTIME_DIR"] = run().string();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["TALVO_DARK"] = "0";
    env["TALVO_TEST_HARNESS"] = road;
    env["TALVO_TEST_OUT"] = out_.string();
    env["TALVO_TEST_SUFFIX"] = suffix;
    env["TALVO_TEST_BACKEND_ORIGIN"] = backend.origin();
    // Monitoring is sent to the fake backend too, so that its events can be read back and
    // searched.
    env["TALVO_TEST_MONITORING_DSN"] =
        "https://harnesskey@127.0.0.1:" + std::to_string(backend.port()) + "/7";
    // Together with the new XDG_RUNTIME_DIR, this keeps the program away from the session bus of
    // whoever runs the tests.
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    for (const auto& [key, value] : extra) env[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    const std::string path = program.string();
    const std::string stdoutPath = (root_ / "stdout.txt").string();
    const std::string stderrPath = (root_ / "stderr.txt").string();
    pid_ = ::fork();
    // The child sends its output to the two files and then becomes the program. If execve() fails
    // it leaves through _exit(127), so it never carries on as a second test runner or runs the
    // parent's exit handlers.
    if (pid_ == 0) {
      ::dup2(::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
      std::vector<char*> envp;
      for (auto& e : envStrings) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  void stopProgram() {
    // Zero means nothing is running and -1 means fork() failed. Neither may reach kill(), which
    // would take them as a whole group of processes rather than one.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // The program has 100 polls of 50 ms, five seconds, to end on SIGTERM. After that SIGKILL ends
    // it, and the blocking waitpid() collects it.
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

  // waitpid() gives 0 only while the child is alive. Once it has ended the call gives its pid, and
  // -1 when asked again; both read as not running.
  bool programRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Polls for the harness's answer every 100 ms. If the program ends early the wait ends too, and
  // its standard error comes back as the result, so a comparison with "OK" prints the cause.
  std::string result(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = readAll(out_ / "result.txt");
      if (!text.empty()) return text;
      if (!programRunning()) return "the program ended: " + readAll(root_ / "stderr.txt");
      std::this_thread::sleep_for(100ms);
    }
    return "no result";
  }

  // Called before TearDown removes the originals. Pictures of the same name from an earlier run
  // are overwritten.
  void keepScreenshots() {
    fs::create_directories(TALVO_SCREENSHOT_DIR);
    for (const auto& entry : fs::directory_iterator(out_)) {
      if (entry.path().extension() == ".png") {
        fs::copy_file(entry.path(), fs::path(TALVO_SCREENSHOT_DIR) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  // The values held in the secure-storage file store, by key.
  std::map<std::string, std::string> secureStorageValues() const {
    std::map<std::string, std::string> values;
    if (!fs::exists(secureStorage())) return values;
    for (const auto& entry : fs::directory_iterator(secureStorage())) {
      const std::string name = entry.path().filename().string();
      // A stored value's file is named "k" followed by its key in URL-safe base64: "kYWI" holds
      // the value of the key "ab". Files with other names are passed over.
      if (name.empty() || name[0] != 'k') continue;
      const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(name.substr(1)),
                                                    QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals);
      values[key.toStdString()] = readAll(entry.path());
    }
    return values;
  }

  // Every file the program wrote under its folders, with the folders themselves.
  std::vector<fs::directory_entry> written() const {
    std::vector<fs::directory_entry> entries;
    // The walk lists what lies below each of the two folders, not the folders themselves, whose
    // modes SetUp has set.
    for (const fs::path& top : {home(), run()}) {
      for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
           ++it) {
        entries.push_back(*it);
      }
    }
    return entries;
  }

  fs::path bundle_;
  fs::path root_;
  fs::path out_;
  // Zero before the program starts and again once stopProgram has collected it.
  pid_t pid_ = 0;
};

// Distinctive values no code would make by chance.
constexpr const char* kPlantedEmail = "planted.q7x@secrets.talvo.test";
constexpr const char* kPlantedPassword = "Planted-Pw-9Kq2Zr7Lm";
constexpr const char* kPlantedPhone = "+20 1098 765 4321";
constexpr const char* kPlantedBearer = "plantedbearer5f3a9c1e7d2b8f4a6c0e9d3b7a1f5c8e2d6b";

TEST_F(AppHarnessTest, NoPlantedSecretLeavesSecureStorageAndEverythingWrittenIsPrivate) {
  fake_backend::FakeBackend::Options options;
  // The second and third tokens only add a digit to the first, so a search for the first finds all
  // three.
  options.plantedSessionTokens = {kPlantedBearer, kPlantedBearer + std::string("2"),
                                  kPlantedBearer + std::string("3")};
  fake_backend::FakeBackend backend(options);
  backend.withState([](fake_backend::BackendState& state) {
    fake_backend::Member& student = state.members.at(1);
    student.email = kPlantedEmail;
    student.password = kPlantedPassword;
    student.phone = kPlantedPhone;
  });
  backend.start();
  startProgram("secrets", "en", backend,
               {{"TALVO_TEST_PLANTED_EMAIL", kPlantedEmail},
                {"TALVO_TEST_PLANTED_PASSWORD", kPlantedPassword}});
  const std::string outcome = result(120s);
  keepScreenshots();
  // A run that broke off early would leave little behind and pass the search for the wrong reason,
  // so the test stops here.
  ASSERT_EQ(outcome, "OK") << readAll(root_ / "stderr.txt").substr(0, 4000);
  // Let the save, sync and monitoring traffic that follows the book's opening settle, then
  // end the run the way a user does.
  std::this_thread::sleep_for(3s);
  // Both sides are stopped before anything is read: the files no longer change and the backend's
  // lists no longer grow.
  stopProgram();
  backend.stop();

  // The program's own secrets, taken from where they travelled or were kept.
  std::map<std::string, std::string> planted{{"password", kPlantedPassword},
                                             {"e-mail address", kPlantedEmail},
                                             {"phone number", kPlantedPhone},
                                             {"bearer token", kPlantedBearer}};
  // The program makes up its device token itself, so the value is known only from a request that
  // carried it.
  for (const auto& request : backend.rawRequests()) {
    if (auto token = request.header("Device-Token")) planted["device token"] = *token;
  }
  EXPECT_TRUE(planted.count("device token")) << "no request carried the device token";
  // This and the two count checks guard against an empty proof: a secret that was never made or
  // stored would be found nowhere, and the search would pass without showing anything.
  bool sessionKept = false;
  for (const auto& [key, value] : secureStorageValues()) {
    if (key.rfind("talvo.offline.key.", 0) == 0) {
      planted["offline file key"] = value;
      // The key is stored as base64, so its raw bytes are searched for as a value of their own,
      // with their own encodings.
      const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(value));
      planted["offline file key (bytes)"] = raw.toStdString();
    }
    if (value.find(kPlantedBearer) != std::string::npos) sessionKept = true;
  }
  EXPECT_TRUE(sessionKept) << "the session token is not in secure storage";
  EXPECT_TRUE(planted.count("offline file key")) << "the offline download made no key";

  // Where they must not be: every file under the program's folders but secure storage, its
  // output, the printable request log and the monitoring events.
  std::vector<std::pair<std::string, std::string>> places;
  for (const auto& entry : written()) {
    if (!entry.is_regular_file()) continue;
    const fs::path path = entry.path();
    if (path.string().rfind(secureStorage().string(), 0) == 0) continue;
    places.emplace_back(fs::relative(path, root_).string(), readAll(path));
  }
  places.emplace_back("standard output", readAll(root_ / "stdout.txt"));
  places.emplace_back("standard error", readAll(root_ / "stderr.txt"));
  std::string log;
  int events = 0;
  for (const auto& entry : backend.requestLog()) log += entry.toJson().dump() + "\n";
  places.emplace_back("request log", log);
  std::string monitoring;
  for (const auto& request : backend.rawRequests()) {
    // Monitoring requests are told from the app's other traffic by this piece of their path.
    if (request.path.find("/events/") != std::string::npos) {
      monitoring += request.body + "\n";
      ++events;
    }
  }
  places.emplace_back("monitoring events", monitoring);
  // Four places are added whatever the run does: the two outputs, the request log and the
  // monitoring events. More than five therefore means that at least two files were found on disk.
  ASSERT_GT(places.size(), 5u);
  // The signed-in user's record in the preferences still carries the profile's e-mail address
  // and phone number (its token is in secure storage); those two are checked everywhere else.
  const std::string storedProfile = "home/config/Talvo/preferences.json";
  for (const auto& [what, value] : planted) {
    const bool profileField = what == "e-mail address" || what == "phone number";
    for (const std::string& form : encodingsOf(value)) {
      for (const auto& [where, text] : places) {
        // The exception covers two values in one file; a password or token in the preferences
        // still fails.
        if (profileField && where == storedProfile) continue;
        EXPECT_EQ(text.find(form), std::string::npos) << "the " << what << " is in " << where;
      }
    }
  }

  // Private modes on everything the program created.
  for (const auto& entry : written()) {
    const auto status = entry.symlink_status();
    const auto perms = status.permissions();
    // Any permission bit for the group or for others counts: 0600 passes, while 0644 leaves 044
    // and fails.
    const bool groupOrOther = (perms & (fs::perms::group_all | fs::perms::others_all)) !=
                              fs::perms::none;
    // Linux reports links with every permission bit set, which says nothing about what they point
    // to.
    if (fs::is_symlink(status)) continue;
    EXPECT_FALSE(groupOrOther) << fs::relative(entry.path(), root_) << " is "
                               << std::oct << static_cast<int>(perms);
  }
  std::cout << "checked " << places.size() << " places, " << events << " monitoring events\n";
}

struct HostileFamily {
  const char* road;
  const char* suffix;
};

class HostileServerTest : public AppHarnessTest,
                          public ::testing::WithParamInterface<HostileFamily> {};

TEST_P(HostileServerTest, EachHostileReplyShowsTheErrorStateAndTheAppRecovers) {
  const HostileFamily family = GetParam();
  fake_backend::FakeBackend backend;
  backend.start();
  // The language is chosen through a preferences file written before the start, with owner-only
  // modes like those the program's own files must have. The English runs start without one.
  if (std::string(family.suffix) == "ar") {
    const fs::path folder = home() / "config" / "Talvo";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the mode is changed and the program starts.
    std::ofstream(folder / "preferences.json") << R"({"language":"ar"})";
    fs::permissions(folder / "preferences.json", fs::perms::owner_read | fs::perms::owner_write);
  }
  startProgram(family.road, family.suffix, backend);
  // A failure here does not end the test, so the screenshots are kept and the checks below still
  // run.
  EXPECT_EQ(result(300s), "OK");
  keepScreenshots();
  // The program has to outlive the hostile replies, not merely report on them before ending.
  EXPECT_TRUE(programRunning());
  // A redirect to another origin is never followed.
  for (const auto& request : backend.requestLog()) {
    EXPECT_EQ(request.query.find("redirected=1"), std::string::npos) << request.path;
  }
  stopProgram();
  backend.stop();
}

INSTANTIATE_TEST_SUITE_P(Families, HostileServerTest,
                         ::testing::Values(HostileFamily{"hostile_signin", "en"},
                                           HostileFamily{"hostile_signin", "ar"},
                                           HostileFamily{"hostile_inbox", "en"},
                                           HostileFamily{"hostile_inbox", "ar"}),
                         [](const auto& info) {
                           // Gives names such as "hostile_signin_en"; GoogleTest allows only
                           // letters, digits and underscores here, and each name must be unique.
                           return std::string(info.param.road) + "_" + info.param.suffix;
                         });

}  // namespace
}  // namespace talvo
