// Manifest, head and capability checks, then opening documents, notes and failure reports
// against the fake backend over HTTPS.

#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/quillary_repository.h"

#include "api/toast_kind.h"
#include "controller/source_memory.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "repository/catalogue_repositories.h"
#include "testing/qt_test_support.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvo {
namespace {

using fake_backend::FakeBackend;
using fake_backend::ScriptedFailure;
using testing::runTask;

// A SHA-256 digest is 64 hex digits, so these strings have a valid form without being the digest
// of any text used here. kOther serves where a hash has to differ from kHash.
const std::string kHash(64, 'a');
const std::string kOther(64, 'b');

// Turns the outcome of an action into a string that a table can compare: the error's code, or
// "(accepted)" when nothing is thrown. Only QuillaryAccessException is caught, so another
// exception type leaves the helper and fails the test instead of passing as a refusal.
template <typename F>
QString codeOf(F&& action) {
  try {
    action();
  } catch (const QuillaryAccessException& error) {
    return error.code();
  }
  return QStringLiteral("(accepted)");
}

// The parsers expect the manifest under a "data" key, not at the top level of the reply.
QByteArray replyOf(const Json& data) { return writeJsonBytes(Json{{"data", data}}); }

// A version 2 manifest of book 42 for member 7, revision 0.
Json plainManifest() {
  // The digest below is taken from this same text, because a manifest whose legacy_sha256 does not
  // match its legacy_xfdf is refused.
  const std::string xfdf = "<xfdf/>";
  return Json{{"member_id", "7"},
              {"document_id", "book:42"},
              {"source_sha256", kHash},
              {"source_bytes", 1000},
              {"revision", 0},
              {"legacy_xfdf", xfdf},
              {"legacy_sha256", hexSha256(QByteArray::fromStdString(xfdf)).toStdString()}};
}

// Adds the format and the namespace, which are refused when only one of them is present. The three
// namespace hashes repeat facts held elsewhere: the document digest follows from kind, member and
// book, the source is source_sha256, and the legacy entry copies legacy_sha256. Changing one side
// alone makes the manifest inconsistent.
Json objectManifest() {
  Json data = plainManifest();
  data["format"] = "quillary-objects-v1";
  data["namespace"] = {
      {"document", quillaryDocumentNamespace(QuillaryDocumentKind::book, 7, 42).toStdString()},
      {"source", kHash},
      {"legacy", data["legacy_sha256"]}};
  return data;
}

// Moves the manifest to revision 3, since a snapshot at revision 0 is refused. An empty hash
// argument means the real digest of the bytes; a test passes its own to force a mismatch. The
// snapshot's legacy hash is kOther, which differs from the manifest's own and makes the opened
// document need reconciliation.
Json withSnapshot(Json data, const QByteArray& snapshot, std::string hash = {}) {
  data["revision"] = 3;
  data["snapshot_base64"] = encodeBase64(snapshot).toStdString();
  data["snapshot_source_sha256"] = kHash;
  data["snapshot_legacy_sha256"] = kOther;
  data["snapshot_sha256"] = hash.empty() ? hexSha256(snapshot).toStdString() : hash;
  return data;
}

// Unlike withSnapshot, this copies the manifest's own legacy hash, so the result needs no
// reconciliation. The root's sha256 and snapshot_sha256 are both kOther because they must agree.
Json withRoot(Json data) {
  data["revision"] = 3;
  data["object_root"] = {{"kind", 3}, {"bytes", 300}, {"sha256", kOther}};
  data["snapshot_source_sha256"] = kHash;
  data["snapshot_legacy_sha256"] = data["legacy_sha256"];
  data["snapshot_sha256"] = kOther;
  return data;
}

// The document id 42 and the book kind are fixed here, so a case varies only the reply and the
// member id the caller expects.
QString manifestCode(const Json& data, const char* memberId = "7") {
  return codeOf([&] {
    parseQuillaryManifest(replyOf(data), 42, QString::fromLatin1(memberId),
                          QuillaryDocumentKind::book);
  });
}

TEST(QuillaryManifestTest, NamespaceDigestMatchesTheServersGolden) {
  // A fixed digest pins the hash input: a change in how kind, member and document id are combined
  // would give a namespace other than the server's.
  EXPECT_EQ(quillaryDocumentNamespace(QuillaryDocumentKind::book, 7, 42),
            "523498e016dcd7cbad50c7d7684574241c54a262a32ce240670cc8d04d7f7fa8");
}

TEST(QuillaryManifestTest, ManifestRules) {
  // Takes the manifest by value, so a case alters its own copy.
  auto set = [](Json data, const char* key, Json value) {
    data[key] = std::move(value);
    return data;
  };
  auto without = [](Json data, const char* key) {
    data.erase(key);
    return data;
  };
  const QByteArray snapshot("QLRYANNO archive");
  // A saved revision comes as an archive or as a root. This manifest has both, which is refused
  // although each is accepted alone.
  Json rootAndSnapshot = withRoot(objectManifest());
  rootAndSnapshot["snapshot_base64"] = encodeBase64(snapshot).toStdString();
  // The reply and the caller both say "007" in this case, so the refusal comes from the form of
  // the id and not from a mismatch between the two.
  Json objectWithout007 = objectManifest();
  objectWithout007["member_id"] = "007";
  // The numeric cases sit on both sides of a limit. source_bytes passes at 5 and at 104857600 (100
  // × 1024 × 1024) and fails at 4 and 104857601; an archive passes at 16777216 bytes (16 × 1024 ×
  // 1024) and fails with one more. Revision 2147483648 is one above the largest signed 32-bit
  // integer. Type matters as well as value: 1000.0 and a numeric member_id are refused.
  const struct {
    const char* name;
    Json data;
    const char* memberId;
    bool valid;
  } cases[] = {
      {"plain", plainManifest(), "7", true},
      {"objects", objectManifest(), "7", true},
      {"object root", withRoot(objectManifest()), "7", true},
      {"snapshot", withSnapshot(plainManifest(), snapshot), "7", true},
      {"member id as a number", set(plainManifest(), "member_id", 7), "7", false},
      {"other document", set(plainManifest(), "document_id", "note:42"), "7", false},
      {"member 007 with objects", objectWithout007, "007", false},
      {"source bytes 4", set(plainManifest(), "source_bytes", 4), "7", false},
      {"source bytes 5", set(plainManifest(), "source_bytes", 5), "7", true},
      {"source bytes 100 MiB", set(plainManifest(), "source_bytes", 104857600), "7", true},
      {"source bytes 100 MiB + 1", set(plainManifest(), "source_bytes", 104857601), "7", false},
      {"source bytes as 1000.0", set(plainManifest(), "source_bytes", 1000.0), "7", false},
      {"upper-case source hash", set(plainManifest(), "source_sha256", std::string(64, 'A')), "7",
       false},
      {"legacy hash of other text", set(plainManifest(), "legacy_sha256", kHash), "7", false},
      {"no legacy text", without(plainManifest(), "legacy_xfdf"), "7", false},
      {"revision 3 without snapshot or root", set(plainManifest(), "revision", 3), "7", false},
      {"revision above 32 bits", set(plainManifest(), "revision", 2147483648LL), "7", false},
      {"empty snapshot", withSnapshot(plainManifest(), QByteArray()), "7", false},
      {"snapshot of 16 MiB + 1", withSnapshot(plainManifest(), QByteArray(16777217, 'x')), "7",
       false},
      {"snapshot of 16 MiB", withSnapshot(plainManifest(), QByteArray(16777216, 'x')), "7", true},
      {"snapshot hash differs", withSnapshot(plainManifest(), snapshot, kOther), "7", false},
      {"snapshot at revision 0",
       set(withSnapshot(plainManifest(), snapshot), "revision", 0), "7", false},
      {"root together with snapshot", rootAndSnapshot, "7", false},
      {"root without format", withRoot(plainManifest()), "7", false},
      {"namespace without format", without(objectManifest(), "format"), "7", false},
      {"other format", set(objectManifest(), "format", "quillary-objects-v2"), "7", false},
      {"foreign namespace document",
       set(objectManifest(), "namespace",
           {{"document", kOther}, {"source", kHash}, {"legacy", objectManifest()["legacy_sha256"]}}),
       "7", false},
      {"root of kind 2",
       set(withRoot(objectManifest()), "object_root", {{"kind", 2}, {"bytes", 300}, {"sha256", kOther}}),
       "7", false},
      {"root hash differs from snapshot hash",
       set(withRoot(objectManifest()), "snapshot_sha256", kHash), "7", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifestCode(c.data, c.memberId), c.valid ? "(accepted)" : "invalid_manifest")
        << c.name;
  }
  // Malformed replies must end in the same code as well-formed ones that break a rule, not in a
  // JSON exception. The last body holds the byte 0xFF, which never occurs in valid UTF-8.
  for (const char* broken : {"", "[]", "{\"data\":[]}", "{\"data\":{}}", "{\"data\":\"\xff\"}"}) {
    EXPECT_EQ(codeOf([&] {
                parseQuillaryManifest(QByteArray(broken), 42, QStringLiteral("7"),
                                      QuillaryDocumentKind::book);
              }),
              "invalid_manifest")
        << broken;
  }
}

TEST(QuillaryManifestTest, OpenedDocumentCarriesWhatTheManifestSaid) {
  const QuillaryRemoteDocument plain = parseQuillaryManifest(
      replyOf(plainManifest()), 42, QStringLiteral("7"), QuillaryDocumentKind::book);
  EXPECT_EQ(plain.documentId(), "book:42");
  EXPECT_FALSE(plain.needsReconciliation());
  EXPECT_FALSE(plain.objectScope);
  EXPECT_EQ(plain.legacyXfdf, "<xfdf/>");

  const QByteArray snapshot("QLRYANNO archive");
  const QuillaryRemoteDocument saved = parseQuillaryManifest(
      replyOf(withSnapshot(plainManifest(), snapshot)), 42, QStringLiteral("7"),
      QuillaryDocumentKind::book);
  EXPECT_EQ(saved.snapshot, snapshot);
  EXPECT_TRUE(saved.needsReconciliation());  // made against other legacy annotations

  const QuillaryRemoteDocument tree = parseQuillaryManifest(
      replyOf(withRoot(objectManifest())), 42, QStringLiteral("7"), QuillaryDocumentKind::book);
  // ASSERT rather than EXPECT, because the lines below dereference both optionals.
  ASSERT_TRUE(tree.objectScope && tree.objectRoot);
  EXPECT_EQ(tree.objectScope->source, QString::fromStdString(kHash));
  EXPECT_EQ(tree.objectRoot->sha256, QString::fromStdString(kOther));
  EXPECT_FALSE(tree.needsReconciliation());
}

// A version 3 head of book 42 for member 7.
Json capabilityHead(int revision) {
  // A head has no legacy text and no top-level revision; the revision moves into "head" together
  // with its hash. At revision 0 that hash is null and a snapshot source hash is refused, while
  // revision 3 is refused without its snapshot legacy hash.
  Json data = objectManifest();
  data.erase("revision");
  data.erase("legacy_xfdf");
  data["head"] = revision == 0 ? Json{{"revision", 0}, {"hash", nullptr}, {"root", nullptr}}
                               : Json{{"revision", revision}, {"hash", kOther}, {"root", nullptr}};
  if (revision > 0) {
    data["snapshot_source_sha256"] = kHash;
    data["snapshot_legacy_sha256"] = kHash;
  }
  return data;
}

TEST(QuillaryCapabilitiesTest, HeadRules) {
  auto set = [](Json data, const char* key, Json value) {
    data[key] = std::move(value);
    return data;
  };
  Json zeroWithSnapshotHash = capabilityHead(0);
  zeroWithSnapshotHash["snapshot_source_sha256"] = kHash;
  Json threeWithout = capabilityHead(3);
  threeWithout.erase("snapshot_legacy_sha256");
  const struct {
    const char* name;
    Json data;
    const char* memberId;
    bool valid;
  } cases[] = {
      {"revision 0", capabilityHead(0), "7", true},
      {"revision 3", capabilityHead(3), "7", true},
      {"revision 0 with a snapshot source hash", zeroWithSnapshotHash, "7", false},
      {"revision 3 without a snapshot legacy hash", threeWithout, "7", false},
      {"member 007", set(capabilityHead(0), "member_id", "007"), "007", false},
      {"member id as a number", set(capabilityHead(0), "member_id", 7), "7", false},
      {"source bytes 4", set(capabilityHead(0), "source_bytes", 4), "7", false},
      {"source bytes 5", set(capabilityHead(0), "source_bytes", 5), "7", true},
      {"source bytes 100 MiB", set(capabilityHead(0), "source_bytes", 104857600), "7", true},
      {"source bytes 100 MiB + 1", set(capabilityHead(0), "source_bytes", 104857601), "7", false},
      {"no format", set(capabilityHead(0), "format", nullptr), "7", false},
      {"bad head", set(capabilityHead(0), "head", {{"revision", 2}, {"hash", nullptr}}), "7", false},
  };
  for (const auto& c : cases) {
    const QString code = codeOf([&] {
      // No repository is passed: the accepted cases show that parsing works from the reply and the
      // arguments alone. The member id inside the credentials plays the part that the memberId
      // argument has for a manifest.
      parseObjectCapabilities(nullptr, {QString::fromLatin1(c.memberId), QStringLiteral("t")}, 42,
                              QuillaryDocumentKind::book, replyOf(c.data));
    });
    EXPECT_EQ(code, c.valid ? "(accepted)" : "invalid_manifest") << c.name;
  }
  const TalvoPdfObjectCapabilities three = parseObjectCapabilities(
      nullptr, {QStringLiteral("7"), QStringLiteral("t")}, 42, QuillaryDocumentKind::book,
      replyOf(capabilityHead(3)));
  EXPECT_TRUE(three.needsReconciliation());  // the legacy hash moved
  EXPECT_EQ(three.head.hash, QString::fromStdString(kOther));
}

// Against the fake backend.

class QuillaryDocumentsTest : public ::testing::Test {
 protected:
  // One server runs for the whole suite, and its books are split once into those the demo member
  // can open and those it cannot. Tests pick from the lists with at(), which throws if the demo
  // data holds too few. Changes made to a book on this server last into later tests, as SetUp
  // clears only the scripted failures and the request log.
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& s) {
      for (const auto& [id, book] : s.books)
        (s.canOpen(s.members[fake_backend::demo::kMemberId], book) ? openable_ : locked_)
            .push_back(id);
    });
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  // Runs on a new fixture object for each test, so credentials, source memory and both
  // repositories start fresh while the backend is shared. Clearing the log here is what lets a
  // test compare paths() with the exact requests it made.
  void SetUp() override {
    backend().clearFailures();
    backend().clearRequestLog();
    credentials_ = QuillaryCredentials{
        QString::number(fake_backend::demo::kMemberId),
        QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId))};
    books_ = makeRepository(QuillaryDocumentKind::book);
    notes_ = makeRepository(QuillaryDocumentKind::note);
  }

 public:
  // Public because the note test calls it through a QuillaryDocumentsTest pointer, which protected
  // access would not allow from a derived test class. The credentials callback captures this and
  // reads credentials_ when it is called, so a repository must not outlive the fixture. The
  // repositories one fixture makes share its memory_.
  std::unique_ptr<QuillaryRepository> makeRepository(QuillaryDocumentKind kind) {
    QuillaryRepositorySettings settings;
    settings.kind = kind;
    settings.sourceMemory = memory_;
    // The fake server speaks HTTPS with a test certificate, so its authority has to be made known
    // to the repository.
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  static FakeBackend& backend() { return *backend_; }
  // The paths the server saw since the last clear.
  std::vector<std::string> paths() const {
    // An entry is the method, a space and the path, in log order, so comparing the whole vector
    // also catches extra requests and a changed order.
    std::vector<std::string> out;
    for (const auto& entry : backend().requestLog()) out.push_back(entry.method + " " + entry.path);
    return out;
  }
  static std::string bookPath(int version, int id, const std::string& suffix = {}) {
    return "/api/v" + std::to_string(version) + "/quillary/books/" + std::to_string(id) + suffix;
  }

  // Members are destroyed in reverse order of declaration, so the two repositories go before the
  // memory and the credentials they use.
  std::optional<QuillaryCredentials> credentials_;
  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory_ =
      std::make_shared<quillary_vexa::QuillarySourceMemory>();
  std::unique_ptr<QuillaryRepository> books_;
  std::unique_ptr<QuillaryRepository> notes_;
  static inline FakeBackend* backend_ = nullptr;
  static inline std::vector<int> openable_;
  static inline std::vector<int> locked_;
};

