// Reader sync over the fake backend and the real engine: set-up, the 2 s sync timer and the
// 700 ms page timer on the virtual clock, single-flight passes, offline staging, rate
// limiting, conflicts with another device's save and the silent adoption of the server's notes.

#include "reader_screen_test_support.h"

#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/talvo_reader_sync.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "utils/cancel_token.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"


namespace talvo::reader_screen_testing {
namespace {

// The screen's sync with staging refused as a conflict and the rest passed through: the
// engine's own journal never answers staging that way, so the leave's branch for it is reached
// through this wrapper.
class StagingConflict : public TalvoReaderSync {
 public:
  explicit StagingConflict(std::shared_ptr<TalvoReaderSync> inner) : inner_(std::move(inner)) {}
  QCoro::Task<void> stage(QByteArray) override {
    ++staged;
    throw QuillarySyncConflict();
    co_return;
  }
  QCoro::Task<void> synchronize(QByteArray checkpoint) override { return inner_->synchronize(std::move(checkpoint)); }
  QCoro::Task<void> keepLocal(QByteArray checkpoint, quillary_vexa::QuillarySyncHead reviewed) override {
    return inner_->keepLocal(std::move(checkpoint), reviewed);
  }
  QCoro::Task<quillary_vexa::QuillarySyncHead> reviewConflict() override { return inner_->reviewConflict(); }
  QCoro::Task<bool> hasUnchangedCheckpoint(QByteArray checkpoint) override {
    return inner_->hasUnchangedCheckpoint(std::move(checkpoint));
  }
  void dispose() override { inner_->dispose(); }
  const std::shared_ptr<TalvoReaderSync>& inner() const { return inner_; }
  int staged = 0;

 private:
  std::shared_ptr<TalvoReaderSync> inner_;
};

class ReaderSyncTest : public ReaderScreenTest {
 protected:
  // Runs the screen's timers up to `by` and lets the requests they start finish.
  void advance(std::chrono::milliseconds by) {
    clock_.advance(by);
    testing::pumpFor(50ms);
  }
  bool settle(TalvoQuillaryScreen* screen) {
    return testing::pumpUntil([&] { return idle(screen); }, 20s);
  }
  static int serverRevision(int bookId) {
    int revision = 0;
    backend().withState([&](fake_backend::BackendState& s) {
      for (const auto& [key, overrides] : s.reader.overrides) {
        if (key.id == bookId && key.kind == "book") revision = int(overrides.revisions.size());
      }
    });
    return revision;
  }
  // Ends a conflict the way the student would by keeping this device's notes, so the next
  // opening of the book finds the device and the server in step.
  static void keepLocal(TalvoQuillaryScreen* screen) {
    auto& state = screen->state();
    const quillary_vexa::QuillarySyncHead remote = testing::runTask(state._reviewSyncConflict());
    testing::runTask(state._keepLocalNotes(remote));
    EXPECT_FALSE(state._conflictPending);
  }
  // A ready screen whose opening pass has finished.
  TalvoQuillaryScreen* openSynced() {
    TalvoQuillaryScreen* screen = pushBook();
    if (!screen || !waitReady(screen)) return nullptr;
    EXPECT_TRUE(screen->state()._syncReady) << codeOf(screen->state()._syncError).toStdString();
    if (!settle(screen)) return nullptr;
    backend().clearRequestLog();
    return screen;
  }
};

TEST_F(ReaderSyncTest, ABurstOfEditsGivesOneUploadTwoSecondsAfterTheLast) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  const int before = serverRevision(bookId_);
  edit(screen, 1);
  advance(400ms);
  edit(screen, 2);
  advance(400ms);
  edit(screen, 3);
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Saving notes…"));
  advance(1900ms);
  EXPECT_EQ(requestsTo(kSaveRoute), 0);
  advance(100ms);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s));
  EXPECT_EQ(serverRevision(bookId_), before + 1);
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Notes saved and synced"));
  // Nothing changed since: no further pass.
  advance(5s);
  EXPECT_EQ(requestsTo(kSaveRoute), 1);
}

