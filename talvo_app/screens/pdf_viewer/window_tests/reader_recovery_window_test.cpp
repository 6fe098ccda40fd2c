// The recovery options dialog after a failed sync set-up, keeping this device's notes over a
// conflict, and the notes-versions page, with their screenshots in English and Arabic.

#include "reader_screen_test_support.h"

#include "design_system/talvo_button.h"
#include "editor/sync_conflict_action.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button_styles.h"
#include "platform/quillary/quillary_foreground_check.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <QCryptographicHash>
#include <QPushButton>
#include <QTimeZone>

#include <ctime>

namespace talvo::reader_screen_testing {
namespace {

using vexa::ui::testing::findByKey;

// The visible button named `key` below `root`: a rebuilt page keeps its old widgets until deleted.
TalvoButton* visibleButton(QWidget* root, const char* key) {
  // When several visible matches exist the last one found wins, and with no visible match the
  // result is null, so callers assert on it before pressing.
  TalvoButton* found = nullptr;
  for (auto* candidate : root->findChildren<TalvoButton*>(QString::fromLatin1(key))) {
    if (candidate->isVisible()) found = candidate;
  }
  return found;
}

// Pixels of the widget named `key`, as the window shows it, that stand out from its top-left
// pixel (the background it is drawn on).
int inkedPixels(QWidget* root, const char* key) {
  // The lookup covers the widgets below root, not root itself. A missing widget gives -1, which
  // fails a "more than 20" expectation just as a blank widget with 0 does.
  QWidget* widget = root->findChild<QWidget*>(QString::fromLatin1(key));
  if (!widget) return -1;
  QWidget* window = widget->window();
  // The window is grabbed instead of the widget, so the picture includes the background behind the
  // widget and anything drawn over it. mapTo turns the widget's own origin into window coordinates
  // for the rectangle.
  const QImage shot = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
  const int background = qGray(shot.pixel(0, 0));
  int inked = 0;
  // The loops use the image's size, not the widget's, because a grab can hold more pixels than the
  // widget has logical units. With a background grey of 250, a pixel of 205 differs by 45 and
  // counts, while one of 215 differs by 35 and does not.
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) inked += std::abs(qGray(shot.pixel(x, y)) - background) > 40;
  }
  return inked;
}

// Adds the steps these tests share: forcing a failed sync set-up, switching language, driving the
// recovery dialog and hiding the server's revisions. The steps reach directly into the screen's
// state, so they depend on its field names and on the order in which it is rebuilt.
class ReaderRecoveryTest : public ReaderScreenTest {
 protected:
  // The sync set-up as it ends when the engine's journal cannot be used: failed, text kept.
  static void failSetUp(TalvoQuillaryScreen* screen) {
    // The failure is written straight into the state, so no engine fault has to be provoked. Call
    // it on a screen that is already ready. The fields and the status must be set before
    // _rebuild(), since the rebuild is what brings them to the page.
    auto& state = screen->state();
    state._sync.reset();
    state._syncReady = false;
    state._syncFailed = true;
    state._syncError = std::make_exception_ptr(StateError(QStringLiteral("Sync is not open")));
    state._statusError(state._syncError);
    state._rebuild();
  }
  void localize(const QString& locale) {
    // The layout direction is read back after the locale is set, so Arabic turns the window right
    // to left. A screen that is already open keeps its own _locale; tests that switch language
    // under an open screen set that field too.
    environment_.setLocale(locale);
    window_.setLayoutDirection(environment_.layoutDirection());
  }
  static vexa::ui::Route* topRoute(QWidget* any) {
    vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(any);
    return navigator ? navigator->currentRoute() : nullptr;
  }
  // Starts the recovery options and waits for the dialog.
  SharedTask<void> openRecoveryDialog(TalvoQuillaryScreen* screen) {
    // The flow is started first and returned still running, because it ends only after the dialog
    // is answered. The wait uses EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value.
    SharedTask<void> flow(screen->state()._showSyncRecoveryActions());
    EXPECT_TRUE(testing::pumpUntil([&] { return shown(window_.window(), "quillaryRecoveryDialog"); }, 5s));
    return flow;
  }
  // Presses the dialog's button with `key` and waits for the dialog to go.
  void choose(const char* key) {
    // A failed ASSERT leaves only this helper, not the calling test. The test then fails on its
    // own wait for the flow to finish.
    TalvoButton* button = visibleButton(&window_, key);
    ASSERT_TRUE(button) << key;
    // The handler is called directly instead of through a mouse click, so the press does not
    // depend on the button's position. The animation is then finished at once, and events run
    // until the dialog is no longer shown.
    button->fields().onPressed();
    navigator_->finishAnimations();
    testing::pumpUntil([&] { return !shown(window_.window(), "quillaryRecoveryDialog"); }, 5s);
  }
  // Takes the server's revisions of the book away, or puts the taken ones back.
  void swapServerRevisions(std::vector<fake_backend::ArchiveRevision>& kept) {
    // Works as a toggle: the first call, with an empty vector, moves the revisions into it and
    // leaves the server with none; the second call with the same vector puts them back. It relies
    // on one matching entry for the book, since with two the second would receive the first one's
    // list.
    backend().withState([&](fake_backend::BackendState& s) {
      for (auto& [key, overrides] : s.reader.overrides) {
        if (key.id == bookId_ && key.kind == "book") std::swap(overrides.revisions, kept);
      }
    });
  }
};

