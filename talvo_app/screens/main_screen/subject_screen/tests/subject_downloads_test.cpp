// Offline downloads from the subject page against the fake backend, into a temporary store
// through the real reader repository: one download per book, the states and buttons after it,
// a blocked copy offered again, and a failed download.

#include "screens/main_screen/subject_screen/tests/subject_host.h"

#include "design_system/talvo_button.h"
#include "platform/quillary/quillary_credentials.h"
#include "storage/secure_storage.h"
#include "utils/error_reporting.h"

namespace talvo::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// The route pattern, not a concrete path: it matches the source request of whichever book a test
// picks, both when counting requests and when scripting a failure.
constexpr const char* kSourceRoute = "GET /api/v2/quillary/books/{id}/source";

// Swaps the base fixture's scripted offline records for real repositories on a temporary store, so
// what a download writes is what the page later reads.
class SubjectDownloadTest : public SubjectTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it installs its own offline-records function, which the
    // call below replaces. Pages are opened later, in the tests, and so see both replacements.
    SubjectTest::SetUp();
    SubjectScreen::setBookRepositoryFactory([this] { return makeRepository(); });
    // The page reads its states from the same store the downloads fill.
    setStudyOfflineBooks([this](QuillaryRepository& repository) -> QCoro::Task<std::vector<Json>> {
      ++offlineReads;
      co_return co_await repository.offlineBooks();
    });
  }
  void TearDown() override {
    // The factory captures this fixture, so it must not outlive it. The offline-records function
    // captures it too and is reset by the base class.
    SubjectScreen::setBookRepositoryFactory({});
    SubjectTest::TearDown();
  }

  // Each call builds a new repository, but all of them share one folder and one secret storage. A
  // test can therefore inspect or block a copy that the page's own repository stored.
  std::unique_ptr<QuillaryRepository> makeRepository() {
    QuillaryRepositorySettings settings;
    // The fake backend is reached over HTTPS, so the repository is given its test certificate
    // authority.
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    settings.offlineStore.applicationSupport = [path = store.path()] { return path; };
    settings.offlineStore.secureStorage = secrets;
    return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                                &talvoQuillaryCredentials, settings);
  }

  // Searches the cards shown now and returns null if the book has none. Ask again after the page
  // has changed instead of keeping an earlier pointer.
  SubjectBookCard* cardOf(qint64 id) const {
    for (SubjectBookCard* card : page->content()->cards())
      if (card->fields().book.id == id) return card;
    return nullptr;
  }
  // The first book of the page that can be kept offline.
  Books downloadable() const {
    // Judged as if there were no copy yet. Without a match the result is an empty Books, which the
    // tests rule out by asserting a positive id.
    for (const Books& book : page->books())
      if (subjectBookCanDownload(book, std::nullopt)) return book;
    return {};
  }
  int requestsOn(const char* route) const {
    int count = 0;
    // Each comparison adds 0 or 1, so the sum is the number of logged requests on that route.
    for (const auto& entry : backend_->requestLog()) count += entry.route == route;
    return count;
  }
  QTemporaryDir store;
  std::shared_ptr<MemorySecureStorage> secrets = std::make_shared<MemorySecureStorage>();
};

TEST_F(SubjectDownloadTest, TwoQuickTapsMakeOneDownloadAndTheCardShowsTheCopy) {
  open(subjectOf(1, 1));
  const Books book = downloadable();
  ASSERT_GT(book.id, 0) << "the subject has no book to download";
  SubjectBookCard* card = cardOf(book.id);
  ASSERT_NE(card->downloadButton(), nullptr);
  EXPECT_EQ(card->downloadButton()->toolTip(), study::text(QStringLiteral("books_download_offline")));
  // Drops the requests made while opening the page, so the later count covers the download alone.
  backend_->clearRequestLog();
  // The click reaches the button itself, not the card around it (which would open the book).
  tap(card->downloadButton());
  // The id is marked as soon as the tap is handled, before the download has finished; this mark is
  // what the second attempt meets.
  EXPECT_TRUE(page->downloading().contains(book.id));
  EXPECT_EQ(routeCount(), 1);
  // Started without waiting, so it overlaps the first download. Running the first to its end
  // beforehand would not test the overlap.
  detach(page->_download(book), QStringLiteral("second tap"));
  EXPECT_TRUE(page->downloading().contains(book.id));
  // Waits for both the new state and the cleared mark, since the download is over only when both
  // hold.
  ASSERT_TRUE(waitFor([&] { return page->downloads().contains(book.id) && !page->downloading().contains(book.id); }));
  EXPECT_EQ(requestsOn(kSourceRoute), 1);
  EXPECT_EQ(page->downloads().value(book.id), SubjectBookDownload::current);
  card = cardOf(book.id);
  EXPECT_EQ(card->statusKey(), QStringLiteral("books_offline_ready"));
  EXPECT_NE(findByKey<QWidget>(card, QStringLiteral("subject-book-ready")), nullptr);
  EXPECT_EQ(card->downloadButton(), nullptr);
  // Exactly one message: the second attempt ends without one of its own.
  EXPECT_EQ(takeSnackBars(page), QStringList{study::text(QStringLiteral("study_download_success"))});
  // The stored record is the book of the list.
  const std::vector<Json> records = runTask(makeRepository()->offlineBooks());
  // Read through a separate repository, so the record comes from the store and not from the page's
  // memory.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["book"]["name"], book.name.toStdString());
  EXPECT_FALSE(records[0]["book"].contains("pdf_file"));
}

