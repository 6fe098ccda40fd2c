#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "document/tests/desktop_session_crash_harness.h"
#include "document/tests/object_session_test_support.h"

namespace quillary::desktop::testing {
namespace {

using Step = RecoveryWriteStep;

constexpr uint32_t kObjectsMostSaves = 300;
const std::string kObjectsOpened = "opened";

// The step at which the child kills itself once its watched head write begins.
Step headStep = Step::kTemporaryCreated;
void killAtHeadStep(Step step) {
  if (step == headStep) ::raise(SIGKILL);
}

// Arms the kill when the n-th write of the head's root record begins.
class HeadWatch : public RecoveryBackend {
 public:
  HeadWatch(std::unique_ptr<RecoveryBackend> inner, bool head, uint32_t* countdown)
      : inner_(std::move(inner)), head_(head), countdown_(countdown) {}
  std::optional<Bytes> read(uint32_t purpose) override { return inner_->read(purpose); }
  std::optional<Bytes> read(uint32_t purpose, size_t limit) override {
    return inner_->read(purpose, limit);
  }
  void write(uint32_t purpose, std::span<const uint8_t> payload,
             const std::optional<std::string>& expected) override {
    if (head_ && purpose == kRecoveryAnnotations && *countdown_ > 0 && --*countdown_ == 0) {
      setRecoveryWriteHookForTesting(&killAtHeadStep);
    }
    inner_->write(purpose, payload, expected);
  }
  void writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                const std::optional<std::string>& expected) override {
    inner_->writeDeferringFolderSync(purpose, payload, expected);
  }
  std::unique_ptr<PreparedRecoveryWrite> prepareWrite(
      uint32_t purpose, std::span<const uint8_t> payload,
      const std::optional<std::string>& expected) override {
    return inner_->prepareWrite(purpose, payload, expected);
  }
  void syncFolder() override { inner_->syncFolder(); }

 private:
  std::unique_ptr<RecoveryBackend> inner_;
  bool head_;
  uint32_t* countdown_;
};

class DesktopSessionObjectsCrash : public ObjectSessionTest {
 protected:
  void useTrial(int trial) { parts.documentId = "object-crash-" + std::to_string(trial); }

  // The child: prepared and open, then a pen and a save after another, each acknowledged once
  // the save returned. A head countdown above 0 arms the kill at that head write.
  void saveUntilKilled(ChildChannel& channel, uint32_t headCountdown = 0) {
    const RecoveryBackendFactory plain = factory();
    const RecoveryBackendFactory watched = [&](const std::string& name) {
      return std::make_unique<HeadWatch>(plain(name), name.ends_with(":head"), &headCountdown);
    };
    auto annotations = std::make_shared<DesktopAnnotationSession>(
        identityOf(parts), scopeOf(), std::vector<PageSize>(2, {612, 792}), watched);
    auto session = openObjects(annotations);
    channel.report(kObjectsOpened);
    for (uint32_t serial = 1; serial <= kObjectsMostSaves; ++serial) {
      session->apply([serial](DesktopDocument& d) { return addSerialPen(d, serial); });
      session->save();
      channel.report(std::to_string(serial));
    }
    channel.awaitRelease();  // never comes
  }

  // Saves acknowledged after the opening; -1 when the child died before it was open.
  static int acknowledged(const CrashOutcome& outcome) {
    if (outcome.reports.empty()) return -1;
    EXPECT_EQ(outcome.reports[0], kObjectsOpened);
    for (size_t i = 1; i < outcome.reports.size(); ++i) {
      EXPECT_EQ(outcome.reports[i], std::to_string(i));
    }
    return static_cast<int>(outcome.reports.size()) - 1;
  }