// The three answers run on one screen, and their order matters. Dismissing and saving locally must
// both leave _syncFailed set, so the dialog can be opened again; retrying clears it and therefore
// comes last.
TEST_F(ReaderRecoveryTest, TheRecoveryDialogSavesLocallyRetriesOrChangesNothingWhenDismissed) {
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    localize(locale);
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    auto& state = screen->state();
    // The reader is ready before the failure is forced, so the text and the engine are usable and
    // only the sync is down.
    failSetUp(screen);

    // Dismissed: nothing changes.
    const QString before = state._displayMessage();
    // The message is remembered before the dialog opens, so the comparison after the dismissal
    // also catches a status that changed while the dialog was up. Popping the route closes the
    // dialog without pressing one of its choices.
    SharedTask<void> dismissed = openRecoveryDialog(screen);
    testing::pumpFor(300ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_recovery_dialog", locale));
    navigator_->pop();
    navigator_->finishAnimations();
    ASSERT_TRUE(testing::pumpUntil([&] { return dismissed.isDone(); }, 5s));
    EXPECT_EQ(state._displayMessage(), before);
    EXPECT_TRUE(state._syncFailed);

    // "local": saved into the engine's storage, the saved-here-only status, sync still failed.
    SharedTask<void> local = openRecoveryDialog(screen);
    choose("quillaryRecoverySaveHere");
    ASSERT_TRUE(testing::pumpUntil([&] { return local.isDone(); }, 10s));
    // The stored status is the same constant in both languages, so this needs no branch on the
    // locale. Translation shows up in _displayMessage(), which the conflict test compares per
    // language.
    EXPECT_EQ(state._statusMessage, QString::fromUtf8(quillary_screen_text::kSavedLocalOnly));
    EXPECT_TRUE(state._statusNeedsAttention);
    EXPECT_TRUE(state._syncFailed);

    // "retry": the set-up runs again and succeeds; a second retry meanwhile does nothing.
    SharedTask<void> retry = openRecoveryDialog(screen);
    choose("quillaryRecoveryRetry");
    // choose() runs the event loop, so the retry may already be over by now. The second call is
    // made only while the first is still running, and it must come back finished at once instead
    // of starting another set-up.
    if (state._retryingSync) {
      SharedTask<void> second(state._retrySyncInitialization());
      EXPECT_TRUE(second.isDone());
    }
    // Waits for both the dialog's flow and an idle screen, because the flags below are meaningful
    // only once the set-up and the pass behind it have settled.
    ASSERT_TRUE(testing::pumpUntil([&] { return retry.isDone() && idle(screen); }, 20s));
    EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
    EXPECT_FALSE(state._syncFailed);
    closeReader();
  }
}

