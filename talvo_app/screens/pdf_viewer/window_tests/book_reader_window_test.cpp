// The reader road in a real window under Xvfb, over the fake backend, the real reader engine
// plug-in and PDFium: library → module → subject → "Organic Chemistry Notes" shows the
// checking page and then the study reader with page 1 painted; a notebook and an imported
// book open likewise; the error page and the access-ended panel. English and Arabic (right
// to left); the screenshots land in the build folder for a person to look at.
#include "screens/main_screen/module_screen/module_screen.h"
#include "screens/main_screen/subject_screen/subject_book_rules.h"
#include "screens/main_screen/subject_screen/subject_books_content.h"
#include "screens/main_screen/subject_screen/subject_screen.h"
#include "screens/main_screen/tests/shell_host.h"
#include "screens/pdf_viewer/book_reader_screen.h"
#include "screens/pdf_viewer/local_book_reader_screen.h"
#include "screens/pdf_viewer/note_reader_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "editor/editor.h"
#include "editor/quillary_view.h"
#include "platform/quillary/talvo_quillary_channel.h"
#include "testing/engine_host.h"
#include "theme/talvo_fonts.h"
#include "widgets/image_cache.h"
#include "windows/page_cache.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using quillary_vexa::QuillaryEditor;
using quillary_vexa::WindowsQuillaryView;

// A route pattern, not a concrete address: it has to match the backend's own spelling of the route
// for a scripted failure to take effect.
constexpr const char* kManifestV3 = "GET /api/v3/quillary/books/{id}";

// Sets up the shell together with a live reader engine and runs each test once per language. The
// engine is reached through process-wide hooks (image cache, channel messenger, view factory),
// which are installed before a test opens its shell and taken out again afterwards.
class ReaderWindow : public ShellTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Set before any test calls `openShell()`, so the shell is built in this language from the
    // start.
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    // The cache is given the fake backend's own certificate authority, since the images come from
    // there over HTTPS.
    images = std::make_unique<AppImageCache>(QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    AppImageCache::setInstance(images.get());
    engine = std::make_unique<quillary_vexa::testing::QuillaryEngineHost>();
    // The channel and the view factory below must share this one messenger, otherwise the editor
    // and its view would talk to different engines.
    TalvoQuillaryChannel::setMessenger(engine->messenger());
    quillary_vexa::WindowsQuillaryViewServices services;
    services.messenger = engine->messenger();
    quillary_vexa::QuillaryView::setPlatformViewFactory(WindowsQuillaryView::factory(services));
  }
  // The order matters: widgets go first, then the hooks that would create new ones, then the
  // engine, and the image cache at the end.
  void TearDown() override {
    ShellTest::TearDown();
    quillary_vexa::QuillaryView::setPlatformViewFactory({});
    TalvoQuillaryChannel::setMessenger(nullptr);
    // Closed views may leave closing work behind that still needs the engine. It gets up to 20
    // seconds to finish before the engine is destroyed.
    pumpUntil([] { return quillary_vexa::WindowsRetainedClosures::instance().empty(); }, 20s);
    engine.reset();
    // The global pointer does not own the cache, so it is cleared before the object is freed and
    // never dangles.
    AppImageCache::setInstance(nullptr);
    images.reset();
  }

  // The language is part of the file name, for example `book_checking_ar.png`, so the two runs do
  // not overwrite each other's pictures.
  void shoot(const QString& name) {
    settle();
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale + QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }

  // The editor under `root` is ready with page 1 painted from the engine's raster.
  bool pageOnePainted(QWidget* root) {
    return pumpUntil(
        [root] {
          // Looked up again on every poll, because the editor and its view may appear only while
          // the document is loading.
          auto* editor = root->findChild<QuillaryEditor*>();
          auto* view = editor ? editor->findChild<WindowsQuillaryView*>() : nullptr;
          if (!editor || !view || !editor->ready() || !view->pageCache()) return false;
          const auto& pages = view->pageCache()->pages();
          // A ready editor is not enough: the first page needs a raster and the cache must have
          // stopped loading, or a screenshot could catch a half-drawn page.
          return !pages.empty() && !pages.front().raster.isNull() && !view->pageCache()->loading();
        },
        30s);
  }

  std::unique_ptr<AppImageCache> images;
  std::unique_ptr<quillary_vexa::testing::QuillaryEngineHost> engine;
};