  // Reopens the killed child's identity (every object the restore needs is read and checked),
  // returns how many of its pens it holds, and saves once more on top.
  uint32_t reopenedPens() {
    auto session = openObjects(prepare());
    DesktopDocument& document = session->document();
    const auto pens = static_cast<uint32_t>(document.catalog().pages()[0]->drawings.size());
    EXPECT_TRUE(holdsSerialPens(document, pens));
    EXPECT_TRUE(session->apply([pens](DesktopDocument& d) { return addSerialPen(d, pens + 1); }));
    session->close();
    auto again = openObjects(prepare());
    EXPECT_EQ(again->restoredFrom(), kRestoredFromLocal);
    EXPECT_TRUE(holdsSerialPens(again->document(), pens + 1));
    return pens;
  }
};

TEST_F(DesktopSessionObjectsCrash, KilledAroundTheHeadWrite) {
  const struct {
    Step step;
    const char* name;
    bool published;
  } steps[] = {
      {Step::kTemporaryCreated, "temporary created", false},
      {Step::kTemporaryWritten, "temporary written", false},
      {Step::kTemporarySynced, "temporary synced", false},
      {Step::kRenamed, "renamed, folder not synced", true},
      {Step::kFolderSynced, "folder synced", true},
  };
  int trial = 0;
  for (const auto& row : steps) {
    // Head write 1 publishes the opening's migration; write n + 1 the n-th save.
    for (const uint32_t headWrite : {2u, 3u, 5u}) {
      SCOPED_TRACE(std::string(row.name) + ", head write " + std::to_string(headWrite));
      useTrial(++trial);
      headStep = row.step;
      // Armed at a step it never reaches so that the parent waits for the child's own kill;
      // the head watch replaces the hook when its write begins.
      const CrashOutcome outcome =
          runCrashTrial({Step::kFolderSynced, UINT32_MAX, {}},
                        [&](ChildChannel& c) { saveUntilKilled(c, headWrite); });
      ASSERT_TRUE(outcome.killed);
      EXPECT_EQ(acknowledged(outcome), int(headWrite) - 2);
      EXPECT_EQ(reopenedPens(), row.published ? headWrite - 1 : headWrite - 2);
    }
  }
}

TEST_F(DesktopSessionObjectsCrash, KilledBetweenObjectWrites) {
  int trial = 100;
  for (const Step step : {Step::kTemporaryWritten, Step::kRenamed}) {
    for (const uint32_t occurrence : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u}) {
      SCOPED_TRACE("write " + std::to_string(occurrence) + " step " +
                   std::to_string(static_cast<int>(step)));
      useTrial(++trial);
      const CrashOutcome outcome =
          runCrashTrial({step, occurrence, {}}, [&](ChildChannel& c) { saveUntilKilled(c); });
      ASSERT_TRUE(outcome.killed);
      const int saved = std::max(acknowledged(outcome), 0);
      const uint32_t pens = reopenedPens();
      EXPECT_TRUE(int(pens) == saved || int(pens) == saved + 1) << pens << " after " << saved;
    }
  }
}

TEST_F(DesktopSessionObjectsCrash, KilledAfterSpreadDelays) {
  constexpr uint32_t kTimedSaves = 6;
  useTrial(0);
  ForkedChild timed([&](ChildChannel& c) { saveUntilKilled(c); });
  ASSERT_EQ(timed.next(), kObjectsOpened);
  const auto opened = std::chrono::steady_clock::now();
  for (uint32_t serial = 1; serial <= kTimedSaves; ++serial) {
    ASSERT_EQ(timed.next(), std::to_string(serial));
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - opened);
  timed.kill();
  timed.drain();
  timed.wait();
  reopenedPens();

  constexpr int kTrials = 40;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const auto delay = span * trial / kTrials;
    SCOPED_TRACE("delay " + std::to_string(delay.count()) + " us");
    useTrial(200 + trial);
    const CrashOutcome outcome =
        runCrashTrial({std::nullopt, 0, delay}, [&](ChildChannel& c) { saveUntilKilled(c); });
    ASSERT_TRUE(outcome.killed);
    const int saved = std::max(acknowledged(outcome), 0);
    const uint32_t pens = reopenedPens();
    EXPECT_TRUE(int(pens) == saved || int(pens) == saved + 1) << pens << " after " << saved;
  }
  RecordProperty("timedSpanMicroseconds", static_cast<int>(span.count()));
}

}  // namespace
}  // namespace quillary::desktop::testing
