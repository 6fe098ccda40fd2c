/*
 * Opens a PDF viewer in a test window, feeds it scripted answers and checks what it saves, shows
 * and cleans up. A test sets up the service, store or protection first, opens the viewer, then
 * takes its session, whose `xfdf` is the text the next export returns. From there it moves time in
 * milliseconds with `advance()` or asks the navigator to go back, and reads the results from the
 * store's saves, the session's counters and the files left in the cache. Later fixtures swap the
 * scripted parts for a fake server or for the production dependencies.
 */
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_text.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "helper/pdf_annotation_persistence.h"
#include "models/shared_value_helper.h"
#include "screens/pdf_viewer/tests/pdf_viewer_host.h"
#include "state/app_bloc.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "widgets/app_update_scopes.h"
#include "talvo_windows_native_plugin/channel/talvo_windows_native_plugin.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QStandardPaths>


namespace talvo::testing {
namespace {

// The marker text is returned when nothing is thrown, so a comparison with an expected message
// fails readably instead of matching by accident. Throwables of other types pass through and fail
// the test.
QString stateErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.message();
  }
  return QStringLiteral("<no error>");
}

// A hidden control counts as absent, so tests can compare with nullptr whether the widget was
// removed or merely hidden.
QAbstractButton* saveControl(QWidget* viewer) {
  auto* control = vexa::ui::testing::findByKey<QAbstractButton>(viewer, QStringLiteral("pdf-save-control"));
  return control && control->isVisible() ? control : nullptr;
}

// Empty covers three cases alike: no banner, a hidden banner, or a banner without its text widget.
QString bannerText(QWidget* viewer) {
  auto* banner = vexa::ui::testing::findByKey<QWidget>(viewer, QStringLiteral("pdf-viewer-banner"));
  if (!banner || !banner->isVisible()) return {};
  auto* text = vexa::ui::testing::findByKey<TalvoText>(banner, QStringLiteral("pdf-viewer-banner-text"));
  return text ? text->text() : QString();
}

class PdfViewerTest : public ViewerHost {
 protected:
  // Opens a local book and waits until its session reported the document loaded.
  PdfViewer* openLoaded(bool annotations = true) {
    // Counted before opening, because a test may open several viewers in turn and earlier sessions
    // stay in the list. Waiting for a non-empty list would return at once and report `loaded()` to
    // the previous session.
    const std::size_t before = service->sessions.size();
    PdfViewer* viewer = open({localBook(), std::nullopt}, dependencies(annotations));
    EXPECT_TRUE(waitFor([&] { return service->sessions.size() > before; }));
    service->sessions.back()->loaded();
    settle();
    return viewer;
  }
};

TEST_F(PdfViewerTest, NeedsExactlyOneBookOrNote) {
  // True fills in both fields and false neither, so the two passes cover two documents and none.
  for (const bool withBook : {true, false}) {
    PdfViewer::Fields fields;
    if (withBook) {
      fields.book = localBook();
      fields.note = NoteModel{};
    }
    EXPECT_EQ(stateErrorOf([&] { PdfViewer viewer(fields, dependencies()); }),
              QStringLiteral("PdfViewer requires exactly one book or note."));
  }
}

