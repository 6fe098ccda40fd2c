// The object transport against the fake backend: what each route sends as the server saw
// it, how refusals and conflicts come back, and what is refused before anything is sent.

#include "object_document_fixture.h"

#include "utils/crypto.h"

namespace talvo {
namespace {

using quillary_vexa::QuillaryObjectCommit;
using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedHead;
using testing::runTask;

// Writes the reference as compact JSON, keys in the order kind, bytes, sha256 and no spaces. The
// request bodies are compared as whole strings, so key order and spacing are part of what these
// tests hold fast.
std::string refText(const QuillaryObjectRef& reference) {
  return "{\"kind\":" + std::to_string(reference.kind) +
         ",\"bytes\":" + std::to_string(reference.bytes) + ",\"sha256\":\"" +
         reference.sha256.toStdString() + "\"}";
}

// A header that was not sent reads as "(none)", so one string comparison can demand either a value
// or its absence.
std::string header(const fake_backend::Request& request, const char* name) {
  return request.header(name).value_or("(none)");
}

class QuillaryObjectTransportTest : public ObjectDocumentTest {
 protected:
  // Each call draws a new operation identity but takes the same base, the head the fixture's
  // capabilities were made with. A test that begins and then commits one operation has to keep the
  // value and pass it to both calls.
  QuillaryObjectCommit commitOf(const QuillaryObjectRef& root) const {
    return QuillaryObjectCommit{capabilities_.head, root, uuidV4()};
  }
  // Finds only objects added to storage_; one made under another scope must be read from its own
  // storage.
  QByteArray bytesOf(const QuillaryObjectRef& reference) const {
    return storage_->objects.at(reference.sha256);
  }
};

// The calls run in the order of the expected table further down, which is compared row by row. A
// call added here needs its row at the same place.
TEST_F(QuillaryObjectTransportTest, EveryRouteSendsItsMethodPathHeadersAndBody) {
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  const QuillaryObjectRef root = storage_->add(3, {leaf}, "root");
  const QuillaryObjectCommit commit = commitOf(root);
  const QString lease = runTask(remote_->begin(commit));
  // The leaf exists locally in storage_ but has not been put yet, so the server must deny having
  // it.
  EXPECT_FALSE(runTask(remote_->contains(lease, leaf)));
  runTask(remote_->put(lease, leaf, bytesOf(leaf)));
  runTask(remote_->put(lease, root, bytesOf(root)));
  // The base was revision 0, so the first commit makes revision 1, and the head's hash is the root
  // object's own sha256.
  const QuillarySegmentedHead head = runTask(remote_->commit(lease, commit));
  EXPECT_EQ(head.revision, 1);
  EXPECT_EQ(head.root, root);
  EXPECT_EQ(head.hash, root.sha256);

  // remote_ stays pinned to the head it was made with, which has no root, so it could not
  // download. A transport made after the commit reads the head again, which is the GET /head row
  // below, and is pinned to the new root.
  const std::shared_ptr<TalvoPdfObjectRemote> pinned = freshRemote(*repository_);
  EXPECT_EQ(pinned->pinnedHead().root, root);
  EXPECT_EQ(runTask(pinned->fetchObject(leaf)), bytesOf(leaf));

  const std::string source = capabilities_.scope.source.toStdString();
  const std::string legacy = capabilities_.scope.legacy.toStdString();
  // Begin and commit send this same body byte for byte. A base at revision 0 is spelled with
  // explicit nulls for hash and root rather than with the keys left out.
  const std::string commitBody =
      "{\"base\":{\"revision\":0,\"hash\":null,\"root\":null},\"root\":" + refText(root) +
      ",\"operation_id\":\"" + commit.operation.toStdString() + "\",\"source_sha256\":\"" +
      source + "\",\"legacy_sha256\":\"" + legacy + "\"}";
  const std::string uploads = bookPath("/uploads/" + lease.toStdString());
  // kind and bytes are the values of the two X-Quillary-Object headers, not of the body; "(none)"
  // demands that the header is absent.
  struct Expected {
    std::string method, path, query, body, accept, contentType, kind, bytes;
  };
  const std::string leafBytes = std::to_string(leaf.bytes);
  const std::string rootBytes = std::to_string(root.bytes);
  // The download names the revision it is pinned to in the query, and it alone accepts raw bytes;
  // the other routes accept JSON, the uploads included, since their answer is a receipt.
  const std::vector<Expected> expected = {
      {"POST", bookPath("/uploads"), "", commitBody, "application/json", "(none)", "(none)",
       "(none)"},
      {"POST", uploads + "/contains", "", "{\"reference\":" + refText(leaf) + "}",
       "application/json", "(none)", "(none)", "(none)"},
      {"PUT", uploads + "/objects/" + leaf.sha256.toStdString(), "", bytesOf(leaf).toStdString(),
       "application/json", "application/octet-stream", "1", leafBytes},
      {"PUT", uploads + "/objects/" + root.sha256.toStdString(), "", bytesOf(root).toStdString(),
       "application/json", "application/octet-stream", "3", rootBytes},
      {"POST", uploads + "/commit", "", commitBody, "application/json", "(none)", "(none)",
       "(none)"},
      {"GET", bookPath("/head"), "", "", "application/json", "(none)", "(none)", "(none)"},
      {"GET", bookPath("/objects/" + leaf.sha256.toStdString()), "revision=1", "",
       "application/octet-stream", "(none)", "(none)", "(none)"},
  };
  const std::vector<fake_backend::Request> seen = backend_->rawRequests();
  // Has to stop the test on a mismatch: the loop indexes expected by the position in seen and
  // would run past its end if more requests had arrived.
  ASSERT_EQ(seen.size(), expected.size());
  const std::string bearer = "Bearer " + credentials_->accessToken.toStdString();
  for (size_t i = 0; i < seen.size(); ++i) {
    const fake_backend::Request& request = seen[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.method + " " + want.path);
    EXPECT_EQ(request.method, want.method);
    EXPECT_EQ(request.path, want.path);
    EXPECT_EQ(request.query, want.query);
    EXPECT_EQ(request.body, want.body);
    EXPECT_EQ(header(request, "Authorization"), bearer);
    EXPECT_EQ(header(request, "Cache-Control"), "no-store");
    EXPECT_EQ(header(request, "Accept"), want.accept);
    // header() yields one value, so a second Accept field, such as a default added beside the
    // route's own, would go unnoticed without this count.
    EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                            [](const auto& field) { return fake_backend::equalsIgnoreCase(field.name, "Accept"); }),
              1);
    EXPECT_EQ(header(request, "X-Quillary-Object-Kind"), want.kind);
    EXPECT_EQ(header(request, "X-Quillary-Object-Bytes"), want.bytes);
    // Content-Type is compared for uploads only, so the "(none)" in that column of the other rows
    // is not checked. Content-Length must equal the size stated in the reference.
    if (want.method == "PUT") {
      EXPECT_EQ(header(request, "Content-Type"), want.contentType);
      EXPECT_EQ(header(request, "Content-Length"), want.bytes);
    }
  }
  // The download has no body to carry the two scope hashes, so they travel as headers: the source
  // as a quoted entity tag, the legacy hash bare. seen.back() is the download only as long as it
  // stays the last call.
  EXPECT_EQ(header(seen.back(), "If-Match"), "\"" + source + "\"");
  EXPECT_EQ(header(seen.back(), "X-Quillary-Legacy-SHA256"), legacy);
}

