// Books that must open whatever the device holds, in the real Talvo against the demo backend
// (the journey road's "study" and "back" phases): notes kept on this device under a recovery
// key that was since replaced, and older notes of which one lies off its page.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"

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
    backend_.stop();
    AppRunTest::TearDown();
  }

  std::map<std::string, std::string> RunPhase(const std::string& phase) {
    const pid_t pid = Start(program_, Drive("journey", GetParam(), backend_.origin(), phase));
    const std::string result = Result(100s);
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

  fake_backend::FakeBackend backend_;
  fs::path program_;
};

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
