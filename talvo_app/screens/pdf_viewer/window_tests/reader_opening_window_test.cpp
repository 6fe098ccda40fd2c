// Opening a book or note in the study reader: phases and progress, ownership of the document,
// identity changes, the app in the background, recovery switches and the reading position.

#include "reader_screen_test_support.h"

#include "controller/source_memory.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/talvo_source_memory.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/window_tests/xtest_input.h"

#include <QApplication>
#include <QToolButton>

#include <algorithm>

// Drives whole openings of the reader against a scripted backend, then reads the screen's state,
// the editor's error and the backend's request log. A test usually scripts a delay or a stall,
// pushes a screen, waits for a named phase, acts there and pumps the event loop until the screen
// is ready or failed. Real waiting is done by pumping, while timers on the test's clock move only
// when that clock is advanced. The request log keeps growing, so it is cleared wherever only later
// requests matter, and tests that open several readers close each one before pushing the next.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo::reader_screen_testing {
namespace {

TEST_F(ReaderScreenTest, OpensThroughEveryPhaseWithTranslatedTextsAndSyncReady) {
  // The delayed manifest holds the opening in the notes phase, leaving time to attach the label
  // listener before the next phase begins.
  backend().scriptFailure(kManifestRoute, delayed(300ms));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitPhase(screen, "notes"));
  EXPECT_EQ(screen->state()._translatedProgress->value().label, QStringLiteral("Loading notes…"));
  std::vector<QString> labels;
  Subscription translated = screen->state()._translatedProgress->addListener([&] {
    const QString label = screen->state()._translatedProgress->value().label;
    // Repeated notifications with one text collapse into one entry, but a text that returns after
    // another is recorded again, as "Preparing notes…" is at both ends of the opening.
    if (labels.empty() || labels.back() != label) labels.push_back(label);
  });
  ASSERT_TRUE(waitReady(screen));
  const std::vector<QString> phases{"legacy_notes", "download", "verify", "prepare", "access", "sync"};
  EXPECT_EQ(phases_, phases);
  // "Loading notes…" is absent because it was already showing when the listener was attached. The
  // list is one longer than the six phases: displaying the book has a text without an entry among
  // them.
  const std::vector<QString> expectedLabels{"Preparing notes…", "Downloading the book…", "Verifying the book…",
                                            "Preparing pages and notes…", "Checking access…", "Preparing notes…",
                                            "Displaying the book…"};
  EXPECT_EQ(labels, expectedLabels);
  const auto& state = screen->state();
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_FALSE(state._syncFailed);
  EXPECT_TRUE(editorOf(screen)->opened());
  EXPECT_FALSE(editorOf(screen)->error());
  EXPECT_EQ(requestsTo(kSourceRoute), 1);  // read once
}

TEST_F(ReaderScreenTest, DownloadProgressPublishesEachWholePercentageOnce) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  std::vector<quillary_vexa::QuillaryLoadingProgress> published;
  Subscription listening = state._loadingProgress->addListener(
      [&] { published.push_back(state._loadingProgress->value()); });
  // Starting below every real percentage makes the first call count as new, whatever value the
  // opening left behind.
  state._progressPercent = -1;
  // Percentages are cut down to whole numbers and capped at 100, and one equal to the last is not
  // published. 51 of 200 is 25.5, so 25 again and silent; 300 of 200 is capped to 100, which makes
  // 400 of 200 a repeat. A total of 0 or -1 gives no percentage. 199 of 200 gives 99 and is
  // published although it is lower than the value before it.
  const struct {
    qint64 received, total;
    std::optional<int> percent;  // none: nothing published
  } calls[] = {{50, 200, 25}, {51, 200, std::nullopt}, {0, 0, std::nullopt}, {5, -1, std::nullopt},
               {300, 200, 100}, {400, 200, std::nullopt}, {199, 200, 99}};
  size_t expected = 0;
  for (const auto& call : calls) {
    state._downloadProgress(call.received, call.total);
    if (call.percent) {
      ++expected;
      ASSERT_EQ(published.size(), expected);
      EXPECT_EQ(state._progressPercent, *call.percent);
      // Only the percentage is capped: the byte counts are passed on as received, so 300 of 200
      // stays 300 of 200.
      EXPECT_EQ(published.back().receivedBytes, call.received);
      EXPECT_EQ(published.back().totalBytes, call.total);
    }
    // For a silent call the expected count has not moved, so this line is what catches an unwanted
    // publication.
    EXPECT_EQ(published.size(), expected) << call.received << "/" << call.total;
  }
}