// Makes a conflict, shows it in the sheet, resolves it for this device, and then checks that the
// usual delay between an edit and its save is back. Each language gets a reader of its own, closed
// at the end of the round.
TEST_F(ReaderRecoveryTest, KeepingThisDevicesNotesOverAConflictSyncsThemAndLaterEditsPassAgain) {
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    localize(locale);
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    auto& state = screen->state();
    backend().clearRequestLog();
    ASSERT_NO_FATAL_FAILURE(saveHereThenElsewhere(screen));
    // One more edit here, after the other save, gives the next pass something to send. The test
    // clock moves only when advanced, so the 2 s step is what lets that pass start.
    edit(screen, 2);
    clock_.advance(2s);
    ASSERT_TRUE(testing::pumpUntil([&] { return state._conflictPending && idle(screen); }, 20s));

    // The sheet's task is started without being waited for, because the test needs the sheet open
    // for the screenshot. It is dismissed below before the conflict is resolved through the state.
    detach(editorOf(screen)->_notesAndSync(), QStringLiteral("test"));
    ASSERT_TRUE(testing::pumpUntil([&] { return shown(window_.window(), "quillarySyncConflictAction"); }, 10s));
    testing::pumpFor(300ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_conflict", locale));
    editorOf(screen)->_dismissTransientRoutes(true);
    testing::pumpFor(200ms);

    // The review returns the server's head that the decision is about, and _keepLocalNotes() takes
    // that same head. The log is cleared between the two, so the one save counted below belongs to
    // keeping the notes.
    const quillary_vexa::QuillarySyncHead remote = testing::runTask(state._reviewSyncConflict());
    backend().clearRequestLog();
    testing::runTask(state._keepLocalNotes(remote));
    EXPECT_FALSE(state._conflictPending);
    EXPECT_EQ(state._displayMessage(), locale == QLatin1String("ar")
                                           ? QString::fromUtf8(quillary_screen_text::kLocalKept)
                                           : QStringLiteral("Changes from this device have been synced. "
                                                            "Previous versions are retained."));
    EXPECT_EQ(requestsTo(kSaveRoute), 1);
    // Further edits pass again, 2 s after the last.
    edit(screen, 3);
    // At 1.9 s, just short of the 2 s delay, the count must still be the 1 from keeping the notes.
    // The short pump gives a save that came too early time to reach the log. Another 100 ms
    // completes the 2 s and brings the count to 2.
    clock_.advance(1900ms);
    testing::pumpFor(50ms);
    EXPECT_EQ(requestsTo(kSaveRoute), 1);
    clock_.advance(100ms);
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) == 2 && idle(screen); }, 20s));
    EXPECT_FALSE(state._conflictPending);
    closeReader();
  }
}

TEST_F(ReaderRecoveryTest, TheHistoryShowsServerRevisionsNewestFirstOrItsEmptyState) {
  // A book this device never opened, so the server and the engine hold no notes of it.
  bookId_ = openable_.back();
  // Both ids are changed before the reader is pushed, so that the book and the helpers that look
  // up the server's data by bookId_ speak of the same one. The book is then given a file to open.
  book_.id = bookId_;
  backend().replaceReaderSource("book", bookId_, kMember, pdf_.toStdString());
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // The opening's pass saved the first notes; without them the server has no revisions.
  std::vector<fake_backend::ArchiveRevision> kept;
  // Must run after waitReady() and before _showHistory(): earlier, the opening's save would not be
  // there to take; later, the page could already have loaded it.
  swapServerRevisions(kept);
  // The number of revisions the opening itself made. It is measured, not assumed, and the list
  // below must hold three more: with 1 from the opening, 4 in all.
  const size_t opened = kept.size();
  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->revisions().empty());
  EXPECT_TRUE(findByKey(history, QStringLiteral("quillaryHistoryEmpty")));
  EXPECT_FALSE(findByKey(history, QStringLiteral("quillaryHistoryOlder")));
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
  // The revisions go back before the next saves, so the new ones are added to the old ones and the
  // later total of opened + 3 holds.
  swapServerRevisions(kept);

  // Three saves from this device, then the page again.
  for (int page : {1, 2, 3}) {
    // The loop value serves both as the page to edit and as the least number of saves expected so
    // far. The log is not cleared in this test, so it may also hold the opening's save, hence "at
    // least". Waiting for idle each time keeps the three edits from merging into one save.
    edit(screen, page);
    clock_.advance(2s);
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) >= page && idle(screen); }, 20s));
  }
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    localize(locale);
    // The reader was opened before the language changed, so its own locale has to follow for the
    // history page it opens.
    state._locale = QLocale(locale);
    SharedTask<void> again(state._showHistory());
    history = waitHistory();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->revisions().size(), opened + 3);
    // No next position means the whole list fitted in one page, so the count above is the full
    // history.
    EXPECT_FALSE(history->nextBefore());
    EXPECT_GT(history->revisions().front().revision, history->revisions().back().revision);
    std::vector<TalvoRevisionCard*> cards;
    for (QWidget* widget : history->findChildren<QWidget*>(QStringLiteral("quillaryRevisionCard"))) {
      cards.push_back(dynamic_cast<TalvoRevisionCard*>(widget));
    }
    ASSERT_EQ(cards.size(), opened + 3);
    int latest = 0;
    for (TalvoRevisionCard* card : cards) {
      // Adds 1 for each card marked as latest, so the sum of exactly 1 rules out both a missing
      // mark and a second one.
      latest += card->fields().isLatest;
      EXPECT_TRUE(card->fields().compatible);
      EXPECT_TRUE(card->fields().onPreview);
    }
    EXPECT_EQ(latest, 1);
    EXPECT_FALSE(findByKey(history, QStringLiteral("quillaryHistoryEmpty")));
    testing::pumpFor(300ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_history", locale));
    navigator_->pop();
    navigator_->finishAnimations();
    ASSERT_TRUE(testing::pumpUntil([&] { return again.isDone(); }, 5s));
  }
}