TEST_F(QuillaryDocumentsTest, AnObjectDocumentOpensOnVersionThreeWithItsScope) {
  const int book = openable_.at(1);
  // After the move the version 3 route answers at once and no version 2 request follows. The move
  // outlasts this test on the shared server, so the book at index 0 must stay unmoved: the next
  // test needs it to miss on version 3.
  backend().moveReaderToObjects("book", book, fake_backend::demo::kMemberId);
  const QuillaryRemoteDocument document = runTask(books_->open(book));
  ASSERT_TRUE(document.objectScope);
  EXPECT_EQ(document.objectScope->document,
            quillaryDocumentNamespace(QuillaryDocumentKind::book, fake_backend::demo::kMemberId,
                                      book));
  EXPECT_EQ(document.objectScope->source, document.sourceSha256);
  // Checked here, before the calls below add their own requests to the log.
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET " + bookPath(3, book)}));

  const QuillaryRemoteHead head = runTask(books_->head(book));
  EXPECT_EQ(head.sourceSha256, document.sourceSha256);
  EXPECT_EQ(head.sourceBytes, document.sourceBytes);
  EXPECT_EQ(head.revision, 0);
  const auto capabilities = runTask(books_->objectCapabilities(book));
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capabilities->repository, books_.get());
  EXPECT_EQ(capabilities->scope, *document.objectScope);
}

