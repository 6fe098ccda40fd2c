// The editor host: update notice, revoked overlay, failure texts and reports, the offline
// study action, leaving and release; screenshots of the checking, revoked and status views.

#include "reader_screen_test_support.h"

#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_error_messages.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/shared_task.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace talvo::reader_screen_testing {
namespace {

using quillary_vexa::QuillaryEditorFailurePhase;
using vexa::ui::testing::findByKey;

// False both for a missing widget and for one that exists but is hidden. isVisible() also needs
// its ancestors to be shown, so a widget inside a closed overlay does not count.
bool hostShown(QWidget* root, const char* key) {
  QWidget* widget = findByKey(root, QString::fromLatin1(key));
  return widget && widget->isVisible();
}

TEST_F(ReaderScreenTest, UpdateRequiredWhileOpeningShowsTheFullPageNoticeAndNoRetry) {
  // Scripted before the push, because the manifest is requested during the opening.
  backend().scriptFailure(kManifestRoute, replyStatus(426));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 30s));
  auto& state = screen->state();
  EXPECT_EQ(codeOf(state._statusErrorValue), QStringLiteral("update_required"));
  EXPECT_TRUE(state._openingFailed);
  // retryOpening is a callable, and an empty one means no retry is offered. The update notice
  // arrives as blockingOverlay instead, and the access overlay must not appear beside it.
  EXPECT_FALSE(editorOf(screen)->inputs().retryOpening);
  EXPECT_TRUE(editorOf(screen)->inputs().blockingOverlay);
  EXPECT_TRUE(testing::pumpUntil([&] { return hostShown(screen, "quillaryUpdateOverlay"); }, 5s));
  EXPECT_FALSE(findByKey(screen, QStringLiteral("quillaryAccessOverlay")));
}

TEST_F(ReaderScreenTest, RetryReplacesTheScreenWithAFreshOpeningOfTheSameBook) {
  // A 500 ends the opening as a 426 does, but maps to network_failed, which leaves the retry
  // callable set.
  backend().scriptFailure(kManifestRoute, replyStatus(500));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 30s));
  EXPECT_EQ(codeOf(editorOf(screen)->error()), QStringLiteral("network_failed"));
  EXPECT_EQ(screen->state()._displayMessage(), QStringLiteral("Could not connect to the book. Try again."));
  ASSERT_TRUE(editorOf(screen)->inputs().retryOpening);
  backend().clearFailures();
  // Counted before the retry: an equal count afterwards shows that the new screen took the old
  // one's place and was not pushed on top of it.
  const size_t routes = navigator_->routes().size();
  // Turns null when the first screen is destroyed, so its end can be polled without touching a
  // dead object.
  QPointer<TalvoQuillaryScreen> first = screen;
  editorOf(screen)->inputs().retryOpening();
  navigator_->finishAnimations();
  testing::pumpUntil([&] {
    // Deferred deletions are sent by hand on each poll, because plain event processing outside a
    // running event loop may leave them queued and the first screen would then stay alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull();
  }, 10s);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(navigator_->routes().size(), routes);
  auto* retried = dynamic_cast<TalvoQuillaryScreen*>(navigator_->currentRoute()->widget());
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->book().id, book_.id);
  EXPECT_FALSE(retried->recoverySwitch());
  ASSERT_TRUE(waitReady(retried));
}