// Each row breaks the opening at a different place, yet all must end alike: message shown, copy
// gone, no session, leaving allowed.
TEST_F(PdfViewerTest, OpeningFailuresShowTheirMessageReleaseTheCopyAndAllowLeaving) {
  const struct {
    const char* name;
    // In rows answering `session` the service itself would succeed, so the failure has to come
    // from the protection or from the location of the source file.
    ScriptedPdfService::Answer answer;
    bool refuseProtection;
    bool outsideRoots;
    const char* message;
  } cases[] = {
      {"service refuses", ScriptedPdfService::Answer::failure, false, false, "The reader is busy."},
      {"service cancels", ScriptedPdfService::Answer::cancelled, false, false,
       "Opening the PDF was cancelled."},
      {"service raises", ScriptedPdfService::Answer::raise, false, false, "Unable to open document."},
      {"protection refuses", ScriptedPdfService::Answer::session, true, false,
       "Could not secure the document cache. Try again."},
      {"source outside the approved folder", ScriptedPdfService::Answer::session, false, true,
       "Unable to open document."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->answer = c.answer;
    // Answer and refusal are both set on every pass, so no row inherits the setup of the row
    // before it.
    protection->refuse = c.refuseProtection;
    auto book = localBook();
    if (c.outsideRoots) {
      // The file is a real, readable PDF. Only its place can be the reason for the refusal, not a
      // missing or damaged source.
      book->pdfFile = temp.filePath(QStringLiteral("elsewhere.pdf"));
      writeFile(book->pdfFile, samplePdf("Elsewhere"));
    }
    PdfViewer* viewer = open({book, std::nullopt}, dependencies());
    ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
    EXPECT_EQ(*viewer->errorMessage(), QString::fromUtf8(c.message));
    EXPECT_TRUE(viewer->leavingAllowed());
    // Polled rather than checked once, since the deletion may finish after the message is already
    // on display.
    EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
    auto* error = vexa::ui::testing::findByKey<TalvoErrorState>(viewer, QStringLiteral("pdf-viewer-error"));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->actionButton(), nullptr);
    EXPECT_EQ(session(), nullptr);

    // Leaving is allowed: a back navigation pops the page at once.
    EXPECT_TRUE(navigator->maybePop());
    // The page must be gone before the next row opens its own viewer.
    EXPECT_TRUE(waitFor([&] { return !viewerShown(); }));
  }
}

TEST_F(PdfViewerTest, RetryOpensAgainWithANewCopy) {
  service->answer = ScriptedPdfService::Answer::failure;
  PdfViewer* viewer = open({localBook(), std::nullopt}, dependencies());
  ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
  // The first copy has to be gone before the retry. Otherwise the count of one further down could
  // be met by the old file and would not prove that a new one was made.
  ASSERT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));

  service->answer = ScriptedPdfService::Answer::session;
  auto* error = vexa::ui::testing::findByKey<TalvoErrorState>(viewer, QStringLiteral("pdf-viewer-error"));
  vexa::ui::testing::tap(error->actionButton());
  ASSERT_TRUE(waitFor([&] { return viewer->sessionView() != nullptr; }));
  EXPECT_FALSE(viewer->errorMessage());
  // With a session open, leaving is no longer free: the viewer has to store and close first, so it
  // refuses the plain pop.
  EXPECT_FALSE(viewer->leavingAllowed());
  // Failed openings are recorded too: one path from the refused attempt and one from the retry.
  EXPECT_EQ(service->openedPaths.size(), 2u);
  EXPECT_EQ(cachedCopies().size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(service->openedPaths.back()));
}

TEST_F(PdfViewerTest, SafetySavesStoreOnlyChangedExports) {
  // The key has to equal the one the viewer derives for `localBook()`. Only then does this text
  // become the baseline that later exports are compared with.
  store->stored[QStringLiteral("local-book:algebra.pdf")] = QStringLiteral("<xfdf v0/>");
  PdfViewer* viewer = openLoaded();
  auto s = session();
  s->xfdf = QStringLiteral("<xfdf v0/>");  // the stored text: nothing to save

  // Pins the interval from both sides: nothing at 4999 ms, one export at 5000 ms.
  advance(4999);
  EXPECT_EQ(s->exports, 0);
  advance(1);
  EXPECT_EQ(s->exports, 1);
  EXPECT_EQ(s->commits, 1);
  // The tick did commit and export, but the text equals the baseline, so the store is not called
  // and the control stays hidden even though the status reads saved.
  EXPECT_TRUE(store->saves.empty());
  EXPECT_EQ(viewer->saveStatus(), PdfSaveStatus::saved);
  EXPECT_EQ(saveControl(viewer), nullptr);

  s->xfdf = QStringLiteral("<xfdf v1/>");
  std::vector<PdfSaveStatus> duringSave;
  // The hook runs inside the store's save, the one moment when the status can be seen as `saving`.
  // After `advance()` returns it is already `saved`.
  store->onSave = [&] { duringSave.push_back(viewer->saveStatus()); };
  advance(5000);
  EXPECT_EQ(store->saves, std::vector<QString>{QStringLiteral("<xfdf v1/>")});
  EXPECT_EQ(duringSave, std::vector<PdfSaveStatus>{PdfSaveStatus::saving});
  // The hook refers to locals of this test, while the store lives on in the fixture. A save made
  // during teardown would otherwise write into a destroyed vector.
  store->onSave = {};
  EXPECT_EQ(viewer->saveStatus(), PdfSaveStatus::saved);
  ASSERT_NE(saveControl(viewer), nullptr);
  EXPECT_EQ(saveControl(viewer)->accessibleName(), QStringLiteral("Saved"));
  // The control stays two seconds after saving, then hides.
  advance(1999);
  EXPECT_NE(saveControl(viewer), nullptr);
  advance(1);
  EXPECT_EQ(saveControl(viewer), nullptr);
}

