#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "document/desktop_document_state.h"
#include "document/tests/desktop_session_test_support.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "drawing/snapshot/text_draft_file.h"

namespace quillary::desktop::testing {
namespace {

namespace fs = std::filesystem;

using DesktopSessionSave = DesktopSessionTest;

DesktopDocumentCommand savePen(uint32_t serial) {
  return [serial](DesktopDocument& document) { return addSerialPen(document, serial); };
}

TEST_F(DesktopSessionSave, SaveStateFollowsTheChangeStamp) {
  struct Row {
    const char* name;
    std::function<bool(DesktopDocument&)> command;
    bool throws;
    bool pending;  // it answered true or moved the change stamp
  };
  const Row rows[] = {
      {"changes", [](DesktopDocument& d) { return addSerialPen(d, 7); }, false, true},
      {"changes, answers false", [](DesktopDocument& d) { return !addSerialPen(d, 7); }, false,
       true},
      {"answers true only", [](DesktopDocument&) { return true; }, false, true},
      {"changes nothing", [](DesktopDocument&) { return false; }, false, false},
      {"fails after a change",
       [](DesktopDocument& d) -> bool {
         addSerialPen(d, 7);
         throw Error("Command failed");
       },
       true, true},
      {"fails before a change", [](DesktopDocument&) -> bool { throw Error("Command failed"); },
       true, false},
  };
  for (const uint32_t start : {kSaveStateSaved, kSaveStateError}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) +
                   (start == kSaveStateError ? ", after a failed save" : ""));
      clearRecovery();
      auto session = open();
      if (start == kSaveStateError) {
        script->refuseWrites = 1;
        EXPECT_EQ(errorOf([&] { session->save(); }), kRefusedWriteText);
      }
      ASSERT_EQ(session->saveState(), start);
      const std::string error = errorOf([&] { session->apply(row.command); });
      EXPECT_EQ(error, row.throws ? "Command failed" : "no error");
      EXPECT_EQ(session->saveState(), row.pending ? kSaveStatePending : start);
    }
  }
  auto session = open();
  EXPECT_EQ(errorOf([&] { session->apply(nullptr); }), "Empty document command");
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
}

TEST_F(DesktopSessionSave, FirstStoreCreatesLaterOnesSwap) {
  auto session = open();
  EXPECT_FALSE(session->lastDigest());
  ASSERT_TRUE(session->apply(savePen(1)));
  EXPECT_EQ(session->saveState(), kSaveStatePending);
  const DesktopCheckpoint first = session->checkpoint();
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  EXPECT_EQ(first.revision, session->document().catalog().revision());
  EXPECT_EQ(script->store->read(kRecoveryAnnotations), first.bytes);
  EXPECT_EQ(session->lastDigest(), sha256Hex(first.bytes));

  // An unchanged session writes nothing: on a nearly full disk the copy a rewrite needs may
  // not fit, and saving nothing new must not fail.
  session->save();
  EXPECT_EQ(session->checkpoint().bytes, first.bytes);
  EXPECT_EQ(script->writes, 1);
  EXPECT_EQ(session->lastDigest(), sha256Hex(first.bytes));

  ASSERT_TRUE(session->apply(savePen(2)));
  const DesktopCheckpoint second = session->checkpoint();
  EXPECT_GT(second.revision, first.revision);
  EXPECT_EQ(script->store->read(kRecoveryAnnotations), second.bytes);
  EXPECT_EQ(session->lastDigest(), sha256Hex(second.bytes));
  session->close();
  EXPECT_FALSE(session->isOpen());

  auto reopened = open(snapshotWithPens(5));
  EXPECT_EQ(reopened->restoredFrom(), kRestoredFromLocal);
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 2));
  EXPECT_EQ(reopened->lastDigest(), sha256Hex(second.bytes));
}

