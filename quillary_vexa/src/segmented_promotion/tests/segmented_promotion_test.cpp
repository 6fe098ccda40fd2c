// Promotion from whole-archive sync to object sync, over in-memory journals and a scripted
// whole-archive server: which journal is touched, what is retained, where the object journal
// starts.

#include "segmented_promotion/segmented_promotion.h"

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "sync_coordinator/sync_coordinator.h"
#include "testing/memory_object_tree.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "reader_errors/quillary_errors.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using testing_support::MemorySyncStorage;
using testing_support::repeatedHash;
using testing_support::syncArchive;

// Object sync's server is never asked during an open.
class UnusedRemote : public QuillarySegmentedRemote {
 public:
  // None of these is a coroutine, so a call throws at once, and the logic_error names the method
  // that was called.
  QCoro::Task<QuillarySegmentedHead> head() override { throw std::logic_error("head"); }
  QCoro::Task<QString> begin(QuillaryObjectCommit) override { throw std::logic_error("begin"); }
  QCoro::Task<bool> contains(QString, QuillaryObjectRef) override { throw std::logic_error("contains"); }
  QCoro::Task<void> put(QString, QuillaryObjectRef, QByteArray) override { throw std::logic_error("put"); }
  QCoro::Task<QuillarySegmentedHead> commit(QString, QuillaryObjectCommit) override {
    throw std::logic_error("commit");
  }
};

// The whole-archive server: its head, the archives it stores, and a log of what it was asked.
struct ArchiveServer {
  QuillarySyncHead head;
  std::map<int64_t, QByteArray> archives;
  QStringList log;
};

// The head after an accepted upload: one revision above its base, with the upload's hash. A base
// at revision 2 gives 3.
QuillarySyncHead receivedHead(const QuillarySyncUpload& upload) {
  return QuillarySyncHead{upload.base.revision + 1, upload.base.source, upload.base.legacy,
                          upload.hash};
}

QCoro::Task<QuillarySyncHead> archiveHead(std::shared_ptr<ArchiveServer> server) {
  server->log << QStringLiteral("head");
  co_return QuillarySyncHead(server->head);
}

// A resend of what the server already stored answers the same revision.
QCoro::Task<int64_t> archiveUpload(std::shared_ptr<ArchiveServer> server, QuillarySyncUpload upload) {
  server->log << QStringLiteral("upload");
  const QuillarySyncHead next = receivedHead(upload);
  // With the head already at 3, a resend on base 2 builds that same head, so it stays and 3 is
  // answered again.
  if (!server->head.same(next)) server->head = next;
  server->archives[next.revision] = upload.snapshot;
  co_return next.revision;
}

QCoro::Task<QByteArray> archiveDownload(std::shared_ptr<ArchiveServer> server, QuillarySyncHead head) {
  server->log << QStringLiteral("download %1").arg(head.revision);
  // at() throws for a revision that was never stored, so asking for the wrong archive fails
  // instead of yielding empty bytes.
  co_return QByteArray(server->archives.at(head.revision));
}

// Runs a task to its end and turns the result into text, so one comparison covers success and
// failure alike. The two conflict types are caught by name ahead of the catch-all, which would
// otherwise take them too.
template <typename T>
std::string outcome(QCoro::Task<T> task) {
  try {
    talvo::testing::runTask(std::move(task));
    return "ok";
  } catch (const QuillarySegmentedConflict&) {
    return "QuillarySegmentedConflict";
  } catch (const talvo::QuillarySyncConflict&) {
    return "QuillarySyncConflict";
  } catch (...) {
    return talvo::testing::describeFailure(std::current_exception());
  }
}

