// Books that must open whatever the device holds, in the real Talvo against the demo backend
// (the journey road's "study", "again", "full" and "back" phases): notes kept on this device
// under a recovery key that was since replaced, made readable to others or emptied, older notes
// of which one lies off its page, and a notes folder with no room left.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace talvo::testing {
namespace {

constexpr int kBookId = 1;
constexpr int kMember = fake_backend::demo::kMemberId;

class NotesRecoveryTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    program_ = MakeBundle(TALVO_STARTUP_TEST_APP);
    backend_.start();
    StoreLanguage(GetParam());
  }
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    backend_.stop();
    AppRunTest::TearDown();
  }

  std::map<std::string, std::string> RunPhase(const std::string& phase,
                                              std::chrono::seconds bound = 100s) {
    const pid_t pid = Start(program_, Drive("journey", GetParam(), backend_.origin(), phase));
    const std::string result = Result(bound);
    Stop(pid);
    KeepScreenshots();
    EXPECT_EQ(result, "OK") << phase;
    return Notes();
  }

  // The files of the home whose names hold `part`.
  std::vector<fs::path> FilesNamed(const std::string& part) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "home"))
      if (entry.path().filename().string().find(part) != std::string::npos) found.push_back(entry.path());
    return found;
  }

  // The notes folder on a full file system of this test's own (in a mount namespace of its
  // own, which the program inherits), holding the notes written so far.
  void FillTheNotesFolder() {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root_ / "home" / "share"))
      if (entry.path().filename().string().starts_with("Quillary-"))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path notes = folders[0];
    const fs::path kept = root_ / "kept-notes";
    fs::copy(notes, kept, fs::copy_options::recursive);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of the test's own here";
    }
    ASSERT_EQ(::mount("tmpfs", notes.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    mounted_ = notes;
    for (const auto& entry : fs::directory_iterator(kept))
      fs::copy(entry.path(), notes / entry.path().filename());
    filler_ = notes / "filler";
    {
      // Whatever room is left goes to a filler, as on a disk that filled up.
      std::ofstream out(filler_, std::ios::binary);
      const std::string block(4096, 'f');
      while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
      }
    }
  }

  static constexpr const char* kNeverWaited = "never waited for room";

  // Runs `phase`; once the driver notes `waiting`, the filler goes, as when the student frees
  // some space. The run's result, or kNeverWaited when the driver never asked.
  std::string RunMakingRoom(const std::string& phase, const std::string& waiting) {
    const pid_t pid = Start(program_, Drive("journey", GetParam(), backend_.origin(), phase));
    const auto waitedFor = std::chrono::steady_clock::now() + 200s;
    while (Note(waiting) != "1" && std::chrono::steady_clock::now() < waitedFor &&
           !fs::exists(out_ / "result.txt")) {
      std::this_thread::sleep_for(100ms);
    }
    const bool asked = Note(waiting) == "1";
    if (asked) fs::remove(filler_);
    const std::string result = Result(100s);
    Stop(pid);
    KeepScreenshots();
    return asked ? result : kNeverWaited;
  }

  fs::path KeyFile() const { return root_ / "home" / "share" / "Talvo" / "keys" / "recovery.key"; }

  // Notes written and synced, the key file spoiled, then the book opened again with its
  // strokes and one more, which a restart keeps.
  void ReopensAfterSpoilingTheKey(const std::function<void(const fs::path&)>& spoil, int setAside) {
    const auto study = RunPhase("study");
    const int drawn = number(study, "study_drawn_marks");
    ASSERT_GT(drawn, number(study, "study_marks"));
    ASSERT_TRUE(fs::exists(KeyFile()));
    spoil(KeyFile());

    const auto again = RunPhase("again");
    EXPECT_EQ(number(again, "again_marks"), drawn);
    EXPECT_EQ(number(again, "again_set_aside"), setAside);
    const int more = number(again, "again_drawn_marks");
    EXPECT_GT(more, drawn);
    // A private key of the right size again.
    EXPECT_EQ(fs::status(KeyFile()).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);

    const auto back = RunPhase("back");
    EXPECT_EQ(number(back, "back_marks"), more);
    EXPECT_EQ(number(back, "back_set_aside"), 0);
  }

  fake_backend::FakeBackend backend_;
  fs::path program_;
  fs::path mounted_;  // unmounted as the test ends
  fs::path filler_;
};

