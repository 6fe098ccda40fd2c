// Kills of the real program: Talvo runs the "kill" road (kill_road.cpp) against a demo backend
// whose free book keeps its notes as objects, and its whole process group is killed with
// SIGKILL at a random moment of a chosen part of the road: start-up, browsing, between a
// stroke and its save, the save on leaving the reader, a sync upload, an offline download.
// Every kill is followed by a restart, which must start, find the unclean exit in its startup
// journal, reopen the book with at least every mark the engine had reported saved and no more
// than were drawn, open its sync, and list and open the offline books it had. A last run that
// is not killed must leave the server with the device's notes.
//
// TALVO_KILLS (default 3) and TALVO_KILL_SEED (default: drawn and printed) set the run;
// `make kill KILLS=200 SEED=n` is the long run. The table at the end gives the kills per
// part of the road, the restarts, the reopening times and the failures.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

namespace talvo::testing {
namespace {

constexpr int kBookId = 1;
constexpr int kMember = fake_backend::demo::kMemberId;
constexpr const char* kSourceRoute = "GET /api/v2/quillary/books/{id}/source";

// The parts of the road a kill is aimed at, and how long after a part began the kill may come.
struct Aim {
  const char* phase;
  int windowMs;
};
constexpr std::array<Aim, 6> kAims{{{"startup", 1500},
                                   {"browse", 3000},
                                   {"drawing", 400},
                                   {"save", 600},
                                   {"sync", 2500},
                                   {"download", 2000}}};

// What one life of the program left in acks.txt, in order.
struct Acks {
  std::vector<std::pair<std::string, std::string>> lines;

  static Acks read(const fs::path& file) {
    Acks acks;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) acks.lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return acks;
  }
  std::string phase() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->first == "phase") return it->second;
    }
    return "startup";
  }
  bool has(const std::string& key) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
  }
};

// What the device must show, gathered from every life so far.
struct Expected {
  int lower = -1;  // marks acknowledged as saved (-1: not known before the first opening)
  int upper = -1;  // marks that may have reached the page
  bool downloaded = false;  // the offline copy was reported ready and not removed since
  bool downloadUnsure = false;  // a download or a removal was cut short by a kill
};

class KillHarnessTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    ownProcessGroup_ = true;
  }

  fs::path Diagnostics() const { return root_ / "home" / "share" / "Talvo" / "Diagnostics"; }

  static std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // Starts life `n` aimed at `aim`; answers its pid.
  pid_t StartLife(int n, const std::string& aim, bool offlineCheck) {
    life_ = root_ / ("life-" + std::to_string(n));
    fs::create_directories(life_);
    outputFile_ = life_ / "output.txt";
    auto env = Drive("kill", "en", backend_->origin(), aim);
    env["TALVO_TEST_OUT"] = life_.string();
    out_ = life_;
    env["TALVO_KILL_OFFLINE"] = offlineCheck ? "1" : "0";
    return Start(program_, env);
  }

  // The program opened its journal: the current record is no longer the one it found.
  bool JournalOpened(const std::string& before, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = Bytes(Diagnostics() / "current-startup.bin");
      // Bytes 8..15 hold the run's start time.
      if (now.size() == 52 && (before.size() != 52 || now.substr(8, 8) != before.substr(8, 8))) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  void KillGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(started_, pid);
  }

  void Fail(int life, const std::string& what) {
    failures_.push_back("life " + std::to_string(life) + ": " + what);
    std::printf("FAILED life %d: %s\n", life, what.c_str());
    // The life's output and screenshots stay for reading; the rest of the run goes on.
    const fs::path keep = fs::path(TALVO_SCREENSHOT_DIR) / ("kill-" + std::to_string(seed_));
    fs::create_directories(keep);
    std::error_code ignored;
    fs::copy(life_, keep / life_.filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ignored);
  }

  // Checks one life's acknowledgements against what earlier lives established, then takes
  // what this life adds.
  void Check(int life, const Acks& acks) {
    bool listedBook = false;
    bool downloading = false;
    for (const auto& [key, value] : acks.lines) {
      const int number = std::atoi(value.c_str());
      if (key == "reopened") {
        if (expected_.lower >= 0 && (number < expected_.lower || number > expected_.upper))
          Fail(life, "reopened with " + value + " marks, expected " + std::to_string(expected_.lower) + ".." +
                         std::to_string(expected_.upper));
        // What the page shows now came from the store: the least every later opening shows.
        expected_.lower = expected_.upper = number;
        if (listedBook && !acks.has("opened")) Fail(life, "the listed offline book did not open");
      } else if (key == "open_ms") {
        openTimes_.push_back(number);
      } else if (key == "objects") {
        objectsSeen_ = true;
      } else if (key == "made") {
        expected_.upper = std::max(expected_.upper, number);
      } else if (key == "saved") {
        if (number > expected_.upper) Fail(life, "saved " + value + " marks, more than were drawn");
        expected_.lower = std::max(expected_.lower, number);
      } else if (key == "dropped") {
        ++dropped_;
      } else if (key == "sync") {
        if (value != "ready") Fail(life, "the reader's sync did not open: " + value);
      } else if (key == "offline") {
        listedBook = value.find(std::to_string(kBookId)) != std::string::npos;
        if (value.find("error") != std::string::npos) Fail(life, "the offline books page failed");
        if (!expected_.downloadUnsure && listedBook != expected_.downloaded)
          Fail(life, "the offline books page lists \"" + value + "\", expected " +
                         (expected_.downloaded ? "the book" : "none"));
        expected_.downloaded = listedBook;
        expected_.downloadUnsure = false;
        // A run aimed at the download removes the copy first; a kill may cut that short.
        if (listedBook && aimedAtDownload_ && !acks.has("removed")) expected_.downloadUnsure = true;
      } else if (key == "removed") {
        expected_.downloaded = false;
        expected_.downloadUnsure = false;
      } else if (key == "phase" && value == "download") {
        downloading = true;
      } else if (key == "downloaded") {
        downloading = false;
        expected_.downloaded = true;
        expected_.downloadUnsure = false;
      }
    }
    if (downloading) expected_.downloadUnsure = true;
  }

  std::optional<std::string> ServerRoot() {
    std::optional<std::string> root;
    backend_->withState([&](fake_backend::BackendState& s) {
      const auto& revisions = s.reader.overrides[{"book", kBookId, kMember}].revisions;
      if (!revisions.empty() && revisions.back().root) root = revisions.back().root->sha256;
    });
    return root;
  }

  std::unique_ptr<fake_backend::FakeBackend> backend_;
  fs::path program_;
  fs::path life_;
  Expected expected_;
  bool objectsSeen_ = false;
  bool aimedAtDownload_ = false;
  std::vector<std::string> failures_;
  std::vector<int> openTimes_;
  uint64_t seed_ = 0;
  int dropped_ = 0;  // strokes the page did not take
};

