// Whole-archive sync over an in-memory journal storage and a scripted server: opening, staging,
// uploads under a fixed operation id, conflicts and their resolution, disposal.

#include "sync_coordinator/sync_coordinator.h"

#include "reader_errors/quillary_errors.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using testing_support::repeatedHash;
using testing_support::syncArchive;
using MemoryStorage = testing_support::MemorySyncStorage;

// The server's whole-archive head and what it was sent.
struct Server {
  // Compared in full by every upload, so a test moves the server simply by assigning another head.
  QuillarySyncHead head;
  // Filled on arrival, before the conflict check; a refused upload is listed here too.
  QList<QuillarySyncUpload> uploads;
  int64_t receiptStep = 1;  // the revision it answers is base + this
  // Counts head reads, which lets a test prove that a disposed coordinator never asked the server.
  int fetches = 0;
};

// The shared pointer is taken by value so that the coroutine frame keeps the server alive,
// whatever the caller does with its own copy.
QCoro::Task<QuillarySyncHead> serverHead(std::shared_ptr<Server> server) {
  ++server->fetches;
  co_return QuillarySyncHead(server->head);
}

// Source and legacy carry over from the upload's base; only the revision and the archive hash are
// new.
QuillarySyncHead storedHead(const QuillarySyncUpload& upload, int64_t revision) {
  return QuillarySyncHead{revision, upload.base.source, upload.base.legacy, upload.hash};
}

// Acts as a compare-and-swap: the upload is stored only when its base equals the current head. A
// base at revision 3 with a step of 1 gives receipt and head 4; with a step of 2 both become 5.
QCoro::Task<int64_t> serverUpload(std::shared_ptr<Server> server, QuillarySyncUpload upload) {
  server->uploads.append(upload);
  // Comes after the append, so an empty upload list in a test means that nothing was sent at all,
  // not that something was sent and refused.
  if (!upload.base.same(server->head)) throw talvo::QuillarySyncConflict();
  const int64_t revision = upload.base.revision + server->receiptStep;
  server->head = storedHead(upload, revision);
  co_return revision;
}

// Runs the task to its end and turns the result into text, so that success and failure compare
// with one EXPECT_EQ. A returned value is dropped; tests that need it call runTask themselves.
// Conflicts get their bare type name, other failures a type and message such as "StateError: Sync
// is not open".
template <typename T>
std::string outcome(QCoro::Task<T> task) {
  try {
    talvo::testing::runTask(std::move(task));
    return "ok";
  } catch (const talvo::QuillarySyncConflict&) {
    return "QuillarySyncConflict";
  } catch (...) {
    return talvo::testing::describeFailure(std::current_exception());
  }
}

// The members depend on each other in declaration order: the head needs the hash of headArchive,
// the server starts from the head, and the coordinator needs storage and server. Reordering them
// would read members that are not yet constructed.
class SyncCoordinatorTest : public ::testing::Test {
 protected:
  const QString source = repeatedHash('a');
  const QString legacy = repeatedHash('b');
  // Its hash is the head's snapshot, so to the coordinator this archive is one with nothing new in
  // it.
  const QByteArray headArchive = syncArchive(source, 'h');
  const QuillarySyncHead head{3, source, legacy, talvo::hexSha256(headArchive)};
  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
  std::shared_ptr<Server> server = std::make_shared<Server>(Server{head, {}, 1, 0});

  // Every coordinator made here shares the fixture's storage and server, so a second one sees the
  // journal the first one wrote. The lambdas hold the server through their own shared pointer, not
  // through the fixture.
  std::unique_ptr<QuillarySyncCoordinator> makeCoordinator() {
    auto remote = server;
    return std::make_unique<QuillarySyncCoordinator>(
        storage, [remote] { return serverHead(remote); },
        [remote](QuillarySyncUpload upload) { return serverUpload(remote, std::move(upload)); });
  }

  std::unique_ptr<QuillarySyncCoordinator> coordinator = makeCoordinator();