TEST_F(ReaderScreenTest, ARevokedReaderShowsOnlyTheRevokedTextAndWithholdsActionsAndRetry) {
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    environment_.setLocale(locale);
    window_.setLayoutDirection(environment_.layoutDirection());
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    EXPECT_EQ(editorOf(screen)->inputs().readerActions.size(), 2u);  // offline study, notes versions
    // Scripted only once the book is ready: the opening passes its own access check, and the
    // refusal meets the check started on the next line.
    backend().scriptFailure(kHeadRoute, replyStatus(403));
    SharedTask<void> check(screen->state()._reauthorize());
    ASSERT_TRUE(testing::pumpUntil([&] { return screen->state()._revoked; }, 10s));
    ASSERT_TRUE(testing::pumpUntil([&] { return hostShown(screen, "quillaryOverlayLock"); }, 5s));
    EXPECT_FALSE(findByKey(screen, QStringLiteral("quillaryCheckAccessAgain")));
    EXPECT_FALSE(findByKey(screen, QStringLiteral("quillaryOverlaySpinner")));
    // Revocation empties the two actions counted above and the retry callable, so the editor has
    // nothing left to offer behind the overlay.
    EXPECT_TRUE(editorOf(screen)->inputs().readerActions.empty());
    EXPECT_FALSE(editorOf(screen)->inputs().retryOpening);
    auto* text = findByKey<QLabel>(screen, QStringLiteral("quillaryOverlayText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), locale == QLatin1String("ar")
                                ? QString::fromUtf8(quillary_screen_text::kRevoked)
                                : QStringLiteral("Access has expired. Your encrypted notes remain saved for your account."));
    testing::pumpFor(300ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_revoked", locale));
    // Without this the 403 would still stand in the Arabic round and fail its opening before the
    // book was ready.
    backend().clearFailures();
    closeReader();
  }
}

TEST_F(ReaderScreenTest, TheCheckingOverlayAndTheStatusSheetInBothLanguages) {
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(locale.toStdString());
    environment_.setLocale(locale);
    window_.setLayoutDirection(environment_.layoutDirection());
    // Holds the head answer for 1.5 s, which keeps the opening in the access phase long enough to
    // find the spinner and take the picture.
    backend().scriptFailure(kHeadRoute, delayed(1500ms));
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitPhase(screen, "access"));
    ASSERT_TRUE(
        testing::pumpUntil([&] { return hostShown(screen, "quillaryOverlaySpinner"); }, 10s));
    auto* text = findByKey<QLabel>(screen, QStringLiteral("quillaryOverlayText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), locale == QLatin1String("ar") ? QString::fromUtf8(quillary_screen_text::kCheckingAccess)
                                                           : QStringLiteral("Checking access…"));
    testing::pumpFor(200ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_access", locale));
    backend().clearFailures();
    ASSERT_TRUE(waitReady(screen));

    // The notes-and-sync sheet: the status line and the offline study action.
    detach(editorOf(screen)->_notesAndSync(), QStringLiteral("test"));
    // Looked up from the window and not from the screen, since the sheet need not be a child of
    // the reader's widget.
    ASSERT_TRUE(
        testing::pumpUntil([&] { return hostShown(window_.window(), "quillaryStatusText"); }, 10s));
    auto* status = findByKey<QLabel>(&window_, QStringLiteral("quillaryStatusText"));
    ASSERT_TRUE(status);
    // Compared with the screen's own message instead of a fixed text, so the check holds in both
    // languages.
    EXPECT_EQ(status->text(), screen->state()._displayMessage());
    EXPECT_TRUE(findByKey(&window_, QStringLiteral("quillaryOfflineStudy")));
    testing::pumpFor(300ms);
    vexa::ui::testing::screenshot(&window_, screenshotPath("reader_status", locale));
    // Closed while the sheet's dismissal still waits for a frame.
    editorOf(screen)->_dismissTransientRoutes(true);
    closeReader();
  }
}

TEST_F(ReaderScreenTest, ReportsCarryTheirPhaseAtMostFourEachOnceNeverTheTokenAndStopOnRevocation) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // A save the server refuses is reported from the sync phase. The server takes a report before
  // its answer reaches the reporter, and a report handed over while one is posted is dropped:
  // each failure below waits for the reporter to be free.
  const auto idle = [&state] { return !state._failureReporter->busy(); };
  // The edit gives the reader something to save, and moving the clock by 2 s makes that save due.
  // The server answers 412, which produces the first report, with phase "sync".
  backend().scriptFailure(kSaveRoute, replyStatus(412));
  edit(screen);
  clock_.advance(2s);
  ASSERT_TRUE(testing::pumpUntil([&] { return failureReports() == 1 && idle(); }, 15s));
  backend().clearFailures();
  // One exception is used for all the rows, so only the phase tells one report from another.
  const std::exception_ptr engine = std::make_exception_ptr(
      PlatformException(QStringLiteral("quillary_error"), QStringLiteral("Local save failed.")));
  // The refused save has already counted as 1. The command phase makes it 2 and its repeat stays
  // at 2, checkpoint makes 3, nativeState 4, and configuration stays at 4 because the limit is
  // reached.
  const struct {
    QuillaryEditorFailurePhase phase;
    int reports;  // taken by the server so far
  } failures[] = {{QuillaryEditorFailurePhase::command, 2},
                  {QuillaryEditorFailurePhase::command, 2},  // the same report again
                  {QuillaryEditorFailurePhase::checkpoint, 3},
                  {QuillaryEditorFailurePhase::nativeState, 4},
                  {QuillaryEditorFailurePhase::configuration, 4}};  // past the fourth
  for (const auto& failure : failures) {
    state._onFailure(engine, failure.phase);
    // For a row that must add no report this wait can hold at once, so the 300 ms that follow give
    // an unwanted report time to arrive before the count is checked. The result is ignored because
    // the expectations below repeat the condition.
    testing::pumpUntil([&] { return failureReports() == failure.reports && idle(); }, 10s);
    testing::pumpFor(300ms);
    EXPECT_EQ(failureReports(), failure.reports);
    EXPECT_TRUE(idle());
  }
  const std::string token = AppBloc::userCubit().token().value_or(QString()).toStdString();
  std::vector<std::string> phases;
  backend().withState([&](fake_backend::BackendState& s) {
    // Reads the last four bodies, so the list must hold at least four. They are stored in order of
    // arrival, which lets the phases be compared as a sequence.
    for (auto body = s.reader.failureReports.end() - 4; body != s.reader.failureReports.end(); ++body) {
      EXPECT_EQ(body->find(token), std::string::npos);
      phases.push_back(parseJson(QByteArray::fromStdString(*body)).value("phase", ""));
    }
  });
  EXPECT_EQ(phases, (std::vector<std::string>{"sync", "command", "checkpoint", "native_state"}));
  // Nothing reaches the reporter once revoked.
  const int requested = state._reportsRequested;
  // _reportsRequested is compared here and not the server's count: it shows at once whether a
  // report was asked for, with no need to wait for a request that should not happen.
  state._revoke();
  state._onFailure(engine, QuillaryEditorFailurePhase::command);
  state._statusError(engine);
  EXPECT_EQ(state._reportsRequested, requested);
}

