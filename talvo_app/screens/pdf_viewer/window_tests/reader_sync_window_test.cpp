// Reader sync over the fake backend and the real engine: set-up, the 2 s sync timer and the
// 700 ms page timer on the virtual clock, single-flight passes, offline staging, rate
// limiting, conflicts with another device's save and the silent adoption of the server's notes.

#include "reader_screen_test_support.h"

#include "platform/quillary/talvo_reader_sync.h"
#include "utils/shared_task.h"


namespace talvo::reader_screen_testing {
namespace {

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

}  // namespace
}  // namespace talvo::reader_screen_testing