  // ASSERT_EQ leaves only this helper when it fails; the calling test carries on.
  void openSeeded() { ASSERT_EQ(outcome(coordinator->open(head, true)), "ok"); }
};

TEST_F(SyncCoordinatorTest, SeededOpenStartsTheJournalAtTheHeadUnseededConflictsAndWritesNothing) {
  EXPECT_EQ(outcome(coordinator->open(head, false)), "QuillarySyncConflict");
  EXPECT_TRUE(storage->writes.isEmpty());
  EXPECT_FALSE(coordinator->isOpened());

  // The seeded open is tried on a new coordinator, because one whose open has failed may refuse
  // another, as the next test shows.
  auto fresh = makeCoordinator();
  ASSERT_EQ(outcome(fresh->open(head, true)), "ok");
  ASSERT_EQ(storage->writes.size(), 1);
  // Compared byte for byte, so field order, the absence of spaces and the explicit null for
  // "pending" are all part of the format.
  const QByteArray expected = "{\"schema\":\"quillary-sync-1\",\"head\":{\"revision\":3,\"source\":\"" +
                              source.toLatin1() + "\",\"legacy\":\"" + legacy.toLatin1() +
                              "\",\"snapshot\":\"" + head.snapshot->toLatin1() +
                              "\"},\"pending\":null}";
  EXPECT_EQ(storage->writes.first(), expected);
  EXPECT_EQ(outcome(fresh->open(head, true)), "StateError: Sync already open");
}

