// The object reader sync over a real object coordinator and transport against the fake
// backend in object mode: the opened-in-conflict state, review, keepLocal and the checkpoint
// scope check.

#include "platform/quillary/talvo_object_reader_sync.h"

#include "object_document_fixture.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "testing/sync_archive.h"
#include "utils/json.h"

namespace talvo {
namespace {

using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillaryObjectScope;
using quillary_vexa::QuillarySegmentedHead;
using quillary_vexa::QuillarySegmentedSyncCoordinator;
using quillary_vexa::QuillarySyncHead;
using testing::runTask;

// The engine's checkpoint in object mode: "QLRYREF1" and the reference's JSON.
QByteArray checkpointReference(const QuillaryObjectScope& scope, const QuillaryObjectRef& root) {
  Json json = Json::object();
  json["scope"] = scope.toJson();
  json["root"] = root.toJson();
  json["generation"] = 2;
  json["initial_archive_sha256"] = nullptr;
  // The JSON follows the marker directly, with no length or separator between them.
  return QByteArray("QLRYREF1") + writeJsonBytes(json);
}

// Catches a conflict before outcomeOf can see it and answers its plain name, whatever its message.
// Other results keep the text outcomeOf gives them.
std::string syncOutcome(const std::function<void()>& action) {
  bool conflict = false;
  const std::string outcome = outcomeOf([&] {
    try {
      action();
    } catch (const QuillarySyncConflict&) {
      conflict = true;
    }
  });
  return conflict ? "QuillarySyncConflict" : outcome;
}

// Plays two devices on one server. The fixture's storage and remote belong to this device; the
// other one gets its own for the length of a call. The adapter's callbacks only record or throw,
// so a test can tell how far an operation got.
class TalvoObjectReaderSyncTest : public ObjectDocumentTest {
 protected:
  // Another device commits a tree of its own: the server moves past this device.
  QuillarySegmentedHead otherDeviceCommits(const char* tag = "other") {
    // A storage of its own keeps this device's journal counters untouched, while the shared scope
    // makes both devices work on the same document.
    auto other = std::make_shared<quillary_vexa::testing::MemorySegmentedStorage>(capabilities_.scope);
    const auto tree = other->addTree(1, 2, tag);
    auto otherRepository = makeRepository();
    const auto remote = freshRemote(*otherRepository);
    // It starts from whatever the server holds now.
    const QuillarySegmentedHead current = runTask(remote->head());
    QuillarySegmentedSyncCoordinator coordinator(capabilities_.scope, other, remote);
    runTask(coordinator.open(current, true));
    // Works only after open(), which gives the coordinator the head that its commit builds on.
    runTask(coordinator.synchronize(tree.root));
    // Asked again through a new remote, so the answer is what the server holds after the commit.
    return runTask(freshRemote(*otherRepository)->head());
  }

  // Builds a new coordinator but does not open it. A test that starts outside a conflict must open
  // coordinator_ itself before using the adapter.
  std::unique_ptr<TalvoObjectReaderSync> adapter(bool openedInConflict) {
    coordinator_ = std::make_shared<QuillarySegmentedSyncCoordinator>(capabilities_.scope, storage_,
                                                                       remote_);
    // Stands for the engine's preparation of the chosen copy: it notes the head it was given,
    // ignores the checkpoint and answers whatever the test put in preparedCheckpoint_.
    auto prepare = [this](QuillarySegmentedHead head, QByteArray) -> QCoro::Task<QByteArray> {
      prepared_.push_back(head);
      co_return QByteArray(preparedCheckpoint_);
    };
    return std::make_unique<TalvoObjectReaderSync>(
        coordinator_, capabilities_.scope, [this] { ++identityChecks_; },
        [this] { if (closing_) throw QuillaryAccessException(QStringLiteral("network_failed")); },
        openedInConflict, prepare);
  }

  // The revision and the hash come from the server's head, the source and legacy hashes from the
  // scope, because the segmented head is compared with the reader's own head type.
  QuillarySyncHead syncHead(const QuillarySegmentedHead& head) const {
    return QuillarySyncHead{head.revision, capabilities_.scope.source, capabilities_.scope.legacy,
                            head.hash};
  }