TEST_F(PdfViewerTest, AFailedSaveShowsOnTheControlAndATapStoresTheNewestText) {
  PdfViewer* viewer = openLoaded();
  auto s = session();
  s->xfdf = QStringLiteral("<xfdf a/>");
  // The refused text never appears in `saves`, which is why the list below holds a single entry.
  store->refuse = true;
  advance(5000);
  EXPECT_EQ(viewer->saveStatus(), PdfSaveStatus::failed);
  ASSERT_NE(saveControl(viewer), nullptr);
  EXPECT_EQ(saveControl(viewer)->accessibleName(), QStringLiteral("Save failed — tap to retry"));
  EXPECT_TRUE(viewerShown());

  store->refuse = false;
  // Changing the text between failure and tap shows that the retry exports afresh. Had it resent
  // the text that failed, the store would hold `a` instead of `b`.
  s->xfdf = QStringLiteral("<xfdf b/>");
  vexa::ui::testing::tap(saveControl(viewer));
  // No time is advanced here, so the save can only come from the tap and not from the next safety
  // tick.
  settle();
  EXPECT_EQ(store->saves, std::vector<QString>{QStringLiteral("<xfdf b/>")});
  EXPECT_EQ(viewer->saveStatus(), PdfSaveStatus::saved);
}

TEST_F(PdfViewerTest, LeavingWaitsForARunningSaveStoresOnceMoreAndClosesOnce) {
  PdfViewer* viewer = openLoaded();
  auto s = session();
  s->xfdf = QStringLiteral("<xfdf a/>");
  // The gate keeps the store's save pending until `complete()`, which lets the back navigation
  // arrive in the middle of a save.
  store->saveGate.emplace();
  advance(5000);  // the safety save is now held in the store
  ASSERT_EQ(viewer->saveStatus(), PdfSaveStatus::saving);

  navigator->maybePop();  // refused: the viewer closes itself
  navigator->maybePop();  // a second back starts nothing
  settle();
  EXPECT_TRUE(viewerShown());
  EXPECT_EQ(s->exports, 1);  // the close waits for the running save before exporting

  // Completing ends the held safety save. The gate is then dropped so that the save made by the
  // close is not held as well.
  store->saveGate->complete();
  store->saveGate.reset();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  // The close exported once more and stored the unchanged text again.
  EXPECT_EQ(s->exports, 2);
  // The first entry is the safety save, the second the close. Unlike a safety tick, the close
  // stores its export even when the text has not changed.
  EXPECT_EQ(store->saves, (std::vector<QString>{QStringLiteral("<xfdf a/>"), QStringLiteral("<xfdf a/>")}));
  // Two back requests must still lead to one close, and the viewer must have removed its listener
  // from the session.
  EXPECT_EQ(s->closes, 1);
  EXPECT_EQ(s->listenerCount(), 0u);
  EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
}

// Losing notes is worse than staying open, so a close whose export fails leaves the page up, shows
// a banner and schedules another save.
TEST_F(PdfViewerTest, AFailedCloseKeepsTheViewerOpenSavesAgainAndTheNextBackCloses) {
  PdfViewer* viewer = openLoaded();
  auto s = session();
  s->xfdf = QStringLiteral("<xfdf a/>");
  s->failExport = true;
  navigator->maybePop();
  settle();
  EXPECT_TRUE(viewerShown());
  EXPECT_EQ(bannerText(viewer), QStringLiteral("Could not save annotations. Try closing again."));
  EXPECT_EQ(viewer->saveStatus(), PdfSaveStatus::failed);
  EXPECT_FALSE(viewer->leavingAllowed());

  // The debounced save follows after three seconds, before the next safety tick.
  s->failExport = false;
  // With the failed close at 0 ms, the debounced save is due at 3000 and the safety tick at 5000.
  // Stopping at 2999 and then 3000 therefore tells the two apart.
  advance(2999);
  EXPECT_TRUE(store->saves.empty());
  advance(1);
  EXPECT_EQ(store->saves, std::vector<QString>{QStringLiteral("<xfdf a/>")});
  EXPECT_EQ(bannerText(viewer), QString());  // a stored change clears the message

  navigator->maybePop();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  EXPECT_EQ(s->closes, 1);
}