// Holds the two journals and the server, which outlive a single promotion, so a test can run
// promote() repeatedly and look at what each run left behind. The counters and the last
// whole-archive coordinator are recorded by the callbacks that promote() hands over.
class SegmentedPromotionTest : public ::testing::Test {
 protected:
  const QuillaryObjectScope scope{repeatedHash('d'), repeatedHash('a'), repeatedHash('b')};
  std::shared_ptr<testing::MemorySegmentedStorage> objects =
      std::make_shared<testing::MemorySegmentedStorage>(scope);
  std::shared_ptr<MemorySyncStorage> legacyJournal = std::make_shared<MemorySyncStorage>();
  std::shared_ptr<ArchiveServer> server = std::make_shared<ArchiveServer>();
  QList<QByteArray> retained;
  int legacyMade = 0;
  std::shared_ptr<QuillarySyncCoordinator> lastLegacy;
  int checks = 0;
  int failAtCheck = 0;  // the check that throws, as when the reader's identity changed

  std::shared_ptr<QuillarySegmentedSyncCoordinator> objectCoordinator() {
    return std::make_shared<QuillarySegmentedSyncCoordinator>(scope, objects,
                                                              std::make_shared<UnusedRemote>());
  }

  QCoro::Task<void> promote(QuillarySegmentedHead serverHead, QuillarySyncHead legacyHead,
                            bool legacySeeded = false,
                            std::shared_ptr<QuillarySegmentedSyncCoordinator> coordinator = {}) {
    // Built from the objects member as it is at this moment, so a test that wants an empty object
    // store must replace the member first.
    if (!coordinator) coordinator = objectCoordinator();
    auto remote = server;
    auto storage = legacyJournal;
    QuillarySegmentedPromotion::LegacyFactory factory = [this, remote, storage] {
      ++legacyMade;
      lastLegacy = std::make_shared<QuillarySyncCoordinator>(
          storage, [remote] { return archiveHead(remote); },
          [remote](QuillarySyncUpload upload) { return archiveUpload(remote, std::move(upload)); });
      return lastLegacy;
    };
    QuillarySegmentedPromotion::ArchiveDownload download = [remote](QuillarySyncHead head) {
      return archiveDownload(remote, std::move(head));
    };
    QuillarySegmentedPromotion::Retain retain = [this](QByteArray archive) -> QCoro::Task<void> {
      retained.append(archive);
      co_return;
    };
    // The literal false is objectSeeded, which open() reads only for a server head with a root;
    // heads from archiveOnly() have none.
    return QuillarySegmentedPromotion::open(
        [this] {
          // checks is at least 1 when compared, so a failAtCheck of 0 lets each check pass.
          if (++checks == failAtCheck) throw talvo::StateError(QStringLiteral("Identity changed"));
        },
        coordinator, download,
                                            serverHead, factory, legacyHead, legacySeeded, false, retain);
  }

  // Revision 0 has no snapshot, whatever archive is passed; any other revision gets the archive's
  // own hash.
  QuillarySyncHead legacyHead(int64_t revision, const QByteArray& archive) const {
    return QuillarySyncHead{revision, scope.source, scope.legacy,
                            revision ? std::optional<QString>(talvo::hexSha256(archive)) : std::nullopt};
  }
  // The object head of a document known only as a whole archive: the same revision and hash, no
  // root. This agreement is what lets a promotion start.
  static QuillarySegmentedHead archiveOnly(const QuillarySyncHead& head) {
    QuillarySegmentedHead out;
    out.revision = head.revision;
    out.hash = head.snapshot;
    return out;
  }
  // Needs a journal to be present. Json keeps the order of keys, so the text can be compared with
  // a literal.
  QByteArray objectJournalHead() const {
    const talvo::Json json = talvo::parseJson(*objects->journal);
    return QByteArray::fromStdString(json.at("head").dump());
  }
};

TEST_F(SegmentedPromotionTest, AnExistingObjectJournalLeavesTheArchiveJournalUntouched) {
  const QByteArray archive = syncArchive(scope.source, 'e');
  const QuillarySyncHead legacy = legacyHead(4, archive);
  ASSERT_EQ(outcome(objectCoordinator()->open(archiveOnly(legacy), true)), "ok");
  const QByteArray journal = *objects->journal;
  // Even heads of another revision: the object journal decides.
  QuillarySegmentedHead later = archiveOnly(legacy);
  // Revision 5 against 4 would be a QuillarySegmentedConflict if the heads were compared; the
  // journal is read first, so they are not.
  later.revision = 5;
  later.hash = repeatedHash('f');
  EXPECT_EQ(outcome(promote(later, legacy)), "ok");
  EXPECT_EQ(legacyMade, 0);
  EXPECT_TRUE(legacyJournal->writes.isEmpty());
  EXPECT_TRUE(server->log.isEmpty());
  EXPECT_TRUE(retained.isEmpty());
  EXPECT_EQ(*objects->journal, journal);
}