TEST_F(ReaderRecoveryTest, AFailedFirstLoadShowsTheErrorAndRetryAndARevocationExpiresThePage) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // The failure is set before the page opens, because the first load starts with it. An error must
  // show its own text and the retry button, not the empty state, which would tell the reader that
  // no notes exist.
  backend().scriptFailure("GET /api/v2/quillary/books/{id}/revisions", replyStatus(500));
  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  ASSERT_TRUE(history->error());
  EXPECT_TRUE(findByKey(history, QStringLiteral("quillaryHistoryRetry")));
  EXPECT_TRUE(findByKey(history, QStringLiteral("quillaryHistoryError")));
  EXPECT_FALSE(findByKey(history, QStringLiteral("quillaryHistoryEmpty")));
  // The scripted failure is removed first, so the expired state that follows can come only from
  // the revocation and not from another failed request.
  backend().clearFailures();
  state._revoke();
  EXPECT_TRUE(testing::pumpUntil([&] { return findByKey(history, QStringLiteral("quillaryHistoryExpired")); }, 5s));
  navigator_->pop();
  navigator_->finishAnimations();
}

// The preview runs in an engine session of its own, read-only, and leaves the reader's notes
// as they are; a revocation of the reader covers it with the expired text.
TEST_F(ReaderRecoveryTest, AnArchiveRevisionPreviewsReadOnlyInItsOwnSessionUntilAccessIsRevoked) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  edit(screen, 2);
  clock_.advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) >= 1 && idle(screen); }, 20s));
  quillary_vexa::QuillaryController* reader = state._controller;
  // The reader's revision and bookmarks are recorded before the preview exists. They serve twice:
  // the bookmarks must match what the preview reads from the archive, and the revision must be
  // unchanged after the preview has opened.
  const int64_t readerRevision = reader->value().revision;
  const std::vector<int64_t> readerMarks = testing::runTask(reader->pageBookmarks());

  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  ASSERT_FALSE(history->revisions().empty());
  EXPECT_FALSE(history->revisions().front().objectRoot);
  quillary_vexa::QuillaryRevisionPreview* preview = previewNewest(history);
  ASSERT_TRUE(preview);
  quillary_vexa::QuillaryController* own = preview->controller();
  ASSERT_TRUE(own);
  // Two different controllers show that the preview did not borrow the reader's session; otherwise
  // loading an old revision would replace the notes being edited.
  EXPECT_NE(own, reader);
  EXPECT_TRUE(own->value().isOpen);
  EXPECT_TRUE(own->value().readOnlyPreview);
  EXPECT_FALSE(own->value().accessSuspended);
  // The revision holds the bookmark this device saved.
  EXPECT_EQ(testing::runTask(own->pageBookmarks()), readerMarks);
  EXPECT_EQ(reader->value().revision, readerRevision);
  EXPECT_FALSE(reader->value().readOnlyPreview);
  testing::pumpFor(300ms);
  vexa::ui::testing::screenshot(&window_, screenshotPath("reader_revision_preview", QStringLiteral("en")));
  // "Fit width" is drawn in the preview's bar.
  EXPECT_GT(inkedPixels(preview, "quillary-preview-fit"), 20);

  state._revoke();
  // Waits for both effects of the revocation, the hidden page and the suspended session, since
  // either alone would leave the book reachable on screen or in the engine.
  ASSERT_TRUE(testing::pumpUntil([&] { return !preview->pageVisible() && own->value().accessSuspended; }, 10s));
  EXPECT_TRUE(shown(preview, "quillary-preview-cover"));
  auto* cover = preview->findChild<QLabel*>(QStringLiteral("quillary-preview-cover-text"));
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->text(), QStringLiteral("Access to this book has expired."));
  // Disabled now, and still drawn (faded).
  EXPECT_FALSE(preview->findChild<QWidget*>(QStringLiteral("quillary-preview-fit"))->isEnabled());
  EXPECT_GT(inkedPixels(preview, "quillary-preview-fit"), 20);
  EXPECT_TRUE(findByKey(history, QStringLiteral("quillaryHistoryExpired")));
  // The preview is closed before the history page is popped, because it was opened from that page.
  closePreview(preview);
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
}