// A student who keeps writing, each change within two seconds of the last: the notes still go
// up ten seconds after the first change, and again ten seconds after the first one that pass
// did not carry.
TEST_F(ReaderSyncTest, EditsThatKeepComingStillGoUpTenSecondsAfterTheFirst) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  const int before = serverRevision(bookId_);
  edit(screen, 1);
  for (int i = 0; i < 6; ++i) {
    advance(1500ms);
    edit(screen, 1);
  }
  advance(900ms);  // 9.9 s after the first change
  EXPECT_EQ(requestsTo(kSaveRoute), 0);
  advance(100ms);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s))
      << "no upload ten seconds after the first of the changes";
  EXPECT_EQ(serverRevision(bookId_), before + 1);
  // Seven more toggles of the bookmark, so the notes differ from those on the server.
  edit(screen, 1);
  for (int i = 0; i < 6; ++i) {
    advance(1500ms);
    edit(screen, 1);
  }
  advance(900ms);
  EXPECT_EQ(requestsTo(kSaveRoute), 1);
  advance(100ms);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 2 && idle(screen); }, 20s))
      << "no second upload while the changes kept coming";
}

TEST_F(ReaderSyncTest, AnEditDuringAnUploadGivesAnotherPassTwoSecondsLater) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  backend().scriptFailure(kSaveRoute, delayed(1500ms));
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return !idle(screen); }, 5s));
  // A second timer firing while the pass runs joins it.
  const SharedTask<void> running = *screen->state()._syncInFlight;
  EXPECT_TRUE(screen->state()._synchronize().sameAs(running));
  edit(screen, 2);
  screen->state()._syncTimer.reset();  // only the pass's own rescheduling may start the next one
  ASSERT_TRUE(settle(screen));
  backend().clearFailures();
  EXPECT_EQ(requestsTo(kSaveRoute), 1);
  advance(1900ms);
  EXPECT_EQ(requestsTo(kSaveRoute), 1);
  advance(100ms);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 2 && idle(screen); }, 20s));
}

TEST_F(ReaderSyncTest, OfflineEditsStageOnTheDeviceUntilTheConnectionReturns) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  connectivity_.report({ConnectivityResult::none});
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(settle(screen));
  EXPECT_EQ(screen->state()._displayMessage(),
            QStringLiteral("Notes saved on this device. Sync resumes when connected."));
  EXPECT_EQ(requestsTo(kSaveRoute), 0);
  advance(30s);
  EXPECT_EQ(requestsTo(kSaveRoute), 0);
  connectivity_.report({ConnectivityResult::wifi});
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s));
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Notes saved and synced"));
}

// The network drops during a session and comes back without the system saying so (a reading
// that never updates keeps "none"): the next reply from the server, here the periodic access
// check's, sends the notes queued on the device.
TEST_F(ReaderSyncTest, QueuedNotesGoUpWhenTheServerAnswersAgainUnannounced) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  connectivity_.report({ConnectivityResult::none});
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(settle(screen));
  ASSERT_EQ(requestsTo(kSaveRoute), 0);
  EXPECT_EQ(screen->state()._displayMessage(),
            QStringLiteral("Notes saved on this device. Sync resumes when connected."));
  advance(60s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s));
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Notes saved and synced"));
}

// The system reports no network from the start while the server answers (no default route):
// the opening's replies outweigh the reading, so an edit goes up two seconds later instead of
// waiting on the device for a connectivity change that never comes.
TEST_F(ReaderSyncTest, ADisconnectedReadingYieldsToTheServersReplies) {
  connectivity_.report({ConnectivityResult::none});  // the reading the screen starts with
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s));
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Notes saved and synced"));
}

// An access check that confirms while the engine already runs under an earlier confirmation
// (the periodic check, a reconnection) must not resume it again: a resume moves the engine's
// session, and a sync pass whose command met it failed, reported a failure and uploaded twice.
TEST_F(ReaderSyncTest, AConfirmedAccessCheckLeavesARunningEngineAndItsSyncPassAlone) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  auto& state = screen->state();
  quillary_vexa::QuillaryController* controller = state._controller;
  backend().scriptFailure(kSaveRoute, delayed(800ms));
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return !idle(screen); }, 5s));
  const int64_t session = controller->value().pageRemovalEpoch;
  testing::runTask(state._reauthorize());
  EXPECT_TRUE(state._accessValidated);
  EXPECT_EQ(controller->value().pageRemovalEpoch, session);
  ASSERT_TRUE(settle(screen));
  backend().clearFailures();
  EXPECT_EQ(requestsTo(kSaveRoute), 1);
  EXPECT_EQ(failureReports(), 0);
  EXPECT_EQ(state._displayMessage(), QStringLiteral("Notes saved and synced"));
}