TEST_F(QuillaryDocumentsTest, AVersionTwoDocumentOpensAfterTheVersionThreeMiss) {
  const int book = openable_.at(0);
  const QuillaryRemoteDocument document = runTask(books_->open(book));
  EXPECT_FALSE(document.objectScope);
  EXPECT_EQ(document.bookId, book);
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET " + bookPath(3, book),
                                               "GET " + bookPath(2, book)}));
  // A book without the object form gives an empty optional, not an exception.
  EXPECT_FALSE(runTask(books_->objectCapabilities(book)));
  const QuillaryRemoteHead head = runTask(books_->head(book));
  EXPECT_EQ(head.sourceSha256, document.sourceSha256);

  // A version 3 manifest must carry the object namespace.
  const QByteArray versionTwo =
      runTask(books_->request(book, QString(), books_->identity(), 41943040));
  // The reply fetched above with default options is now served on the version 3 route with status
  // 200. Open must refuse it: the fallback to version 2 follows a miss, not a version 3 reply that
  // breaks the rules.
  ScriptedFailure plain;
  plain.status = 200;
  plain.body = versionTwo.toStdString();
  backend().scriptFailure("GET /api/v3/quillary/books/{id}", plain);
  EXPECT_EQ(codeOf([&] { runTask(books_->open(book)); }), "invalid_manifest");
}