// The restore of a backup from the page: cancelled, nothing happens; confirmed after another
// screen already made that backup active, it fails before the reader closes anything.
TEST_F(ReaderRecoveryTest, ARestoreCancelledChangesNothingAndOneAnotherScreenMadeActiveFailsBeforeClosing) {
  useFreshBook();
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  ASSERT_TRUE(testing::pumpUntil([&] { return idle(screen); }, 20s));
  auto& state = screen->state();
  const std::optional<QString> branch = state._branch;
  const QString kept = TalvoRecoverySelection::newBranch();
  // Reserving adds the branch as a backup without making it active: the page then has a tile to
  // show, and the stored active branch is still the reader's own, as the check after the cancelled
  // restore confirms.
  testing::runTask(state._recoverySelection->reserve(kept, branch));
  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  ASSERT_TRUE(findByKey(history, QStringLiteral("quillaryBackupTile")));
  // Presses the tile's restore button, answers the confirmation dialog and waits for the outcome.
  // Its ASSERTs leave only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  const auto restoreAndAnswer = [&](bool confirm) {
    TalvoButton* restore = visibleButton(history, "quillaryBackupRestore");
    ASSERT_TRUE(restore && restore->fields().onPressed);
    restore->fields().onPressed();
    AppDialogActions* actions = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      // Animations are finished on every poll, because the dialog may appear only some turns of
      // the event loop after the press.
      navigator_->finishAnimations();
      actions = window_.findChild<AppDialogActions*>();
      return actions && actions->isVisible();
    }, 5s));
    QWidget* answer = confirm ? static_cast<QWidget*>(actions->confirmButton())
                              : static_cast<QWidget*>(actions->cancelButton());
    QTest::mouseClick(answer, Qt::LeftButton);
    navigator_->finishAnimations();
    ASSERT_TRUE(testing::pumpUntil([&] {
      // A widget released with deleteLater() can still be found until its deferred delete is
      // handled. Sending those events here makes sure the second call cannot pick up the first
      // call's dialog.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !window_.findChild<AppDialogActions*>();
    }, 5s));
    // A confirmed restore ends in the page's error here; a cancelled one leaves it idle.
    if (confirm) {
      ASSERT_TRUE(testing::pumpUntil([&] { return history->error() && !history->loading(); }, 20s));
    } else {
      // After a cancel there is no event to wait for, so a fixed time is given in which an
      // unwanted restore or request would show.
      testing::pumpFor(300ms);
    }
  };
  backend().clearRequestLog();

  ASSERT_NO_FATAL_FAILURE(restoreAndAnswer(false));
  EXPECT_FALSE(history->error());
  EXPECT_FALSE(history->loading());
  EXPECT_FALSE(state._switching);
  EXPECT_EQ(testing::runTask(state._recoverySelection->load()).active, branch);
  EXPECT_TRUE(backend().requestLog().empty());

  // Another screen of this book restores the backup first.
  testing::runTask(state._recoverySelection->select(kept, branch));
  ASSERT_NO_FATAL_FAILURE(restoreAndAnswer(true));
  EXPECT_EQ(codeOf(history->error()), QStringLiteral("QuillarySyncConflict"));
  EXPECT_TRUE(findByKey(history, QStringLiteral("quillaryHistoryError")));
  // Nothing was closed, suspended or fetched: the reader is as it was.
  EXPECT_FALSE(state._switching);
  EXPECT_FALSE(state._closing);
  EXPECT_TRUE(state._controller->value().isOpen);
  EXPECT_FALSE(state._controller->value().accessSuspended);
  EXPECT_TRUE(state._accessCheck->active());
  // Neither the manifest nor the source was asked for again, so the restore stopped before it
  // began to reopen the book.
  EXPECT_EQ(requestsTo(kManifestRoute) + requestsTo(kSourceRoute), 0);
  EXPECT_FALSE(vexa::ui::Route::of(screen)->isCurrent());  // still under the history page
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
  EXPECT_EQ(navigator_->currentRoute(), vexa::ui::Route::of(screen));
  closeReader();
}

