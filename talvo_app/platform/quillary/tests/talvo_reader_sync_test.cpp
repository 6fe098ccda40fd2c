// The reader sync adapters over real coordinators and the repository, against the fake
// backend over HTTPS.

#include "platform/quillary/talvo_reader_sync.h"

#include "fake_backend/reader_state.h"
#include "reader_backend_fixture.h"
#include "platform/quillary/quillary_repository.h"
#include "sync_coordinator/sync_coordinator.h"
#include "testing/qt_test_support.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using fake_backend::ScriptedFailure;
using quillary_vexa::QuillarySyncHead;
using quillary_vexa::testing_support::MemorySyncStorage;
using quillary_vexa::testing_support::syncArchive;
using testing::runTask;

constexpr const char* kSyncSaveRoute = "PUT /api/v2/quillary/books/{id}/snapshot";

// Runs a task to its end and turns the outcome into text, so that success, a conflict and an
// access code can be compared in a single expectation. The task's value is dropped. The general
// Exception handler stands last because C++ takes the first handler that matches.
template <typename T>
std::string syncOutcome(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
    return "ok";
  } catch (const QuillarySyncConflict&) {
    return "QuillarySyncConflict";
  } catch (const QuillaryAccessException& error) {
    return error.code().toStdString();
  } catch (const Exception& error) {
    return error.toString().toStdString();
  }
}

ScriptedFailure status(int code) {
  ScriptedFailure failure;
  failure.status = code;
  return failure;
}

// Tests open a document through the repository, build a coordinator over it, give it the server's
// head, and then let it upload archives. They check the result twice, by the coordinator's own
// state and by opening the document again from the server.
class TalvoReaderSyncTest : public testing::ReaderBackendTest {
 protected:
  static QuillarySyncHead headOf(const QuillaryRemoteDocument& d) {
    // Filled by position, so the order of revision, source, legacy and snapshot has to follow the
    // declaration of QuillarySyncHead.
    return QuillarySyncHead{d.revision, d.sourceSha256, d.legacySha256, d.snapshotSha256};
  }

  int checks = 0;
  std::function<void()> check = [this] { ++checks; };
  // Holds the journal. Coordinators given this same object in one test share it, which is how a
  // later one can find an upload left by an earlier one.
  std::shared_ptr<MemorySyncStorage> storage = std::make_shared<MemorySyncStorage>();
};

TEST_F(TalvoReaderSyncTest, WholeArchiveSyncUploadsThroughTheSnapshotSave) {
  const QuillaryRemoteDocument opened = document(10);
  TalvoLegacyReaderSync sync(createQuillarySync(check, opened, *books_, storage));
  ASSERT_EQ(syncOutcome(sync.coordinator()->open(headOf(opened), true)), "ok");
  const QByteArray archive = syncArchive(opened.sourceSha256, 'w');
  EXPECT_EQ(syncOutcome(sync.synchronize(archive)), "ok");
  // Shows that the caller's check is really run along the way. How often it runs is left open.
  EXPECT_GT(checks, 0);
  const QuillaryRemoteDocument reopened = runTask(books_->open(opened.bookId));
  // Reading the document back from the server proves the save: one revision more, carrying the
  // hash of exactly this archive.
  EXPECT_EQ(reopened.revision, opened.revision + 1);
  EXPECT_EQ(reopened.snapshotSha256, hexSha256(archive));
  EXPECT_TRUE(runTask(sync.hasUnchangedCheckpoint(archive)));
}