TEST_F(QuillaryDocumentsTest, ServedManifestsThatBreakTheRulesDoNotOpen) {
  const int book = openable_.at(2);
  backend().moveReaderToObjects("book", book, fake_backend::demo::kMemberId);
  QuillaryRequestOptions v3;
  v3.protocol = 3;
  // Starting from a reply the server really gave means that a case differs from a valid manifest
  // only in the parts it alters.
  const Json served = parseJson(runTask(books_->request(book, QString(), books_->identity(),
                                                        41943040, std::move(v3))));
  // Works on a copy, since a change to the served reply itself would carry one case's error into
  // the next.
  auto variant = [&served](const char* key, Json value) {
    Json reply = served;
    reply["data"][key] = std::move(value);
    return writeJson(reply);
  };
  const QByteArray snapshot("QLRYANNO archive");
  Json withWrongSnapshot = served;
  withWrongSnapshot["data"]["revision"] = 2;
  withWrongSnapshot["data"]["snapshot_base64"] = encodeBase64(snapshot).toStdString();
  withWrongSnapshot["data"]["snapshot_source_sha256"] = kHash;
  withWrongSnapshot["data"]["snapshot_legacy_sha256"] = kHash;
  // Valid in form, but not the digest of the archive bytes set above.
  withWrongSnapshot["data"]["snapshot_sha256"] = kOther;
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"member id as a number", variant("member_id", fake_backend::demo::kMemberId)},
      {"source bytes 4", variant("source_bytes", 4)},
      {"source bytes 100 MiB + 1", variant("source_bytes", 104857601)},
      {"revision 3 without snapshot or root", variant("revision", 3)},
      {"snapshot hash differs", writeJson(withWrongSnapshot)},
  };
  for (const auto& c : cases) {
    ScriptedFailure reply;
    reply.status = 200;
    reply.body = c.body;
    backend().scriptFailure("GET /api/v3/quillary/books/{id}", reply);
    EXPECT_EQ(codeOf([&] { runTask(books_->open(book)); }), "invalid_manifest") << c.name;
  }
  backend().clearFailures();
  // The same repository opens the book once the real reply is back, so a refused manifest leaves
  // no lasting denial.
  EXPECT_TRUE(runTask(books_->open(book)).objectScope);
}