// When the session breaks, the viewer still exports and stores first and only then closes the
// session. No time is advanced, so the one save seen belongs to the failure handling.
TEST_F(PdfViewerTest, SessionFailuresStoreUnsavedNotesThenShowTheirMessage) {
  const struct {
    const char* name;
    bool streamError;
    const char* message;
  } cases[] = {
      {"document failed", false, "The PDF document could not be opened."},
      {"event stream failed", true, "Unable to continue displaying the PDF."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by both passes, and the comparison below expects exactly one entry.
    store->saves.clear();
    PdfViewer* viewer = openLoaded();
    auto s = service->sessions.back();
    s->xfdf = QStringLiteral("<xfdf unsaved/>");
    if (c.streamError) {
      s->streamError();
    } else {
      s->failed();
    }
    ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
    EXPECT_EQ(*viewer->errorMessage(), QString::fromUtf8(c.message));
    EXPECT_EQ(store->saves, std::vector<QString>{QStringLiteral("<xfdf unsaved/>")});
    EXPECT_EQ(viewer->sessionView(), nullptr);
    EXPECT_EQ(s->closes, 1);
    EXPECT_TRUE(viewer->leavingAllowed());
    EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
    // Destroys the failed viewer so that the next pass starts with a new window.
    window.reset();
    settle();
  }
}

TEST_F(PdfViewerTest, WithoutAnnotationsNothingIsLoadedSavedOrShown) {
  // Stored text exists, so zero loads means the viewer never asked, not that it asked and found
  // nothing.
  store->stored[QStringLiteral("local-book:algebra.pdf")] = QStringLiteral("<xfdf/>");
  PdfViewer* viewer = openLoaded(false);
  auto s = session();
  // Long enough for four safety ticks of 5000 ms, had they been running.
  advance(20000);
  EXPECT_EQ(store->loads, 0);
  EXPECT_EQ(s->exports, 0);
  EXPECT_EQ(saveControl(viewer), nullptr);
  navigator->maybePop();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  EXPECT_EQ(s->exports, 0);
  EXPECT_TRUE(store->saves.empty());
  EXPECT_EQ(s->closes, 1);
  EXPECT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
}

TEST_F(PdfViewerTest, UpdatePromptsWaitWhileTheViewerIsOpen) {
  TalvoUpdateSafetyController safety;
  // Has to be set before the viewer opens, because the viewer finds the controller through the
  // scope provided on its host window.
  decorateWindow = [&](QWidget* host) { TalvoUpdateSafetyScope::provide(host, &safety); };
  openLoaded();
  EXPECT_EQ(safety.protectedCount(), 1);
  navigator->maybePop();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  EXPECT_TRUE(waitFor([&] { return safety.protectedCount() == 0; }));
}

// The hard case is a session that arrives when its viewer no longer exists: it must still be
// closed, its listener removed, and the copy and its lease given back.
TEST_F(PdfViewerTest, DisposingWhileOpeningReleasesEverythingItTook) {
  service->gate.emplace();
  open({localBook(), std::nullopt}, dependencies());
  // The path is recorded before the gate holds the answer, so a non-empty list means the copy is
  // made and the opening is under way.
  ASSERT_TRUE(waitFor([&] { return !service->openedPaths.empty(); }));
  EXPECT_EQ(cachedCopies().size(), 1u);
  window.reset();  // the viewer goes while the service is still opening
  settle();
  // Must come after the window is destroyed. Completing earlier would hand the session to a living
  // viewer and test an ordinary disposal.
  service->gate->complete();
  ASSERT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
  ASSERT_EQ(service->sessions.size(), 1u);
  EXPECT_EQ(session()->closes, 1);
  EXPECT_EQ(session()->listenerCount(), 0u);
  EXPECT_EQ(cache->leaseCount(), 0u);
}

// Here the widget is destroyed without any back navigation, so disposal alone has to export,
// store, close and release. The results are read as soon as the copy disappears, which requires
// the release to come last.
TEST_F(PdfViewerTest, DisposingAnOpenViewerStoresWhatIsUnsavedAndReleases) {
  openLoaded();
  auto s = session();
  s->xfdf = QStringLiteral("<xfdf late/>");
  window.reset();
  ASSERT_TRUE(waitFor([&] { return cachedCopies().isEmpty(); }));
  EXPECT_EQ(store->saves, std::vector<QString>{QStringLiteral("<xfdf late/>")});
  EXPECT_EQ(s->closes, 1);
}

TEST_F(PdfViewerTest, TwoViewersOfOneDocumentShareTheCopyUntilTheLastLeaves) {
  PdfViewer* first = openLoaded();
  const QString path = service->openedPaths.back();
  // Opening again puts a new window and navigator into the fixture's fields. Moving the first
  // window out keeps it, and with it `navigator1`, alive.
  auto window1 = std::move(window);
  vexa::ui::Navigator* navigator1 = navigator;
  PdfViewer* second = open({localBook(), std::nullopt}, dependencies());
  ASSERT_TRUE(waitFor([&] { return second->sessionView() != nullptr; }));
  // The same path means the second viewer joined the existing copy instead of making its own.
  EXPECT_EQ(service->openedPaths.back(), path);
  EXPECT_NE(first, second);

  navigator->maybePop();
  ASSERT_TRUE(waitFor([&] { return !viewerShown(); }));
  // The second viewer has left but the first still reads the file. Only the pop below may delete
  // it.
  EXPECT_TRUE(QFileInfo::exists(path));
  navigator1->maybePop();
  ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(path); }));
  window1.reset();
}