TEST_F(ReaderRecoveryTest, TheRecoveryDialogsHistoryChoiceOpensTheNoteVersions) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  failSetUp(screen);
  SharedTask<void> flow = openRecoveryDialog(screen);
  // choose() returns once the dialog is gone, and only then is the history page awaited. The flow
  // stays unfinished until that page is popped, so one task covers the dialog and the page
  // together.
  choose("quillaryRecoveryHistory");
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  EXPECT_FALSE(flow.isDone());  // the dialog's flow waits for the page
  EXPECT_TRUE(screen->state()._syncFailed);
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return flow.isDone(); }, 5s));
  EXPECT_FALSE(flow.hasError());
}

// More revisions than one page: the older ones load below the newer ones on request, and only
// the newest card carries the latest chip.
TEST_F(ReaderRecoveryTest, OlderRevisionsLoadBelowTheNewerOnesWithOneLatestChip) {
  useFreshBook();
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  ASSERT_TRUE(testing::pumpUntil([&] { return idle(screen); }, 20s));
  auto& state = screen->state();
  ASSERT_NO_FATAL_FAILURE(saveHereThenElsewhere(screen));
  // A second device saves 22 more times.
  std::unique_ptr<QuillaryRepository> other = talvoQuillaryRepository(QuillaryDocumentKind::book);
  // The document is opened anew before each save, since the previous save has moved the server on
  // to a newer revision. The bytes stay the same each time; the fresh UUID makes each save a
  // separate one.
  for (int save = 0; save < 22; ++save) {
    const QuillaryRemoteDocument document = testing::runTask(other->open(bookId_, false, true));
    testing::runTask(other->save(document, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                 state._lastCheckpoint->bytes));
  }
  // Read once more after the loop, because the loop's last document was fetched before its own
  // save. The 22 saves need at least 3 revisions before them to reach 25, which is more than the
  // 20 of one page.
  const QuillaryRemoteDocument latest = testing::runTask(other->open(bookId_, false, true));
  ASSERT_GE(latest.revision, 25);

  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  ASSERT_EQ(history->revisions().size(), 20u);
  ASSERT_TRUE(history->nextBefore());
  EXPECT_EQ(history->revisions().front().revision, latest.revision);
  TalvoButton* older = visibleButton(history, "quillaryHistoryOlder");
  ASSERT_TRUE(older);
  older->fields().onPressed();
  // Checks the size as well as the loading flag: the flag alone could be read before the request
  // has started.
  ASSERT_TRUE(testing::pumpUntil([&] { return history->revisions().size() > 20 && !history->loading(); }, 10s));
  const auto& revisions = history->revisions();
  // Revisions are numbered from 1 without gaps, so a complete list is as long as its newest
  // number: with 25, the first page brings 20 and the second 5. The strict order below also rules
  // out a revision repeated where the pages meet.
  EXPECT_EQ(int64_t(revisions.size()), latest.revision);
  for (size_t i = 1; i < revisions.size(); ++i) EXPECT_LT(revisions[i].revision, revisions[i - 1].revision);
  EXPECT_FALSE(history->nextBefore());
  EXPECT_FALSE(findByKey(history, QStringLiteral("quillaryHistoryOlder")));
  // The cards follow the list: newest on top, the latest chip on the first card only.
  const auto shownCards = [&] {
    // Hidden cards are left out, as a rebuilt list may keep its old cards until they are deleted.
    std::vector<TalvoRevisionCard*> shown;
    for (QWidget* widget : history->findChildren<QWidget*>(QStringLiteral("quillaryRevisionCard"))) {
      if (auto* card = dynamic_cast<TalvoRevisionCard*>(widget); card && card->isVisible()) shown.push_back(card);
    }
    return shown;
  };
  // The list is rebuilt on the next frame after the page arrives.
  testing::pumpUntil([&] { return shownCards().size() == revisions.size(); }, 5s);
  std::vector<TalvoRevisionCard*> cards = shownCards();
  ASSERT_EQ(cards.size(), revisions.size());
  // findChildren() follows the object tree, which need not match the order on screen. Sorting by
  // height in the window lets card i be compared with revision i.
  std::sort(cards.begin(), cards.end(), [](TalvoRevisionCard* a, TalvoRevisionCard* b) {
    return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
  });
  for (size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i]->fields().isLatest, i == 0) << i;
    EXPECT_EQ(cards[i]->fields().title, QStringLiteral("Version %1").arg(revisions[i].revision)) << i;
  }
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
  closeReader();
}