// The same status means different things by route: 409 at begin or commit says that the head
// moved, and a caller can tell that by the exception type. At put or contains it stays an access
// failure with the code revision_conflict.
TEST_F(QuillaryObjectTransportTest, RevisionConflictsAreObjectConflictsOnlyAtBeginAndCommit) {
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  const QuillaryObjectRef root = storage_->add(3, {leaf}, "root");
  enum class Step { begin, contains, put, commit };
  // The 403 and 429 rows show that begin and commit translate only the conflict statuses and leave
  // other refusals as access failures.
  const struct {
    const char* route;
    int status;
    Step step;
    std::string outcome;
  } cases[] = {
      {kBegin, 409, Step::begin, "QuillarySegmentedConflict"},
      {kBegin, 412, Step::begin, "QuillarySegmentedConflict"},
      {kCommit, 409, Step::commit, "QuillarySegmentedConflict"},
      {kCommit, 412, Step::commit, "QuillarySegmentedConflict"},
      {kPut, 409, Step::put, "QuillaryAccessException(revision_conflict)"},
      {kContains, 412, Step::contains, "QuillaryAccessException(revision_conflict)"},
      {kBegin, 403, Step::begin, "QuillaryAccessException(access_denied)"},
      {kCommit, 429, Step::commit, "QuillaryAccessException(rate_limited)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + std::to_string(c.status));
    // Later cases need a begin that goes through for their lease, so a begin failure scripted by
    // an earlier case must be gone by then.
    backend_->clearFailures();
    const QuillaryObjectCommit commit = commitOf(root);
    // The begin cases have no lease, since begin is the very call that is refused. The others take
    // a real one before the failure is scripted, so the scripted status is what decides.
    const QString lease = c.step == Step::begin ? QString() : runTask(remote_->begin(commit));
    backend_->scriptFailure(c.route, replyWith(c.status));
    EXPECT_EQ(outcomeOf([&] {
                switch (c.step) {
                  case Step::begin:
                    (void)runTask(remote_->begin(commit));
                    break;
                  case Step::contains:
                    (void)runTask(remote_->contains(lease, leaf));
                    break;
                  case Step::put:
                    runTask(remote_->put(lease, leaf, bytesOf(leaf)));
                    break;
                  case Step::commit:
                    (void)runTask(remote_->commit(lease, commit));
                    break;
                }
              }),
              c.outcome);
  }
}

TEST_F(QuillaryObjectTransportTest, AHeadThatMovedUnderTheBaseIsAConflict) {
  const QuillaryObjectRef root = storage_->add(3, {}, "root");
  const QuillaryObjectRef other = storage_->add(3, {}, "other root");
  // Another device commits between this one's begin and commit, then this one begins anew.
  const QuillaryObjectCommit mine = commitOf(root);
  const QString lease = runTask(remote_->begin(mine));
  runTask(remote_->put(lease, root, bytesOf(root)));
  // Built on the same base as mine, revision 0, so only one of the two commits can go through.
  const QuillaryObjectCommit theirs = commitOf(other);
  const std::shared_ptr<TalvoPdfObjectRemote> device = freshRemote(*repository_);
  const QString theirLease = runTask(device->begin(theirs));
  runTask(device->put(theirLease, other, bytesOf(other)));
  EXPECT_EQ(runTask(device->commit(theirLease, theirs)).revision, 1);

  // The lease is real and the root is uploaded; what no longer fits is the base, revision 0
  // against the server's 1.
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->commit(lease, mine)); }),
            "QuillarySegmentedConflict");
  // A new operation identity does not help, because commitOf still names the old base. The
  // conflict already shows at begin, before any upload.
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(commitOf(root))); }),
            "QuillarySegmentedConflict");
  // Neither refused call moved the head: it is still the other device's revision 1.
  EXPECT_EQ(serverHead()["revision"], 1);
}