TEST_F(SegmentedPromotionTest, AtRevisionZeroNothingIsRetainedAndObjectsStartEmpty) {
  const QuillarySyncHead empty = legacyHead(0, {});
  // Never synced at all: without the whole-archive seed its open is the conflict it reports.
  EXPECT_EQ(outcome(promote(archiveOnly(empty), empty)), "QuillarySyncConflict");
  EXPECT_FALSE(objects->journal);
  // The failed attempt wrote no object journal, so the same call with the seed starts over and
  // makes a second coordinator.
  EXPECT_EQ(outcome(promote(archiveOnly(empty), empty, true)), "ok");
  EXPECT_TRUE(retained.isEmpty());
  ASSERT_TRUE(objects->journal);
  EXPECT_EQ(objectJournalHead(), "{\"revision\":0,\"hash\":null,\"root\":null}");
  EXPECT_EQ(legacyMade, 2);
  // The count runs over both attempts: 2 checks before the refused open, then 5 for the promotion
  // without an archive.
  EXPECT_GT(checks, 4);
}

TEST_F(SegmentedPromotionTest, TheJustFlushedArchiveIsRetainedWithoutADownload) {
  // The last upload reached the server but its reply did not: the journal still holds it.
  const QByteArray older = syncArchive(scope.source, 'o');
  const QByteArray latest = syncArchive(scope.source, 'l');
  const QuillarySyncHead base = legacyHead(2, older);
  const QuillarySyncUpload upload{base, QStringLiteral("6f1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f70"),
                                  talvo::hexSha256(latest), latest};
  // Journal and server as they stand after a lost reply: the journal is still at base 2 with the
  // upload waiting, the server already at 3.
  legacyJournal->stored = quillary_sync::encode({base, upload});
  server->head = receivedHead(upload);
  const QuillarySyncHead acknowledged = legacyHead(3, latest);
  EXPECT_EQ(outcome(promote(archiveOnly(acknowledged), acknowledged)), "ok");
  // The waiting upload goes up only once the server is seen to hold its base or the upload.
  EXPECT_EQ(server->log, (QStringList{QStringLiteral("head"), QStringLiteral("upload")}));
  ASSERT_EQ(retained.size(), 1);
  EXPECT_EQ(retained[0], latest);
  EXPECT_EQ(objectJournalHead(), "{\"revision\":3,\"hash\":\"" + talvo::hexSha256(latest).toLatin1() +
                                     "\",\"root\":null}");
}