// Each stored head differs from the opened one in a single identity field while revision and
// snapshot agree, so the conflict can come only from that field.
TEST_F(SyncCoordinatorTest, JournalOfOtherNotesLeavesTheCoordinatorUnopened) {
  struct Case {
    const char* name;
    QuillarySyncHead stored;
  };
  const Case cases[] = {
      {"source", {3, repeatedHash('c'), legacy, head.snapshot}},
      {"legacy", {3, source, repeatedHash('c'), head.snapshot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal is placed in storage directly. A stored journal is then read and checked even
    // though the open asks for seeding.
    storage->stored = quillary_sync::encode({c.stored, std::nullopt});
    storage->writes.clear();
    auto opened = makeCoordinator();
    EXPECT_EQ(outcome(opened->open(head, true)), "QuillarySyncConflict");
    EXPECT_EQ(outcome(opened->stage(syncArchive(source, 'x'))), "StateError: Sync is not open");
    // A failed open still uses up the coordinator: it can neither work nor be opened again.
    EXPECT_EQ(outcome(opened->open(head, true)), "StateError: Sync already open");
    // The journal of the other notes must survive; seeding over it would lose their history.
    EXPECT_TRUE(storage->writes.isEmpty());
  }
}

TEST_F(SyncCoordinatorTest, StageKeepsTheFirstChangedArchiveAndRefusesOversizedAtOnce) {
  openSeeded();
  // Already includes the write made by the seeding, so the checks below count from here.
  const int written = storage->writes.size();
  // The archive hashes to the head's snapshot, so there is nothing to upload and the journal is
  // not rewritten.
  EXPECT_EQ(outcome(coordinator->stage(headArchive)), "ok");
  EXPECT_EQ(storage->writes.size(), written);

  const QByteArray first = syncArchive(source, 'x');
  EXPECT_EQ(outcome(coordinator->stage(first)), "ok");
  ASSERT_EQ(storage->writes.size(), written + 1);
  const auto pending = coordinator->pendingUpload();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->snapshot, first);
  EXPECT_TRUE(pending->base.same(head));
  // Version 4 shows as the 4 that opens the third group and as 8, 9, a or b at the start of the
  // fourth. Lower case matters, since the journal reader refuses upper-case ids.
  static const QRegularExpression v4(QStringLiteral(
      "^[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89ab][a-f0-9]{3}-[a-f0-9]{12}$"));
  EXPECT_TRUE(v4.match(pending->operation).hasMatch()) << pending->operation.toStdString();

  // Reports success yet changes nothing: while one upload waits, a later archive neither replaces
  // it nor queues behind it.
  EXPECT_EQ(outcome(coordinator->stage(syncArchive(source, 'y'))), "ok");
  EXPECT_EQ(storage->writes.size(), written + 1);
  EXPECT_EQ(coordinator->pendingUpload()->snapshot, first);

  // One byte over the limit. The task is ready before any event loop runs, so the size is checked
  // ahead of any waiting.
  QCoro::Task<void> oversized = coordinator->stage(QByteArray(kQuillarySyncArchiveLimit + 1, 'z'));
  EXPECT_TRUE(oversized.isReady());
  EXPECT_EQ(outcome(std::move(oversized)), "StateError: Checkpoint exceeds the sync limit");
  EXPECT_TRUE(server->uploads.isEmpty());
}

TEST_F(SyncCoordinatorTest, ASecondSynchronizeWhileOneRunsFailsAtOnce) {
  openSeeded();
  // The task starts running when it is called, which is why the coordinator is busy before
  // anything awaits it.
  QCoro::Task<void> first = coordinator->synchronize(syncArchive(source, 'x'));
  EXPECT_TRUE(coordinator->isBusy());
  QCoro::Task<void> second = coordinator->synchronize(syncArchive(source, 'y'));
  EXPECT_TRUE(second.isReady());
  // One message serves both reasons for refusal, so the text does not tell which of them applied.
  EXPECT_EQ(outcome(std::move(second)),
            "StateError: A checkpoint is pending or exceeds the sync limit");
  // Only the immediate finish is checked here; the outcome is not read.
  QCoro::Task<void> keep = coordinator->keepLocal(syncArchive(source, 'y'), head);
  EXPECT_TRUE(keep.isReady());
  EXPECT_EQ(outcome(std::move(first)), "ok");
  EXPECT_FALSE(coordinator->isBusy());
  ASSERT_EQ(server->uploads.size(), 1);
  // The head was at revision 3 and the receipt added 1.
  EXPECT_EQ(coordinator->journalHead()->revision, 4);
  EXPECT_FALSE(coordinator->pendingUpload());

  // The archive refused above goes through once the first run has ended, now on base 4, giving 5.
  EXPECT_EQ(outcome(coordinator->synchronize(syncArchive(source, 'y'))), "ok");
  EXPECT_EQ(server->uploads.size(), 2);
  EXPECT_EQ(coordinator->journalHead()->revision, 5);
  // Over the limit, even when idle.
  QCoro::Task<void> oversized =
      coordinator->synchronize(QByteArray(kQuillarySyncArchiveLimit + 1, 'z'));
  EXPECT_TRUE(oversized.isReady());
}

TEST_F(SyncCoordinatorTest, AWrongReceiptKeepsTheUploadAndTheNextFlushResendsItsOperation) {
  openSeeded();
  // Over base 3 the server now answers 5, where the coordinator accepts 4.
  server->receiptStep = 2;
  EXPECT_EQ(outcome(coordinator->synchronize(syncArchive(source, 'x'))),
            "StateError: Invalid annotation sync receipt");
  // The upload stays pending under its id and the journal head stays at 3, so a resend can carry
  // the same operation and base.
  ASSERT_TRUE(coordinator->pendingUpload());
  const QString operation = coordinator->pendingUpload()->operation;
  EXPECT_TRUE(coordinator->journalHead()->same(head));

  // As after a restart: a new coordinator over the same stored journal.
  server->head = head;
  server->receiptStep = 1;
  coordinator = makeCoordinator();
  // Opens without seeding because a journal exists in storage; with none, the same call is a
  // conflict.
  ASSERT_EQ(outcome(coordinator->open(head, false)), "ok");
  const auto flushed = talvo::testing::runTask(coordinator->flushPending());
  ASSERT_TRUE(flushed);
  EXPECT_EQ(flushed->operation, operation);
  // The first entry is the send whose receipt was refused, the second its repeat.
  ASSERT_EQ(server->uploads.size(), 2);
  EXPECT_EQ(server->uploads[1].operation, operation);
  EXPECT_EQ(coordinator->journalHead()->revision, 4);
  EXPECT_FALSE(coordinator->pendingUpload());
  // With nothing pending the flush returns an empty optional instead of failing.
  EXPECT_FALSE(talvo::testing::runTask(coordinator->flushPending()));
}

TEST_F(SyncCoordinatorTest, SynchronizeConflictsWhenTheServerMovedAndKeepLocalResolvesOnTop) {
  openSeeded();
  const QByteArray other = syncArchive(source, 'o');
  // The server is one revision ahead, while the journal still stands at 3.
  server->head = QuillarySyncHead{4, source, legacy, talvo::hexSha256(other)};
  const QByteArray mine = syncArchive(source, 'm');
  EXPECT_EQ(outcome(coordinator->synchronize(mine)), "QuillarySyncConflict");
  // The mismatch is found from the fetched head, before anything is sent.
  EXPECT_TRUE(server->uploads.isEmpty());

  const QuillarySyncHead reviewed = talvo::testing::runTask(coordinator->reviewConflict());
  EXPECT_TRUE(reviewed.same(server->head));
  // A reviewed head the server no longer holds cannot be resolved on.
  const QuillarySyncHead older{2, source, legacy, repeatedHash('d')};
  EXPECT_EQ(outcome(coordinator->keepLocal(mine, older)), "QuillarySyncConflict");
  // The server moved again after the review.
  const QuillarySyncHead moved = server->head;
  server->head = QuillarySyncHead{5, source, legacy, repeatedHash('e')};
  EXPECT_EQ(outcome(coordinator->keepLocal(mine, moved)), "QuillarySyncConflict");
  // Puts back the head that was reviewed, so the next call meets the condition the last two broke.
  server->head = moved;

  EXPECT_EQ(outcome(coordinator->keepLocal(mine, reviewed)), "ok");
  ASSERT_EQ(server->uploads.size(), 1);
  EXPECT_TRUE(server->uploads[0].base.same(reviewed));
  EXPECT_EQ(server->uploads[0].snapshot, mine);
  // The upload was based on the reviewed revision 4, not on the journal's 3, so the receipt is 5.
  EXPECT_EQ(coordinator->journalHead()->revision, 5);
  EXPECT_EQ(coordinator->journalHead()->snapshot, talvo::hexSha256(mine));
}

TEST_F(SyncCoordinatorTest, KeepLocalOverTheSameServerArchiveAdoptsTheHeadAndDropsThePending) {
  openSeeded();
  // Leaves an upload pending on base 3, which the head below makes stale.
  EXPECT_EQ(outcome(coordinator->stage(syncArchive(source, 'p'))), "ok");
  const QByteArray same = syncArchive(source, 's');
  server->head = QuillarySyncHead{4, source, legacy, talvo::hexSha256(same)};
  // The kept archive hashes to the server's snapshot, so adopting head 4 settles the conflict
  // without an upload.
  EXPECT_EQ(outcome(coordinator->keepLocal(same, server->head)), "ok");
  // The stale pending upload never went over a head it was not made on; nothing went out.
  EXPECT_TRUE(server->uploads.isEmpty());
  EXPECT_TRUE(coordinator->journalHead()->same(server->head));
  EXPECT_FALSE(coordinator->pendingUpload());
  EXPECT_TRUE(talvo::testing::runTask(coordinator->hasUnchangedCheckpoint(same)));
}

// The server's notes were put back to revision 2 (below the journal's 3), then another device
// saved a revision 3 of its own: what waits here never goes up over it, and the review shows the
// server's head each time; keeping this device's notes puts them on top of the reviewed one.
TEST_F(SyncCoordinatorTest, AServerPutBackIsReviewedAndNothingGoesUpOverNotesNotSeen) {
  openSeeded();
  const QByteArray mine = syncArchive(source, 'm');
  EXPECT_EQ(outcome(coordinator->stage(mine)), "ok");
  server->head = QuillarySyncHead{2, source, legacy, repeatedHash('c')};
  EXPECT_EQ(outcome(coordinator->synchronize(mine)), "QuillarySyncConflict");
  EXPECT_EQ(talvo::testing::runTask(coordinator->reviewConflict()).revision, 2);

  // The revision equals the journal's 3 but the snapshot differs, so comparing revision numbers
  // alone would miss this conflict.
  server->head = QuillarySyncHead{3, source, legacy, repeatedHash('e')};
  EXPECT_EQ(outcome(coordinator->flushPending()), "QuillarySyncConflict");
  EXPECT_EQ(outcome(coordinator->synchronize(mine)), "QuillarySyncConflict");
  EXPECT_TRUE(server->uploads.isEmpty());
  // Conflicts leave the waiting upload in the journal; only the resolution below clears it.
  EXPECT_TRUE(coordinator->pendingUpload());

  const QuillarySyncHead reviewed = talvo::testing::runTask(coordinator->reviewConflict());
  EXPECT_TRUE(reviewed.same(server->head));
  EXPECT_EQ(outcome(coordinator->keepLocal(mine, reviewed)), "ok");
  ASSERT_EQ(server->uploads.size(), 1);
  EXPECT_TRUE(server->uploads[0].base.same(reviewed));
  EXPECT_EQ(coordinator->journalHead()->revision, 4);
  EXPECT_FALSE(coordinator->pendingUpload());
}

TEST_F(SyncCoordinatorTest, UnchangedCheckpointIsFalseWhilePendingAndRefusesInvalidArchives) {
  openSeeded();
  EXPECT_TRUE(talvo::testing::runTask(coordinator->hasUnchangedCheckpoint(headArchive)));
  EXPECT_FALSE(talvo::testing::runTask(coordinator->hasUnchangedCheckpoint(syncArchive(source, 'x'))));
  // An unreadable archive is an error, not a plain false, so a caller cannot take it for changed
  // notes.
  EXPECT_EQ(outcome(coordinator->hasUnchangedCheckpoint(QByteArray(143, 'a'))),
            "FormatException: Invalid annotation archive");
  EXPECT_EQ(outcome(coordinator->stage(syncArchive(source, 'x'))), "ok");
  // The archive still matches the head, but the waiting upload alone makes the answer false.
  EXPECT_FALSE(talvo::testing::runTask(coordinator->hasUnchangedCheckpoint(headArchive)));
}

TEST_F(SyncCoordinatorTest, AFailedJournalWriteLeavesThePreviousJournalInForce) {
  openSeeded();
  storage->failWrites = true;
  EXPECT_EQ(outcome(coordinator->stage(syncArchive(source, 'x'))), "StateError: write refused");
  // The pending upload becomes visible only once the journal is written, so memory never runs
  // ahead of storage.
  EXPECT_FALSE(coordinator->pendingUpload());
  storage->failWrites = false;
  EXPECT_EQ(outcome(coordinator->stage(syncArchive(source, 'x'))), "ok");
  EXPECT_TRUE(coordinator->pendingUpload());
}

TEST_F(SyncCoordinatorTest, DisposeFailsEveryQueuedOperation) {
  openSeeded();
  // None of the three tasks is awaited before the disposal, so each must learn of it when it
  // resumes.
  QCoro::Task<void> staged = coordinator->stage(syncArchive(source, 'x'));
  QCoro::Task<void> synced = coordinator->synchronize(syncArchive(source, 'y'));
  QCoro::Task<QuillarySyncHead> reviewed = coordinator->reviewConflict();
  coordinator->dispose();
  EXPECT_EQ(outcome(std::move(staged)), "StateError: Annotation sync disposed");
  EXPECT_EQ(outcome(std::move(synced)), "StateError: Annotation sync disposed");
  EXPECT_EQ(outcome(std::move(reviewed)), "StateError: Annotation sync disposed");
  // Disposal is final and takes precedence over the "already open" check.
  EXPECT_EQ(outcome(coordinator->open(head, true)), "StateError: Annotation sync disposed");
  EXPECT_TRUE(server->uploads.isEmpty());
  EXPECT_EQ(server->fetches, 0);
}

}  // namespace
}  // namespace quillary_vexa