// A server book downloaded from the fake backend over HTTPS, its notes saved to the server.
class PdfViewerServerBookTest : public PdfViewerTest {
 protected:
  void SetUp() override {
    PdfViewerTest::SetUp();
    SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<MemorySecureStorage>());
    // Token and signed-in user carry the same member id, so what the viewer saves lands in the
    // record that the test later reads from the backend.
    session_.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    AppBloc::resetForTesting();
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    runTask(AppBloc::userCubit().onSaveUser(user));
  }
  // User and storage are process-wide. They are cleared after the base teardown so that the next
  // test does not start with this member signed in.
  void TearDown() override {
    PdfViewerTest::TearDown();
    AppBloc::resetForTesting();
    SharedValueHelper::reset();
  }
};

TEST_F(PdfViewerServerBookTest, TheSavedXfdfReachesTheServerAndTheCallersRecord) {
  int bookId = 0;
  backend_->withState([&](fake_backend::BackendState& state) {
    for (const auto& [id, record] : state.books) {
      // Picks the first book this member may open rather than a fixed id. Zero stays as the mark
      // for none found.
      if (state.canOpen(state.members.at(fake_backend::demo::kMemberId), record)) {
        bookId = id;
        break;
      }
    }
  });
  ASSERT_NE(bookId, 0);
  auto book = std::make_shared<Books>();
  book->id = bookId;
  book->name = QStringLiteral("Organic Chemistry");
  book->pdfFile = remoteFile(QStringLiteral("organic"));
  book->pdfData = QStringLiteral("<xfdf from-server/>");
  auto deps = dependencies();
  // Aliasing an empty `shared_ptr` gives a pointer that owns nothing, so dropping the dependencies
  // does not delete the singleton saver.
  deps.annotationSaver = std::shared_ptr<PdfAnnotationRemoteSaver>(
      std::shared_ptr<void>(), &BookRepositoryPdfAnnotationSaver::instance());
  PdfViewer* viewer = open({book, std::nullopt}, deps);
  // Waits for either outcome, so a failed opening ends the wait at once and its message is printed
  // by the next check.
  ASSERT_TRUE(waitFor([&] { return session() != nullptr || viewer->errorMessage(); }));
  ASSERT_FALSE(viewer->errorMessage()) << viewer->errorMessage()->toStdString();
  // The copy is the downloaded file, checked and private.
  QFile copy(service->openedPaths.back());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll().startsWith("%PDF-"));
  session()->loaded();
  settle();

  // The book's own XFDF is the baseline: exporting it stores nothing.
  session()->xfdf = QStringLiteral("<xfdf from-server/>");
  advance(5000);
  EXPECT_EQ(session()->exports, 1);
  EXPECT_EQ(refreshes, 0);

  session()->xfdf = QStringLiteral("<xfdf edited/>");
  advance(5000);
  // This save travels over the network, so it may still be running when `advance()` returns. Both
  // the status and the caller's refresh are awaited.
  ASSERT_TRUE(waitFor([&] { return viewer->saveStatus() == PdfSaveStatus::saved && refreshes == 1; }));
  // The viewer was given this same shared record, so the caller sees the edited text without
  // reloading the book.
  EXPECT_EQ(book->pdfData, QStringLiteral("<xfdf edited/>"));
  std::string onServer;
  backend_->withState([&](fake_backend::BackendState& state) {
    onServer = state.members.at(fake_backend::demo::kMemberId).bookAnnotations[bookId];
  });
  EXPECT_EQ(onServer, "<xfdf edited/>");
  // Notes of a server book go through the remote saver alone. Nothing may be written to the local
  // store as well.
  EXPECT_TRUE(store->saves.empty());
}