TEST_F(SegmentedPromotionTest, OtherwiseTheAcknowledgedArchiveIsDownloadedAndChecked) {
  struct Case {
    const char* name;
    QByteArray archive;
    const char* result;
  };
  // The first row passes; 143 bytes is one below the minimum of 144; the last archive names
  // another source than the scope.
  const Case cases[] = {
      {"exact archive", syncArchive(scope.source, 'x'), "ok"},
      {"143 bytes", QByteArray(143, 'q'), "FormatException: Exact legacy annotation recovery unavailable"},
      {"another source", syncArchive(repeatedHash('c'), 'x'),
       "FormatException: Exact legacy annotation recovery unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object store for each row: the journal written by the passing row would send the
    // next ones down the existing-journal route.
    objects = std::make_shared<testing::MemorySegmentedStorage>(scope);
    retained.clear();
    server->log.clear();
    // The hash is taken from the row's own archive, so it matches each time and only length or
    // source can refuse it.
    const QuillarySyncHead head = legacyHead(7, c.archive);
    // Nothing is waiting, so the flush yields no upload and the archive has to be fetched.
    legacyJournal->stored = quillary_sync::encode({head, std::nullopt});
    server->head = head;
    server->archives[7] = c.archive;
    EXPECT_EQ(outcome(promote(archiveOnly(head), head)), c.result);
    EXPECT_EQ(server->log, QStringList{QStringLiteral("download 7")});
    const bool exact = std::string(c.result) == "ok";
    EXPECT_EQ(retained.size(), exact ? 1 : 0);
    // The whole-archive coordinator made for the promotion ends with it, either way.
    ASSERT_TRUE(lastLegacy);
    EXPECT_TRUE(lastLegacy->isDisposed());
    // The object journal is written only by the last step, so a failure promotes again later.
    EXPECT_EQ(objects->journal.has_value(), exact);
  }
}

TEST_F(SegmentedPromotionTest, HeadsOfAnotherRevisionConflictBeforeAnyArchiveWork) {
  const QByteArray archive = syncArchive(scope.source, 'r');
  const QuillarySyncHead legacy = legacyHead(3, archive);
  // Each case below differs from the matching pair of heads in one field: revision, then hash,
  // then legacy.
  QuillarySegmentedHead ahead = archiveOnly(legacy);
  ahead.revision = 4;
  QuillarySegmentedHead otherHash = archiveOnly(legacy);
  otherHash.hash = repeatedHash('9');
  QuillarySyncHead otherLegacy = legacy;
  otherLegacy.legacy = repeatedHash('c');
  EXPECT_EQ(outcome(promote(ahead, legacy)), "QuillarySegmentedConflict");
  EXPECT_EQ(outcome(promote(otherHash, legacy)), "QuillarySegmentedConflict");
  EXPECT_EQ(outcome(promote(archiveOnly(legacy), otherLegacy)), "QuillarySegmentedConflict");
  // The heads are compared before the factory is called, so no whole-archive coordinator was made.
  EXPECT_EQ(legacyMade, 0);
  EXPECT_FALSE(objects->journal);
}

TEST_F(SegmentedPromotionTest, AFailingCheckAbandonsThePromotionWhichRunsAgainLater) {
  const QByteArray archive = syncArchive(scope.source, 'i');
  const QuillarySyncHead head = legacyHead(5, archive);
  // Restores the state before a first promotion; checks must return to 0 because failAtCheck
  // counts from the start of a run.
  const auto reset = [&] {
    objects = std::make_shared<testing::MemorySegmentedStorage>(scope);
    legacyJournal->stored = quillary_sync::encode({head, std::nullopt});
    server->head = head;
    server->archives[5] = archive;
    retained.clear();
    checks = 0;
  };
  reset();
  ASSERT_EQ(outcome(promote(archiveOnly(head), head)), "ok");
  // A promotion with an archive makes 7 checks: 2 before the factory is called, then one each
  // after the archive journal's open, the flush, the download, the retaining and the object open.
  // The loop lets each of them fail once.
  const int all = checks;
  ASSERT_GT(all, 4);
  for (int at = 1; at <= all; ++at) {
    SCOPED_TRACE(at);
    reset();
    failAtCheck = at;
    EXPECT_EQ(outcome(promote(archiveOnly(head), head)), "StateError: Identity changed");
    // Only the last check comes after the object journal was written.
    EXPECT_EQ(objects->journal.has_value(), at == all);
    // The first 2 checks fail before the factory is called, so there lastLegacy is the coordinator
    // of an earlier run.
    ASSERT_TRUE(lastLegacy);
    EXPECT_TRUE(lastLegacy->isDisposed());
    failAtCheck = 0;
    // When the last check fails the journal already exists, so a rerun would take the journal
    // route; after the earlier ones it must promote from what the failed run left.
    if (at < all) {
      EXPECT_EQ(outcome(promote(archiveOnly(head), head)), "ok");
      EXPECT_TRUE(objects->journal.has_value());
    }
  }
}

}  // namespace
}  // namespace quillary_vexa