TEST_P(NotesRecoveryTest, AKeyFileOthersCouldReadKeepsTheNotesUnderANewKey) {
  ReopensAfterSpoilingTheKey(
      [](const fs::path& key) {
        fs::permissions(key, fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
      },
      0);
  // The exposed key protects nothing any more, and is gone.
  EXPECT_TRUE(FilesNamed("recovery.key.retired-").empty());
  EXPECT_TRUE(FilesNamed(".sealed.unreadable-").empty());
}

TEST_P(NotesRecoveryTest, AnEmptiedKeyFileOpensTheBookWithTheServersNotes) {
  ReopensAfterSpoilingTheKey([](const fs::path& key) { fs::resize_file(key, 0); }, 1);
  // The empty key and the notes it sealed are kept aside.
  EXPECT_EQ(FilesNamed("recovery.key.unusable-").size(), 1u);
  EXPECT_FALSE(FilesNamed(".sealed.unreadable-").empty());
}

// The notes folder lies on a file system of this test's own (in a mount namespace of its own,
// which the program inherits) that is full: the book still opens, takes a stroke it cannot
// save, and lets the student leave after saying what stays only in memory, the page shown
// meanwhile; it opens again in the same run with that stroke. Once there is room the program
// saves the notes by itself and says so, and a restart finds them.
TEST_P(NotesRecoveryTest, ABookOnAFullDeviceStillLetsTheStudentLeave) {
  const auto study = RunPhase("study");
  const int drawn = number(study, "study_drawn_marks");
  FillTheNotesFolder();
  if (IsSkipped() || HasFatalFailure()) return;
  // The student is out of the book again, its notes only in memory: room is made.
  const std::string result = RunMakingRoom("full", "full_waiting_room");
  ASSERT_NE(result, kNeverWaited) << "the program never left the book for room to be made";
  EXPECT_EQ(result, "OK");
  const auto full = Notes();
  EXPECT_EQ(number(full, "full_marks"), drawn);
  const int more = number(full, "full_drawn_marks");
  EXPECT_GT(more, drawn);
  EXPECT_EQ(number(full, "full_told"), 1);
  EXPECT_EQ(number(full, "full_page_shown"), 1);
  EXPECT_EQ(number(full, "full_reopened_marks"), more);
  EXPECT_EQ(number(full, "full_reopened_out_of_space"), 1);
  EXPECT_EQ(number(full, "full_again_told"), 1);
  EXPECT_EQ(number(full, "full_saved_told"), 1);

  const auto back = RunPhase("back");
  EXPECT_EQ(number(back, "back_marks"), more);
}

// The student stays in the book on the full device: once there is room, the stroke is saved
// without them doing anything, the page says so, Back leaves at once and a restart finds it.
TEST_P(NotesRecoveryTest, AStrokeOnAFullDeviceIsSavedInTheBookOnceThereIsRoom) {
  const auto study = RunPhase("study");
  const int drawn = number(study, "study_drawn_marks");
  FillTheNotesFolder();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string result = RunMakingRoom("fullstay", "fullstay_waiting_room");
  ASSERT_NE(result, kNeverWaited) << "the stroke was never refused for lack of room";
  EXPECT_EQ(result, "OK");
  const int more = number(Notes(), "fullstay_drawn_marks");
  EXPECT_GT(more, drawn);
  EXPECT_EQ(number(Notes(), "fullstay_saved_told"), 1);

  const auto back = RunPhase("back");
  EXPECT_EQ(number(back, "back_marks"), more);
}

TEST_P(NotesRecoveryTest, ABookWhoseRecoveryKeyWasReplacedOpensWithTheServersNotes) {
  const auto study = RunPhase("study");
  const int drawn = number(study, "study_drawn_marks");
  EXPECT_GT(drawn, number(study, "study_marks"));
  EXPECT_EQ(number(study, "study_set_aside"), 0);
  EXPECT_EQ(number(study, "study_set_aside_page"), 0);
  const fake_backend::Json synced = backend_.readerState("book", kBookId, kMember);
  ASSERT_TRUE(synced.is_object() && synced["snapshot_sha256"].is_string()) << synced.dump();
  ASSERT_FALSE(FilesNamed(".sealed").empty());

  // The key is moved aside: the program makes a new one, which opens none of the old files.
  const fs::path key = root_ / "home" / "share" / "Talvo" / "keys" / "recovery.key";
  ASSERT_TRUE(fs::exists(key));
  fs::rename(key, key.string() + ".moved");

  const auto back = RunPhase("back");
  EXPECT_EQ(number(back, "back_marks"), drawn);
  EXPECT_EQ(number(back, "back_set_aside"), 1);
  // The page says so itself, in the student's language, not only the notes sheet.
  EXPECT_EQ(number(back, "back_set_aside_page"), 1);
  EXPECT_EQ(number(back, "back_set_aside_page_text"), 1);
  // What could not be read is kept beside the notes now written under the new key.
  EXPECT_FALSE(FilesNamed(".sealed.unreadable-").empty());
}

TEST_P(NotesRecoveryTest, ABookWithOneOlderNoteOffItsPageOpensWithTheOthers) {
  // The demo's older notes (an ink stroke and a highlight) and one ink past the page's right
  // edge (the page is 612 units wide).
  backend_.withState([](fake_backend::BackendState& state) {
    state.members[kMember].bookAnnotations[kBookId] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xfdf xml:space=\"preserve\"><annots>"
        "<ink page=\"0\" rect=\"72,700,180,740\" color=\"#1E88E5\" width=\"2\">"
        "<inklist><gesture>72,720;100,740;140,700;180,730</gesture></inklist></ink>"
        "<highlight page=\"0\" rect=\"72,650,300,664\" color=\"#FFEB3B\" "
        "coords=\"72,664,300,664,72,650,300,650\"/>"
        "<ink page=\"0\" rect=\"500,100,700,160\" color=\"#E53935\" width=\"2\">"
        "<inklist><gesture>500,100;700,160</gesture></inklist></ink>"
        "</annots></xfdf>";
  });
  const auto study = RunPhase("study");
  EXPECT_EQ(number(study, "study_marks"), 2);
  EXPECT_EQ(number(study, "study_legacy_notice"), 1);
  EXPECT_EQ(number(study, "study_legacy_refused"), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, NotesRecoveryTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