TEST_F(DesktopSessionSave, DraftAndReceiptsAreStoredWithTheCatalog) {
  const std::vector<PageSize> sizes{{612, 792}, {612, 792}};
  drawing::PageCatalog catalog(pagesFor(pdf, sizes, {{serialPen(1)}}),
                               drawing::CatalogHistoryLimits{}, drawing::kStrictValidation);
  drawing::TextDraft draft;
  draft.catalogDigest = drawing::drawingSessionDigest(catalog);
  draft.target =
      drawing::TextBoxDraft{catalog.pages()[0]->identity, drawing::testing::textBox(0, "typed")};
  drawing::ReviewedNoteReceipt receipt{drawing::testing::identityOf(90), std::string(64, 'a'),
                                       catalog.pages()[0]->identity, serialPen(1).identity};
  const drawing::AnnotationSnapshot snapshot{catalog, draft, {receipt}};
  const Bytes initial = drawing::encodeAnnotationSnapshot(snapshot, sha256Hex(pdf), sizes, false);

  auto session = open(initial);
  EXPECT_EQ(session->restoredFrom(), kRestoredFromRemote);
  session->close();
  auto reopened = open();
  EXPECT_EQ(reopened->restoredFrom(), kRestoredFromLocal);
  ASSERT_TRUE(reopened->document().textDraft());
  EXPECT_EQ(drawing::encodeTextDraft(*reopened->document().textDraft()),
            drawing::encodeTextDraft(draft));
  EXPECT_EQ(reopened->document().stateForTesting().noteReceipts,
            std::vector<drawing::ReviewedNoteReceipt>{receipt});
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 1));
}

TEST_F(DesktopSessionSave, APayloadReplacedBehindTheSessionFailsEveryLaterStore) {
  const Bytes behind = snapshotWithPens(9);
  for (const bool savedBefore : {false, true}) {
    SCOPED_TRACE(savedBefore ? "after a save" : "before the first save");
    clearRecovery();
    auto session = open();
    ASSERT_TRUE(session->apply(savePen(1)));
    if (savedBefore) session->save();
    const std::optional<Bytes> current = script->store->read(kRecoveryAnnotations);
    script->store->write(kRecoveryAnnotations, behind,
                         current ? std::optional(sha256Hex(*current)) : std::nullopt);

    ASSERT_TRUE(session->apply(savePen(2)));
    for (const auto& store : std::vector<std::function<void()>>{
             [&] { session->save(); }, [&] { session->checkpoint(); }, [&] { session->save(); }}) {
      EXPECT_EQ(errorOf(store), kChangedText);
      EXPECT_EQ(session->saveState(), kSaveStateError);
      EXPECT_EQ(session->saveError(), kChangedText);
      EXPECT_EQ(script->store->read(kRecoveryAnnotations), behind);
    }
    // A failed final save keeps the session open, and its text.
    EXPECT_EQ(errorOf([&] { session->close(); }), kChangedText);
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(holdsSerialPens(session->document(), 2));
    session.reset();
    EXPECT_EQ(stored(), behind);
  }
}

TEST_F(DesktopSessionSave, AFailedFinalSaveLeavesTheSessionOpenAndUsable) {
  auto session = open();
  ASSERT_TRUE(session->apply(savePen(1)));
  script->refuseWrites = 1;
  EXPECT_EQ(errorOf([&] { session->close(); }), kRefusedWriteText);
  EXPECT_TRUE(session->isOpen());
  EXPECT_EQ(session->saveState(), kSaveStateError);
  EXPECT_EQ(session->saveError(), kRefusedWriteText);
  EXPECT_FALSE(session->lastDigest());

  ASSERT_TRUE(session->apply(savePen(2)));
  EXPECT_EQ(session->saveState(), kSaveStatePending);
  session->close();
  EXPECT_FALSE(session->isOpen());
  EXPECT_TRUE(session->saveError().empty());
  auto reopened = open();
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 2));
}

TEST_F(DesktopSessionSave, ASuspendedSessionSavesButDoesNotCheckpoint) {
  auto session = open();
  ASSERT_TRUE(session->apply(savePen(1)));
  session->setAccessSuspended(true);
  EXPECT_TRUE(session->accessSuspended());
  session->save();
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  EXPECT_EQ(script->writes, 1);
  EXPECT_EQ(errorOf([&] { session->checkpoint(); }), "Document access suspended");
  // The final save happens while suspended too, and finds nothing new to write.
  session->close();
  EXPECT_EQ(script->writes, 1);
  auto reopened = open();
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 1));
}

TEST_F(DesktopSessionSave, ClosingTwiceAndClosingAPreview) {
  auto session = open();
  session->close();
  session->close();
  EXPECT_EQ(script->writes, 1);
  EXPECT_FALSE(session->isOpen());

  clearRecovery();
  auto preview = open(snapshotWithPens(2), true);
  EXPECT_TRUE(holdsSerialPens(preview->document(), 2));
  preview->close();
  preview->close();
  EXPECT_FALSE(preview->isOpen());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(DesktopSessionSave, DestroyingAnOpenSessionNeverSaves) {
  auto session = open();
  ASSERT_TRUE(session->apply(savePen(1)));
  session->save();
  ASSERT_TRUE(session->apply(savePen(2)));
  session.reset();
  EXPECT_EQ(script->writes, 1);
  auto reopened = open();
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 1));
}

