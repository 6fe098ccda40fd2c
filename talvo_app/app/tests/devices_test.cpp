// One student on two devices (two home folders) against one demo backend, in the real Talvo:
// a downloaded book opened online shows what the other device wrote since, with no conflict,
// and each device then sees both devices' strokes; a server whose notes were put back to an
// older revision offers a review that stays open and resolves; a large book opens over a slow
// link. The runs drive the screens (the "devices" road of the test driver); this side moves
// between the homes and checks what the server holds.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/pdf_writer.h"
#include "fake_backend/reader_state.h"

#include <string>
#include <vector>

namespace talvo::testing {
namespace {

constexpr int kBookId = 1;
constexpr int kMember = fake_backend::demo::kMemberId;

class DevicesTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    program_ = MakeBundle(TALVO_STARTUP_TEST_APP);
    backend_.start();
  }
  void TearDown() override {
    backend_.stop();
    AppRunTest::TearDown();
  }

  // One run of the road on `device` ("a" or "b"): its notes.
  std::map<std::string, std::string> RunPhase(const std::string& device, const std::string& phase,
                                              std::chrono::seconds limit = 120s) {
    home_ = "home-" + device;
    const std::string result = RunRoad(program_, "devices", "en", backend_.origin(), limit, phase);
    EXPECT_EQ(result, "OK") << device << " " << phase;
    return Notes();
  }

  int serverRevision() {
    return backend_.readerState("book", kBookId, kMember)["revision"].get<int>();
  }
  std::string serverSnapshot() {
    const fake_backend::Json state = backend_.readerState("book", kBookId, kMember);
    return state["snapshot_sha256"].is_string() ? state["snapshot_sha256"].get<std::string>()
                                                : std::string();
  }

  fake_backend::FakeBackend backend_;
  fs::path program_;
};

TEST_F(DevicesTest, ADownloadedBookOpensOnlineWithTheOtherDevicesNotesAndEachSeesBoth) {
  const auto first = RunPhase("a", "first");
  const int written = number(first, "first_written_marks");
  ASSERT_GT(written, 0);
  const int afterFirst = serverRevision();

  // The other device writes; the server takes it.
  const auto other = RunPhase("b", "signin");
  EXPECT_EQ(number(other, "signin_opened_marks"), written);
  EXPECT_EQ(number(other, "signin_written_marks"), written + 1);
  EXPECT_EQ(serverRevision(), afterFirst + 1);

  // The first device, online again, opens its downloaded book with that stroke and no conflict.
  const auto again = RunPhase("a", "again");
  EXPECT_EQ(number(again, "again_opened_marks"), written + 1);
  EXPECT_EQ(number(again, "again_conflict"), 0);
  EXPECT_EQ(number(again, "again_written_marks"), written + 2);

  const auto look = RunPhase("b", "look");
  EXPECT_EQ(number(look, "look_opened_marks"), written + 2);
}

TEST_F(DevicesTest, NotesPutBackOnTheServerAreAConflictWhoseReviewStaysAndResolves) {
  const auto first = RunPhase("a", "first");
  const int written = number(first, "first_written_marks");
  ASSERT_GT(written, 0);
  const int restoredTo = serverRevision();
  const auto again = RunPhase("a", "again");
  ASSERT_EQ(number(again, "again_written_marks"), written + 1);
  ASSERT_GT(serverRevision(), restoredTo);
  const std::string deviceNotes = serverSnapshot();

  // A restore from a backup: the server's notes are those of the first run again.
  ASSERT_TRUE(backend_.restoreReaderRevision("book", kBookId, kMember, restoredTo));
  const auto review = RunPhase("a", "review");
  EXPECT_EQ(number(review, "review_opened_marks"), written + 1);  // this device's own notes
  EXPECT_EQ(number(review, "review_stayed"), 1);
  EXPECT_EQ(number(review, "review_resolved_marks"), written + 1);
  EXPECT_EQ(serverRevision(), restoredTo + 1);
  EXPECT_EQ(serverSnapshot(), deviceNotes);
}

TEST_F(DevicesTest, ALargeBookOpensOverASlowLink) {
  // A book of 2.6 MB, sent at 30 kB/s: the download takes about 90 s.
  std::string text;
  for (int line = 0; line < 48; ++line) text += std::string(90, char('a' + line % 26)) + "\n";
  const size_t perPage =
      fake_backend::makeTextPdf("Large book", std::vector<std::string>(10, text)).size() / 10;
  const std::vector<std::string> pages(2600000 / perPage + 10, text);
  const std::string pdf = fake_backend::makeTextPdf("Large book", pages);
  ASSERT_GE(pdf.size(), 2600000u);
  backend_.replaceReaderSource("book", kBookId, kMember, pdf);
  fake_backend::ScriptedFailure link;
  link.bytesPerSecond = 30000;
  backend_.scriptFailure("GET /api/v2/quillary/books/{id}/source", link);

  const auto slow = RunPhase("a", "slow", 360s);
  EXPECT_GE(number(slow, "slow_opened_marks"), 0);
  bool whole = false;
  for (const auto& entry : backend_.requestLog())
    if (entry.route == "GET /api/v2/quillary/books/{id}/source" && entry.status == 200)
      whole = true;
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace talvo::testing