TEST_F(SubjectDownloadTest, ABlockedCopyIsOfferedAgain) {
  open(subjectOf(1, 1));
  const Books book = downloadable();
  ASSERT_GT(book.id, 0);
  runTask(page->_download(book));
  takeSnackBars(page);
  // The copy is blocked behind the page's back, so the page shows it only after the refresh
  // rereads the offline states.
  runTask(makeRepository()->offlineStore()->block(int(book.id)));
  runTask(page->_refreshAll());
  ASSERT_EQ(page->downloads().value(book.id), SubjectBookDownload::blocked);
  SubjectBookCard* card = cardOf(book.id);
  EXPECT_EQ(card->statusKey(), QStringLiteral("books_offline_check"));
  ASSERT_NE(card->downloadButton(), nullptr);
  EXPECT_EQ(card->downloadButton()->toolTip(), study::text(QStringLiteral("books_renew_offline")));
  // Detached because the test still has to tap inside the options while they are open.
  detach(page->_showBookOptions(book), QStringLiteral("options"));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("subject-option-download")); }));
  tap(findByKey<QWidget>(window.get(), QStringLiteral("subject-option-download")));
  ASSERT_TRUE(waitFor([&] { return page->downloads().value(book.id) == SubjectBookDownload::current &&
                                   !page->downloading().contains(book.id); }));
}

TEST_F(SubjectDownloadTest, AFailedDownloadSaysSoAndCanBeTriedAgain) {
  open(subjectOf(1, 1));
  const Books book = downloadable();
  ASSERT_GT(book.id, 0);
  fake_backend::ScriptedFailure broken;
  broken.status = 500;
  backend_->scriptFailure(kSourceRoute, broken);
  runTask(page->_download(book));
  EXPECT_EQ(takeSnackBars(page), QStringList{study::text(QStringLiteral("study_download_failed"))});
  // A failure leaves neither an offline state nor a mark in downloading. A mark left behind would
  // make the retry below look like a second tap.
  EXPECT_FALSE(page->downloads().contains(book.id));
  EXPECT_FALSE(page->downloading().contains(book.id));
  ASSERT_NE(cardOf(book.id)->downloadButton(), nullptr);
  // The retry needs a backend that answers normally again.
  backend_->clearFailures();
  runTask(page->_download(book));
  EXPECT_EQ(page->downloads().value(book.id), SubjectBookDownload::current);
}

// Each case changes one field of a book that could otherwise be downloaded, so each condition is
// tested alone. Calling _download directly goes past the card and its button, which shows that the
// method itself refuses.
TEST_F(SubjectDownloadTest, BooksThatCannotBeKeptOfflineAreNotDownloaded) {
  open(subjectOf(1, 1));
  Books book = downloadable();
  ASSERT_GT(book.id, 0);
  struct Case {
    const char* name;
    std::function<void(Books&)> change;
  };
  const Case cases[] = {{"locked", [](Books& b) { b.canOpen = false; }},
                        {"local notes", [](Books& b) { b.annotationOwnership = BookAnnotationOwnership::local; }},
                        {"local file", [](Books& b) { b.pdfTransport = BookPdfTransport::local; }}};
  backend_->clearRequestLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Books changed = book;
    c.change(changed);
    runTask(page->_download(changed));
    EXPECT_FALSE(page->downloading().contains(book.id));
  }
  // The log was cleared once before the loop, so zero covers all three cases, and the empty store
  // confirms that nothing was written.
  EXPECT_EQ(requestsOn(kSourceRoute), 0);
  EXPECT_TRUE(runTask(makeRepository()->offlineBooks()).empty());
}

}  // namespace
}  // namespace talvo::testing