TEST_F(ReaderSyncTest, NetworkRefusalsStayStagedAndAreNeverErrors) {
  const struct {
    const char* name;
    ScriptedFailure failure;
  } cases[] = {{"rate limited", replyStatus(429)}, {"server unreachable", replyStatus(503)}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TalvoQuillaryScreen* screen = openSynced();
    ASSERT_TRUE(screen);
    backend().scriptFailure(kSaveRoute, row.failure);
    edit(screen, 1);
    advance(2s);
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) >= 1 && idle(screen); }, 20s));
    const auto& state = screen->state();
    EXPECT_FALSE(state._statusNeedsAttention);
    EXPECT_FALSE(state._conflictPending);
    EXPECT_EQ(state._displayMessage(), QStringLiteral("Notes saved on this device. Sync resumes when connected."));
    backend().clearFailures();
    closeReader();
  }
}

TEST_F(ReaderSyncTest, AnUpdateRequiredPassShowsTheInlineUpdateNoticeUnderTheStatus) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  auto& state = screen->state();
  backend().scriptFailure(kSaveRoute, replyStatus(426));
  edit(screen, 1);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(screen); }, 20s));
  backend().clearFailures();
  EXPECT_EQ(codeOf(state._statusErrorValue), QStringLiteral("update_required"));
  EXPECT_FALSE(state._openingFailed);
  EXPECT_TRUE(state._syncReady);
  std::unique_ptr<QWidget> view(state._buildStatusView(nullptr));
  EXPECT_TRUE(vexa::ui::testing::findByKey(view.get(), QStringLiteral("quillaryInlineUpdateNotice")));
  EXPECT_FALSE(editorOf(screen)->inputs().blockingOverlay);
}

TEST_F(ReaderSyncTest, APageChangeAloneRecordsActivityAndUploadsNothing) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  quillary_vexa::QuillaryController* controller = screen->state()._controller;
  const int64_t revision = controller->value().revision;
  testing::runTask(controller->goToPage(2));
  ASSERT_TRUE(testing::pumpUntil([&] { return controller->value().page == 2; }, 10s));
  EXPECT_TRUE(screen->state()._pageTimer);
  EXPECT_EQ(controller->value().revision, revision);
  // The position is recorded 700 ms after the change, not before.
  const qint64 recorded = StudyActivityStore::changes().value();
  advance(650ms);
  EXPECT_EQ(StudyActivityStore::changes().value(), recorded);
  advance(50ms);
  ASSERT_TRUE(testing::pumpUntil([&] { return StudyActivityStore::changes().value() > recorded; }, 5s));
  const QList<StudyActivityEntry> entries = testing::runTask(StudyActivityStore::instance().load());
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.front().book.id, bookId_);
  EXPECT_EQ(entries.front().page, 2);
  advance(5s);
  EXPECT_EQ(requestsTo(kSaveRoute), 0);
}

TEST_F(ReaderSyncTest, AnotherDevicesSaveOverUnsyncedEditsStopsPassesUntilTheStudentDecides) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(saveHereThenElsewhere(screen));
  const int serverHead = serverRevision(bookId_);
  const int saves = requestsTo(kSaveRoute);  // this device's and the other device's
  QPointer<TalvoQuillaryScreen> first = screen;
  edit(screen, 2);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return first && screen->state()._conflictPending && idle(screen); }, 20s));
  EXPECT_EQ(screen->state()._displayMessage(),
            QStringLiteral("Another version of the notes exists. Your changes have been kept."));
  // Passes stop until the student decides.
  edit(screen, 3);
  advance(5s);
  EXPECT_EQ(requestsTo(kSaveRoute), saves);  // the moved head was seen before any upload
  EXPECT_EQ(serverRevision(bookId_), serverHead);
  keepLocal(screen);
}

