// The reader repository's offline store: one per identity, blocked on a denial from the fake
// backend, serving offline sources, and removal.

#include "offline_store_fixture.h"

#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_offline_files.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"

#include <QFile>

namespace talvo {
namespace {

using fake_backend::FakeBackend;
using testing::runTask;

// Drives the repository against a fake backend while its offline store works on real files in the
// fixture's folder. Repositories made within a test share that folder, the key storage and the
// current credentials, so a second one finds what the first saved, much as after a restart. The
// tests save a copy, then change the sign-in, the server's answers or bytes on disk, and check
// whether the book comes from the copy, from the server or not at all. Scripted failures belong to
// the backend, which the whole suite shares, so they are cleared before each test.
constexpr int kOfflineMember = fake_backend::demo::kMemberId;

class OfflineRepositoryTest : public OfflineStoreFixture {
 protected:
  // Started once for the suite, after the application object exists; tests must not leave state in
  // it that others depend on.
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The base fixture goes first, since makeRepository uses the folder and key storage it
    // provides.
    OfflineStoreFixture::SetUp();
    backend_->clearFailures();
    signIn();
  }

  // Each call issues another token for the same member. Repositories already made see it too,
  // because their callback reads credentials_ when it is called.
  void signIn() {
    credentials_ =
        QuillaryCredentials{QString::number(kOfflineMember),
                            QString::fromStdString(backend_->issueToken(kOfflineMember))};
  }

  std::unique_ptr<QuillaryRepository> makeRepository(QuillaryDocumentKind kind = QuillaryDocumentKind::book) {
    QuillaryRepositorySettings settings;
    settings.kind = kind;
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    settings.offlineStore.applicationSupport = [path = root_.path()] { return path; };
    // The same storage object for each repository, so a later one can open files an earlier one
    // sealed.
    settings.offlineStore.secureStorage = storage_;
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend_->origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  // A document as the offline open rebuilds it.
  static QuillaryRemoteDocument offlineDocument(int bookId, const QByteArray& pdf) {
    QuillaryRemoteDocument document;
    document.fromOffline = true;
    document.bookId = bookId;
    document.memberId = QString::number(kOfflineMember);
    // The hash and size name the exact source wanted, so the document must be built from the same
    // bytes that were saved.
    document.sourceSha256 = hexSha256(pdf);
    document.sourceBytes = pdf.size();
    return document;
  }

  // The first demo book the offline member may open (or, with `open` false, may not); 0 if none.
  static int demoBook(bool open) {
    int book = 0;
    backend_->withState([&book, open](fake_backend::BackendState& state) {
      // The `book == 0` test keeps the first match. The result leaves through the captured
      // variable, because the state is only reached inside the callback.
      for (const auto& [id, candidate] : state.books)
        if (book == 0 && state.canOpen(state.members[kOfflineMember], candidate) == open) book = id;
    });
    return book;
  }

  // The store's listing of `book`, or none.
  static std::optional<Json> listedRecord(TalvoOfflineStore& store, int book) {
    for (const Json& record : runTask(store.list()))
      if (record.value("book_id", 0) == book) return record;
    return std::nullopt;
  }

  static FakeBackend* backend_;
  std::optional<QuillaryCredentials> credentials_;
};

FakeBackend* OfflineRepositoryTest::backend_ = nullptr;

TEST_F(OfflineRepositoryTest, TheStoreIsBoundToOneIdentity) {
  auto repository = makeRepository();
  const std::shared_ptr<TalvoOfflineStore> store = repository->offlineStore();
  ASSERT_TRUE(store);
  // With unchanged credentials the repository hands out the same store again instead of building
  // one per call.
  EXPECT_EQ(repository->offlineStore(), store);
  EXPECT_EQ(store->scope(),
            offlineScope(repository->apiBase().toString(), QString::number(kOfflineMember)));

  signIn();  // a new token of the same member
  const std::shared_ptr<TalvoOfflineStore> renewed = repository->offlineStore();
  // The test still holds the old store, so the new one cannot have been given the same address.
  EXPECT_NE(renewed, store);
  // The old store refuses work even though the member is the same: it is bound to the credentials
  // it was made under. Callers must ask the repository again after a new sign-in.
  EXPECT_EQ(offlineFailure([&] { runTask(store->list()); }), QStringLiteral("account_changed"));
  EXPECT_TRUE(runTask(renewed->list()).empty());

  repository->dispose();
  EXPECT_EQ(offlineFailure([&] { runTask(renewed->list()); }), QStringLiteral("account_changed"));

  // A repository for notes has no offline store, and removal there completes without an error.
  EXPECT_FALSE(makeRepository(QuillaryDocumentKind::note)->offlineStore());
  runTask(makeRepository(QuillaryDocumentKind::note)->removeOffline(3));
  // Without credentials, removal has to fail instead of passing quietly like the one for notes.
  credentials_.reset();
  try {
    runTask(makeRepository()->removeOffline(3));
    ADD_FAILURE() << "removed while signed out";
  } catch (const QuillaryAccessException& error) {
    EXPECT_EQ(error.code(), QStringLiteral("authentication_changed"));
  }
}

TEST_F(OfflineRepositoryTest, OfflineDocumentsReadTheirSourceFromTheStore) {
  auto repository = makeRepository();
  const QByteArray pdf = offlinePdf(2048);
  runTask(repository->offlineStore()->save(
      4, offlineRecord(4, pdf, QString::number(kOfflineMember)), pdf));
  std::vector<std::pair<qint64, qint64>> progress;
  std::function<void(qint64, qint64)> onProgress = [&progress](qint64 done, qint64 total) {
    progress.emplace_back(done, total);
  };
  EXPECT_EQ(runTask(repository->source(offlineDocument(4, pdf), onProgress)), pdf);
  // An offline source is reported in a single step, with done equal to total: 2048 of 2048.
  EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{2048, 2048}}));

  runTask(repository->removeOffline(4));
  EXPECT_TRUE(filesOf(*repository->offlineStore()).isEmpty());
  EXPECT_EQ(offlineFailure([&] { runTask(repository->source(offlineDocument(4, pdf))); }),
            QStringLiteral("missing_download"));
}