TEST_F(ReaderScreenTest, APreparedDocumentOfAnotherBookKindOrMemberRevokesWithoutAReport) {
  std::unique_ptr<QuillaryRepository> repository = talvoQuillaryRepository(QuillaryDocumentKind::book);
  // The document is opened once for real, and each case changes a single field in its own copy, so
  // that field alone can cause the revocation.
  const QuillaryRemoteDocument opened = testing::runTask(repository->open(bookId_));
  repository->dispose();
  const struct {
    const char* name;
    std::function<void(QuillaryRemoteDocument&)> change;
  } cases[] = {
      {"another book", [](QuillaryRemoteDocument& d) { d.bookId += 1; }},
      {"another kind", [](QuillaryRemoteDocument& d) { d.kind = QuillaryDocumentKind::note; }},
      {"another member", [](QuillaryRemoteDocument& d) { d.memberId = QStringLiteral("999"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend().clearRequestLog();
    QuillaryPreparedBook prepared{opened, std::nullopt};
    c.change(prepared.document);
    TalvoQuillaryScreen* screen = push(book_, QuillaryDocumentKind::book, prepared);
    ASSERT_TRUE(testing::pumpUntil([&] { return screen->state()._revoked; }, 30s));
    ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 10s));
    EXPECT_EQ(codeOf(editorOf(screen)->error()), QStringLiteral("authentication_changed"));
    // No retry is offered, since the same prepared document would still not match.
    EXPECT_FALSE(editorOf(screen)->inputs().retryOpening);
    EXPECT_EQ(requestsTo(kSourceRoute), 0);
    // Leaves time for a late failure report to arrive before the count is compared with zero.
    testing::pumpFor(300ms);
    EXPECT_EQ(failureReports(), 0);
    closeReader();
  }
}

TEST_F(ReaderScreenTest, SigningOutDuringADelayedDownloadRevokesAtOnce) {
  // The long delay keeps the download unanswered while the student signs out, so the revocation
  // cannot come from a step that follows the reply.
  backend().scriptFailure(kSourceRoute, delayed(5s));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitPhase(screen, "download"));
  testing::runTask(AppBloc::userCubit().onDeleteUser());
  EXPECT_TRUE(screen->state()._revoked);  // the user listener, not the next step
  EXPECT_FALSE(screen->state()._accessNotifier.value());
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 10s));
  EXPECT_EQ(codeOf(editorOf(screen)->error()), QStringLiteral("authentication_changed"));
  testing::pumpFor(300ms);
  EXPECT_EQ(failureReports(), 0);
}

// Leaving the reader while it waits for the server: the late reply (or the cut body) reaches
// a closed screen, and the same book opens again afterwards.
TEST_F(ReaderScreenTest, ClosingTheReaderWhileItWaitsForTheServerLeavesTheNextOpeningWorking) {
  // Unlike the two delayed replies, this one starts and then stops after 1024 bytes, so the reader
  // is closed with a body partly received.
  ScriptedFailure midBody;
  midBody.stallAfterBytes = 1024;
  const struct {
    const char* name;
    const char* route;
    ScriptedFailure failure;
    const char* phase;
  } cases[] = {{"manifest delayed", kManifestRoute, delayed(2s), "notes"},
               {"source delayed", kSourceRoute, delayed(2s), "download"},
               {"source stalled mid-body", kSourceRoute, midBody, "download"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend().scriptFailure(c.route, c.failure);
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitPhase(screen, c.phase));
    testing::pumpFor(200ms);
    closeReader();
    testing::pumpFor(2500ms);  // past the delay: the reply arrives after the screen is gone
    // The scripted failure has to go before the second opening, which would otherwise meet the
    // same delay or stall.
    backend().clearFailures();
    TalvoQuillaryScreen* again = pushBook();
    ASSERT_TRUE(waitReady(again));
    closeReader();
  }
  // Checked once after the loop, so it covers the closings and reopenings of all three cases.
  EXPECT_EQ(failureReports(), 0);
}

