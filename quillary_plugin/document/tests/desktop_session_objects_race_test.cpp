/*
 * Races one session's saves against a thread that keeps swapping the root of the same store, then
 * checks that an identity already prepared cannot be prepared again, here or in a forked process.
 * During the race a separate reader restores whatever root stands, and a save may fail only with
 * one of two conflict texts. The forked test takes turns through release and report, so their
 * order matters.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "document/tests/desktop_session_crash_harness.h"
#include "document/tests/object_session_test_support.h"
#include "drawing/replica/annotation_replica.h"
#include "drawing/store/annotation_documents.h"

namespace quillary::desktop::testing {
namespace {

const std::string kRaceLeaseHeld = "Cannot access private recovery storage";
// A root that moves between reading the head and publishing, or between reading it and
// beginning the save's transaction.
const std::string kSaveConflict = "Annotation replica changed during save; previous edits preserved";
const std::string kBeginConflict = "Annotation document changed before command began";

using DesktopSessionObjectRaces = ObjectSessionTest;

// A replica of its own over the session's objects, as another reader of the store.
drawing::AnnotationSnapshot restoredAt(const DesktopAnnotationSession& annotations,
                                       const drawing::AnnotationObjectRef& root) {
  drawing::AnnotationDocuments documents(&annotations.objects());
  drawing::AnnotationReplica reader(&annotations.objects(), &documents, annotations.pageSizes(),
                                    drawing::kTrustedValidation);
  return reader.restoreAt(root);
}

TEST_F(DesktopSessionObjectRaces, SavesAndImportedRootsRaceOnOneStore) {
  // Roots another member's copy of the document published, imported into this store.
  std::vector<drawing::AnnotationObjectRef> imported;
  const auto mine = prepare();
  {
    const DesktopSessionIdentityParts own = parts;
    // openObjects checks the prepared identity against parts, so parts must name the other member
    // while theirs is opened and be put back before mine is.
    parts = otherParts;
    const auto theirs = prepare(&otherParts);
    auto session = openObjects(theirs);
    for (uint32_t serial = 1000; serial < 1003; ++serial) {
      session->apply([serial](DesktopDocument& d) { return addSerialPen(d, serial); });
      session->save();
      imported.push_back(*theirs->currentRoot());
      copyGraph(theirs->objects(), mine->store(), imported.back());
    }
    session->close();
    parts = own;
  }

  auto session = openObjects(mine);
  constexpr uint32_t kSaves = 40;
  std::atomic<bool> saving{true};
  std::atomic<int> published{0};
  std::atomic<int> unrestorable{0};
  std::thread importer([&] {
    for (size_t i = 0; saving.load(); ++i) {
      const std::optional<drawing::AnnotationObjectRef> current = mine->store().root();
      // Fails when a save moved the root after it was read, so only swaps that took effect are
      // counted.
      if (mine->store().compareAndSetRoot(current, imported[i % imported.size()])) ++published;
      if (const std::optional<drawing::AnnotationObjectRef> now = mine->store().root()) {
        // An exception leaving the thread's function would end the process, so failures are
        // counted here and checked after the join.
        try {
          restoredAt(*mine, *now);
        } catch (const std::exception&) {
          ++unrestorable;
        }
      }
    }
  });
  uint32_t saved = 0, conflicts = 0;
  for (uint32_t serial = 1; serial <= kSaves; ++serial) {
    session->apply([serial](DesktopDocument& d) { return addSerialPen(d, serial); });
    const std::string error = errorOf([&] { session->save(); });
    if (error == "no error") {
      ++saved;
    } else {
      // A refused save loses no pen: the edits stay in the session and go out with a later save.
      EXPECT_TRUE(error == kSaveConflict || error == kBeginConflict) << error;
      EXPECT_EQ(session->saveState(), kSaveStateError);
      ++conflicts;
    }
  }
  // The importer is stopped and joined before the last save, which then has no rival to conflict
  // with.
  saving = false;
  importer.join();
  EXPECT_EQ(unrestorable.load(), 0);
  EXPECT_GT(published.load(), 0);
  EXPECT_GT(saved, 0u);
  RecordProperty("conflicts", static_cast<int>(conflicts));

  // The next save works and publishes every pen this session holds.
  session->save();
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  const drawing::AnnotationSnapshot last = restoredAt(*mine, *mine->currentRoot());
  // All 40 pens are there, those of refused saves included, and none from the imported roots.
  EXPECT_EQ(last.catalog.pages()[0]->drawings.size(), kSaves);
  session->close();
}

TEST_F(DesktopSessionObjectRaces, OnePreparedStorePerIdentityInThisProcessAndAnother) {
  // Forked before anything is prepared, so the child holds no copy of the parent's lease
  // descriptor. Its two awaitRelease calls pair with the two release calls below.
  ForkedChild child([this](ChildChannel& channel) {
    channel.awaitRelease();
    channel.report(errorOf([&] { prepare(); }));
    channel.awaitRelease();
    auto session = openObjects(prepare());
    channel.report(std::to_string(session->document().catalog().pages()[0]->drawings.size()));
  });
  {
    const auto annotations = prepare();
    auto session = openObjects(annotations);
    session->apply([](DesktopDocument& d) { return addSerialPen(d, 1); });
    session->save();
    EXPECT_EQ(errorOf([&] { prepare(); }), kRaceLeaseHeld);
    // A recovery-file session of the same identity is kept out as well.
    EXPECT_EQ(errorOf([&] { open(); }), kRaceLeaseHeld);
    child.release();
    EXPECT_EQ(child.next(), kRaceLeaseHeld);
    session->apply([](DesktopDocument& d) { return addSerialPen(d, 2); });
    // Pen 2 was not saved on its own; close stores it.
    session->close();
  }
  // Comes after the block has dropped the session and its annotations, because the child's second
  // prepare needs the lease to be free.
  child.release();
  EXPECT_EQ(child.next(), "2");
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quillary::desktop::testing