// A savePen stroke across `page`, begun, drawn and committed as the savePen tool does it.
bool strokeOn(DesktopDocument& document, uint64_t page, uint32_t serial) {
  const double y = 0.05 + 0.9 * double(serial % 97) / 97;
  document.beginDrawingGesture(page, drawing::kPenKind, drawing::StrokeStyle{}, {0.1, y},
                               DrawingToolOptions{});
  document.updateGesture({0.5, y + 0.01});
  document.updateGesture({0.9, y});
  return document.commitGesture();
}

uint64_t drawingCount(DesktopDocument& document) {
  uint64_t count = 0;
  for (const drawing::SharedPage& page : document.catalog().pages()) count += page->drawings.size();
  return count;
}

bool sameBook(DesktopDocument& a, DesktopDocument& b) {
  const drawing::PageList& left = a.catalog().pages();
  const drawing::PageList& right = b.catalog().pages();
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (!drawing::sameDrawings(left[i]->drawings, right[i]->drawings)) return false;
  }
  return true;
}

TEST_F(DesktopSessionSave, AStrictBookTakesEveryStrokeAndReopensWithThem) {
  // The strokes go round the pages as a student's go through a chapter, up to the strict
  // editing budget of 2,000 drawings; each page then keeps few enough drawings for 128 steps
  // of undo to fit the history's bytes.
  constexpr uint32_t kPages = 20;
  pdf = makeBlankPdf(kPages);
  const DesktopDocumentCommand undo = [](DesktopDocument& d) { return d.undo(); };
  const DesktopDocumentCommand redo = [](DesktopDocument& d) { return d.redo(); };
  for (const uint32_t strokes : {129u, 500u, 2000u}) {
    SCOPED_TRACE(strokes);
    clearRecovery();
    auto session = open();
    for (uint32_t i = 0; i < strokes; ++i) {
      ASSERT_TRUE(session->apply([&](DesktopDocument& d) { return strokeOn(d, i % kPages, i); }))
          << i;
    }
    auto written = std::make_unique<DesktopDocument>(DesktopDocument::open(
        Bytes(pdf), session->checkpoint().bytes, false, "", drawing::kStrictValidation));
    EXPECT_EQ(drawingCount(*written), strokes);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(session->apply(undo)) << i;
    EXPECT_EQ(drawingCount(session->document()), strokes - 128);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(session->apply(redo)) << i;
    EXPECT_TRUE(sameBook(session->document(), *written));
    session->close();
    auto reopened = open();
    EXPECT_TRUE(sameBook(reopened->document(), *written));
  }
}