// Walks the whole way by tapping, as a student would. At each level the rows arrive later than the
// page itself, so the test waits for them before tapping.
TEST_P(ReaderWindow, LibraryModuleSubjectOpensTheBookInTheStudyReader) {
  openShell({1280, 900});
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  selectPage(5);
  vexa::ui::testing::tap(keyed(shell->page(5), QStringLiteral("library-module")).value(0));
  settle();
  // The cast gives null when the tap did not lead to a module page, and the assertion below then
  // stops the test.
  auto* module = qobject_cast<ModuleScreen*>(library()->navigator()->currentRoute()->widget());
  ASSERT_TRUE(module);
  ASSERT_TRUE(waitFor([module] { return !module->content()->subjectRows().isEmpty(); }));
  vexa::ui::testing::tap(module->content()->subjectRows().value(0));
  settle();
  auto* subject = qobject_cast<SubjectScreen*>(library()->navigator()->currentRoute()->widget());
  ASSERT_TRUE(subject);
  ASSERT_TRUE(waitFor([subject] { return !subject->content()->cards().isEmpty(); }));
  SubjectBookCard* card = nullptr;
  for (SubjectBookCard* candidate : subject->content()->cards()) {
    if (candidate->fields().book.name == QLatin1String("Organic Chemistry Notes")) card = candidate;
  }
  ASSERT_TRUE(card);

  // The server takes its time, so the checking page stays up for its picture.
  fake_backend::ScriptedFailure slow;
  slow.delay = 1500ms;
  // Only the first manifest request is delayed. It has to be scripted before the tap, since the
  // request starts with the page.
  slow.times = 1;
  backend_->scriptFailure(kManifestV3, slow);
  vexa::ui::testing::tap(card->mainButton());
  ASSERT_TRUE(waitFor([this] { return current<BookReaderScreen>() != nullptr; }));
  BookReaderScreen* reader = current<BookReaderScreen>();
  // Holds only because the answer is 1.5 seconds away. Without the delay the reader could already
  // have replaced the checking page.
  EXPECT_EQ(reader->stage(), BookReaderScreen::Stage::checking);
  ASSERT_TRUE(reader->findChild<QWidget*>(QStringLiteral("bookCheckingIndicator")));
  shoot(QStringLiteral("book_checking"));

  // Waits for any other stage rather than for `reader`, so a failed check is reported at once
  // instead of after 20 seconds.
  ASSERT_TRUE(pumpUntil([reader] { return reader->stage() != BookReaderScreen::Stage::checking; }, 20s));
  ASSERT_EQ(reader->stage(), BookReaderScreen::Stage::reader);
  ASSERT_TRUE(pageOnePainted(reader));
  shoot(QStringLiteral("reader_open"));
}

TEST_P(ReaderWindow, FailedCheckShowsTheErrorPageWithItsRetry) {
  openShell({1280, 900});
  fake_backend::ScriptedFailure broken;
  // No repeat count is set here; the failure is lifted by `clearFailures()` before the retry is
  // tapped.
  broken.status = 500;
  backend_->scriptFailure(kManifestV3, broken);
  Books book;
  book.id = 1;
  book.name = QStringLiteral("Organic Chemistry Notes");
  book.canOpen = true;
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [book](QWidget* parent) { return new BookReaderScreen(book, parent); }));
  settle();
  BookReaderScreen* reader = current<BookReaderScreen>();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(pumpUntil([reader] { return reader->stage() == BookReaderScreen::Stage::failed; }, 20s));
  auto* error = reader->findChild<TalvoErrorState*>();
  ASSERT_TRUE(error && error->actionButton());
  shoot(QStringLiteral("book_error"));
  // The retry checks again and, with the server back, opens the reader.
  backend_->clearFailures();
  vexa::ui::testing::tap(error->actionButton());
  ASSERT_TRUE(pumpUntil([reader] { return reader->stage() == BookReaderScreen::Stage::reader; }, 20s));
  EXPECT_TRUE(pageOnePainted(reader));
}

// Opened directly with only an id and a title, so the reader has to fetch the notebook's content
// by itself.
TEST_P(ReaderWindow, NotebookOpensInTheStudyReader) {
  openShell({1280, 900});
  NoteModel note;
  note.id = 2;  // the demo notebook "Lab notes"
  note.title = QStringLiteral("Lab notes");
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [note](QWidget* parent) { return new NoteReaderScreen(note, parent); }));
  settle();
  auto* screen = current<NoteReaderScreen>();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(pageOnePainted(screen));
}

TEST_P(ReaderWindow, ImportedBookOpensAndSignOutEndsItsAccess) {
  openShell({1280, 900});
  QTemporaryDir support;
  const QString folder = support.filePath(QStringLiteral("local_pdfs"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // One timestamp serves both the file name and the book record, so the two agree about when the
  // book was imported.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString copy = folder + u'/' + localPdfCopyName(now, QStringLiteral("Chemistry.pdf"));
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(quillary_vexa::testing::QuillaryEngineHost::makePdf(2));
  // Closing flushes the two-page PDF to disk before the reader opens it.
  file.close();
  const Books book = subjectLocalBook(QStringLiteral("Chemistry.pdf"), copy, 1, now, 0,
                                      QDateTime::currentDateTime());
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [book](QWidget* parent) { return new BookReaderScreen(book, parent); }));
  settle();
  BookReaderScreen* reader = current<BookReaderScreen>();
  ASSERT_TRUE(reader);
  // An imported book goes straight to the `local` stage, without the server check that a library
  // book passes through.
  ASSERT_EQ(reader->stage(), BookReaderScreen::Stage::local);
  auto* local = reader->findChild<LocalBookReaderScreen*>();
  ASSERT_TRUE(local);
  ASSERT_TRUE(pageOnePainted(local));

  runTask(AppBloc::userCubit().onDeleteUser());
  // The panel and the engine are checked separately: covering the page is not enough, the engine
  // must have suspended access too.
  ASSERT_TRUE(pumpUntil([local] { return local->findChild<QWidget*>(QStringLiteral("localAccessEndedPanel")) != nullptr; }, 10s));
  ASSERT_TRUE(pumpUntil([local] { return local->editor()->engineState().accessSuspended; }, 10s));
  shoot(QStringLiteral("local_access_ended"));
  // Signing in again must not revive this reader. Once ended, its access stays ended and the panel
  // remains.
  signIn();
  settle();
  EXPECT_TRUE(local->accessEnded());
  EXPECT_TRUE(local->findChild<QWidget*>(QStringLiteral("localAccessEndedPanel")));
}

// Every `TEST_P` above runs twice, and `SetUp()` reads the value through `GetParam()`. Arabic
// covers the right-to-left layout.
INSTANTIATE_TEST_SUITE_P(Languages, ReaderWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