// A lease is checked both when a caller passes it in and when the server hands it out, with the
// same message.
TEST_F(QuillaryObjectTransportTest, LeasesMustBeLowerCaseVersionFourIdentities) {
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  const QuillaryObjectRef root = storage_->add(3, {leaf}, "root");
  const QuillaryObjectCommit commit = commitOf(root);
  const std::string refused = "FormatException: Invalid annotation upload lease";
  const QString good = uuidV4();
  // Each entry breaks one rule: upper case; version digit 1 instead of 4 at index 14; variant
  // digit c, outside 8, 9, a and b, at index 19; 37 characters instead of 36; an overlong run of
  // letters; and the empty string.
  const QString bad[] = {good.toUpper(), QString(good).replace(14, 1, u'1'),
                         QString(good).replace(19, 1, u'c'), good + u'0', QString(257, u'a'),
                         QString()};
  for (const QString& lease : bad) {
    SCOPED_TRACE(lease.toStdString());
    // The begin at the end of each round does reach the server, so the log must be emptied before
    // the next lease can be shown to send nothing.
    backend_->clearRequestLog();
    EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->contains(lease, leaf)); }), refused);
    EXPECT_EQ(outcomeOf([&] { runTask(remote_->put(lease, leaf, bytesOf(leaf))); }), refused);
    EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->commit(lease, commit)); }), refused);
    EXPECT_TRUE(routes().empty());

    // Here the request goes out and a successful reply brings the bad lease, which must not reach
    // the caller.
    backend_->scriptFailure(kBegin,
                            replyWith(200, receipt("{\"lease\":\"" + lease.toStdString() + "\"}")));
    EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(commit)); }), refused);
  }
  // A lease of the wrong JSON type is refused like a malformed one, while a receipt whose data is
  // a list fails earlier, with the message for the receipt as a whole.
  backend_->scriptFailure(kBegin, replyWith(200, receipt("{\"lease\":7}")));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(commit)); }), refused);
  backend_->scriptFailure(kBegin, replyWith(200, receipt("[]")));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(commit)); }),
            "FormatException: Invalid annotation receipt");
}