TEST_F(ReaderScreenTest, FailureTextsFillTheOlderNotesCountWithZeroWithoutOlderNotes) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // With no inventory there is no count of older notes to put in the text, and the message must
  // then show 0.
  state._inventory.reset();
  EXPECT_EQ(state._localizedErrorMessage(
                std::make_exception_ptr(QuillaryAccessException(QStringLiteral("migration_required")))),
            QStringLiteral("This book needs its older annotations migrated first (0). Your notes are unchanged."));
  EXPECT_EQ(state._localizedErrorMessage(std::make_exception_ptr(
                PlatformException(QStringLiteral("quillary_error"), QStringLiteral("Local save failed.")))),
            QStringLiteral("Could not finish saving. Keep the book open and try again."));
  // A message without a text of its own falls back to the general one, while "Local save failed."
  // above has its own. The raw engine message is not shown in either case.
  EXPECT_EQ(state._localizedErrorMessage(std::make_exception_ptr(
                PlatformException(QStringLiteral("quillary_error"), QStringLiteral("Unheard of")))),
            QStringLiteral("Could not complete this action. Try again."));
}

TEST_F(ReaderScreenTest, TheOfflineStudyActionConfirmsOrShowsItsFailureText) {
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    TalvoQuillaryScreenServices custom = services();
    int calls = 0;
    // Replaces the download step, so the test sees only what the screen does around it. The lambda
    // holds calls by reference, so the download must end within the round, which the wait on
    // isDone() ensures.
    custom.offlineDownload = [&calls, succeeds](QuillaryRemoteDocument, Json book,
                                               std::shared_ptr<quillary_vexa::QuillaryControllerObjects>)
        -> QCoro::Task<void> {
      ++calls;
      EXPECT_TRUE(book.contains("id"));
      if (!succeeds) throw StateError(QStringLiteral("no room"));
      co_return;
    };
    TalvoQuillaryScreen* screen = push(book_, QuillaryDocumentKind::book, std::nullopt, std::nullopt, custom);
    ASSERT_TRUE(waitReady(screen));
    SharedTask<void> download(screen->state()._offlineDownload());
    ASSERT_TRUE(testing::pumpUntil([&] { return download.isDone(); }, 5s));
    EXPECT_EQ(calls, 1);
    // The running flag must drop after a throw as well, and the error must turn into a status
    // text: the test reads the outcome from the state, not from the task.
    EXPECT_FALSE(screen->state()._offlineDownloadRunning);
    EXPECT_EQ(screen->state()._displayMessage(),
              succeeds ? QStringLiteral("The book is ready to study offline on this device.")
                       : QStringLiteral("Could not prepare the download. Check your connection and storage. Your notes are kept."));
    EXPECT_EQ(screen->state()._statusNeedsAttention, !succeeds);
    closeReader();
  }
}

