/*
 * Exercises document sessions that keep their state as objects under a root: opening, saving,
 * migrating an older recovery, adopting or previewing an imported root, and saving in the
 * background. A test prepares the annotations of an identity, opens a session on them, applies
 * pens and then reopens to see what was really stored. Since an identity can be prepared by one
 * holder at a time, blocks and resets end one holder before the next prepare. Refusals are checked
 * by their exact text, often followed by a check that no root was left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/sealing.h"
#include "document/snapshot_writer.h"
#include "document/tests/object_session_test_support.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop::testing {
namespace {

using DesktopSessionObjects = ObjectSessionTest;

// The serial is captured by value, so the command stays valid after this call returns.
DesktopDocumentCommand objectsPen(uint32_t serial) {
  return [serial](DesktopDocument& document) { return addSerialPen(document, serial); };
}

uint64_t generationOf(const DesktopCheckpoint& checkpoint) {
  const std::string text = referenceText(checkpoint);
  // The key with its quotes and colon is 13 characters long, so the number starts right behind it
  // and runs to the next comma: "generation":2, gives 2. The text must contain the key.
  const size_t at = text.find("\"generation\":") + 13;
  return std::stoull(text.substr(at, text.find(',', at) - at));
}

TEST_F(DesktopSessionObjects, OpensNewThenLocalAndSavesThroughTheReplica) {
  {
    auto session = openObjects(prepare());
    EXPECT_EQ(session->restoredFrom(), kRestoredFromNew);
    EXPECT_TRUE(session->objectMode());
    const DesktopCheckpoint first = session->checkpoint();
    EXPECT_TRUE(referenceText(first).starts_with("QLRYREF1{\"scope\":"));
    // A new document's first checkpoint is generation 1. The two pens applied next share one
    // checkpoint, so that is generation 2 and not 3.
    EXPECT_EQ(generationOf(first), 1u);
    session->apply(objectsPen(1));
    session->apply(objectsPen(2));
    EXPECT_EQ(session->saveState(), kSaveStatePending);
    const DesktopCheckpoint second = session->checkpoint();
    EXPECT_EQ(generationOf(second), 2u);
    EXPECT_EQ(session->saveState(), kSaveStateSaved);
    EXPECT_EQ(session->lastDigest(), sha256Hex(second.bytes));
    // Nothing changed: the same reference, nothing published.
    EXPECT_EQ(session->checkpoint().bytes, second.bytes);
    // This pen gets no checkpoint of its own; close publishes it as generation 3, which the
    // reopened session still reports.
    session->apply(objectsPen(3));
    session->close();
  }
  // The recovery-file location of the identity was never written.
  EXPECT_EQ(stored(), std::nullopt);
  // The local root wins over the snapshot passed in: 3 pens are restored, not 9.
  auto reopened = openObjects(prepare(), snapshotWithPens(9));
  EXPECT_EQ(reopened->restoredFrom(), kRestoredFromLocal);
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 3));
  EXPECT_EQ(generationOf(reopened->checkpoint()), 3u);
}

TEST_F(DesktopSessionObjects, MigratesTheOriginalRecoveryOnceAndThenIgnoresIt) {
  {
    // Builds a recovery file without objects: one pen from the snapshot and a second one as a
    // local edit.
    auto plain = open(snapshotWithPens(1));
    plain->apply(objectsPen(2));
    plain->close();
  }
  {
    const auto annotations = prepare();
    EXPECT_TRUE(annotations->hasOriginalRecovery());
    auto session = openObjects(annotations, snapshotWithPens(1));
    // The origin is reported as new because no object root existed yet, although the second pen
    // came from the migrated recovery file.
    EXPECT_EQ(session->restoredFrom(), kRestoredFromNew);
    EXPECT_TRUE(holdsSerialPens(session->document(), 2));
    // The app's snapshot is the baseline; the local edits on top of it make it differ.
    EXPECT_NE(referenceText(session->checkpoint()).find("\"generation\":1,"
                                                        "\"initial_archive_sha256\":null}"),
              std::string::npos);
    session->close();
  }
  {
    const auto annotations = prepare();
    // False although the file is still stored, so this tells whether a migration is due and not
    // whether the file exists. The pens below come from the object root.
    EXPECT_FALSE(annotations->hasOriginalRecovery());
    auto session = openObjects(annotations);
    EXPECT_EQ(session->restoredFrom(), kRestoredFromLocal);
    EXPECT_TRUE(holdsSerialPens(session->document(), 2));
  }
  // The original snapshot stays where it was.
  EXPECT_NE(stored(), std::nullopt);
}

TEST_F(DesktopSessionObjects, AdoptsAnImportedRootAndPreviewsOnlyPinnedCandidates) {
  drawing::AnnotationObjectRef root;
  {
    // Another member's document writes the objects; they arrive here as an import would.
    const auto theirs = prepare(&otherParts);
    DesktopSessionIdentityParts saved = parts;
    // Swapped just for the opening, which compares the prepared identity with parts.
    parts = otherParts;
    auto session = openObjects(theirs);
    parts = saved;
    session->apply(objectsPen(1));
    session->save();
    root = *theirs->currentRoot();
    const auto mine = prepare();
    // Copies the objects but does not make the root current in mine, as the currentRoot check
    // after the preview shows.
    copyGraph(theirs->objects(), mine->store(), root);
    session->close();
  }
  {
    const auto mine = prepare();
    // The fourth argument asks for a read-only preview. Having the objects in the store is not
    // enough for that; the root must be pinned first.
    EXPECT_EQ(errorOf([&] { openObjects(mine, {}, root, true); }),
              "Annotation candidate pin missing");
    mine->store().pinCandidate(root);
    auto preview = openObjects(mine, {}, root, true);
    EXPECT_EQ(preview->restoredFrom(), kRestoredFromRemote);
    EXPECT_TRUE(holdsSerialPens(preview->document(), 1));
    EXPECT_EQ(errorOf([&] { preview->apply(objectsPen(2)); }), "Revision preview is read-only");
    preview->close();
    EXPECT_EQ(mine->currentRoot(), std::nullopt);
    // A preview shows the candidate as it is, so passing a snapshot along with it is refused even
    // though the pin is there.
    EXPECT_EQ(errorOf([&] { openObjects(mine, snapshotWithPens(1), root, true); }),
              "Invalid read-only annotation preview");
  }
  const auto mine = prepare();
  // Without the read-only flag the same root is adopted and becomes the store's current root.
  auto session = openObjects(mine, {}, root);
  EXPECT_EQ(session->restoredFrom(), kRestoredFromRemote);
  EXPECT_EQ(mine->currentRoot(), root);
  EXPECT_TRUE(holdsSerialPens(session->document(), 1));
}

TEST_F(DesktopSessionObjects, RefusesAnotherIdentityAndTheRecoveryFileJournal) {
  EXPECT_EQ(errorOf([&] { openObjects(nullptr); }), "Prepared annotation source or identity changed");
  EXPECT_EQ(errorOf([&] { openObjects(prepare(&otherParts)); }),
            "Prepared annotation source or identity changed");
  const auto annotations = prepare();
  auto session = openObjects(annotations);
  EXPECT_EQ(errorOf([&] { session->readSyncJournal(); }),
            "Use the prepared original/object sync journal adapter");
  EXPECT_EQ(errorOf([&] { session->writeSyncJournal(Bytes{1}, std::nullopt); }),
            "Use the prepared original/object sync journal adapter");
}

TEST_F(DesktopSessionObjects, RequiringLocalRecoveryWithoutAnyFailsAndLeavesNothing) {
  // The last argument demands local recovery. With none stored the opening fails instead of
  // starting a new document, and the next line finds no root published.
  EXPECT_EQ(errorOf([&] { openObjects(prepare(), {}, std::nullopt, false, true); }),
            "Selected local recovery is unavailable; original notes were preserved");
  EXPECT_EQ(prepare()->currentRoot(), std::nullopt);
}

TEST_F(DesktopSessionObjects, TheLegacySyncJournalIsReplacedByCompareAndSwap) {
  const auto annotations = prepare();
  EXPECT_EQ(annotations->readLegacySyncJournal().bytes, std::nullopt);
  // The second argument is the digest of the journal the caller expects to replace, and nullopt
  // means that none exists yet. Either mismatch is refused: a digest while nothing is stored, as
  // here, or nullopt once a journal is there.
  EXPECT_EQ(errorOf([&] { annotations->writeLegacySyncJournal(Bytes{1}, std::string(64, '0')); }),
            "Original sync journal changed");
  const std::string first = annotations->writeLegacySyncJournal(Bytes{1, 2}, std::nullopt);
  EXPECT_EQ(first, sha256Hex(Bytes{1, 2}));
  EXPECT_EQ(errorOf([&] { annotations->writeLegacySyncJournal(Bytes{3}, std::nullopt); }),
            "Original sync journal changed");
  annotations->writeLegacySyncJournal(Bytes{3}, first);
  EXPECT_EQ(annotations->readLegacySyncJournal().bytes, Bytes{3});
  // One size below and one above the accepted range. The size is judged before the expected
  // digest, since nullopt would not match the stored journal either.
  for (const size_t size : {size_t(0), kSyncJournalMaxBytes + 1}) {
    EXPECT_EQ(errorOf([&] { annotations->writeLegacySyncJournal(Bytes(size, 1), std::nullopt); }),
              "Invalid original sync receipt");
  }
}

TEST_F(DesktopSessionObjects, PreparationRefusesAnEmptyOriginalAndOversizedInputs) {
  // A location that answers an empty snapshot, which the sealed store itself never holds.
  struct EmptyOriginal : RecoveryBackend {
    std::optional<Bytes> read(uint32_t) override { return Bytes{}; }
    std::optional<Bytes> read(uint32_t, size_t) override { return Bytes{}; }
    void write(uint32_t, std::span<const uint8_t>, const std::optional<std::string>&) override {}
  };
  const std::string identity = identityOf(parts);
  const RecoveryBackendFactory plain = factory();
  const RecoveryBackendFactory emptyOriginal =
      [&](const std::string& name) -> std::unique_ptr<RecoveryBackend> {
    // Just the original recovery's location is replaced; other names still reach the real backend,
    // so the refusal can come from the empty snapshot alone.
    if (name == identity) return std::make_unique<EmptyOriginal>();
    return plain(name);
  };
  EXPECT_EQ(errorOf([&] {
              DesktopAnnotationSession(identity, scopeOf(), std::vector<PageSize>(2, {612, 792}),
                                       emptyOriginal);
            }),
            "Invalid original recovery; notes retained");
  const auto annotations = prepare();
  // One byte over the limit, which holds for the first and the last argument of openReplica alike.
  const Bytes big(kLegacyMigrationInputMaxBytes + 1, 0);
  EXPECT_EQ(errorOf([&] { annotations->openReplica(big, std::nullopt, false, {}); }),
            "Invalid legacy migration input");
  EXPECT_EQ(errorOf([&] { annotations->openReplica({}, std::nullopt, false, big); }),
            "Invalid legacy migration input");
  const drawing::AnnotationObjectRef unpinned{3, 300, std::string(64, 'a')};
  EXPECT_EQ(errorOf([&] { annotations->validateCandidate(unpinned); }),
            "Annotation candidate pin missing");
  EXPECT_EQ(errorOf([&] { annotations->retainRecoveriesFrom(unpinned); }),
            "Annotation candidate pin missing");
  EXPECT_EQ(annotations->currentRoot(), std::nullopt);
}

// Holds every store of the snapshot writers before it begins, until released.
class HeldStores {
 public:
  HeldStores() {
    // The hook captures a shared future and a shared counter by value, so it can run for several
    // stores and does not refer to this object.
    std::shared_future<void> released = releasing_.get_future().share();
    auto entered = entered_;
    SnapshotWriter::setBeforeWriteForTesting([released, entered] {
      // Counted before waiting, so reached can see a store that is still held. The 30 second limit
      // keeps a failed test from blocking the writer for good.
      ++*entered;
      released.wait_for(std::chrono::seconds(30));
    });
  }
  ~HeldStores() {
    // Releases first, so a store still waiting goes on even when a failed assertion left the block
    // early.
    release();
    SnapshotWriter::setBeforeWriteForTesting(nullptr);
  }
  bool reached(int stores) {
    // Polls up to 4000 times at 5 ms, about 20 seconds, which is less than the hold itself lasts.
    for (int i = 0; i < 4000 && *entered_ < stores; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *entered_ >= stores;
  }
  int entered() const { return *entered_; }
  void release() {
    // Setting a promise twice throws, and the destructor calls release again after a test has done
    // so; let_ makes the second call do nothing.
    if (!std::exchange(let_, true)) releasing_.set_value();
  }

 private:
  std::shared_ptr<std::atomic<int>> entered_ = std::make_shared<std::atomic<int>>(0);
  std::promise<void> releasing_;
  bool let_ = false;
};

// A stroke's objects and root are stored by the writer while the worker goes on: nothing is in
// the store until the held store runs, strokes meanwhile fold into one store, and a store the
// disk refuses settles as the error while the next one stores everything.
TEST_F(DesktopSessionObjects, ABackgroundSaveStoresTheObjectsAndTheRootOffTheWorker) {
  auto annotations = std::make_shared<DesktopAnnotationSession>(
      identityOf(parts), scopeOf(), std::vector<PageSize>(2, {612, 792}), scriptedFactory());
  auto session = openObjects(annotations);
  // Gives the store a root to compare with while the background store is held.
  session->save();
  const std::optional<drawing::AnnotationObjectRef> first = annotations->currentRoot();
  ASSERT_TRUE(first);
  {
    HeldStores held;
    ASSERT_TRUE(session->apply(objectsPen(1)));
    session->saveInBackground();
    EXPECT_EQ(session->saveState(), kSaveStateSaving);
    // The first store must already be held before more strokes arrive; otherwise they could fold
    // into it and the count of 2 below would not hold.
    ASSERT_TRUE(held.reached(1));
    for (uint32_t serial = 2; serial <= 3; ++serial) {
      ASSERT_TRUE(session->apply(objectsPen(serial)));
      session->saveInBackground();
    }
    EXPECT_FALSE(session->settleBackgroundSave());
    EXPECT_EQ(annotations->currentRoot(), first) << "a held store reached the disk";
    held.release();
    ASSERT_TRUE(settles(*session));
    EXPECT_EQ(held.entered(), 2) << "the strokes between folded into the newest";
  }
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  EXPECT_NE(annotations->currentRoot(), first);

  struct Row {
    int refuse;
    uint32_t state;
    std::string error;
  };
  uint32_t serial = 4;
  // Pen 4 is refused and settles as the error; pen 5 is then stored together with pen 4, so the
  // reopened document holds 5.
  for (const Row& row : {Row{1, kSaveStateError, kRefusedWriteText}, Row{0, kSaveStateSaved, ""}}) {
    SCOPED_TRACE(row.refuse);
    script->refuseWrites = row.refuse;
    ASSERT_TRUE(session->apply(objectsPen(serial++)));
    session->saveInBackground();
    ASSERT_TRUE(settles(*session));
    EXPECT_EQ(session->saveState(), row.state);
    EXPECT_EQ(session->saveError(), row.error);
  }
  const std::optional<drawing::AnnotationObjectRef> stored = annotations->currentRoot();
  session.reset();  // never saves: what the writer stored is all there is
  // Both holders must be gone before prepare can take this identity again.
  annotations.reset();
  EXPECT_EQ(prepare()->currentRoot(), stored);
  auto reopened = openObjects(prepare());
  EXPECT_EQ(reopened->restoredFrom(), kRestoredFromLocal);
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 5));
}

}  // namespace
}  // namespace quillary::desktop::testing