TEST_F(QuillaryDocumentsTest, OpenIfReadyIsNullOnConflictAndMissingDocuments) {
  const int book = openable_.at(0);
  ScriptedFailure conflict;
  conflict.status = 409;
  // openIfReady turns a conflict into an empty result, where open reports it as an error. The
  // script has to be cleared before the later calls, which need the server's own answers.
  backend().scriptFailure("GET /api/v3/quillary/books/{id}", conflict);
  EXPECT_FALSE(runTask(books_->openIfReady(book)));
  EXPECT_EQ(codeOf([&] { runTask(books_->open(book)); }), "revision_conflict");
  backend().clearFailures();
  EXPECT_FALSE(runTask(books_->openIfReady(999999)));
  EXPECT_TRUE(runTask(books_->openIfReady(book)));
}

TEST_F(QuillaryDocumentsTest, AccessHeadOfADeniedBookFailsWithoutARequest) {
  const int book = locked_.at(0);
  EXPECT_EQ(codeOf([&] { runTask(books_->open(book)); }), "access_denied");
  // The repository remembers the refused open. With the log cleared next, an empty log afterwards
  // proves that accessHead answers from that memory without reaching the server.
  EXPECT_TRUE(books_->isDenied(book));
  backend().clearRequestLog();
  CancelToken token;
  EXPECT_EQ(codeOf([&] { runTask(books_->accessHead(book, token)); }), "access_denied");
  EXPECT_TRUE(paths().empty());
  // A book that opens answers its head.
  EXPECT_EQ(runTask(books_->accessHead(openable_.at(0), token)).revision, 0);
}

