// Offline downloads against the fake backend over HTTPS with the real store: the stored
// record, opening without the network, the throttled refresh that blocks withdrawn copies,
// and the cover thumbnails.

#include "offline_store_fixture.h"

#include "platform/quillary/quillary_repository.h"
#include "utils/virtual_clock.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "reader_backend_fixture.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"

#include <QImage>
#include <QUuid>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::ScriptedFailure;
using testing::runTask;

// Runs the repository with its real offline store against a fake HTTPS backend. The usual path is
// to open a book online, download it, then open it again while the backend is changed, cut off or
// stopped. Manifests and heads have separate routes, so a test can force the stored copy to serve
// while the background refresh still reaches the server. The throttle follows a virtual clock, but
// requests need real time, which settle() gives them. Repositories made later in a test share the
// same folder and keys and so act as new sessions.
constexpr int kDownloadMember = fake_backend::demo::kMemberId;
constexpr int kOtherMember = 2;
constexpr const char* kDownloadHeadRoute = "GET /api/v2/quillary/books/{id}/head";
// The manifest is offered by two API versions; both must fail before the repository is really
// without one.
constexpr const char* kManifestRoutes[] = {"GET /api/v2/quillary/books/{id}",
                                           "GET /api/v3/quillary/books/{id}"};
constexpr const char* kCoverRoute = "GET /media/covers/{name}.png";

// Answers the code of an access refusal, or "(accepted)" when nothing was thrown. Other exception
// types pass through and fail the test.
template <typename F>
QString accessCode(F&& action) {
  try {
    action();
  } catch (const QuillaryAccessException& error) {
    return error.code();
  }
  return QStringLiteral("(accepted)");
}

using testing::pdfOf;

class OfflineDownloadTest : public OfflineStoreFixture {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& state) {
      // A copy of the first member with another id, address and sign-in, so both have the same
      // rights and only their identity differs.
      fake_backend::Member other = state.members[kDownloadMember];
      other.id = kOtherMember;
      other.email = "other@talvo.test";
      other.signInUid = "other-uid";
      state.members[kOtherMember] = other;
      openable_ = testing::openableBooks(state, kDownloadMember);
    });
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The base fixture must go first: the repositories below use its folder and its key storage.
    OfflineStoreFixture::SetUp();
    backend_->clearFailures();
    signIn(kDownloadMember);
    // Tests take the first and the second entry without checking again.
    ASSERT_GE(openable_.size(), 2u);
  }

  // Replaces the credentials that existing repositories read through their callback, so they
  // change member too, with a newly issued token.
  void signIn(int member) {
    credentials_ = QuillaryCredentials{QString::number(member),
                                       QString::fromStdString(backend_->issueToken(member))};
  }

  std::unique_ptr<QuillaryRepository> makeRepository(
      QuillaryDocumentKind kind = QuillaryDocumentKind::book, FakeBackend* backend = nullptr) {
    backend = backend ? backend : backend_;
    QuillaryRepositorySettings settings;
    settings.kind = kind;
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // The path is copied into the callback, so it does not refer back to the fixture's folder
    // object.
    settings.offlineStore.applicationSupport = [path = root_.path()] { return path; };
    settings.offlineStore.secureStorage = storage_;
    // Shared by the repositories of a test, so advancing it moves the refresh throttle for all of
    // them.
    settings.clock = &clock_;
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend->origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  // The catalogue map as the book list gives it.
  static Json catalogueOf(int book, FakeBackend& backend, bool withCover = true) {
    // Includes the PDF's address and data on purpose: a stored record must leave both out.
    Json map = Json{{"id", book},
                    {"name", "Offline book"},
                    {"pdf_file", backend.origin() + "/media/books/" + std::to_string(book) + ".pdf"},
                    {"pdf_data", "JVBERi0="},
                    {"can_open", true}};
    if (withCover)
      map["cover_image"] = backend.origin() + "/media/covers/book-" + std::to_string(book) + ".png";
    return map;
  }

  // Downloads `book` with a fresh source of its own.
  QByteArray download(QuillaryRepository& repository, int book, char fill = 'd') {
    const std::string pdf = pdfOf(3000, fill);
    // Clears annotations that an earlier test may have left on the shared backend, so the manifest
    // starts from a known state.
    backend_->replaceReaderXfdf("book", book, kDownloadMember, "");
    backend_->replaceReaderSource("book", book, kDownloadMember, pdf);
    const QuillaryRemoteDocument document = runTask(repository.open(book, false, true));
    runTask(repository.downloadOffline(document, catalogueOf(book, *backend_)));
    return QByteArray::fromStdString(pdf);
  }

  // A download whose record names a cover it does not hold; answers the cover's address.
  QString downloadWithoutItsCover(QuillaryRepository& repository, int book) {
    // The download is made without a cover address, so no thumbnail is fetched. The address is
    // then written into the saved record by hand, which leaves a cover that is named but absent.
    const std::string pdf = pdfOf(2500, 'c');
    backend_->replaceReaderSource("book", book, kDownloadMember, pdf);
    const QuillaryRemoteDocument document = runTask(repository.open(book, false, true));
    runTask(repository.downloadOffline(document, catalogueOf(book, *backend_, false)));
    Json record = *runTask(repository.offlineStore()->load(book));
    const Json catalogue = catalogueOf(book, *backend_);
    record["book"]["cover_image"] = catalogue["cover_image"];
    // Saved with the same PDF, so the record still matches its source.
    runTask(repository.offlineStore()->save(book, record, QByteArray::fromStdString(pdf)));
    return QString::fromStdString(catalogue["cover_image"]);
  }

  static size_t requestsTo(const char* route) {
    size_t count = 0;
    for (const auto& request : backend_->requestLog()) count += request.route == route;
    return count;
  }

  // The server's manifests out of reach (every other route answers): the offline copy serves.
  static void manifestsUnreachable() {
    ScriptedFailure drop;
    drop.dropConnection = true;
    for (const char* route : kManifestRoutes) backend_->scriptFailure(route, drop);
  }

  // Lets a refresh started in the background finish.
  static void settle() { testing::pumpFor(300ms); }

  bool blocked(QuillaryRepository& repository, int book) {
    // A missing record counts as not blocked, so a test that expects "not blocked" should know
    // that the download took place.
    const std::optional<Json> record = runTask(repository.offlineStore()->catalogRecord(book));
    return record && record->value("blocked", false);
  }

  static FakeBackend* backend_;
  static std::vector<int> openable_;
  std::optional<QuillaryCredentials> credentials_;
  VirtualClock clock_;
};