TEST_F(OfflineRepositoryTest, ADenialFromTheServerBlocksTheOfflineCopy) {
  const int book = demoBook(false);
  ASSERT_GT(book, 0) << "the demo data has no locked book";
  auto repository = makeRepository();
  const QByteArray pdf = offlinePdf(1024);
  const std::shared_ptr<TalvoOfflineStore> store = repository->offlineStore();
  // The store saves without asking the server, which is how a copy of a locked book can exist here
  // at all.
  runTask(store->save(book, offlineRecord(book, pdf, QString::number(kOfflineMember)), pdf));

  try {
    // The denial arrives through an ordinary request. Nothing in the test blocks the copy itself;
    // the repository does that on seeing the refusal.
    runTask(repository->head(book));
    ADD_FAILURE() << "a locked book opened";
  } catch (const QuillaryAccessException& error) {
    EXPECT_EQ(error.code(), QStringLiteral("access_denied"));
  }
  EXPECT_EQ(offlineFailure([&] { runTask(store->load(book)); }), QStringLiteral("access_denied"));
  EXPECT_EQ(offlineFailure([&] { runTask(store->source(book, hexSha256(pdf))); }),
            QStringLiteral("access_denied"));
  // The catalog record stays readable while load and source are refused, so the blocked state can
  // still be looked up.
  EXPECT_EQ((*runTask(store->catalogRecord(book)))["blocked"], true);

  // A later repository has no denial of its own; the store still refuses the blocked copy.
  auto later = makeRepository();
  EXPECT_EQ(offlineFailure([&] { runTask(later->source(offlineDocument(book, pdf))); }),
            QStringLiteral("access_denied"));
}