  std::shared_ptr<QuillarySegmentedSyncCoordinator> coordinator_;
  std::vector<QuillarySegmentedHead> prepared_;
  QByteArray preparedCheckpoint_;
  int identityChecks_ = 0;
  bool closing_ = false;
};

TEST_F(TalvoObjectReaderSyncTest, OpenedInConflictRefusesWithoutARequestAndReviewsTheTransport) {
  const QuillarySegmentedHead server = otherDeviceCommits();
  const auto mine = storage_->addTree(1, 1, "mine");
  const QByteArray checkpoint = checkpointReference(capabilities_.scope, mine.root);
  auto sync = adapter(true);
  // The other device's commit made requests of its own, which must not count here.
  backend_->clearRequestLog();
  EXPECT_EQ(syncOutcome([&] { runTask(sync->stage(checkpoint)); }), "QuillarySyncConflict");
  EXPECT_EQ(syncOutcome([&] { runTask(sync->synchronize(checkpoint)); }), "QuillarySyncConflict");
  // This question is answered with false rather than with a conflict.
  EXPECT_FALSE(runTask(sync->hasUnchangedCheckpoint(checkpoint)));
  EXPECT_TRUE(routes().empty());
  EXPECT_EQ(storage_->journalReads, 0);

  const QuillarySyncHead reviewed = runTask(sync->reviewConflict());
  EXPECT_TRUE(reviewed.same(syncHead(server)));
  // The review costs exactly one head request. The journal is still unread, so the head came from
  // the transport and not from the coordinator.
  EXPECT_EQ(countOf(kHead), 1);
  EXPECT_EQ(storage_->journalReads, 0);
  EXPECT_GT(identityChecks_, 0);
}

TEST_F(TalvoObjectReaderSyncTest, KeepLocalOnAMovedHeadConflictsBeforePreparingTheChoice) {
  const QuillarySegmentedHead first = otherDeviceCommits();
  auto sync = adapter(true);
  const QuillarySyncHead reviewed = runTask(sync->reviewConflict());
  ASSERT_TRUE(reviewed.same(syncHead(first)));
  // The reviewed head is now one commit behind the server, so the choice was made against notes
  // that nobody has seen.
  otherDeviceCommits("again");  // the server moves again after the review
  const auto mine = storage_->addTree(1, 1, "mine");
  const QByteArray checkpoint = checkpointReference(capabilities_.scope, mine.root);
  EXPECT_EQ(syncOutcome([&] { runTask(sync->keepLocal(checkpoint, reviewed)); }), "QuillarySyncConflict");
  // The check comes before the preparation, so nothing local has been changed, and the adapter
  // stays in conflict for a new review.
  EXPECT_TRUE(prepared_.empty());
  EXPECT_TRUE(sync->openedInConflict());
}

TEST_F(TalvoObjectReaderSyncTest, KeepLocalOpensAtTheReviewedHeadAndLaterStagesReachTheCoordinator) {
  otherDeviceCommits();
  auto sync = adapter(true);
  const QuillarySyncHead reviewed = runTask(sync->reviewConflict());
  auto mine = storage_->addTree(1, 1, "mine");
  // Must be set before keepLocal(), which takes its checkpoint from the prepare callback.
  preparedCheckpoint_ = checkpointReference(capabilities_.scope, mine.root);
  runTask(sync->keepLocal(checkpointReference(capabilities_.scope, mine.root), reviewed));
  ASSERT_EQ(prepared_.size(), 1u);
  // The copy is prepared once, for the head that was reviewed.
  EXPECT_EQ(prepared_[0].revision, reviewed.revision);
  EXPECT_FALSE(sync->openedInConflict());
  const QuillarySegmentedHead after = runTask(freshRemote(*repository_)->head());
  // The local tree is committed on top of the reviewed head: one revision more, with this device's
  // root.
  EXPECT_EQ(after.revision, reviewed.revision + 1);
  ASSERT_TRUE(after.root);
  EXPECT_EQ(*after.root, mine.root);
  // The prepared checkpoint is now what the server holds, so there is nothing left to send.
  EXPECT_TRUE(runTask(sync->hasUnchangedCheckpoint(preparedCheckpoint_)));

  storage_->addStroke(mine, 0, "more");
  const int writes = storage_->journalWrites;
  runTask(sync->stage(checkpointReference(capabilities_.scope, mine.root)));
  // Exactly one journal write shows that the stage is no longer refused but handed to the
  // coordinator.
  EXPECT_EQ(storage_->journalWrites, writes + 1);
}

TEST_F(TalvoObjectReaderSyncTest, CheckpointsOfAnotherKindOrScopeAreRefused) {
  auto sync = adapter(false);
  runTask(coordinator_->open(capabilities_.head, true));
  const auto mine = storage_->addTree(1, 1, "mine");
  QuillaryObjectScope foreign = capabilities_.scope;
  // Only the legacy hash differs, so a matching source is not enough for a checkpoint to be
  // accepted.
  foreign.legacy = quillary_vexa::testing_support::repeatedHash('9');
  // A whole archive instead of a reference. Its source is the right one, so its kind alone causes
  // the refusal.
  const QByteArray archive = quillary_vexa::testing_support::syncArchive(capabilities_.scope.source);
  for (const QByteArray& bytes : {archive, checkpointReference(foreign, mine.root)}) {
    EXPECT_EQ(outcomeOf([&] { runTask(sync->stage(bytes)); }),
              "FormatException: Reader annotation checkpoint scope changed");
  }
  // The checkpoint below has the right scope, so the error comes from the closing callback, and it
  // comes before a request is made.
  closing_ = true;
  backend_->clearRequestLog();
  EXPECT_EQ(outcomeOf([&] {
              runTask(sync->synchronize(checkpointReference(capabilities_.scope, mine.root)));
            }),
            "QuillaryAccessException(network_failed)");
  EXPECT_TRUE(routes().empty());
}

}  // namespace
}  // namespace talvo