TEST_F(ReaderSyncTest, AServerChangeIsAdoptedSilentlyWhenThisDeviceHasNothingUnsynced) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  const std::optional<QString> branch = screen->state()._branch;
  ASSERT_NO_FATAL_FAILURE(saveHereThenElsewhere(screen));
  QPointer<TalvoQuillaryScreen> first = screen;
  // The next pass (here: the connection coming back) meets the other device's save.
  connectivity_.report({ConnectivityResult::wifi});
  ASSERT_TRUE(testing::pumpUntil([&] {
    navigator_->finishAnimations();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull();
  }, 30s)) << describe(screen);
  auto* adopted = dynamic_cast<TalvoQuillaryScreen*>(navigator_->currentRoute()->widget());
  ASSERT_TRUE(adopted);
  ASSERT_TRUE(adopted->recoverySwitch());
  EXPECT_FALSE(adopted->recoverySwitch()->restore);
  EXPECT_EQ(adopted->recoverySwitch()->expected, branch);
  ASSERT_TRUE(waitReady(adopted));
  EXPECT_TRUE(adopted->state()._switchApplied);
  EXPECT_EQ(adopted->state()._branch, adopted->recoverySwitch()->target);
  EXPECT_FALSE(adopted->state()._conflictPending);
  EXPECT_EQ(adopted->state()._document->revision, serverRevision(bookId_));
}

TEST_F(ReaderSyncTest, AdoptingWhileTheStudentEditsFailsAndKeepsTheConflictPending) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  auto& state = screen->state();
  ASSERT_NO_FATAL_FAILURE(saveHereThenElsewhere(screen));
  edit(screen, 2);
  advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return state._conflictPending && idle(screen); }, 20s));
  const quillary_vexa::QuillarySyncHead remote = testing::runTask(state._reviewSyncConflict());
  // The revision the student saw moved on: the switch refuses before closing anything.
  const int64_t seen = state._controller->value().revision - 1;
  backend().clearRequestLog();
  QPointer<TalvoQuillaryScreen> alive = screen;
  SharedTask<void> adopting(state._useRemoteNotes(remote, seen));
  ASSERT_TRUE(testing::pumpUntil([&] { return adopting.isDone(); }, 20s));
  std::exception_ptr failure;
  try {
    testing::runTask(adopting.toTask());
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(codeOf(failure), QStringLiteral("QuillarySyncConflict"));
  ASSERT_TRUE(alive);
  EXPECT_FALSE(state._switching);
  EXPECT_FALSE(state._closing);
  EXPECT_TRUE(state._conflictPending);
  EXPECT_TRUE(editorOf(screen)->opened());
  // The engine is resumed through a new access check.
  EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo(kHeadRoute) >= 1 && !state._checkingAccess; }, 10s));
  EXPECT_FALSE(editorOf(screen)->engineState().accessSuspended);
  keepLocal(screen);
}

// The engine restored this device's notes at reopening: they count as seeded only when they
// equal the seed the reader opened with (the server's snapshot).
TEST_F(ReaderSyncTest, NotesRestoredFromThisDeviceCountAsSeededOnlyWhenTheyEqualTheSeed) {
  const struct {
    const char* name;
    bool offlineEdit;  // an edit staged on the device only, so the restored notes differ
    bool seeded;
  } cases[] = {{"synced notes", false, true}, {"unsynced notes", true, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    useFreshBook();
    TalvoQuillaryScreen* first = openSynced();
    ASSERT_TRUE(first);
    edit(first, 1);
    advance(2s);
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 1 && idle(first); }, 20s));
    if (row.offlineEdit) {
      connectivity_.report({ConnectivityResult::none});
      edit(first, 2);
      advance(2s);
      ASSERT_TRUE(settle(first));
    }
    closeReader();
    connectivity_.report({ConnectivityResult::wifi});
    backend().clearRequestLog();

    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    const auto& state = screen->state();
    EXPECT_EQ(state._controller->value().restoredFrom, QStringLiteral("local"));
    EXPECT_EQ(state._seeded, row.seeded);
    EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
    EXPECT_FALSE(state._conflictPending);
    // The unsynced edit is the device's pending upload; it goes up with the opening's pass.
    EXPECT_EQ(requestsTo(kSaveRoute), row.offlineEdit ? 1 : 0);
    closeReader();
  }
}

