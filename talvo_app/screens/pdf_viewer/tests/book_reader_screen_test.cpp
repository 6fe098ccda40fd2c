/*
 * Drives the book reader's opening page against a fake engine and a fake server, and checks which
 * stage it ends on: local reader, study reader, update notice or error page. The engine's
 * availability answer can be held back, so a test can sign out or leave in the middle of the
 * check. Each result is measured from outside as well, by counting server requests, monitoring
 * captures and reader slots taken and given back.
 */
#include "screens/pdf_viewer/book_reader_screen.h"

#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_text.h"
#include "fake_backend/demo_data.h"
#include "monitoring/monitoring_client.h"
#include "monitoring/monitoring_transport.h"
#include "monitoring/talvo_monitoring.h"
#include "platform/quillary/ui/talvo_quillary_update_notice.h"
#include "screens/auth/tests/page_host.h"
#include "state/login_cubit.h"
#include "state/user_cubit.h"
#include "testing/fake_editor.h"
#include "vexa/message_hub.h"

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

using quillary_vexa::testing::FakeQuillaryEngine;

constexpr const char* kManifestV3 = "GET /api/v3/quillary/books/{id}";

// The demo student's first book, as the lists hand it over.
Books demoBook(qint64 id = 1) {
  Books book;
  book.id = id;
  book.name = QStringLiteral("Organic Chemistry Notes");
  book.canOpen = true;
  return book;
}

// Signs in a demo student, sends monitoring to a sink in memory and has the engine report itself
// available. A test that needs something else changes it before calling open().
class BookReaderScreenTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setUpHolders();
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
    sink = std::make_shared<TestMonitoringSink>();
    MonitoringOptions options;
    TalvoMonitoring::configure(options);
    // Set after configure(), so that the sink is the transport start() receives.
    options.transport = sink;
    MonitoringClient::instance().start(std::move(options));
    engine.serve(FakeQuillaryEngine::kAvailability);
    engine.answerValue(FakeQuillaryEngine::kAvailability, "isAvailable", vexa::EncodableValue(true));
    // Drops the requests made by signing in, so the log starts with the page under test.
    backend_->clearRequestLog();
  }
  void TearDown() override {
    PageTest::TearDown();
    MonitoringClient::instance().close();
  }

  // acquireReader hands back the function that gives the slot up again, so `acquired` and
  // `released` show whether the page holds one. Both lambdas point at the fixture, which must
  // outlive the page.
  BookReaderScreenServices services() {
    BookReaderScreenServices s;
    s.availability.messenger = hub.appMessenger();
    s.acquireReader = [this] {
      ++acquired;
      return [this] { ++released; };
    };
    return s;
  }

  BookReaderScreen* open(Books book) {
    host([this, book](QWidget* parent) { return new BookReaderScreen(book, parent, services()); });
    return current<BookReaderScreen>();
  }

  int readerRequests() const {
    int count = 0;
    for (const auto& request : backend_->rawRequests())
      if (request.path.find("/quillary/") != std::string::npos) ++count;
    return count;
  }
  // Captures under the book reader's component so far.
  int selectionCaptures() const {
    // Searches the whole event as text, so the marker counts wherever in the event it stands.
    int count = 0;
    for (const Json& event : sink->events()) {
      const std::string text = event.dump();
      if (text.find("reader_selection") != std::string::npos) ++count;
    }
    return count;
  }

  // Declared before `engine`, which is built on it; members are created in this order and
  // destroyed in reverse.
  vexa::MessageHub hub;
  FakeQuillaryEngine engine{hub};
  std::shared_ptr<TestMonitoringSink> sink;
  int acquired = 0;
  int released = 0;
};

// A book with id 0 that is not local is refused before the engine or the server is asked, so each
// retry fails in the same way. Each failure is reported once, and the retry takes no second slot.
TEST_F(BookReaderScreenTest, IneligibleBookShowsTheErrorPageOnEveryRetryWithoutRequests) {
  BookReaderScreen* screen = open(demoBook(0));
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitFor([&] { return screen->stage() == BookReaderScreen::Stage::failed; }));
  auto* error = screen->findChild<TalvoErrorState*>();
  ASSERT_TRUE(error && error->actionButton());
  EXPECT_EQ(selectionCaptures(), 1);
  screen->retry();
  ASSERT_TRUE(waitFor([&] { return screen->stage() == BookReaderScreen::Stage::failed; }));
  EXPECT_EQ(selectionCaptures(), 2) << "a failing retry is reported again";
  // A new language relabels the page at once.
  environment->setLocale(QStringLiteral("ar"));
  settle();
  // Looked up again because the language change may have built a new error widget, which would
  // leave the earlier pointer stale.
  auto* relabelled = screen->findChild<TalvoErrorState*>();
  ASSERT_TRUE(relabelled && relabelled->actionButton());
  auto* title = relabelled->findChild<TalvoText*>(QStringLiteral("talvo-empty-title"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), QString::fromUtf8("تعذّر التحقق من إمكانية فتح الكتاب.\nتحقق من الاتصال وصلاحية حسابك."));
  EXPECT_EQ(screen->stage(), BookReaderScreen::Stage::failed);
  EXPECT_EQ(selectionCaptures(), 2) << "relabelling checks nothing again";
  EXPECT_TRUE(engine.calls().empty());
  EXPECT_EQ(readerRequests(), 0);
  EXPECT_EQ(acquired, 1);
}