TEST_F(TalvoReaderSyncTest, UploadMapsRevisionConflictsAndPassesOtherFailures) {
  const QuillaryRemoteDocument opened = document(11);
  struct Case {
    int status;
    const char* result;
  };
  // 412 and 409 both mean that the server's notes have moved on, so they become a conflict for the
  // student to settle. 429 keeps its own code, as trying again later may be enough.
  const Case cases[] = {{412, "QuillarySyncConflict"}, {409, "QuillarySyncConflict"}, {429, "rate_limited"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Fresh storage for each case, because the failed upload stays in the journal and would
    // otherwise be waiting when the next coordinator opens.
    auto coordinator = createQuillarySync(check, opened, *books_, std::make_shared<MemorySyncStorage>());
    ASSERT_EQ(syncOutcome(coordinator->open(headOf(opened), true)), "ok");
    backend().scriptFailure(kSyncSaveRoute, status(c.status));
    EXPECT_EQ(syncOutcome(coordinator->synchronize(syncArchive(opened.sourceSha256, 'c'))),
              c.result);
    // The upload stays pending for the next attempt.
    EXPECT_TRUE(coordinator->pendingUpload());
  }
}

TEST_F(TalvoReaderSyncTest, AFailingCheckEndsTheStepBeforeAnyRequest) {
  const QuillaryRemoteDocument opened = document(12);
  bool closing = false;
  // The guard reads `closing` by reference, so it passes while the coordinator opens and throws
  // from the moment the test sets the flag.
  const auto guard = [&closing] {
    if (closing) throw QuillaryAccessException(QStringLiteral("network_failed"));
  };
  auto coordinator = createQuillarySync(guard, opened, *books_, storage);
  ASSERT_EQ(syncOutcome(coordinator->open(headOf(opened), true)), "ok");
  closing = true;
  // Drops the requests made while opening, so an empty log afterwards proves that the check came
  // before any network use.
  backend().clearRequestLog();
  EXPECT_EQ(syncOutcome(coordinator->synchronize(syncArchive(opened.sourceSha256, 'n'))),
            "network_failed");
  EXPECT_TRUE(backend().requestLog().empty());
}

// The server stores the save but its reply never arrives; the client goes away. The next
// coordinator over the same journal resends the same operation and adopts the replayed receipt.
TEST_F(TalvoReaderSyncTest, ASaveStoredWithoutAReplyIsResentAndAdoptedWithoutAConflict) {
  const QuillaryRemoteDocument opened = document(13);
  auto first = createQuillarySync(check, opened, *books_, storage);
  ASSERT_EQ(syncOutcome(first->open(headOf(opened), true)), "ok");
  ScriptedFailure stall;
  stall.applyThenStall = true;
  stall.times = 1;
  backend().scriptFailure(kSyncSaveRoute, stall);
  const QByteArray archive = syncArchive(opened.sourceSha256, 'k');
  // Started but not awaited: the upload advances while the loop below processes events, and its
  // task is kept so that its end can be checked later.
  QCoro::Task<void> lost = first->synchronize(archive);
  const auto stored = [&] {
    // Stays 0 when the backend holds no override for this document, so the test compares with a
    // count taken first and does not assume a starting number.
    int revisions = 0;
    backend().withState([&](fake_backend::BackendState& s) {
      const fake_backend::ReaderDocumentKey key{"book", opened.bookId, kMember};
      const auto found = s.reader.overrides.find(key);
      if (found != s.reader.overrides.end()) revisions = int(found->second.revisions.size());
    });
    return revisions;
  };
  const int before = stored();
  // The client runs on this thread, so events must be processed for the request to leave. 200
  // rounds with a 10 ms sleep give the server roughly two seconds to store the save.
  for (int i = 0; i < 200 && stored() == before; ++i) testing::processPendingEvents(), QThread::msleep(10);
  ASSERT_EQ(stored(), before + 1);
  ASSERT_TRUE(first->pendingUpload());
  // Copied before the coordinator is disposed, to be compared with the operation that the next one
  // resends.
  const QString operation = first->pendingUpload()->operation;
  first->dispose();
  // Disposing the repository as well ends the stalled request, so the lost task finishes with a
  // failure instead of waiting for a reply.
  books_->dispose();
  EXPECT_NE(syncOutcome(std::move(lost)), "ok");

  // Gives the test a new repository, as after a restart. `storage` is a member initialised outside
  // SetUp(), so the journal with its pending upload survives.
  SetUp();
  auto second = createQuillarySync(check, opened, *books_, storage);
  const QuillaryRemoteDocument now = runTask(books_->open(opened.bookId));
  ASSERT_EQ(now.revision, opened.revision + 1);
  // The server's head is already one revision ahead because of the save whose reply was lost. The
  // pending upload must be recognised as that save and not taken for another device's.
  ASSERT_EQ(syncOutcome(second->open(headOf(now), false)), "ok");
  const auto resent = runTask(second->flushPending());
  ASSERT_TRUE(resent);
  // The same operation id lets the server answer with the earlier receipt. A new id would look
  // like a second save over an outdated revision.
  EXPECT_EQ(resent->operation, operation);
  EXPECT_TRUE(second->journalHead()->same(headOf(now)));
  EXPECT_EQ(syncOutcome(second->synchronize(archive)), "ok");
  // Neither the resend nor the further sync of the same archive added a revision: the count is
  // still one above the start.
  EXPECT_EQ(stored(), before + 1);
}

// The server's notes were put back to an older revision (a restore from a backup) while this
// device was past it: every pass meets a head below the journal's. The review shows that head,
// and keeping this device's notes makes them its next revision.
TEST_F(TalvoReaderSyncTest, AServerPutBackToOlderNotesIsAConflictTheStudentCanResolve) {
  const QuillaryRemoteDocument opened = document(14);
  auto here = createQuillarySync(check, opened, *books_, storage);
  ASSERT_EQ(syncOutcome(here->open(headOf(opened), true)), "ok");
  ASSERT_EQ(syncOutcome(here->synchronize(syncArchive(opened.sourceSha256, '1'))), "ok");
  ASSERT_EQ(syncOutcome(here->synchronize(syncArchive(opened.sourceSha256, '2'))), "ok");
  // If the document opened at revision r, the two syncs brought it to r+2 and the restore puts it
  // back to r+1, below what the journal has recorded.
  const int64_t restored = opened.revision + 1;
  ASSERT_TRUE(backend().restoreReaderRevision("book", opened.bookId, kMember, int(restored)));

  const QByteArray latest = syncArchive(opened.sourceSha256, '3');
  EXPECT_EQ(syncOutcome(here->synchronize(latest)), "QuillarySyncConflict");
  const QuillarySyncHead reviewed = runTask(here->reviewConflict());
  EXPECT_EQ(reviewed.revision, restored);
  // The reviewed head is passed back, so the choice applies to the server state that was shown.
  // The save lands on r+1 and becomes r+2.
  EXPECT_EQ(syncOutcome(here->keepLocal(latest, reviewed)), "ok");
  const QuillaryRemoteDocument now = runTask(books_->open(opened.bookId));
  EXPECT_EQ(now.revision, restored + 1);
  EXPECT_EQ(now.snapshotSha256, hexSha256(latest));
  EXPECT_TRUE(runTask(here->hasUnchangedCheckpoint(latest)));
}

// Notes waiting on this device go up only over the head they were made on. Here the server went
// back, and another device's save brought it to the very revision number they are based on.
TEST_F(TalvoReaderSyncTest, AnUploadNeverReplacesNotesThisDeviceHasNotSeen) {
  const QuillaryRemoteDocument opened = document(15);
  auto here = createQuillarySync(check, opened, *books_, storage);
  ASSERT_EQ(syncOutcome(here->open(headOf(opened), true)), "ok");
  // Two syncs bring the server and this device from r to r+2, and the archive staged next takes
  // r+2 as its base.
  ASSERT_EQ(syncOutcome(here->synchronize(syncArchive(opened.sourceSha256, '1'))), "ok");
  ASSERT_EQ(syncOutcome(here->synchronize(syncArchive(opened.sourceSha256, '2'))), "ok");
  const QByteArray waiting = syncArchive(opened.sourceSha256, '3');
  ASSERT_EQ(syncOutcome(here->stage(waiting)), "ok");  // written while offline
  ASSERT_TRUE(here->pendingUpload());

  ASSERT_TRUE(
      backend().restoreReaderRevision("book", opened.bookId, kMember, int(opened.revision + 1)));
  // Opened again after the restore, because the other device's save must be based on r+1 to be
  // accepted. That save then produces a second, different r+2.
  const QuillaryRemoteDocument restored = runTask(books_->open(opened.bookId));
  const QByteArray elsewhere = syncArchive(opened.sourceSha256, 'e');
  (void)runTask(
      books_->save(restored, QUuid::createUuid().toString(QUuid::WithoutBraces), elsewhere));
  const QuillaryRemoteDocument moved = runTask(books_->open(opened.bookId));
  // The numbers agree although the contents differ, so a check of the revision alone would let the
  // upload through. The rest of the head has to be compared as well.
  ASSERT_EQ(moved.revision, here->pendingUpload()->base.revision);

  // Both ways of sending are tried: resending what is pending, and a full sync of the same
  // archive. Each must stop at the conflict, and the other device's snapshot must still be on the
  // server afterwards.
  EXPECT_EQ(syncOutcome(here->flushPending()), "QuillarySyncConflict");
  EXPECT_EQ(syncOutcome(here->synchronize(waiting)), "QuillarySyncConflict");
  EXPECT_EQ(runTask(books_->open(opened.bookId)).snapshotSha256, hexSha256(elsewhere));
  EXPECT_TRUE(here->pendingUpload());  // still on the device

  // The student's choice still makes them the server's notes.
  const QuillarySyncHead reviewed = runTask(here->reviewConflict());
  EXPECT_EQ(reviewed.snapshot, hexSha256(elsewhere));
  EXPECT_EQ(syncOutcome(here->keepLocal(waiting, reviewed)), "ok");
  const QuillaryRemoteDocument kept = runTask(books_->open(opened.bookId));
  // Keeping the local notes adds a revision on top of the other device's, r+3 in this count,
  // instead of overwriting r+2 in place.
  EXPECT_EQ(kept.revision, moved.revision + 1);
  EXPECT_EQ(kept.snapshotSha256, hexSha256(waiting));
}

}  // namespace
}  // namespace talvo