// The header's back, clicked through the X server while the book's bytes have stopped coming:
// the download ends, the reader leaves, and no part of the book is kept as its copy.
TEST_F(ReaderScreenTest, BackWhileTheBookDownloadsEndsTheDownloadAndLeaves) {
  quillary_vexa::testing::XTestInput input;
  if (!input.available()) GTEST_SKIP() << "the display has no XTEST extension";
  useFreshBook();
  const std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory = TalvoQuillarySourceMemory::instance().memory();
  // Taken before the download starts, so an equal count at the end shows that the partial body
  // added no entry.
  const int64_t kept = memory->retainedEntries();
  ScriptedFailure stalled;
  stalled.stallAfterBytes = 1024;
  backend().scriptFailure(kSourceRoute, stalled);
  // The pointer turns null when the screen is destroyed, which is how the wait below knows that
  // the reader has really gone.
  QPointer<TalvoQuillaryScreen> screen = pushBook();
  ASSERT_TRUE(waitPhase(screen, "download"));
  testing::pumpFor(200ms);
  auto* back = screen->findChild<QAbstractButton*>(QStringLiteral("quillary-header-back"));
  ASSERT_TRUE(back);
  ASSERT_TRUE(testing::pumpUntil([&] { return back->isVisible(); }, 5s));
  // What the student sees there is the header's back, and it answers.
  const QPoint centre = back->mapTo(&window_, back->rect().center());
  // childAt returns the deepest widget at the point, which may be a child of the button, so
  // descendants are accepted too.
  QWidget* hit = window_.childAt(centre);
  EXPECT_TRUE(hit == back || back->isAncestorOf(hit))
      << (hit ? hit->objectName().toStdString() : "nothing");
  EXPECT_TRUE(back->isEnabled());
  // The click is made in screen coordinates, hence the mapping out of the window.
  input.click(window_.mapToGlobal(centre));
  ASSERT_TRUE(testing::pumpUntil([&] {
    navigator_->finishAnimations();
    // Deferred deletions are delivered explicitly because pumping events from inside a test does
    // not necessarily run them; without this the screen could outlive its route.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen.isNull();
  }, 10s));
  EXPECT_EQ(navigator_->currentRoute()->settings().name, QStringLiteral("home"));
  EXPECT_EQ(memory->retainedEntries(), kept);
  testing::pumpFor(300ms);
  EXPECT_EQ(failureReports(), 0);
  // Lets closures retained by the shared instance drain before the next test. The result is not
  // asserted, so running out of time here does not fail the test.
  testing::pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, 20s);
}