// Without a step of its own the action stores the book through the screen's repository: the
// member's offline list then holds it, without the catalogue's PDF keys.
TEST_F(ReaderScreenTest, TheOfflineStudyActionStoresTheBookThroughTheRepository) {
  // Gives the book a PDF key to lose. Without it, the check that the stored record has no pdf_file
  // would prove nothing.
  book_.pdfFile = QStringLiteral("https://example.invalid/book.pdf");
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  SharedTask<void> download(screen->state()._offlineDownload());
  ASSERT_TRUE(testing::pumpUntil([&] { return download.isDone(); }, 20s));
  EXPECT_EQ(screen->state()._displayMessage(),
            QStringLiteral("The book is ready to study offline on this device."));
  // A second repository reads the list, so the record has to be in storage and not just in the
  // screen's own object.
  std::unique_ptr<QuillaryRepository> other = talvoQuillaryRepository(QuillaryDocumentKind::book);
  const std::vector<Json> records = testing::runTask(other->offlineBooks());
  const auto stored = std::find_if(records.begin(), records.end(),
                                   [&](const Json& record) { return record.value("book_id", 0) == bookId_; });
  ASSERT_NE(stored, records.end());
  // The hash ties the stored record to the very source the screen had open.
  EXPECT_EQ(stored->at("source_sha256").get<std::string>(), screen->state()._document->sourceSha256.toStdString());
  EXPECT_FALSE(stored->at("book").contains("pdf_file"));
  EXPECT_FALSE(stored->at("book").contains("pdf_data"));
  // Takes the book out of the offline list again, so that it does not stay behind for later tests.
  testing::runTask(other->removeOffline(bookId_));
  closeReader();
}

// A download whose file no longer passes its check while the server cannot send the file again:
// the reader says the copy is damaged and can be downloaded again, not that the file is unchanged.
TEST_F(ReaderScreenTest, ADamagedDownloadSaysSoWhenTheFileCannotBeFetchedAgain) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  SharedTask<void> download(screen->state()._offlineDownload());
  ASSERT_TRUE(testing::pumpUntil([&] { return download.isDone(); }, 20s));
  ASSERT_EQ(screen->state()._displayMessage(),
            QStringLiteral("The book is ready to study offline on this device."));
  closeReader();
  // The first part stored a good copy and closed the reader. The stored file is now found by its
  // suffix anywhere below the app's data directory.
  const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDirIterator files(root, {QStringLiteral("*.source")}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(files.hasNext()) << root.toStdString();
  QFile file(files.next());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Changes up to 60 bytes from the middle and keeps the length, so only a check of the content
  // can notice. A file of 1000 bytes changes at 500 to 559; one of 100 bytes only at 50 to 99,
  // where the second bound stops the loop.
  for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 60 && i < bytes.size(); ++i)
    bytes[i] = char(bytes[i] ^ 0x5a);
  // readAll() left the position at the end, so without the seek the bytes would be appended and
  // the original content kept.
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();
  fake_backend::ScriptedFailure refused;
  refused.status = 500;
  // Refuses repeatedly, so that asking for the source again during the opening does not bring a
  // good copy.
  refused.times = 20;
  backend().scriptFailure("GET /api/v2/quillary/books/{id}/source", refused);

  screen = pushBook();
  ASSERT_TRUE(testing::pumpUntil([&] { return screen->state()._openingFailed; }, 40s));
  EXPECT_EQ(screen->state()._displayMessage(), QString::fromUtf8(kTalvoOfflineCopyFailureEnglish));
  backend().clearFailures();
  closeReader();
  testing::runTask(talvoQuillaryRepository(QuillaryDocumentKind::book)->removeOffline(bookId_));
}