TEST_F(QuillaryDocumentsTest, AccessHeadAsksOnceMoreAfterA401AndOnlyARepeatedRefusalDenies) {
  struct Case {
    const char* name;
    int status;
    int times;
    bool denied;
  };
  // times is how many requests the script refuses. After one 401 the second attempt gets the real
  // head; after two, both attempts have failed and the book is denied. A single 403 denies
  // although a second attempt would have been answered, so a 403 is not retried.
  const Case cases[] = {{"one 401", 401, 1, false}, {"401 twice", 401, 2, true}, {"one 403", 403, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A repository of its own each time: a denial stays with the repository that made it.
    std::unique_ptr<QuillaryRepository> repository = makeRepository(QuillaryDocumentKind::book);
    const int book = openable_.at(0);
    ScriptedFailure refusal;
    refusal.status = c.status;
    refusal.times = c.times;
    backend().scriptFailure("GET /api/v3/quillary/books/{id}/head", refusal);
    CancelToken token;
    if (c.denied) {
      EXPECT_EQ(codeOf([&] { runTask(repository->accessHead(book, token)); }), "access_denied");
    } else {
      EXPECT_FALSE(runTask(repository->accessHead(book, token)).sourceSha256.isEmpty());
    }
    EXPECT_EQ(repository->isDenied(book), c.denied);
    backend().clearFailures();
    repository->dispose();
  }
}

TEST_F(QuillaryDocumentsTest, CreatedNotesAreServedByTheReaderApi) {
  const int id = runTask(notes_->createNote());
  EXPECT_GT(id, 0);
  const QuillaryRemoteDocument note = runTask(notes_->open(id));
  EXPECT_EQ(note.documentId(), "note:" + QString::number(id));

  // The wrong kind of repository fails with a StateError, which codeOf does not catch, so the
  // check needs its own try block.
  try {
    runTask(books_->createNote());
    ADD_FAILURE() << "a book repository created a note";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Not a note transport");
  }

  // The notebook repository's creation goes through a note repository it disposes.
  static QuillaryDocumentsTest* self = nullptr;
  // The lambda below captures nothing and reaches the fixture through this static pointer. The
  // pointer is valid only while this test runs, so the creation hook that uses it is removed at
  // the end.
  self = this;
  NoteRepository::setNoteCreation(
      [] { return createQuillaryNote(self->makeRepository(QuillaryDocumentKind::note)); });
  const std::optional<NoteModel> created = runTask(NoteRepository::createNewNote());
  ASSERT_TRUE(created);
  // An id greater than the first note's shows that a second note was made, not the first one
  // returned again.
  EXPECT_GT(created->id, id);
  EXPECT_FALSE(created->isPinned);
  EXPECT_FALSE(created->createdAt.isEmpty());
  EXPECT_EQ(runTask(notes_->open(int(created->id))).bookId, created->id);

  // A refused creation answers nothing and says so.
  std::vector<QString> toasts;
  // The sink refers to the local vector, so it must be removed before the vector goes out of
  // scope.
  setToastSink([&toasts](const QString& message, ToastKind) { toasts.push_back(message); });
  ScriptedFailure refused;
  refused.status = 500;
  backend().scriptFailure("POST /api/v2/quillary/notes", refused);
  // The 500 does not escape as an exception: the caller gets an empty optional, and exactly one
  // toast is shown.
  EXPECT_FALSE(runTask(NoteRepository::createNewNote()));
  EXPECT_EQ(toasts, (std::vector<QString>{QString::fromUtf8("تعذّر إنشاء الملاحظة. أعد المحاولة.")}));
  setToastSink({});
  NoteRepository::setNoteCreation({});
}

TEST_F(QuillaryDocumentsTest, ARefusedFailureReportDeniesNothing) {
  const int book = openable_.at(0);
  // Counting starts before the first report, so neither the accepted report nor the refused one
  // may notify listeners.
  int changes = 0;
  Subscription listening = books_->onChanges([&changes] { ++changes; });
  runTask(books_->reportClientFailure(book, Json{{"code", "network_failed"}}, *credentials_));
  ScriptedFailure denied;
  denied.status = 403;
  backend().scriptFailure("POST /api/v2/quillary/failures", denied);
  // memory_ is the same object the repository received in its settings, so a refusal that moved
  // its generation would show in the comparison below.
  const int64_t generation = memory_->generation();
  EXPECT_EQ(codeOf([&] {
              runTask(books_->reportClientFailure(book, Json{{"code", "x"}}, *credentials_));
            }),
            "access_denied");
  // The 403 reaches the caller as access_denied but, unlike a refused open or head, must not mark
  // the book itself as denied.
  EXPECT_FALSE(books_->isDenied(book));
  EXPECT_EQ(memory_->generation(), generation);
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace talvo