TEST_F(ProductionViewerHost, AnOpeningEndsInTheUnsupportedErrorAndTheCopyIsDeleted) {
  PdfViewer* viewer = nullptr;
  const QString productionCache = appSupport + QStringLiteral("/secure_pdfs");
  const auto copies = [&] {
    return QDir(productionCache).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
  };
  // The first pass opens the viewer and the second taps the retry in that same viewer. `viewer` is
  // declared outside the loop for this reason.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt == 0) {
      viewer = open({anatomy(), std::nullopt}, PdfViewerDependencies::production());
    } else {
      auto* error = vexa::ui::testing::findByKey<TalvoErrorState>(viewer, QStringLiteral("pdf-viewer-error"));
      ASSERT_NE(error, nullptr);
      vexa::ui::testing::tap(error->actionButton());
      settle();
    }
    ASSERT_TRUE(waitFor([&] { return viewer->errorMessage().has_value(); }));
    EXPECT_EQ(*viewer->errorMessage(), QStringLiteral("This reader is unavailable on this platform."));
    EXPECT_TRUE(waitFor([&] { return copies().isEmpty(); }));
    // Listing a folder that does not exist also gives an empty result. This check shows that the
    // cache folder was really created and then emptied.
    EXPECT_TRUE(QFileInfo::exists(productionCache));
    auto* error = vexa::ui::testing::findByKey<TalvoErrorState>(viewer, QStringLiteral("pdf-viewer-error"));
    ASSERT_NE(error, nullptr);
    const QStringList shown = textsIn(error);
    EXPECT_TRUE(shown.contains(QStringLiteral("Could not open the file"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("This reader is unavailable on this platform.")));
    ASSERT_NE(error->actionButton(), nullptr);
  }
}

// The removals add up, as nothing is put back between rows. The last row lacks member, preferences
// and capabilities but must name the capabilities, so the constructor has to check capabilities
// first, then preferences, then the member. Reordering the rows would change the expected
// messages.
TEST_F(ProductionViewerHost, CreationFailsWithoutCapabilitiesPreferencesOrMember) {
  const struct {
    const char* name;
    std::function<void()> remove;
    const char* message;
  } cases[] = {
      {"no member", [] { runTask(AppBloc::userCubit().onDeleteUser()); },
       "A stable member identity is required for PDF access."},
      {"no preferences", [] { SharedValueHelper::reset(); }, "Local storage is not initialized."},
      {"no capabilities", [] { PlatformCapabilitiesRegistry::resetForTesting(); },
       "PlatformCapabilitiesRegistry is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.remove();
    // No dependencies are passed, so the constructor has to build its defaults, and that is where
    // these messages arise.
    EXPECT_EQ(stateErrorOf([&] { PdfViewer viewer({anatomy(), std::nullopt}); }),
              QString::fromUtf8(c.message));
  }
}

}  // namespace
}  // namespace talvo::testing