// A revision saved for another file of the book stays listed, locked, and opens nothing.
TEST_F(ReaderRecoveryTest, ARevisionOfAnotherBookFileShowsTheLockAndOpensNothing) {
  useFreshBook();
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  ASSERT_TRUE(testing::pumpUntil([&] { return idle(screen); }, 20s));
  edit(screen, 1);
  clock_.advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) >= 1 && idle(screen); }, 20s));
  // The oldest revision was saved while the book had another file.
  const std::string otherFile = QCryptographicHash::hash(QuillaryEngineHost::makePdf(2), QCryptographicHash::Sha256)
                                    .toHex()
                                    .toStdString();
  backend().withState([&](fake_backend::BackendState& s) {
    // The index operator would create an empty entry if the key were wrong; the size check then
    // catches it. The server's list has its oldest revision in front, the reverse of the history
    // page.
    auto& revisions = s.reader.overrides[{"book", bookId_, kMember}].revisions;
    ASSERT_GE(revisions.size(), 2u);
    revisions.front().sourceSha256 = otherFile;
  });
  SharedTask<void> showing(screen->state()._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  int locked = 0;
  for (QWidget* widget : history->findChildren<QWidget*>(QStringLiteral("quillaryRevisionCard"))) {
    auto* card = dynamic_cast<TalvoRevisionCard*>(widget);
    // Compatible cards are skipped, so the checks below apply to locked ones only, and the count
    // after the loop makes sure that exactly one was met.
    if (!card || !card->isVisible() || card->fields().compatible) continue;
    ++locked;
    EXPECT_EQ(card->fields().subtitle, QStringLiteral("Linked to another version of the book · Retained unchanged"));
    EXPECT_FALSE(card->fields().onPreview);
    EXPECT_TRUE(findByKey(card, QStringLiteral("quillaryRevisionLockIcon")));
    EXPECT_FALSE(findByKey(card, QStringLiteral("quillaryRevisionPreview")));
    // The click lands on the card itself, since a locked card has no preview button. After it, the
    // history page must still be the top route and no preview may exist.
    QTest::mouseClick(card, Qt::LeftButton);
  }
  EXPECT_EQ(locked, 1);
  testing::pumpFor(300ms);
  navigator_->finishAnimations();
  EXPECT_FALSE(window_.findChild<quillary_vexa::QuillaryRevisionPreview*>());
  EXPECT_EQ(navigator_->currentRoute()->widget(), static_cast<QWidget*>(history));
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
  closeReader();
}

TEST_F(ReaderRecoveryTest, TheNotesVersionsActionClosesTheSheetAndOpensTheHistory) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  detach(editorOf(screen)->_notesAndSync(), QStringLiteral("test"));
  ASSERT_TRUE(testing::pumpUntil([&] { return shown(window_.window(), "quillaryNotesVersions"); }, 10s));
  testing::pumpFor(200ms);
  ASSERT_TRUE(vexa::ui::testing::tapKey(window_.window(), QStringLiteral("quillaryNotesVersions")));
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  // The sheet must be gone by the time the page is there, or popping the page would bring the
  // reader back to an open sheet.
  EXPECT_FALSE(shown(window_.window(), "quillaryNotesVersions"));
  navigator_->pop();
  navigator_->finishAnimations();
}

