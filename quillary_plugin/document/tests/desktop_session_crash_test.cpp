#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "document/tests/desktop_session_crash_harness.h"
#include "document/tests/desktop_session_test_support.h"
#include "drawing/formats/session_file.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop::testing {
namespace {

namespace fs = std::filesystem;
using Step = RecoveryWriteStep;

constexpr uint32_t kMostSaves = 300;  // a child of the delay trials stops there and waits
const std::string kOpened = "opened";

class DesktopSessionCrash : public DesktopSessionTest {
 protected:
  DesktopSessionIdentityParts trialParts(int trial) const {
    DesktopSessionIdentityParts identity = parts;
    identity.documentId = "crash-" + std::to_string(trial);
    return identity;
  }

  // The child: once open, a pen and a save after another, each acknowledged once the save
  // returned.
  void saveUntilKilled(ChildChannel& channel, const DesktopSessionIdentityParts& identity) {
    DesktopSession session(Bytes(pdf), identity, factory(), {}, false, false, "", false);
    channel.report(kOpened);
    for (uint32_t serial = 1; serial <= kMostSaves; ++serial) {
      session.apply([serial](DesktopDocument& d) { return addSerialPen(d, serial); });
      session.save();
      channel.report(std::to_string(serial));
    }
    channel.awaitRelease();  // never comes
  }

  // The acknowledged saves, which must have come in order after the opening.
  static uint32_t acknowledged(const CrashOutcome& outcome) {
    EXPECT_FALSE(outcome.reports.empty());
    uint32_t count = 0;
    for (size_t i = 0; i < outcome.reports.size(); ++i) {
      EXPECT_EQ(outcome.reports[i], i == 0 ? kOpened : std::to_string(count + 1));
      if (i > 0) ++count;
    }
    return count;
  }

  size_t temporaries(const DesktopSessionIdentityParts& identity) const {
    const std::string name = desktopSessionIdentity(identity, sha256Hex(pdf));
    const std::string prefix = sha256Hex(name.data(), name.size()) + ".";
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(root())) {
      const std::string name = entry.path().filename();
      if (name.starts_with(prefix) && name.find(".tmp-") != std::string::npos) ++count;
    }
    return count;
  }

  // Reopens the identity of a killed child (so its lease is free again), checks that the
  // stored payload decodes with every check, returns how many of its pens it holds, and saves
  // once more on top of it.
  uint32_t reopenedPens(const DesktopSessionIdentityParts& identity) {
    auto session = open({}, false, false, false, &identity);
    DesktopDocument& document = session->document();
    const std::vector<drawing::Mark>& drawings = document.catalog().pages()[0]->drawings;
    const auto pens = static_cast<uint32_t>(drawings.size());
    EXPECT_TRUE(holdsSerialPens(document, pens));
    EXPECT_EQ(session->restoredFrom(), pens == 0 ? kRestoredFromNew : kRestoredFromLocal);
    if (const std::optional<Bytes> payload = script->store->read(kRecoveryAnnotations)) {
      const drawing::AnnotationSnapshot decoded = drawing::decodeAnnotationSnapshot(
          *payload, document.sourceDigest(), document.pageSizes(), drawing::kExactGeometry);
      EXPECT_EQ(decoded.catalog.pages()[0]->drawings.size(), pens);
    }
    EXPECT_TRUE(session->apply([pens](DesktopDocument& d) { return addSerialPen(d, pens + 1); }));
    session->close();
    return pens;
  }
};

TEST_F(DesktopSessionCrash, KilledAtEachStepOfTheAtomicWrite) {
  struct StepRow {
    Step step;
    const char* name;
    bool published;  // the save in flight is in place when the process dies
  };
  const StepRow steps[] = {
      {Step::kTemporaryCreated, "temporary created", false},
      {Step::kTemporaryWritten, "temporary written", false},
      {Step::kTemporarySynced, "temporary synced", false},
      {Step::kRenamed, "renamed, folder not synced", true},
      {Step::kFolderSynced, "folder synced", true},
  };
  int trial = 0;
  for (const StepRow& row : steps) {
    for (const uint32_t occurrence : {1u, 2u, 3u, 5u, 8u}) {
      SCOPED_TRACE(std::string(row.name) + ", write " + std::to_string(occurrence));
      const DesktopSessionIdentityParts identity = trialParts(++trial);
      const CrashOutcome outcome = runCrashTrial(
          {row.step, occurrence, {}}, [&](ChildChannel& c) { saveUntilKilled(c, identity); });
      ASSERT_TRUE(outcome.killed) << (outcome.reports.empty() ? "" : outcome.reports.back());
      EXPECT_EQ(acknowledged(outcome), occurrence - 1);
      // A process killed before its rename leaves its temporary behind.
      EXPECT_EQ(temporaries(identity), row.published ? 0u : 1u);
      EXPECT_EQ(reopenedPens(identity), row.published ? occurrence : occurrence - 1);
    }
  }
}

TEST_F(DesktopSessionCrash, KilledAfterSpreadDelays) {
  // The delays spread over the first saves as this machine runs them now: a first child is
  // timed from its opening to its sixth acknowledged save.
  constexpr uint32_t kTimedSaves = 6;
  const DesktopSessionIdentityParts timedIdentity = trialParts(0);
  ForkedChild timed([&](ChildChannel& c) { saveUntilKilled(c, timedIdentity); });
  ASSERT_EQ(timed.next(), kOpened);
  const auto opened = std::chrono::steady_clock::now();
  for (uint32_t serial = 1; serial <= kTimedSaves; ++serial) {
    ASSERT_EQ(timed.next(), std::to_string(serial));
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - opened);
  timed.kill();
  const uint32_t timedSaved = kTimedSaves + static_cast<uint32_t>(timed.drain().size());
  timed.wait();
  const uint32_t timedPens = reopenedPens(timedIdentity);
  EXPECT_TRUE(timedPens == timedSaved || timedPens == timedSaved + 1);

  constexpr int kTrials = 80;
  uint32_t acknowledgedSaves = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const auto delay = span * trial / kTrials;
    SCOPED_TRACE("delay " + std::to_string(delay.count()) + " us");
    const DesktopSessionIdentityParts identity = trialParts(trial);
    const CrashOutcome outcome = runCrashTrial(
        {std::nullopt, 0, delay}, [&](ChildChannel& c) { saveUntilKilled(c, identity); });
    ASSERT_TRUE(outcome.killed) << (outcome.reports.empty() ? "" : outcome.reports.back());
    const uint32_t saved = acknowledged(outcome);
    const uint32_t pens = reopenedPens(identity);
    // The last acknowledged save, or the complete one in flight.
    EXPECT_TRUE(pens == saved || pens == saved + 1) << pens << " pens after " << saved;
    acknowledgedSaves += saved;
  }
  RecordProperty("timedSpanMicroseconds", static_cast<int>(span.count()));
  RecordProperty("acknowledgedSaves", static_cast<int>(acknowledgedSaves));
}

}  // namespace
}  // namespace quillary::desktop::testing