// The student leaves while the offline copy is still being made: the download finishes or
// fails after the screen and its repository are gone, and stores nothing half-done.
TEST_F(ReaderScreenTest, LeavingDuringTheOfflineDownloadEndsItQuietly) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  // Both routes are delayed after the book is ready, so the opening is quick and only the download
  // is slow.
  backend().scriptFailure(kHeadRoute, delayed(1500ms));
  backend().scriptFailure(kSourceRoute, delayed(1500ms));
  // The opening may have used these routes already, so the start of the download is seen as a rise
  // above these counts.
  const int heads = requestsTo(kHeadRoute), sources = requestsTo(kSourceRoute);
  detach(screen->state()._offlineDownload(), QStringLiteral("test.offline"));
  // Closing before a request is out would test a download that had not begun. One request on
  // either route is enough.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return requestsTo(kHeadRoute) > heads || requestsTo(kSourceRoute) > sources; }, 10s));
  closeReader();
  // Longer than the 1.5 s delay, so a delayed answer arrives when the screen is already closed.
  testing::pumpFor(2500ms);
  backend().clearFailures();
  std::unique_ptr<QuillaryRepository> other = talvoQuillaryRepository(QuillaryDocumentKind::book);
  const std::vector<Json> records = testing::runTask(other->offlineBooks());
  EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                           [&](const Json& record) { return record.value("book_id", 0) == bookId_; }));
}

TEST_F(ReaderScreenTest, LeavingSavesAndWaitsAtMost900MsForTheNoteCover) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // A cover capture that never answers.
  Completer<QByteArray> never;
  TalvoNoteCoverRecorder::Hooks hooks;
  hooks.state = [screen] { return editorOf(screen)->engineState(); };
  hooks.capture = [never]() -> QCoro::Task<QByteArray> { co_return co_await never.future(); };
  hooks.store = [](QByteArray) -> QCoro::Task<void> { co_return; };
  hooks.enabled = [] { return true; };
  // The limit on the wait for the cover runs on the test clock, so it moves only with advance()
  // and can be checked to the millisecond.
  hooks.timers = &clock_;
  // Put in place before leaving starts, so that _prepareLeave meets the capture that never
  // answers.
  state._noteCoverRecorder = std::make_unique<TalvoNoteCoverRecorder>(std::move(hooks));
  SharedTask<void> leaving(state._prepareLeave(*editorOf(screen)->controller()));
  ASSERT_TRUE(testing::pumpUntil([&] { return state._closing; }, 5s));
  // Half a second of real time must not end the wait, as the test clock has not moved. Then 899 ms
  // still hold it, and 1 ms more makes 900 and lets it go.
  testing::pumpFor(500ms);
  EXPECT_FALSE(leaving.isDone());
  clock_.advance(std::chrono::milliseconds(899));
  testing::pumpFor(100ms);
  EXPECT_FALSE(leaving.isDone());
  clock_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(testing::pumpUntil([&] { return leaving.isDone(); }, 5s));
  // Running into the limit counts as a normal end: leaving completes without an error, and the
  // state stays closing.
  EXPECT_FALSE(leaving.hasError());
  EXPECT_TRUE(state._closing);
}

TEST_F(ReaderScreenTest, DisposeFailsAPendingOpeningAndReleasesThePrefetchSlot) {
  // Set before the push: with the app hidden the opening stops in the access phase, which leaves a
  // completer pending for the close to fail.
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitPhase(screen, "access"));
  ASSERT_TRUE(screen->state()._openingCompleter);
  // The future is taken before closing, because the state that holds the completer goes away with
  // the screen.
  SharedTask<void> opening = screen->state()._openingCompleter->future();
  ASSERT_TRUE(screen->state()._prefetchRelease);
  closeReader();
  // Checked with no pumping in between: whoever awaits the opening must have an answer by the time
  // closeReader() returns, and it must be an error so that they do not go on as if the book were
  // open.
  ASSERT_TRUE(opening.isDone());
  EXPECT_TRUE(opening.hasError());
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
}

}  // namespace
}  // namespace talvo::reader_screen_testing