// The book's file changed on the server after this device's notes were saved there: the
// opening says what reopening does, and reopening opens the new file on a new, empty branch,
// with the server's notes in its history and this device's on the branch that was active.
TEST_F(ReaderRecoveryTest, ABookWhoseFileChangedUnderItsNotesReopensWithTheNotesSetAside) {
  useFreshBook();
  TalvoQuillaryScreen* first = pushBook();
  ASSERT_TRUE(waitReady(first));
  // The first file's hash is kept as the key to everything below: it counts the notes made on that
  // file, and the reopened document must have a different one.
  const QString oldSource = first->state()._document->sourceSha256;
  edit(first, 1);
  clock_.advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) >= 1 && idle(first); }, 20s));
  closeReader();
  // Counts the book's revisions on the server that were saved for the given file, adding 1 for
  // each match. It is called before and after the reopening, so a lost or added revision changes
  // the number.
  const auto revisionsOn = [this](const QString& source) {
    int count = 0;
    backend().withState([&](fake_backend::BackendState& s) {
      for (const auto& [key, overrides] : s.reader.overrides) {
        if (key.id != bookId_ || key.kind != "book") continue;
        for (const auto& revision : overrides.revisions) count += revision.sourceSha256 == source.toStdString();
      }
    });
    return count;
  };
  const int saved = revisionsOn(oldSource);
  ASSERT_GE(saved, 1);
  // The file is swapped while no reader is open, so the change is met by the next opening and not
  // during a session.
  backend().replaceReaderSource("book", bookId_, kMember, QuillaryEngineHost::makePdf(4).toStdString());

  TalvoQuillaryScreen* changed = pushBook();
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(changed); }, 40s)) << describe(changed);
  auto& state = changed->state();
  // The error is taken once and translated in both languages below, on the same failed screen.
  // That is why each round sets the state's locale and rebuilds before comparing.
  const std::exception_ptr error = editorOf(changed)->error();
  EXPECT_EQ(codeOf(error), QStringLiteral("revision_conflict"));
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    localize(locale);
    state._locale = QLocale(locale);
    state._rebuild();
    EXPECT_EQ(state._localizedErrorMessage(error),
              locale == QLatin1String("ar")
                  ? QString::fromUtf8(quillary_screen_text::kFileChanged)
                  : QStringLiteral("The book's file changed after your notes were made on it. Reopen the book to "
                                   "read the new file; your earlier notes are set aside for review and nothing is "
                                   "deleted."));
    testing::pumpFor(200ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_file_changed", locale));
  }
  localize(QStringLiteral("en"));
  state._locale = QLocale(QStringLiteral("en"));
  state._rebuild();

  QPushButton* reopen = nullptr;
  // The button is looked up again on each poll, since the rebuild for English may have replaced
  // it, and it must be visible and enabled before the click counts.
  ASSERT_TRUE(testing::pumpUntil([&] {
    reopen = changed->findChild<QPushButton*>(QStringLiteral("quillaryRetryOpening"));
    return reopen && reopen->isVisible() && reopen->isEnabled();
  }, 5s));
  reopen->click();
  TalvoQuillaryScreen* reopened = nullptr;
  // Reopening leads to a new screen, so the search goes on until the top route holds one other
  // than the failed one. The screen may be the route's widget itself or lie below it, in which
  // case it is found by its object name.
  ASSERT_TRUE(testing::pumpUntil([&] {
    navigator_->finishAnimations();
    QWidget* page = navigator_->currentRoute() ? navigator_->currentRoute()->widget() : nullptr;
    reopened = dynamic_cast<TalvoQuillaryScreen*>(page);
    if (!reopened && page)
      reopened = dynamic_cast<TalvoQuillaryScreen*>(page->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")));
    return reopened && reopened != changed;
  }, 20s));
  ASSERT_TRUE(waitReady(reopened));
  auto& now = reopened->state();
  // The switch must be marked as setting notes aside, and its target must be both the branch this
  // screen runs on and the stored active one. If the two differed, the next opening would use
  // another branch than this session.
  ASSERT_TRUE(now.recoverySwitch && now.recoverySwitch->setAside);
  EXPECT_TRUE(now._switchApplied);
  EXPECT_EQ(now._branch, now.recoverySwitch->target);
  EXPECT_NE(now._document->sourceSha256, oldSource);
  // The new file starts without the old file's notes.
  EXPECT_TRUE(testing::runTask(now._controller->pageBookmarks()).empty());
  const TalvoRecoveryChoices choices = testing::runTask(now._recoverySelection->load());
  EXPECT_EQ(choices.active, now.recoverySwitch->target);
  // Nothing deleted: the server still holds the notes made on the old file.
  EXPECT_EQ(revisionsOn(oldSource), saved);
  closeReader();
}

TEST_F(ReaderRecoveryTest, BackupTimesShowInLocalTime) {
  // qgetenv() gives a null array when the variable is unset and an empty one when it is set to
  // nothing. The test keeps that difference so the restore at the end can unset the variable or
  // put its value back.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "Africa/Cairo");  // UTC+2 in December
  // The C library takes up the changed TZ only through tzset(), so it is called here and again
  // after the old value is restored; otherwise later tests in this process could run on Cairo
  // time.
  tzset();
  const QDateTime saved(QDate(2026, 12, 15), QTime(21, 5), QTimeZone::utc());
  // 21:05 UTC plus two hours is 23:05 on the same day, so text left in UTC would show 21:05 and
  // fail.
  EXPECT_EQ(TalvoQuillaryHistory::backupTime(saved, QLocale(QLocale::English)), QStringLiteral("15 Dec 2026 · 23:05"));
  if (zone.isNull()) qunsetenv("TZ"); else qputenv("TZ", zone);
  tzset();
}

}  // namespace
}  // namespace talvo::reader_screen_testing