uint64_t settingOr(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST_F(KillHarnessTest, TheProgramComesBackWithItsNotesAfterEveryKill) {
  const uint64_t kills = settingOr("TALVO_KILLS", 3);
  const uint64_t seed = settingOr("TALVO_KILL_SEED", std::random_device{}());
  std::printf("kill harness: %llu kills, seed %llu (TALVO_KILL_SEED=%llu repeats the run)\n",
              static_cast<unsigned long long>(kills), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  seed_ = seed;
  std::mt19937_64 random(seed);

  backend_ = std::make_unique<fake_backend::FakeBackend>();
  backend_->start();
  backend_->moveReaderToObjects("book", kBookId, kMember);
  // Slow enough that a kill can land inside an upload.
  for (const auto& [route, delay] :
       std::vector<std::pair<const char*, std::chrono::milliseconds>>{
           {"POST /api/v3/quillary/books/{id}/uploads/{lease}/commit", 800ms},
           {"PUT /api/v3/quillary/books/{id}/uploads/{lease}/objects/{sha256}", 800ms},
           {"GET /api/v3/quillary/books/{id}/objects/{sha256}", 600ms}}) {
    fake_backend::ScriptedFailure slow;
    slow.delay = delay;
    backend_->scriptFailure(route, slow);
  }
  program_ = MakeBundle(TALVO_STARTUP_TEST_APP);

  std::map<std::string, int> aimed;
  std::map<std::string, int> landed;
  int restarts = 0;
  std::string lastRecord;  // the killed run's journal record
  bool offlineCheck = false;
  for (uint64_t n = 0; n <= kills; ++n) {
    const bool last = n == kills;
    const Aim aim = kAims[random() % kAims.size()];
    const std::string target = last ? "final" : aim.phase;
    aimedAtDownload_ = target == "download";
    const int life = int(n);
    const std::string before = Bytes(Diagnostics() / "current-startup.bin");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = StartLife(life, target, offlineCheck || last || n % 8 == 7);
    if (n > 0) ++restarts;

    // It starts, and its journal holds the killed run's record as the previous one.
    if (!JournalOpened(before, 30s)) {
      Fail(life, "the program did not open its startup journal");
    } else if (n > 0) {
      const std::string previous = Bytes(Diagnostics() / "previous-startup.bin");
      if (previous != lastRecord) Fail(life, "the journal does not hold the killed run as the previous one");
      auto record = WindowsStartupRecord::parse(QByteArray::fromStdString(previous));
      if (!record || (record->kind() != QLatin1String("unclean_exit") &&
                      record->kind() != QLatin1String("startup_incomplete")))
        Fail(life, "the previous run is not recorded as an unclean exit");
      // The monitoring service would take the report and the journal let it go; this test stands
      // in for it, so that the next kill is recorded too.
      fs::remove(Diagnostics() / "previous-startup.bin");
    }

    if (last) {
      const std::string result = Result(240s);
      if (result != "OK") Fail(life, "the last run ended with " + result);
      Stop(pid);
      Check(life, Acks::read(life_ / "acks.txt"));
      break;
    }

    // The kill: a random moment inside the aimed part of the road.
    std::uniform_int_distribution<int> within(0, aim.windowMs);
    const int delayMs = within(random);
    if (target == "startup") {
      std::this_thread::sleep_until(started + std::chrono::milliseconds(delayMs));
    } else {
      const auto limit = std::chrono::steady_clock::now() + 150s;
      while (std::chrono::steady_clock::now() < limit &&
             Acks::read(life_ / "acks.txt").phase() != target && !fs::exists(life_ / "result.txt")) {
        std::this_thread::sleep_for(5ms);
      }
      // The book's source is fetched by the reader's opening too, so it is slowed only for the
      // download, the moment the road has started it.
      if (target == "download" && Acks::read(life_ / "acks.txt").phase() == "download") {
        fake_backend::ScriptedFailure slow;
        slow.delay = 2s;
        slow.times = 1;
        backend_->scriptFailure(kSourceRoute, slow);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    const std::string failedStep = Bytes(life_ / "result.txt");
    KillGroup(pid);
    backend_->clearFailure(kSourceRoute);
    const Acks acks = Acks::read(life_ / "acks.txt");
    ++aimed[target];
    ++landed[acks.phase()];
    if (failedStep.rfind("FAIL", 0) == 0) Fail(life, "the road gave up: " + failedStep);
    lastRecord = Bytes(Diagnostics() / "current-startup.bin");
    const auto killed = WindowsStartupRecord::parse(QByteArray::fromStdString(lastRecord));
    if (!killed || killed->state() == 2) Fail(life, "the killed run's record shows a clean exit");
    Check(life, acks);
    offlineCheck = expected_.downloadUnsure;
    std::printf("life %d: aimed at %s, killed in %s after %d ms\n", life, target.c_str(),
                acks.phase().c_str(), delayMs);
    std::fflush(stdout);
  }

  // After the last run the server holds the device's notes.
  const Acks final = Acks::read(life_ / "acks.txt");
  std::string deviceRoot;
  for (const auto& [key, value] : final.lines) {
    if (key == "root") deviceRoot = value;
  }
  const std::optional<std::string> serverRoot = ServerRoot();
  if (deviceRoot.empty() || !serverRoot || *serverRoot != deviceRoot)
    Fail(int(kills), "the server's notes (" + serverRoot.value_or("none") + ") are not the device's (" +
                         deviceRoot + ")");
  if (!objectsSeen_) Fail(int(kills), "the reader never opened the book on its object store");
  if (!final.has("downloaded")) Fail(int(kills), "the last run did not keep the book offline");
  backend_->stop();

  // The table.
  std::sort(openTimes_.begin(), openTimes_.end());
  std::ostringstream table;
  table << "\n| part of the road | kills aimed | kills landed |\n|---|---|---|\n";
  std::set<std::string> phases;
  for (const auto& [phase, count] : aimed) phases.insert(phase);
  for (const auto& [phase, count] : landed) phases.insert(phase);
  for (const std::string& phase : phases) {
    table << "| " << phase << " | " << aimed[phase] << " | " << landed[phase] << " |\n";
  }
  table << "\nkills " << kills << ", restarts " << restarts << ", seed " << seed << "\n";
  if (!openTimes_.empty()) {
    table << "reopen (tap to page shown, " << openTimes_.size() << " times): median "
          << openTimes_[openTimes_.size() / 2] << " ms, slowest " << openTimes_.back() << " ms\n";
  }
  table << "strokes the page did not take " << dropped_ << "\n";
  table << "failures " << failures_.size() << "\n";
  for (const std::string& failure : failures_) table << "  " << failure << "\n";
  std::printf("%s", table.str().c_str());
  // The same figures for scripts/kill_table.py, which adds up the runs of several lanes.
  for (const auto& [phase, count] : aimed) std::printf("kill-figure aimed %s %d\n", phase.c_str(), count);
  for (const auto& [phase, count] : landed) std::printf("kill-figure landed %s %d\n", phase.c_str(), count);
  std::printf("kill-figure kills %llu\nkill-figure restarts %d\nkill-figure seed %llu\n",
              static_cast<unsigned long long>(kills), restarts, static_cast<unsigned long long>(seed));
  for (const int ms : openTimes_) std::printf("kill-figure open_ms %d\n", ms);
  std::printf("kill-figure dropped %d\n", dropped_);
  for (const std::string& failure : failures_) std::printf("kill-figure failure %s\n", failure.c_str());
  std::fflush(stdout);
  EXPECT_TRUE(failures_.empty()) << table.str();
}

}  // namespace
}  // namespace talvo::testing