FakeBackend* OfflineDownloadTest::backend_ = nullptr;
std::vector<int> OfflineDownloadTest::openable_;

TEST_F(OfflineDownloadTest, ADownloadedBookOpensWithTheServerStopped) {
  // This test stops its server, so it needs one of its own; the shared one must go on for the
  // other tests.
  FakeBackend own;
  own.start();
  const int book = openable_[0];
  const std::string pdf = pdfOf(4096, 'o');
  own.replaceReaderSource("book", book, kDownloadMember, pdf);
  // Tokens belong to the server that issued them, so the one from SetUp would not do here.
  credentials_ = QuillaryCredentials{QString::number(kDownloadMember),
                                     QString::fromStdString(own.issueToken(kDownloadMember))};
  auto repository = makeRepository(QuillaryDocumentKind::book, &own);
  int changes = 0;
  Subscription watch = repository->onChanges([&changes] { ++changes; });
  const QuillaryRemoteDocument online = runTask(repository->open(book, false, true));
  runTask(repository->downloadOffline(online, catalogueOf(book, own)));
  // Record and cover are stored in two steps, but listeners hear of the download once.
  EXPECT_EQ(changes, 1);

  const std::vector<Json> records = runTask(repository->offlineBooks());
  ASSERT_EQ(records.size(), 1u);
  const Json& record = records[0];
  EXPECT_EQ(record["book_id"], book);
  EXPECT_EQ(record["member_id"], std::to_string(kDownloadMember));
  EXPECT_EQ(record["source_bytes"], 4096);
  EXPECT_EQ(record["book"]["name"], "Offline book");
  EXPECT_FALSE(record["book"].contains("pdf_data"));
  EXPECT_FALSE(record["book"].contains("pdf_file"));
  // The cover was stored right after the record.
  ASSERT_TRUE(record.contains("cover_base64"));
  const QImage cover = QImage::fromData(
      QByteArray::fromBase64(QByteArray::fromStdString(record["cover_base64"].get<std::string>())));
  EXPECT_FALSE(cover.isNull());

  own.stop();
  // A new repository has nothing in memory, so what it answers must come from the stored record.
  auto later = makeRepository(QuillaryDocumentKind::book, &own);
  const QuillaryRemoteDocument offline = runTask(later->open(book));
  EXPECT_TRUE(offline.fromOffline);
  EXPECT_EQ(offline.sourceSha256, online.sourceSha256);
  EXPECT_EQ(offline.legacyXfdf, online.legacyXfdf);
  EXPECT_EQ(runTask(later->source(offline)), QByteArray::fromStdString(pdf));
  // The head is answered from the record too, as the server is already stopped.
  const QuillaryRemoteHead head = runTask(later->accessHead(book, CancelToken()));
  EXPECT_EQ(head.sourceSha256, online.sourceSha256);
  EXPECT_EQ(head.sourceBytes, 4096);
  settle();  // the refresh fails with network_failed: the copy stays usable
  EXPECT_FALSE(blocked(*later, book));
  // The failed refresh must not take the copy away from the next opening either.
  EXPECT_TRUE(runTask(later->open(book)).fromOffline);
}