// A 401 refuses the session, not the book: the copy stays usable for the next sign-in. A block
// from an earlier refusal goes once the server lets the same member open the book again, while
// the copy holds the file the server serves.
TEST_F(OfflineRepositoryTest, OnlyARefusalUnderATakenSessionKeepsTheCopyBlocked) {
  const int book = demoBook(true);
  ASSERT_GT(book, 0) << "the demo data has no book the member may open";
  const QString member = QString::number(kOfflineMember);
  // Throwaway repositories fetch what the server really serves, so that the copy saved below can
  // match it.
  const QuillaryRemoteDocument served = runTask(makeRepository()->open(book, false, true));
  const QByteArray pdf = runTask(makeRepository()->source(served));
  Json sameFile = offlineRecord(book, pdf, member);
  // The hash the server reported goes into the record, so that this copy can be recognised as the
  // file it serves.
  sameFile["legacy_sha256"] = served.legacySha256.toStdString();
  const QByteArray otherPdf = offlinePdf(1024);

  // A refused token.
  {
    auto repository = makeRepository();
    runTask(repository->offlineStore()->save(book, sameFile, pdf));
    // Same member, unknown token: the server now refuses the session. The error code below is the
    // same as for a locked book, so only the blocked flag shows the difference.
    credentials_->accessToken = QStringLiteral("refused-token");
    try {
      runTask(repository->head(book));
      ADD_FAILURE() << "a refused token was answered";
    } catch (const QuillaryAccessException& error) {
      EXPECT_EQ(error.code(), QStringLiteral("access_denied"));
    }
    // The store is asked for again because the changed token retired the earlier one. The new one
    // has the same member and so sees the same files.
    EXPECT_EQ((*runTask(repository->offlineStore()->catalogRecord(book)))["blocked"], false);
    signIn();
  }

  struct Case {
    const char* name;
    bool sameSource;
    bool blockedAfter;
  };
  for (const Case& c :
       {Case{"the file the server serves", true, false}, Case{"another file", false, true}}) {
    SCOPED_TRACE(c.name);
    auto repository = makeRepository();
    const std::shared_ptr<TalvoOfflineStore> store = repository->offlineStore();
    if (c.sameSource) {
      runTask(store->save(book, sameFile, pdf));
    } else {
      runTask(store->save(book, offlineRecord(book, otherPdf, member), otherPdf));
    }
    // Stands in for an earlier refusal, without needing the backend to change its mind about the
    // book.
    runTask(store->block(book));
    // Opening asks the server, the blocked copy being refused; the server lets the book open.
    const QuillaryRemoteDocument opened = runTask(repository->open(book));
    EXPECT_FALSE(opened.fromOffline);
    // The server's consent lifts the block only if the copy holds the served file; the 1024-byte
    // substitute stays blocked.
    EXPECT_EQ((*runTask(store->catalogRecord(book)))["blocked"], c.blockedAfter);
    if (!c.blockedAfter) {
      // A fresh repository reads the copy, so the lifted block was written to disk and not just
      // remembered by the one that opened the book.
      EXPECT_EQ(runTask(makeRepository()->source(offlineDocument(book, pdf))), pdf);
    }
    // The next case must start without a copy, or it would inherit this one's record.
    runTask(repository->removeOffline(book));
  }
}