// A download that stops answering ends on its own, with a text that says what happened.
TEST_F(ReaderScreenTest, AStalledDownloadEndsAfterItsLimitWithTheSlowDownloadText) {
  useFreshBook();
  // The repository's time-outs on the test's clock.
  TalvoQuillaryScreenServices custom = services();
  custom.repository = [this](QuillaryDocumentKind kind) {
    QuillaryRepositorySettings settings;
    settings.kind = kind;
    settings.sourceMemory = TalvoQuillarySourceMemory::instance().memory();
    settings.extraCaFile = Api::httpManager().settings().extraCaFile;
    // With the repository's timers on the test's clock, real pumping never brings a time-out
    // nearer; only advancing that clock does.
    settings.timers = &clock_;
    return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                                &talvoQuillaryCredentials, std::move(settings));
  };
  ScriptedFailure stalled;
  stalled.stallAfterBytes = 1024;
  backend().scriptFailure(kSourceRoute, stalled);
  TalvoQuillaryScreen* screen = push(book_, QuillaryDocumentKind::book, std::nullopt, std::nullopt, custom);
  ASSERT_TRUE(waitPhase(screen, "download"));
  // Real time for the first bytes to arrive, so that the clock is advanced over a download already
  // under way.
  testing::pumpFor(300ms);
  // Short of the silence time-out: only a limit on the whole download ends it here.
  clock_.advance(std::chrono::seconds(45));
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 10s)) << describe(screen);
  const std::exception_ptr error = editorOf(screen)->error();
  EXPECT_EQ(codeOf(error), QStringLiteral("network_failed"));
  EXPECT_EQ(screen->state()._localizedErrorMessage(error),
            QStringLiteral("The book's download took too long and was stopped. Check your internet "
                           "connection, then reopen the book."));
  EXPECT_FALSE(screen->state()._document);
  closeReader();
}

TEST_F(ReaderScreenTest, InTheBackgroundOnceTheEngineOpenedItWaitsInAccessUntilResumed) {
  // The delay leaves room to hide the app while the download is still running.
  backend().scriptFailure(kSourceRoute, delayed(400ms));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitPhase(screen, "download"));
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  ASSERT_TRUE(waitPhase(screen, "access"));
  // Cleared once the access phase is reached, so the counts below cover only the wait and what
  // follows the resume.
  backend().clearRequestLog();
  testing::pumpFor(1500ms);
  EXPECT_EQ(screen->state()._openingPhaseName, QStringLiteral("access"));
  EXPECT_FALSE(screen->state()._accessValidated);
  EXPECT_TRUE(screen->state()._overlayShown);
  // While hidden, the opening does not even send the access check; the request goes out after the
  // resume.
  EXPECT_EQ(requestsTo(kHeadRoute), 0);
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  ASSERT_TRUE(waitReady(screen));
  EXPECT_EQ(requestsTo(kHeadRoute), 2);  // the access check's, then the opening sync pass's
}

TEST_F(ReaderScreenTest, ASwitchWhoseExpectedBranchIsNotActiveFailsBeforeAnySourceRequest) {
  TalvoRecoverySwitch change;
  // The expected selection is compared with the branch in use before any change is made. A
  // mismatch ends the opening as a sync conflict, with no bytes of the book requested.
  change.expected = TalvoRecoverySelection::newBranch();
  change.target = TalvoRecoverySelection::newBranch();
  change.restore = true;
  TalvoQuillaryScreen* screen = push(book_, QuillaryDocumentKind::book, std::nullopt, change);
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 30s));
  EXPECT_EQ(codeOf(editorOf(screen)->error()), QStringLiteral("QuillarySyncConflict"));
  EXPECT_EQ(requestsTo(kSourceRoute), 0);
  EXPECT_TRUE(screen->state()._openingFailed);
  EXPECT_EQ(screen->state()._displayMessage(),
            QStringLiteral("Another version of the notes exists. Your changes have been kept."));
}