// A recovery switch while an access check waits for the server: the check's request is
// cancelled, its answer changes nothing, and the reader reopens on the new branch.
TEST_F(ReaderSyncTest, ASwitchDuringAnAccessCheckCancelsItsRequest) {
  useFreshBook();
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  auto& state = screen->state();
  // The server's document as it is now (the opening's pass moved it on), as adopting reads it.
  const QuillaryRemoteDocument current = testing::runTask(state._repository->open(bookId_, false, true));
  ScriptedFailure slow = delayed(3s);
  slow.times = 1;
  backend().scriptFailure(kHeadRoute, slow);
  detach(state._reauthorize(), QStringLiteral("test"));
  ASSERT_TRUE(testing::pumpUntil([&] { return state._checkingAccess && state._accessCancelToken; }, 5s));
  testing::pumpFor(300ms);  // the head request is on its way; the server holds it for 3 s
  ASSERT_TRUE(state._checkingAccess);
  const CancelToken running = *state._accessCancelToken;
  TalvoRecoverySwitch recovery;
  recovery.expected = state._branch;
  recovery.target = TalvoRecoverySelection::newBranch();
  QPointer<TalvoQuillaryScreen> first = screen;
  SharedTask<void> switching(state._switchRecovery(current, recovery));
  ASSERT_TRUE(testing::pumpUntil([&] { return running.isCancelled() || first.isNull(); }, 10s));
  ASSERT_TRUE(running.isCancelled());
  ASSERT_TRUE(testing::pumpUntil([&] {
    navigator_->finishAnimations();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return switching.isDone() && first.isNull();
  }, 30s));
  EXPECT_FALSE(switching.hasError());
  auto* reopened = dynamic_cast<TalvoQuillaryScreen*>(navigator_->currentRoute()->widget());
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(waitReady(reopened));
  EXPECT_TRUE(reopened->state()._switchApplied);
  EXPECT_EQ(reopened->state()._branch, recovery.target);
  EXPECT_FALSE(reopened->state()._revoked);
  EXPECT_EQ(failureReports(), 0);
  closeReader();
}

// Leaving when whole-archive staging reports a conflict: the notes were not staged, so the
// reader stays open with its requests resumed and the close failure kept for the student.
TEST_F(ReaderSyncTest, LeavingWhileStagingReportsAConflictKeepsTheReaderOpen) {
  TalvoQuillaryScreen* screen = openSynced();
  ASSERT_TRUE(screen);
  auto& state = screen->state();
  auto refusing = std::make_shared<StagingConflict>(state._sync);
  state._sync = refusing;
  edit(screen, 1);
  quillary_vexa::QuillaryEditor* editor = editorOf(screen);
  vexa::ui::Route* route = navigator_->currentRoute();
  SharedTask<void> leaving(editor->_leave());
  ASSERT_TRUE(testing::pumpUntil([&] { return leaving.isDone() && !editor->busy(); }, 20s));
  EXPECT_EQ(refusing->staged, 1);
  EXPECT_TRUE(editor->closeFailed());
  EXPECT_FALSE(editor->closed());
  EXPECT_EQ(codeOf(editor->error()), QStringLiteral("QuillarySyncConflict"));
  EXPECT_EQ(editor->_configuration().blockedCloseFailureLabel(),
            QStringLiteral("Could not finish saving and closing. Keep this screen open and try Back again."));
  EXPECT_EQ(navigator_->currentRoute(), route);
  EXPECT_FALSE(state._closing);
  EXPECT_TRUE(state._controller->value().isOpen);
  // Requests go out again: a head is read, and a pass uploads the edit.
  EXPECT_NO_THROW(testing::runTask(state._repository->head(bookId_)));
  state._sync = refusing->inner();
  const int saves = requestsTo(kSaveRoute);
  edit(screen, 2);
  advance(2s);
  EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == saves + 1 && idle(screen); }, 20s));
  closeReader();
}

}  // namespace
}  // namespace talvo::reader_screen_testing