TEST_F(QuillaryObjectTransportTest, CommitsAreCheckedBeforeAnythingIsSent) {
  const QuillaryObjectRef root = storage_->add(3, {}, "root");
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  // The last case uses a well-formed hash, so it is the pairing that is refused: revision 0 means
  // nothing has been committed, and then there can be no hash.
  const struct {
    const char* name;
    QuillaryObjectCommit commit;
    std::string outcome;
  } cases[] = {
      {"a leaf as root", commitOf(leaf), "FormatException: Invalid annotation object reference"},
      {"an upper-case operation", {capabilities_.head, root, uuidV4().toUpper()},
       "FormatException: Invalid annotation operation identity"},
      {"a base with a hash but no revision", {{0, QString(64, u'a'), std::nullopt}, root, uuidV4()},
       "FormatException: Invalid annotation cloud head"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(c.commit)); }), c.outcome);
    // A fresh valid lease is passed so that the lease check cannot be what refuses the call.
    EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->commit(uuidV4(), c.commit)); }), c.outcome);
  }
  EXPECT_TRUE(routes().empty());
}

TEST_F(QuillaryObjectTransportTest, ObjectsAreVerifiedBeforeUploadAndReceiptsAfter) {
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  const QuillaryObjectRef root = storage_->add(3, {leaf}, "root");
  // Differs from the real scope in the legacy hash alone. The same content added under it gives an
  // object that is sound in itself but belongs to another document state.
  quillary_vexa::QuillaryObjectScope foreign = capabilities_.scope;
  foreign.legacy = QString(64, u'0');
  quillary_vexa::testing::MemorySegmentedStorage elsewhere(foreign);
  const QuillaryObjectRef stranger = elsewhere.add(1, {}, "leaf");
  const QString lease = runTask(remote_->begin(commitOf(root)));
  // The begin above was a real request; clearing the log lets the check after the three refused
  // uploads cover just those.
  backend_->clearRequestLog();

  // One byte short breaks the address too, yet the length is what gets reported, so the length is
  // checked first.
  const QByteArray shorter = bytesOf(leaf).chopped(1);
  EXPECT_EQ(outcomeOf([&] { runTask(remote_->put(lease, leaf, shorter)); }),
            "FormatException: Annotation object length mismatch");
  // Reference and bytes fit each other here, so length and address pass and the scope is what
  // stops the upload.
  EXPECT_EQ(outcomeOf([&] {
              runTask(remote_->put(lease, stranger, elsewhere.objects.at(stranger.sha256)));
            }),
            "FormatException: Annotation object integrity or scope mismatch");
  // Cut to the leaf's size so that the length check passes and the hash of the bytes has to catch
  // the mix-up. This needs a root at least as long as the leaf.
  EXPECT_EQ(outcomeOf([&] { runTask(remote_->put(lease, leaf, bytesOf(root).left(leaf.bytes))); }),
            "FormatException: Annotation object address mismatch");
  EXPECT_TRUE(routes().empty());

  // An upload counts as done only if the receipt repeats the very reference that was sent. A
  // success status with another reference, or with null, is still a failure.
  const struct {
    std::string data;
    std::string outcome;
  } receipts[] = {
      {"{\"reference\":" + refText(root) + "}", "FormatException: Annotation upload receipt mismatch"},
      {"{\"reference\":null}", "FormatException: Annotation upload receipt mismatch"},
      {"{\"reference\":" + refText(leaf) + "}", "(ok)"},
  };
  for (const auto& r : receipts) {
    SCOPED_TRACE(r.data);
    backend_->scriptFailure(kPut, replyWith(200, receipt(r.data)));
    EXPECT_EQ(outcomeOf([&] { runTask(remote_->put(lease, leaf, bytesOf(leaf))); }), r.outcome);
  }
  // Presence must be a JSON boolean; the text "yes" is not read as true.
  backend_->scriptFailure(kContains, replyWith(200, receipt("{\"present\":\"yes\"}")));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->contains(lease, leaf)); }),
            "FormatException: Invalid annotation availability receipt");
  // The head in a commit receipt is refused with the same message as a malformed base in a commit.
  backend_->scriptFailure(kCommit, replyWith(200, receipt("{\"head\":{\"revision\":1.0}}")));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->commit(lease, commitOf(root))); }),
            "FormatException: Invalid annotation cloud head");
}