// Holds the next write of the scripted store on its way to the disk until released.
class HeldWrite {
 public:
  explicit HeldWrite(RecoveryScript& script) {
    auto entered = std::make_shared<std::promise<void>>();
    reaching_ = entered->get_future();
    std::shared_future<void> released = releasing_.get_future().share();
    script.duringWrite = [entered, released] {
      entered->set_value();
      released.wait_for(std::chrono::seconds(30));
    };
  }
  ~HeldWrite() { release(); }
  bool reached() { return reaching_.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  void release() {
    if (let_) return;
    let_ = true;
    releasing_.set_value();
  }

 private:
  std::future<void> reaching_;
  std::promise<void> releasing_;
  bool let_ = false;
};

TEST_F(DesktopSessionSave, ABackgroundSaveAnswersAtOnceAndSettlesOnceOnDisk) {
  auto session = open();
  ASSERT_TRUE(session->apply(savePen(1)));
  {
    HeldWrite held(*script);
    session->saveInBackground();
    EXPECT_EQ(session->saveState(), kSaveStateSaving);
    ASSERT_TRUE(held.reached());
    EXPECT_FALSE(session->settleBackgroundSave());
    EXPECT_EQ(session->saveState(), kSaveStateSaving);
    // Snapshots asked for while one is written fold into the newest.
    for (uint32_t serial = 2; serial <= 4; ++serial) {
      ASSERT_TRUE(session->apply(savePen(serial)));
      session->saveInBackground();
    }
    EXPECT_EQ(script->writes, 0);
  }
  // The store waits for both writes, so their outcome is in once it returns.
  session->save();
  EXPECT_EQ(script->writes, 2);
  EXPECT_FALSE(session->settleBackgroundSave()) << "the store settled it already";
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  const std::optional<Bytes> onDisk = script->store->read(kRecoveryAnnotations);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(session->lastDigest(), sha256Hex(*onDisk));

  // A write the disk refuses settles as the error with its text; the next one as saved.
  struct Row {
    int refuse;
    uint32_t state;
    std::string error;
  };
  uint32_t serial = 5;
  for (const Row& row : {Row{1, kSaveStateError, kRefusedWriteText}, Row{0, kSaveStateSaved, ""}}) {
    SCOPED_TRACE(row.refuse);
    script->refuseWrites = row.refuse;
    ASSERT_TRUE(session->apply(savePen(serial++)));
    session->saveInBackground();
    ASSERT_TRUE(settles(*session));
    EXPECT_EQ(session->saveState(), row.state);
    EXPECT_EQ(session->saveError(), row.error);
  }
  session->close();
  auto reopened = open();
  EXPECT_TRUE(holdsSerialPens(reopened->document(), 6));
}

TEST_F(DesktopSessionSave, EveryOtherStoreWaitsForTheBackgroundWriteInFlight) {
  struct Row {
    const char* name;
    std::function<void(DesktopSession&)> store;
  };
  const Row rows[] = {
      {"save", [](DesktopSession& session) { session.save(); }},
      {"checkpoint", [](DesktopSession& session) { (void)session.checkpoint(); }},
      {"close", [](DesktopSession& session) { session.close(); }},
      {"the end of the session", [](DesktopSession&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearRecovery();
    script->writes = 0;
    auto session = open();
    ASSERT_TRUE(session->apply(savePen(1)));
    auto held = std::make_unique<HeldWrite>(*script);
    session->saveInBackground();
    ASSERT_TRUE(held->reached());
    ASSERT_TRUE(session->apply(savePen(2)));
    std::atomic<bool> done{false};
    std::string error = "no error";
    std::thread storing([&] {
      error = errorOf([&] { row.store(*session); });
      if (std::string(row.name) == "the end of the session") session.reset();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "it went ahead of the write in flight";
    held->release();
    storing.join();
    EXPECT_EQ(error, "no error");
    const bool ended = !session || !session->isOpen();
    if (!ended) EXPECT_EQ(session->saveState(), kSaveStateSaved);
    EXPECT_EQ(script->writes, ended && std::string(row.name) != "close" ? 1 : 2);
    session.reset();
    auto reopened = open();
    EXPECT_TRUE(holdsSerialPens(reopened->document(),
                                std::string(row.name) == "the end of the session" ? 1 : 2));
  }
}

TEST_F(DesktopSessionSave, SyncJournalIsACompareAndSwapBesideTheAnnotations) {
  auto session = open();
  const SyncJournalContent none = session->readSyncJournal();
  EXPECT_FALSE(none.bytes);
  EXPECT_FALSE(none.digest);
  for (const size_t size : {size_t{0}, size_t{41943041}}) {
    EXPECT_EQ(errorOf([&] { session->writeSyncJournal(Bytes(size, 'j'), std::nullopt); }),
              "Sync journal budget exceeded");
  }
  EXPECT_EQ(script->writes, 0);

  const Bytes first{'j', '1'};
  const std::string firstDigest = session->writeSyncJournal(first, std::nullopt);
  EXPECT_EQ(firstDigest, sha256Hex(first));
  const SyncJournalContent read = session->readSyncJournal();
  EXPECT_EQ(read.bytes, first);
  EXPECT_EQ(read.digest, firstDigest);
  for (const std::optional<std::string>& stale :
       {std::optional<std::string>(), std::optional<std::string>(sha256Hex(Bytes{'x'}))}) {
    EXPECT_EQ(errorOf([&] { session->writeSyncJournal(Bytes{'j', '2'}, stale); }), kChangedText);
  }
  // The largest journal, replacing the first.
  const Bytes largest(41943040, 'L');
  EXPECT_EQ(session->writeSyncJournal(largest, firstDigest), sha256Hex(largest));
  EXPECT_EQ(session->readSyncJournal().bytes, largest);
  // Journals are not annotations: nothing was saved, and a save leaves the journal alone.
  EXPECT_FALSE(script->store->read(kRecoveryAnnotations));
  EXPECT_EQ(session->saveState(), kSaveStateSaved);
  session->close();
  auto reopened = open();
  EXPECT_EQ(reopened->restoredFrom(), kRestoredFromLocal);
  EXPECT_EQ(reopened->readSyncJournal().digest, sha256Hex(largest));
}

}  // namespace
}  // namespace quillary::desktop::testing