TEST_F(OfflineDownloadTest, NoteRepositoriesKeepNothingOffline) {
  auto notes = makeRepository(QuillaryDocumentKind::note);
  QuillaryRemoteDocument document;
  document.kind = QuillaryDocumentKind::note;
  // Asking for a download is an error for notes, while listing offline books just gives an empty
  // list.
  EXPECT_EQ(accessCode([&] { runTask(notes->downloadOffline(document, Json::object())); }),
            QStringLiteral("offline_unavailable"));
  EXPECT_TRUE(runTask(notes->offlineBooks()).empty());
  credentials_.reset();
  // Without credentials even the list is refused, since the records belong to a member.
  EXPECT_EQ(accessCode([&] { runTask(makeRepository()->offlineBooks()); }),
            QStringLiteral("authentication_changed"));
}

TEST_F(OfflineDownloadTest, ADownloadWithoutCoverStillSucceeds) {
  auto repository = makeRepository();
  const int book = openable_[1];
  backend_->replaceReaderSource("book", book, kDownloadMember, pdfOf(2000, 'n'));
  const QuillaryRemoteDocument document = runTask(repository->open(book, false, true));
  backend_->clearRequestLog();
  // The catalogue names no cover, so the record is saved without a thumbnail.
  runTask(repository->downloadOffline(document, catalogueOf(book, *backend_, false)));
  const std::optional<Json> record = runTask(repository->offlineStore()->catalogRecord(book));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->contains("cover_base64"));
  ScriptedFailure broken;
  broken.status = 500;
  // Now the cover is named but its route fails. The download must succeed all the same, because
  // the book matters and the cover is an extra.
  backend_->scriptFailure(kCoverRoute, broken);
  runTask(repository->downloadOffline(document, catalogueOf(book, *backend_)));
  EXPECT_FALSE(runTask(repository->offlineStore()->catalogRecord(book))->contains("cover_base64"));
}

TEST_F(OfflineDownloadTest, OpensWithin45SecondsShareOneRefresh) {
  auto repository = makeRepository();
  const int book = openable_[0];
  download(*repository, book);
  // Only the manifests are cut off; the head route still answers, so the refreshes can be counted
  // there.
  manifestsUnreachable();
  backend_->clearRequestLog();
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  // Both openings happen at the same virtual moment, and the second must not start a refresh of
  // its own.
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  settle();
  EXPECT_EQ(requestsTo(kDownloadHeadRoute), 1u);
  // 44 seconds after the refresh is still inside the window, and one second more reaches 45, where
  // the next opening may ask again. The limit itself therefore counts as expired.
  clock_.advance(44s);
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  settle();
  EXPECT_EQ(requestsTo(kDownloadHeadRoute), 1u);
  clock_.advance(1s);
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  settle();
  EXPECT_EQ(requestsTo(kDownloadHeadRoute), 2u);
  // The server's head has not changed, so repeated refreshes leave the copy usable.
  EXPECT_FALSE(blocked(*repository, book));
}

