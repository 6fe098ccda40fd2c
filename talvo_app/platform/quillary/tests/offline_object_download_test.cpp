// Offline downloads of a book whose notes live as an object tree: the tree reaches an engine
// store (a headless annotation cache, or the reader's own store when it is handed over)
// before the record is saved. Fake backend over HTTPS, the real engine and the real store.

#include "offline_store_fixture.h"

#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_quillary_channel.h"
#include "platform/quillary/talvo_recovery_selection.h"

#include "object_tree_publisher.h"

#include "fake_backend/demo_data.h"
#include "testing/engine_host.h"
#include "utils/shared_task.h"

#include <QHash>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using quillary_vexa::QuillaryObjectRef;
using testing::runTask;

constexpr int kMember = fake_backend::demo::kMemberId;
constexpr const char* kFetchRoute = "GET /api/v3/quillary/books/{id}/objects/{sha256}";
constexpr std::chrono::seconds kLimit(60);

// Reduces an outcome to one string, so a failed comparison prints what happened: the code of an
// access error, the text of another standard exception, or "(accepted)" when nothing was thrown.
QString accessCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const QuillaryAccessException& error) {
    return error.code();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return QStringLiteral("(accepted)");
}

// The engine host is shared by the suite, while each test gets a backend, a repository and a drawn
// tree of its own. The tree is drawn in a store separate from the book's, so a download has to
// fetch it from the server unless that store is handed over.
class OfflineObjectDownloadTest : public OfflineStoreFixture {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    home_ = new QTemporaryDir();
    // Set before the host and the repositories exist, so none of them starts from the user's own
    // configuration folder. The temporary folder has to last as long as the suite, because the
    // variable keeps pointing into it.
    qputenv("XDG_CONFIG_HOME", home_->filePath(QStringLiteral("config")).toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // the file secure storage, never a desktop keyring
    host_ = new quillary_vexa::testing::QuillaryEngineHost();
    TalvoQuillaryChannel::setMessenger(host_->messenger());
  }
  static void TearDownTestSuite() {
    // Cleared before the host is deleted, or the channel would keep a pointer to a messenger that
    // is gone.
    TalvoQuillaryChannel::setMessenger(nullptr);
    delete host_;
    delete home_;
  }

  void SetUp() override {
    OfflineStoreFixture::SetUp();
    backend_ = std::make_unique<FakeBackend>();
    backend_->start();
    backend_->withState([this](fake_backend::BackendState& s) {
      // Zero means no book chosen yet, so the first book the member can open is kept and later
      // ones are skipped.
      for (const auto& [id, book] : s.books)
        if (!book_ && s.canOpen(s.members[kMember], book)) book_ = id;
    });
    credentials_ = QuillaryCredentials{QString::number(kMember),
                                       QString::fromStdString(backend_->issueToken(kMember))};
    // The order matters: the server must hold this PDF and be in object mode before
    // publishDrawnTree asks for the capabilities, since the tree is drawn on the same bytes and
    // under the scope they return.
    backend_->replaceReaderSource("book", book_, kMember, pdf_.toStdString());
    backend_->moveReaderToObjects("book", book_, kMember);
    repository_ = makeRepository();
    tree_ = publishDrawnTree();
    // Cleared last, so fetches() counts only what the test itself causes and not the requests of
    // the setup.
    backend_->clearRequestLog();
  }

  void TearDown() override {
    // The drawing session is closed while the engine host still runs; the pointer is empty if the
    // setup stopped before the tree was published.
    if (drawing_) runTask(drawing_->close(), kLimit);
    drawing_.reset();
    repository_->dispose();
    backend_->stop();
  }