TEST_F(OfflineRepositoryTest, ACopyThatFailsItsCheckIsFetchedAgainOnlineAndStaysDamagedOffline) {
  const int book = demoBook(true);
  ASSERT_GT(book, 0) << "the demo data has no open book";
  auto repository = makeRepository();
  const QuillaryRemoteDocument online = runTask(repository->open(book, false, true));
  const QByteArray pdf = runTask(repository->source(online));
  const std::shared_ptr<TalvoOfflineStore> store = repository->offlineStore();
  runTask(store->save(book, offlineRecord(book, pdf, QString::number(kOfflineMember)), pdf));
  // value(0) gives an empty string if nothing matches, which the assertion turns into a failure
  // before the path is used.
  const QString sourceFile =
      filesOf(*store, QStringLiteral("book-") + QString::number(book) + QStringLiteral("-*.source")).value(0);
  ASSERT_FALSE(sourceFile.isEmpty());
  {
    QFile file(folderOf(*store) + u'/' + sourceFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Overwrites four bytes past the 16-byte header and keeps the file's size, so the layout check
    // passes and authentication is what fails. The enclosing block closes the file, and so flushes
    // it, before the store reads it.
    file.seek(200);
    file.write("flip");
  }
  // Lists afresh on each call, so one helper serves before and after the repair. A book missing
  // from the list counts as not damaged.
  const auto damagedListed = [&] {
    const std::optional<Json> record = listedRecord(*store, book);
    return record && record->value("damaged", false);
  };

  // No connection: the copy's own failure, and the page lists it as damaged.
  fake_backend::ScriptedFailure down;
  down.status = 503;
  backend_->scriptFailure("GET /api/v2/quillary/books/{id}/source", down);
  // The caller sees why the copy failed, not the 503 from the attempt to replace it.
  EXPECT_EQ(offlineFailure([&] { runTask(repository->source(offlineDocument(book, pdf))); }),
            QStringLiteral("Offline file failed authentication"));
  EXPECT_TRUE(damagedListed());

  // Online: the same open gets the book from the server and the copy is whole again.
  backend_->clearFailures();
  EXPECT_EQ(runTask(repository->source(offlineDocument(book, pdf))), pdf);
  EXPECT_FALSE(damagedListed());
  // Asks the store directly, so the bytes come from the repaired file and not from another
  // download.
  EXPECT_EQ(runTask(store->source(book, hexSha256(pdf))), pdf);
  const std::optional<Json> record = runTask(store->load(book));
  ASSERT_TRUE(record);
  // The repair replaces the damaged file but keeps the manifest the copy was saved with.
  EXPECT_EQ((*record)["manifest"], offlineRecord(book, pdf)["manifest"]);
}

TEST_F(OfflineRepositoryTest, ADamagedSeedIsShownOfflineAndMendedOnline) {
  const int book = demoBook(true);
  ASSERT_GT(book, 0) << "the demo data has no open book";
  auto repository = makeRepository();
  const QuillaryRemoteDocument online = runTask(repository->open(book, false, true));
  const QByteArray pdf = runTask(repository->source(online));
  const std::shared_ptr<TalvoOfflineStore> store = repository->offlineStore();
  Json saved = offlineRecord(book, pdf, QString::number(kOfflineMember));
  saved["legacy_sha256"] = online.legacySha256.toStdString();
  runTask(store->save(book, saved, pdf));
  const QString seedFile =
      filesOf(*store, QStringLiteral("book-") + QString::number(book) + QStringLiteral("-*.seed"))
          .value(0);
  ASSERT_FALSE(seedFile.isEmpty());
  {
    QFile file(folderOf(*store) + u'/' + seedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The middle of the file lies beyond the header whatever the seed's size, and overwriting in
    // place keeps the length.
    file.seek(file.size() / 2);
    file.write("flip");
  }
  const auto listed = [&] { return listedRecord(*store, book); };

  // No connection: the book cannot open, and the copy is listed as damaged from then on.
  fake_backend::ScriptedFailure down;
  down.dropConnection = true;
  // Both routes are cut, so opening cannot fall back from one API version to the other.
  backend_->scriptFailure("GET /api/v3/quillary/books/{id}", down);
  backend_->scriptFailure("GET /api/v2/quillary/books/{id}", down);
  EXPECT_ANY_THROW(runTask(repository->open(book, false, false)));
  // Fatal, because the next line dereferences the listing.
  ASSERT_TRUE(listed());
  EXPECT_EQ(listed()->value("damaged", false), true);

  // Online: the book opens from the server, and the copy is saved again under its manifest.
  backend_->clearFailures();
  const QuillaryRemoteDocument reopened = runTask(repository->open(book, false, false));
  EXPECT_FALSE(reopened.fromOffline);
  // The new save finishes after open has returned, so the event loop has to run until the listing
  // changes.
  EXPECT_TRUE(testing::pumpUntil([&] {
    const std::optional<Json> record = listed();
    return record && !record->value("damaged", false);
  })) << "the damaged copy was not saved again";
  const std::optional<Json> mended = runTask(store->load(book));
  ASSERT_TRUE(mended);
  // The mended record must carry the book data from before the damage, not just a readable seed.
  EXPECT_EQ(mended->value("book", Json()), saved["book"]);
  EXPECT_EQ(runTask(store->source(book, hexSha256(pdf))), pdf);
  // The next open needs no connection.
  backend_->scriptFailure("GET /api/v3/quillary/books/{id}", down);
  backend_->scriptFailure("GET /api/v2/quillary/books/{id}", down);
  // Succeeds only if the rewritten seed can be read, since both routes are down again.
  EXPECT_TRUE(runTask(repository->open(book, false, false)).fromOffline);
  backend_->clearFailures();
}

}  // namespace
}  // namespace talvo