// A withdrawn copy is denied once; it stays blocked for the next session unless the refusal was
// of the session itself (a 401), which says nothing about the book.
TEST_F(OfflineDownloadTest, AWithdrawnCopyIsBlockedOnce) {
  struct Case {
    const char* name;
    std::function<void(int book)> change;
    bool staysBlocked;
  };
  const Case cases[] = {
      {"new legacy annotations",
       [](int book) {
         // Other annotations give another legacy hash, so the head no longer matches the one the
         // copy was made from.
         backend_->replaceReaderXfdf("book", book, kDownloadMember, "<xfdf>changed</xfdf>");
       },
       true},
      {"401", [](int) { backend_->revokeTokens(kDownloadMember); }, false},
      {"404",
       [](int) {
         ScriptedFailure gone;
         gone.status = 404;
         backend_->scriptFailure(kDownloadHeadRoute, gone);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_->clearFailures();
    // Needed in every round, since the 401 case leaves the earlier token revoked.
    signIn(kDownloadMember);
    auto repository = makeRepository();
    const int book = openable_[0];
    // A new download replaces the record, and with it the blocked mark that the previous case left
    // behind.
    download(*repository, book);
    int changes = 0;
    // Subscribed after the download, so only the notice of the refresh is counted.
    Subscription watch = repository->onChanges([&changes] { ++changes; });
    c.change(book);
    manifestsUnreachable();
    // This opening still gets the copy: the refresh runs behind it and can only deny the book
    // afterwards.
    EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
    settle();
    EXPECT_EQ(changes, 1);
    // The denial is kept by this repository for the session, also in the 401 case.
    EXPECT_TRUE(repository->isDenied(book));
    signIn(kDownloadMember);  // what the 401 case needs to reach the server again
    backend_->clearFailures();
    // A new repository knows nothing of that denial, so only the mark in the stored record can
    // still block the book.
    auto next = makeRepository();
    EXPECT_EQ(blocked(*next, book), c.staysBlocked);
    if (std::string(c.name) == "new legacy annotations")
      EXPECT_FALSE(runTask(next->open(book)).fromOffline);  // the network's manifest
    // The record of the 401 case is unmarked, so signing in again is enough to get the copy back
    // without another download.
    if (!c.staysBlocked) EXPECT_TRUE(runTask(next->open(book)).fromOffline);
  }
}

// Another device saved since the download. Opened online, the book carries the server's notes
// as they are now (from the stored file), and its record takes them, so that it opens with them
// offline too. Without the server, the copy serves as it is.
TEST_F(OfflineDownloadTest, AnOnlineOpeningCarriesNotesSavedElsewhereSinceTheDownload) {
  auto repository = makeRepository();
  const int book = openable_[1];
  const QByteArray pdf = download(*repository, book, 'e');
  const QuillaryRemoteDocument downloaded = runTask(repository->open(book, false, true));
  // An archive for the same source but with other content, so only the notes differ from the
  // downloaded state.
  const QByteArray elsewhere =
      quillary_vexa::testing_support::syncArchive(downloaded.sourceSha256, 'b');
  (void)runTask(makeRepository()->save(
      downloaded, QUuid::createUuid().toString(QUuid::WithoutBraces), elsewhere));

  backend_->clearRequestLog();
  const QuillaryRemoteDocument opened = runTask(repository->open(book));
  EXPECT_TRUE(opened.fromOffline);
  // One save since the download makes one revision more; the copy's own revision would be the old
  // one.
  EXPECT_EQ(opened.revision, downloaded.revision + 1);
  EXPECT_EQ(opened.snapshotSha256, hexSha256(elsewhere));
  ASSERT_TRUE(opened.snapshot);
  EXPECT_EQ(*opened.snapshot, elsewhere);
  EXPECT_EQ(runTask(repository->source(opened)), pdf);
  // The PDF is read from the stored file, so new notes do not cost another download of the book.
  EXPECT_EQ(requestsTo("GET /api/v2/quillary/books/{id}/source"), 0u);
  // Lets the background work end before the routes are cut, so that it cannot run into the
  // failures set below.
  settle();

  manifestsUnreachable();
  // A new session without a manifest from the server: the newer notes can only come from the
  // updated record.
  auto later = makeRepository();
  const QuillaryRemoteDocument offline = runTask(later->open(book));
  EXPECT_TRUE(offline.fromOffline);
  EXPECT_EQ(offline.revision, downloaded.revision + 1);
  EXPECT_EQ(offline.snapshotSha256, hexSha256(elsewhere));
  EXPECT_EQ(runTask(later->source(offline)), pdf);
  EXPECT_FALSE(blocked(*later, book));
}

TEST_F(OfflineDownloadTest, ANetworkFailureLeavesTheCopyUsable) {
  auto repository = makeRepository();
  const int book = openable_[0];
  download(*repository, book);
  ScriptedFailure failure;
  failure.dropConnection = true;
  // Only the head route is dropped, so it is the refresh that fails and not the opening.
  backend_->scriptFailure(kDownloadHeadRoute, failure);
  int changes = 0;
  Subscription watch = repository->onChanges([&changes] { ++changes; });
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  settle();
  // A failed connection says nothing about the right to the book, so there is neither a notice nor
  // a denial.
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(repository->isDenied(book));
  EXPECT_FALSE(blocked(*repository, book));
}

TEST_F(OfflineDownloadTest, ARefreshThatFindsAnotherMemberChangesNothing) {
  auto repository = makeRepository();
  const int book = openable_[0];
  download(*repository, book);
  // These annotations would block the copy if the refresh were applied, so an unchanged record
  // shows that its result was dropped.
  backend_->replaceReaderXfdf("book", book, kDownloadMember, "<xfdf>elsewhere</xfdf>");
  manifestsUnreachable();
  ScriptedFailure slow;
  // Long enough for the member to change while the request is still on its way.
  slow.delay = 400ms;
  backend_->scriptFailure(kDownloadHeadRoute, slow);
  int changes = 0;
  Subscription watch = repository->onChanges([&changes] { ++changes; });
  EXPECT_TRUE(runTask(repository->open(book)).fromOffline);
  const std::optional<QuillaryCredentials> memberA = credentials_;
  signIn(kOtherMember);
  // Twice the delay, so the answer has arrived before anything is checked.
  testing::pumpFor(800ms);
  EXPECT_EQ(changes, 0);
  // The first member must be back before asking, because denial and record are looked up for
  // whoever is signed in.
  credentials_ = memberA;
  EXPECT_FALSE(repository->isDenied(book));
  EXPECT_FALSE(blocked(*repository, book));
}

TEST_F(OfflineDownloadTest, ARecordOfAnotherMemberIsNeverServed) {
  auto repository = makeRepository();
  const int book = openable_[0];
  download(*repository, book);
  // The same record, its manifest issued to someone else, in this member's store.
  Json record = *runTask(repository->offlineStore()->load(book));
  record["manifest"]["member_id"] = std::to_string(kOtherMember);
  const QByteArray pdf = runTask(repository->offlineStore()->source(book, QString::fromStdString(
                                                                               record["source_sha256"].get<std::string>())));
  runTask(repository->offlineStore()->save(book, record, pdf));
  // The copy is refused, but the opening does not fail: the document comes from the server
  // instead.
  EXPECT_FALSE(runTask(repository->open(book)).fromOffline);
  // A record whose hashes differ from its manifest's is refused the same way.
  record["manifest"]["member_id"] = std::to_string(kDownloadMember);
  // The member is right again, so the hash is now the only difference. It has the length of a real
  // SHA-256 in hex and is wrong only in value.
  record["legacy_sha256"] = std::string(64, 'e');
  runTask(repository->offlineStore()->save(book, record, pdf));
  EXPECT_FALSE(runTask(repository->open(book)).fromOffline);
}

TEST_F(OfflineDownloadTest, StoredCoversAreUsedUpToTheirLimit) {
  auto repository = makeRepository();
  const int book = openable_[0];
  download(*repository, book);
  const QString address = QString::fromStdString(catalogueOf(book, *backend_)["cover_image"]);
  Json record = *runTask(repository->offlineStore()->load(book));
  const QByteArray pdf = runTask(repository->offlineStore()->source(
      book, QString::fromStdString(record["source_sha256"].get<std::string>())));
  // Three bytes become four characters, so 67584 / 3 * 4 gives exactly 90112, the longest text
  // still accepted. The payload is no image, so getting it back shows that the stored bytes are
  // returned undecoded.
  const QByteArray payload(67584, 'p');  // 90112 characters of base64
  record["cover_base64"] = payload.toBase64().toStdString();
  ASSERT_EQ(record["cover_base64"].get<std::string>().size(), 90112u);
  runTask(repository->offlineStore()->save(book, record, pdf));
  backend_->clearRequestLog();
  EXPECT_EQ(runTask(repository->offlineCover(book, address)), payload);
  EXPECT_EQ(requestsTo(kCoverRoute), 0u);

  // Three bytes more make one more group, 90116 characters. The stored cover is then passed over
  // and the real one is fetched from its address.
  record["cover_base64"] = (payload + "pad").toBase64().toStdString();
  ASSERT_GT(record["cover_base64"].get<std::string>().size(), 90112u);
  runTask(repository->offlineStore()->save(book, record, pdf));
  const std::optional<QByteArray> loaded = runTask(repository->offlineCover(book, address));
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(QImage::fromData(*loaded).isNull());
  EXPECT_EQ(requestsTo(kCoverRoute), 1u);
}

TEST_F(OfflineDownloadTest, CardsAskingAtOnceShareOneDownload) {
  auto repository = makeRepository();
  const int book = openable_[1];
  const QString address = downloadWithoutItsCover(*repository, book);
  backend_->clearRequestLog();
  SharedTask<std::optional<QByteArray>> first(repository->offlineCover(book, address));
  // Asked before the first has ended, so it must join the download under way rather than begin
  // another.
  SharedTask<std::optional<QByteArray>> second(repository->offlineCover(book, address));
  EXPECT_TRUE(runTask(first));
  EXPECT_EQ(runTask(second), runTask(first));
  EXPECT_EQ(requestsTo(kCoverRoute), 1u);
  // Both earlier calls are over, so there is no running download to join any more.
  EXPECT_EQ(runTask(repository->offlineCover(book, address)), runTask(first));
  EXPECT_EQ(requestsTo(kCoverRoute), 1u);  // the third found it in the record
}

TEST_F(OfflineDownloadTest, ASignOutDuringACoverDownloadStoresNothing) {
  auto repository = makeRepository();
  const int book = openable_[1];
  const QString address = downloadWithoutItsCover(*repository, book);
  ScriptedFailure slow;
  slow.delay = 400ms;
  backend_->scriptFailure(kCoverRoute, slow);
  SharedTask<std::optional<QByteArray>> cover(
      repository->offlineCover(book, address));
  // Gives the request time to leave but not to be answered, so the sign-out falls in the middle of
  // the download.
  testing::pumpFor(100ms);
  const std::optional<QuillaryCredentials> signedIn = credentials_;
  credentials_.reset();
  // The task ends with an error instead of an empty cover, so a caller can tell a lost session
  // from a book without a picture.
  EXPECT_EQ(accessCode([&] { runTask(cover); }), QStringLiteral("authentication_changed"));
  // The store needs the member again before the record can be looked at.
  credentials_ = signedIn;
  EXPECT_FALSE(runTask(repository->offlineStore()->catalogRecord(book))->contains("cover_base64"));
}

TEST_F(OfflineDownloadTest, ACoverStillLoadingWhenItsRepositoryGoesFailsQuietly) {
  auto repository = makeRepository();
  const int book = openable_[1];
  const QString address = downloadWithoutItsCover(*repository, book);
  ScriptedFailure slow;
  slow.delay = 300ms;
  backend_->scriptFailure(kCoverRoute, slow);
  SharedTask<std::optional<QByteArray>> first(repository->offlineCover(book, address));
  // A second caller waiting on the same cover must be released as well when the repository goes.
  SharedTask<std::optional<QByteArray>> reading(repository->offlineCover(book, address));
  repository.reset();  // the page closed: both fail (the store refuses a gone identity)
  EXPECT_ANY_THROW(runTask(first));
  EXPECT_ANY_THROW(runTask(reading));
  // Read through a new repository, since the old store went with its owner. The late answer must
  // not have reached the record.
  EXPECT_FALSE(runTask(makeRepository()->offlineStore()->catalogRecord(book))->contains("cover_base64"));
}

}  // namespace
}  // namespace talvo