  std::unique_ptr<QuillaryRepository> makeRepository() {
    QuillaryRepositorySettings settings;
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // The folder and the secure storage belong to the fixture, not to the repository, so a second
    // repository made in the same test finds the records the first one stored.
    settings.offlineStore.applicationSupport = [path = root_.path()] { return path; };
    settings.offlineStore.secureStorage = storage_;
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend_->origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  quillary_vexa::QuillaryObjectRef publishDrawnTree() {
    const quillary_vexa::QuillaryObjectScope scope =
        runTask(repository_->objectCapabilities(book_), kLimit)->scope;
    testing::PublishedObjectTree tree =
        testing::publishObjectTree(*backend_, host_->messenger(), book_, kMember, pdf_, scope);
    // Kept open for the whole test, because one test hands this session's store to the download.
    drawing_ = tree.drawing;
    return tree.root;
  }

  Json catalogue() const { return Json{{"id", book_}, {"name", "Object book"}, {"can_open", true}}; }

  int fetches() const {
    int count = 0;
    for (const auto& entry : backend_->requestLog()) count += entry.route == kFetchRoute;
    return count;
  }
  std::optional<Json> storedRecord() {
    // A record without a book_id reads as 0, which does not match a chosen book.
    for (const Json& record : runTask(repository_->offlineBooks(), kLimit))
      if (record.value("book_id", 0) == book_) return record;
    return std::nullopt;
  }

  static inline QTemporaryDir* home_ = nullptr;
  static inline quillary_vexa::testing::QuillaryEngineHost* host_ = nullptr;
  const QByteArray pdf_ = quillary_vexa::testing::QuillaryEngineHost::makePdf(2);
  std::unique_ptr<FakeBackend> backend_;
  int book_ = 0;
  std::optional<QuillaryCredentials> credentials_;
  std::unique_ptr<QuillaryRepository> repository_;
  std::shared_ptr<quillary_vexa::QuillaryAnnotationCache> drawing_;
  QuillaryObjectRef tree_;
};

TEST_F(OfflineObjectDownloadTest, TheTreeArrivesThroughAHeadlessCacheBeforeTheRecordIsStored) {
  const QuillaryRemoteDocument document = runTask(repository_->open(book_), kLimit);
  ASSERT_EQ(document.objectRoot, tree_);
  runTask(repository_->downloadOffline(document, catalogue()), kLimit);
  EXPECT_GT(fetches(), 0);
  // No closure may remain once the download has ended, which shows that the temporary cache was
  // let go.
  EXPECT_EQ(quillary_vexa::QuillaryAnnotationCache::retainedClosures(), 0u);
  ASSERT_TRUE(storedRecord());
  // Without the server the record gives the document back with its object root.
  backend_->stop();
  // A new repository carries over nothing held in memory by the first, so what it returns has to
  // come from the stored record.
  std::unique_ptr<QuillaryRepository> offline = makeRepository();
  const QuillaryRemoteDocument stored = runTask(offline->open(book_), kLimit);
  EXPECT_TRUE(stored.fromOffline);
  EXPECT_EQ(stored.objectRoot, tree_);
  EXPECT_EQ(stored.objectScope, document.objectScope);
  offline->dispose();
}

TEST_F(OfflineObjectDownloadTest, AFailedObjectFetchStoresNothingAndClosesTheCache) {
  const QuillaryRemoteDocument document = runTask(repository_->open(book_), kLimit);
  fake_backend::ScriptedFailure failure;
  failure.status = 500;
  backend_->scriptFailure(kFetchRoute, failure);
  // The scripted status 500 on an object fetch has to surface from the whole download as
  // network_failed.
  EXPECT_EQ(accessCode([&] { runTask(repository_->downloadOffline(document, catalogue()), kLimit); }),
            QStringLiteral("network_failed"));
  EXPECT_FALSE(storedRecord());
  EXPECT_EQ(quillary_vexa::QuillaryAnnotationCache::retainedClosures(), 0u);
  // The engine admits only a few headless sessions: a cache left open would refuse this one.
  backend_->clearFailures();
  // The second round runs with a record already stored, so repeating a download has to succeed as
  // well.
  for (int again = 0; again < 2; ++again) runTask(repository_->downloadOffline(document, catalogue()), kLimit);
  EXPECT_TRUE(storedRecord());
}

TEST_F(OfflineObjectDownloadTest, TheReadersOwnStoreIsUsedWhenHandedOver) {
  const QuillaryRemoteDocument document = runTask(repository_->open(book_), kLimit);
  // The drawing store already holds the tree: nothing is fetched, no cache of the book's own.
  runTask(repository_->downloadOffline(document, catalogue(), drawing_->objects()), kLimit);
  // The log was last cleared in SetUp, so zero also shows that opening the document fetches no
  // objects.
  EXPECT_EQ(fetches(), 0);
  EXPECT_TRUE(storedRecord());
}

TEST_F(OfflineObjectDownloadTest, ABranchSwitchedDuringTheDownloadIsAConflict) {
  const QuillaryRemoteDocument document = runTask(repository_->open(book_), kLimit);
  backend_->scriptFailure(kFetchRoute, [] {
    fake_backend::ScriptedFailure slow;
    // Delaying one fetch by 800 ms leaves time to switch the branch while the download is still
    // under way.
    slow.delay = 800ms;
    slow.times = 1;
    return slow;
  }());
  SharedTask<void> download(repository_->downloadOffline(document, catalogue()));
  // Waits until the server has seen a fetch, so the switch falls inside the download. The isDone
  // test ends the wait early if the download finishes or fails first.
  ASSERT_TRUE(testing::pumpUntil([&] { return fetches() > 0 || download.isDone(); }, 20s));
  QString base = repository_->apiBase().toString();
  // The selection takes its base without the trailing slash, so ".../api/v2/" becomes
  // ".../api/v2". Base, document, member and source hash must all match the download's own, or the
  // switch would concern another selection.
  base.chop(1);
  TalvoRecoverySelection selection(base, document.documentId(), [] { return true; }, credentials_->memberId,
                                   document.sourceSha256);
  // The nullopt says the default branch is expected to be active still; if it were not, select
  // would throw instead of switching.
  runTask(selection.select(TalvoRecoverySelection::newBranch(), std::nullopt), kLimit);
  ASSERT_TRUE(testing::pumpUntil([&] { return download.isDone(); }, 30s));
  // The task has already finished here, so running it only brings out its stored error.
  EXPECT_EQ(accessCode([&] { runTask(download, kLimit); }), QStringLiteral("revision_conflict"));
  EXPECT_FALSE(storedRecord());
  EXPECT_EQ(quillary_vexa::QuillaryAnnotationCache::retainedClosures(), 0u);
}

}  // namespace
}  // namespace talvo