// The id is 0 here too, but local transport and ownership lead to the local reader. The stage is
// checked without waiting, as the choice has to be made while the page is being built.
TEST_F(BookReaderScreenTest, LocalBookOpensTheLocalReaderAtOnce) {
  Books book = demoBook(0);
  book.pdfFile = QStringLiteral("/nowhere/Chemistry.pdf");
  book.pdfTransport = BookPdfTransport::local;
  book.annotationOwnership = BookAnnotationOwnership::local;
  BookReaderScreen* screen = open(book);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->stage(), BookReaderScreen::Stage::local);
  EXPECT_TRUE(screen->findChild<LocalBookReaderScreen*>());
  EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("bookCheckingPage")));
  // Lets queued work run first, so that a late probe or request would show up in the counts below.
  settle();
  EXPECT_TRUE(engine.callsTo("isAvailable").empty());
  EXPECT_EQ(readerRequests(), 0);
  EXPECT_EQ(selectionCaptures(), 0);
}

TEST_F(BookReaderScreenTest, UpdateRequiredShowsTheNoticeWithoutRetry) {
  fake_backend::ScriptedFailure tooOld;
  // HTTP 426 is Upgrade Required. It must lead to the update notice and not to the error page,
  // whose retry could not help.
  tooOld.status = 426;
  backend_->scriptFailure(kManifestV3, tooOld);
  BookReaderScreen* screen = open(demoBook());
  ASSERT_TRUE(waitFor([&] { return screen->stage() != BookReaderScreen::Stage::checking; }));
  EXPECT_EQ(screen->stage(), BookReaderScreen::Stage::updateNotice);
  auto* notice = screen->findChild<TalvoQuillaryUpdateNotice*>();
  ASSERT_TRUE(notice);
  EXPECT_FALSE(notice->isInlineForm());
  EXPECT_FALSE(screen->findChild<TalvoErrorState*>());
  EXPECT_EQ(selectionCaptures(), 1);
}

// The probe still answers true after the account is gone, so this shows that a good answer alone
// does not open the reader.
TEST_F(BookReaderScreenTest, SignOutDuringTheProbeEndsOnTheErrorPage) {
  engine.hold(FakeQuillaryEngine::kAvailability, "isAvailable");
  BookReaderScreen* screen = open(demoBook());
  ASSERT_TRUE(screen->findChild<QWidget*>(QStringLiteral("bookCheckingPage")));
  // Makes sure the probe is really under way before the user is removed; otherwise the sign-out
  // could come ahead of it.
  ASSERT_TRUE(waitFor([&] { return engine.waiting(FakeQuillaryEngine::kAvailability, "isAvailable") == 1; }));
  runTask(AppBloc::userCubit().onDeleteUser());
  engine.release(FakeQuillaryEngine::kAvailability, "isAvailable",
                 vexa::MethodReply::Success(vexa::EncodableValue(true)));
  ASSERT_TRUE(waitFor([&] { return screen->stage() != BookReaderScreen::Stage::checking; }));
  EXPECT_EQ(screen->stage(), BookReaderScreen::Stage::failed);
  EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")));
  EXPECT_EQ(readerRequests(), 0);
}

TEST_F(BookReaderScreenTest, LeavingTheCheckingPageReleasesTheSlotAndDropsTheLateResult) {
  engine.hold(FakeQuillaryEngine::kAvailability, "isAvailable");
  BookReaderScreen* screen = open(demoBook());
  ASSERT_TRUE(waitFor([&] { return engine.waiting(FakeQuillaryEngine::kAvailability, "isAvailable") == 1; }));
  EXPECT_EQ(released, 0);
  // Destroys the page, so `screen` dangles from here on and must not be used again.
  window.reset();  // the page goes while the probe runs
  EXPECT_EQ(acquired, 1);
  EXPECT_EQ(released, 1);
  (void)screen;
  engine.release(FakeQuillaryEngine::kAvailability, "isAvailable",
                 vexa::MethodReply::Success(vexa::EncodableValue(true)));
  // The disposed repository refuses the readiness check: nothing reaches the server.
  QElapsedTimer timer;
  timer.start();
  // Waits for the one capture as the sign that the late answer has been handled. Checking for no
  // requests any sooner would prove nothing. The limit of 5000 ms keeps a missing capture from
  // hanging the test.
  while (selectionCaptures() < 1 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(selectionCaptures(), 1);
  EXPECT_EQ(readerRequests(), 0);
}

// The plain path with nothing held or scripted to fail: book id 1 becomes document "book:1",
// nothing is reported, and the slot stays taken because the reader is now using it.
TEST_F(BookReaderScreenTest, ReadyBookOpensTheStudyReaderWithThePreparedDocument) {
  BookReaderScreen* screen = open(demoBook());
  ASSERT_TRUE(waitFor([&] { return screen->stage() != BookReaderScreen::Stage::checking; }));
  ASSERT_EQ(screen->stage(), BookReaderScreen::Stage::reader);
  ASSERT_TRUE(screen->preparedBook());
  EXPECT_EQ(screen->preparedBook()->document.documentId(), "book:1");
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("TalvoQuillaryScreen")));
  EXPECT_EQ(selectionCaptures(), 0);
  EXPECT_EQ(released, 0) << "the slot is held while the reader is open";
}

}  // namespace
}  // namespace talvo::testing