TEST_F(QuillaryObjectTransportTest, DownloadsNeedAPinnedRootAndAreVerified) {
  const QuillaryObjectRef leaf = storage_->add(1, {}, "leaf");
  const QuillaryObjectRef root = storage_->add(3, {leaf}, "root");
  // Nothing has been committed, so the fixture's transport is pinned to a head without a root and
  // has no revision to download from.
  ASSERT_FALSE(remote_->pinnedHead().root);
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->fetchObject(leaf)); }),
            "Bad state: Select a retained segmented revision before downloading");
  EXPECT_TRUE(routes().empty());

  const QuillaryObjectCommit commit = commitOf(root);
  const QString lease = runTask(remote_->begin(commit));
  runTask(remote_->put(lease, leaf, bytesOf(leaf)));
  runTask(remote_->put(lease, root, bytesOf(root)));
  const QuillarySegmentedHead head = runTask(remote_->commit(lease, commit));
  // Pinned at the committed revision, whatever the server's head is later.
  TalvoPdfObjectRemote pinned(*repository_, capabilities_, head);
  EXPECT_EQ(runTask(pinned.fetchObject(root)), bytesOf(root));

  QByteArray forged = bytesOf(leaf);
  // Picks a byte sure to differ from the present one: an 'a' becomes 'b', anything else becomes
  // 'a'. The length stays right, so only the hash can reveal the change.
  forged[forged.size() - 1] = forged.back() == 'a' ? 'b' : 'a';
  backend_->scriptFailure(kFetch, replyWith(200, forged.toStdString()));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(pinned.fetchObject(leaf)); }),
            "FormatException: Annotation object address mismatch");
  // One byte more than the reference allows is stopped as too large a response, not as a length
  // mismatch: the reference's size bounds what is read.
  backend_->scriptFailure(kFetch, replyWith(200, bytesOf(leaf).toStdString() + "x"));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(pinned.fetchObject(leaf)); }),
            "QuillaryAccessException(response_too_large)");
}

TEST_F(QuillaryObjectTransportTest, HeadReadsTheServerAnewAndRefusesAMovedDocument) {
  // The inner expectation sits in the lambda so that an exception from head() shows up as text in
  // the outer one.
  EXPECT_EQ(outcomeOf([&] { EXPECT_EQ(runTask(remote_->head()).revision, 0); }), "(ok)");
  backend_->scriptFailure(kHead, replyWith(404));
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->head()); }),
            "QuillaryAccessException(unavailable)");
  // The scripted 404 must be gone, or it could answer in place of the changed document.
  backend_->clearFailures();
  // Changes the member's notes on the server without any commit. head() must report that as a
  // conflict, since its capabilities were made for the notes as they were.
  backend_->replaceReaderXfdf("book", book_, fake_backend::demo::kMemberId,
                              "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"/>");
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->head()); }), "QuillarySegmentedConflict");
  // The transport itself stays pinned where it was made.
  EXPECT_EQ(remote_->capabilities().scope, capabilities_.scope);
}