TEST_F(ReaderScreenTest, AStoredPositionIsRestoredOnlyWithinThePagesAndForTheSameFile) {
  std::unique_ptr<QuillaryRepository> repository = talvoQuillaryRepository(QuillaryDocumentKind::book);
  const QString sha = testing::runTask(repository->open(bookId_)).sourceSha256;
  repository->dispose();
  // Has the 64-character length of a real SHA-256 in hex, so only the comparison with the file's
  // own hash can reject it.
  const QString otherSha(64, QLatin1Char('a'));
  // Page 2 with the matching hash is restored. Page 9 fits the stored count of 20 but not the file
  // as opened, so page 1 is shown. Page 3 exists in the file but was stored under another hash, so
  // page 1 is shown again.
  const struct {
    const char* name;
    qint64 page, pages;
    QString sha;
    qint64 shown;
  } cases[] = {
      {"a page of this file", 2, 3, sha, 2},
      {"beyond the page count", 9, 20, sha, 1},
      {"another version of the file", 3, 3, otherSha, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::runTask(StudyActivityStore::instance().record(book_, c.page, c.pages, c.sha));
    TalvoQuillaryScreen* screen = pushBook();
    // Every page the engine reports while the book opens.
    std::vector<int64_t> pages;
    Subscription watching;
    // The controller appears only partway through the opening, so each poll looks for it and
    // subscribes once. Stopping on failure as well lets the assertion below describe the screen
    // instead of waiting out the 40 s.
    ASSERT_TRUE(testing::pumpUntil(
        [&] {
          quillary_vexa::QuillaryController* controller = screen->state()._controller;
          if (controller && !watching.isActive()) {
            watching = controller->addListener([&pages, controller] { pages.push_back(controller->value().page); });
          }
          return ready(screen) || failed(screen);
        },
        40s));
    ASSERT_TRUE(ready(screen)) << describe(screen);
    // The view's first layouts under the editor's chrome come after ready; once they are done
    // the engine and the view are both on the restored page.
    testing::pumpFor(1500ms);
    quillary_vexa::QuillaryController* controller = screen->state()._controller;
    EXPECT_EQ(controller->value().page, c.shown);
    // Pages reported before the restored one are accepted; from its first report on, every later
    // report must name the same page.
    const auto restored = std::find(pages.begin(), pages.end(), c.shown);
    for (auto page = restored; page != pages.end(); ++page) EXPECT_EQ(*page, c.shown) << "the view moved the engine";
    auto* view = screen->findChild<quillary_vexa::WindowsQuillaryView*>();
    ASSERT_TRUE(view);
    const std::vector<int> visible = view->surface()->visiblePages();
    EXPECT_NE(std::find(visible.begin(), visible.end(), int(c.shown)), visible.end());
    // Page numbers start at 1 and the rectangles at index 0, so page 2 is read from index 1.
    const QRectF shown = view->surface()->pageRects().at(std::size_t(c.shown - 1));
    // Converts the page's top from document to view coordinates: with a top of 800, a scale of 0.5
    // and a camera y of -400 it lies at 0, the view's upper edge.
    const double top = view->surface()->camera().y() + shown.top() * view->surface()->scale();
    EXPECT_LE(std::abs(top), view->surface()->height() / 2.0);
    // The listener writes into this round's own list of pages, so it is cancelled before that list
    // goes out of scope.
    watching.cancel();
    closeReader();
  }
}

TEST_F(ReaderScreenTest, ANoteNeverRestoresOrRecordsAPosition) {
  const int noteId = testing::runTask(createQuillaryNote(talvoQuillaryRepository(QuillaryDocumentKind::note)));
  backend().replaceReaderSource("note", noteId, kMember, pdf_.toStdString());
  Books note;
  note.id = noteId;
  note.name = QStringLiteral("My notebook");
  std::unique_ptr<QuillaryRepository> notes = talvoQuillaryRepository(QuillaryDocumentKind::note);
  const QString sha = testing::runTask(notes->open(noteId)).sourceSha256;
  notes->dispose();
  // The stored position would qualify for a book, being within the count and under the right hash,
  // so opening on page 1 shows that notes skip the restore.
  testing::runTask(StudyActivityStore::instance().record(note, 2, 3, sha));
  // Read after the record above, which may itself count as a change, so any later difference comes
  // from the reader.
  const qint64 changes = StudyActivityStore::changes().value();
  TalvoQuillaryScreen* screen = push(note, QuillaryDocumentKind::note);
  ASSERT_TRUE(waitReady(screen));
  testing::pumpFor(300ms);
  EXPECT_EQ(editorOf(screen)->engineState().page, 1);
  // Asks for a save directly, then moves the clock on so that a save put off by a timer would also
  // show in the counter.
  screen->state()._saveStudyActivity();
  clock_.advance(1s);
  testing::pumpFor(300ms);
  EXPECT_EQ(StudyActivityStore::changes().value(), changes);
}

}  // namespace
}  // namespace talvo::reader_screen_testing