TEST_F(QuillaryObjectTransportTest, TransportsComeOnlyFromTheirRepositoryForSettledNotes) {
  // Capabilities remember the repository that made them, so even a second repository made by the
  // same fixture refuses them.
  const std::unique_ptr<QuillaryRepository> other = makeRepository();
  EXPECT_EQ(outcomeOf([&] { (void)other->objectTransport(capabilities_); }),
            "QuillaryAccessException(invalid_manifest)");
  // Describes a head at revision 2 without a root, whose snapshot was saved against another
  // source. The legacy hash is set to match, which leaves the source as the difference that
  // refuses it.
  TalvoPdfObjectCapabilities moved = capabilities_;
  moved.head = {2, QString(64, u'e'), std::nullopt};
  moved.snapshotSourceSha256 = QString(64, u'f');
  moved.snapshotLegacySha256 = capabilities_.scope.legacy;
  EXPECT_EQ(outcomeOf([&] { (void)repository_->objectTransport(moved); }),
            "QuillaryAccessException(revision_conflict)");
  other->dispose();

  const QuillaryRemoteDocument document = runTask(repository_->open(book_));
  // Opening the document talks to the server; cleared here, the log shows that deriving
  // capabilities from an opened document sends nothing.
  backend_->clearRequestLog();
  const std::optional<TalvoPdfObjectCapabilities> made =
      repository_->objectCapabilitiesForDocument(document);
  ASSERT_TRUE(made);
  EXPECT_TRUE(routes().empty());
  EXPECT_EQ(made->repository, repository_.get());
  EXPECT_EQ(made->bookId, book_);
  EXPECT_EQ(made->scope, capabilities_.scope);
  EXPECT_EQ(made->sourceBytes, capabilities_.sourceBytes);
  EXPECT_TRUE(made->head.same(capabilities_.head));

  // A document without an object scope is an ordinary case and gives an empty result, while the
  // wrong kind or the wrong member below throws.
  QuillaryRemoteDocument plain = document;
  plain.objectScope.reset();
  EXPECT_FALSE(repository_->objectCapabilitiesForDocument(plain));
  QuillaryRemoteDocument note = document;
  note.kind = QuillaryDocumentKind::note;
  EXPECT_EQ(outcomeOf([&] { (void)repository_->objectCapabilitiesForDocument(note); }),
            "QuillaryAccessException(invalid_manifest)");
  QuillaryRemoteDocument someoneElses = document;
  someoneElses.memberId = QStringLiteral("8");
  EXPECT_EQ(outcomeOf([&] { (void)repository_->objectCapabilitiesForDocument(someoneElses); }),
            "QuillaryAccessException(authentication_changed)");
}

TEST_F(QuillaryObjectTransportTest, AnotherSignInEndsEveryCallBeforeItSends) {
  const QuillaryObjectRef root = storage_->add(3, {}, "root");
  // The member stays the same and just the token changes; that alone makes it another sign-in for
  // a transport made earlier.
  credentials_ = QuillaryCredentials{credentials_->memberId, QStringLiteral("another-token")};
  const QuillaryObjectCommit commit = commitOf(root);
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->head()); }),
            "QuillaryAccessException(authentication_changed)");
  EXPECT_EQ(outcomeOf([&] { (void)runTask(remote_->begin(commit)); }),
            "QuillaryAccessException(authentication_changed)");
  // Lease and bytes are both valid, so the changed identity is what ends the call.
  EXPECT_EQ(outcomeOf([&] { runTask(remote_->put(uuidV4(), root, bytesOf(root))); }),
            "QuillaryAccessException(authentication_changed)");
  EXPECT_TRUE(routes().empty());
}

}  // namespace
}  // namespace talvo
