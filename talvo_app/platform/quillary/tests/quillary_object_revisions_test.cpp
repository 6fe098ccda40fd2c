// The object history over the fake backend: pages of object and archive revisions, one
// revision, the document history of an object document, and transports pinned to a stored
// revision.

#include "platform/quillary/quillary_repository.h"

#include "object_document_fixture.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"
#include "utils/json.h"

namespace talvo {
namespace {

using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedSyncCoordinator;
using testing::runTask;

// Routes are named by method and path pattern, not by the path with its numbers; the request log
// and the scripted failures both use this form.
constexpr const char* kHistory = "GET /api/v3/quillary/books/{id}/revisions";
constexpr const char* kOne = "GET /api/v3/quillary/books/{id}/revisions/{revision}";

class QuillaryObjectRevisionsTest : public ObjectDocumentTest {
 protected:
  // The server's history: revision 1 a whole archive from before object sync, 2 and 3 trees.
  void SetUp() override {
    // The base goes first, because the steps below already use its scope, backend, storage and
    // transport.
    ObjectDocumentTest::SetUp();
    archive_ = quillary_vexa::testing_support::syncArchive(capabilities_.scope.source, 'h');
    // The archive is put straight into the backend's state before the coordinator opens, so the
    // first tree is committed on top of it as revision 2.
    backend_->withState([&](fake_backend::BackendState& s) {
      fake_backend::ArchiveRevision stored;
      stored.revision = 1;
      stored.sourceSha256 = capabilities_.scope.source.toStdString();
      stored.legacySha256 = capabilities_.scope.legacy.toStdString();
      stored.snapshotSha256 = hexSha256(archive_).toStdString();
      stored.archive = archive_.toStdString();
      s.reader.overrides[{"book", book_, fake_backend::demo::kMemberId}].revisions.push_back(stored);
    });
    QuillarySegmentedSyncCoordinator coordinator(capabilities_.scope, storage_, remote_);
    // The head is read from the server now, since capabilities_ was fetched before the archive was
    // stored. The `true` lets the coordinator seed a journal where none exists yet.
    runTask(coordinator.open(runTask(remote_->head()), true));
    first_ = storage_->addTree(2, 2, "first");
    runTask(coordinator.synchronize(first_.root));
    second_ = storage_->addTree(1, 1, "second");
    runTask(coordinator.synchronize(second_.root));
    // The two commits moved the server's head to revision 3, so the capabilities are fetched again
    // for the tests to start from it. Clearing the log then leaves only the requests of the test
    // itself.
    capabilities_ = *runTask(repository_->objectCapabilities(book_));
    backend_->clearRequestLog();
  }

  QByteArray archive_;
  quillary_vexa::testing::MemoryObjectTree first_;
  quillary_vexa::testing::MemoryObjectTree second_;
};

TEST_F(QuillaryObjectRevisionsTest, TheHistoryListsTreesAndTheOlderArchiveNewestFirst) {
  // Without a bound the page starts at the newest revision. All three fit, so there is no number
  // to continue from.
  const TalvoPdfObjectRevisionPage page = runTask(repository_->objectRevisions(capabilities_));
  ASSERT_EQ(page.revisions.size(), 3);
  EXPECT_EQ(page.nextBeforeRevision, std::nullopt);
  EXPECT_EQ(page.revisions[0].head.root, second_.root);
  EXPECT_EQ(page.revisions[1].head.root, first_.root);
  // A missing root marks a whole archive. Its hash is then that of the archive bytes, where a tree
  // has its root's address.
  EXPECT_EQ(page.revisions[2].head.root, std::nullopt);
  EXPECT_EQ(page.revisions[2].head.hash, hexSha256(archive_));
  EXPECT_EQ(std::vector<bool>({page.revisions[0].canDownload(), page.revisions[2].canDownload()}),
            std::vector<bool>({true, false}));

  // The bound is exclusive: asking before 3 gives revisions 2 and 1.
  const TalvoPdfObjectRevisionPage older = runTask(repository_->objectRevisions(capabilities_, 3));
  ASSERT_EQ(older.revisions.size(), 2);
  EXPECT_EQ(older.revisions[0].head.revision, 2);
  const auto log = backend_->requestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].path + "?" + log[1].query, bookPath("/revisions?before_revision=3"));

  // The document history of an object document is the object history.
  const QuillaryRemoteDocument document = runTask(repository_->open(book_));
  // The object scope is what makes this an object document, and the listing below accordingly uses
  // the object history route.
  ASSERT_TRUE(document.objectScope);
  backend_->clearRequestLog();
  const QuillaryRevisionPage listed = runTask(repository_->revisions(document));
  EXPECT_EQ(routes(), std::vector<std::string>{kHistory});
  ASSERT_EQ(listed.revisions.size(), 3);
  EXPECT_EQ(listed.revisions[0].objectRoot, second_.root);
  // For a tree the snapshot hash repeats the root's address; for the archive it is the hash of the
  // bytes, with no root beside it.
  EXPECT_EQ(listed.revisions[0].snapshotSha256, second_.root.sha256);
  EXPECT_EQ(listed.revisions[2].objectRoot, std::nullopt);
  EXPECT_EQ(listed.revisions[2].snapshotSha256, hexSha256(archive_));
  EXPECT_TRUE(listed.revisions[2].compatibleWith(document));
}

TEST_F(QuillaryObjectRevisionsTest, OneRevisionIsReadAndCheckedAgainstTheNumberAskedFor) {
  const TalvoPdfObjectRevision two = runTask(repository_->objectRevision(capabilities_, 2));
  EXPECT_EQ(two.head.revision, 2);
  EXPECT_EQ(two.head.root, first_.root);
  EXPECT_EQ(backend_->requestLog().back().path, bookPath("/revisions/2"));

  backend_->clearRequestLog();
  // Revision numbers start at 1, so 0 is refused as an argument in both calls. The empty route
  // list afterwards shows that the refusal comes before a request is sent.
  EXPECT_EQ(outcomeOf([&] { runTask(repository_->objectRevision(capabilities_, 0)); }),
            "Invalid argument (revision): 0");
  EXPECT_EQ(outcomeOf([&] { runTask(repository_->objectRevisions(capabilities_, 0)); }),
            "Invalid argument (before): 0");
  EXPECT_TRUE(routes().empty());

  // The server answers another revision than the one asked for.
  const fake_backend::Json three = parseJson(writeJsonBytes(fake_backend::Json{
      {"document_id", "book:" + std::to_string(book_)},
      {"member_id", std::to_string(fake_backend::demo::kMemberId)},
      {"revision", fake_backend::Json{{"revision", 3},
                                      {"snapshot_sha256", second_.root.sha256.toStdString()},
                                      {"root", parseJson(writeJsonBytes(second_.root.toJson()))},
                                      {"source_sha256", capabilities_.scope.source.toStdString()},
                                      {"legacy_sha256", capabilities_.scope.legacy.toStdString()},
                                      {"format", "quillary-objects-v1"}}}}));
  // The reply is a success with matching document, member and scope, and it describes the real
  // revision 3. Only the number differs from the 2 asked for, and that alone makes the manifest
  // invalid.
  backend_->scriptFailure(kOne, replyWith(200, receipt(writeJson(three))));
  EXPECT_EQ(outcomeOf([&] { runTask(repository_->objectRevision(capabilities_, 2)); }),
            "QuillaryAccessException(invalid_manifest)");
}

TEST_F(QuillaryObjectRevisionsTest, APinnedTransportFetchesAnOlderTreeAndArchivesCannotBePinned) {
  const TalvoPdfObjectRevisionPage page = runTask(repository_->objectRevisions(capabilities_));
  ASSERT_EQ(page.revisions.size(), 3);
  // The list is newest first, so index 1 is revision 2, the tree stored as first_.
  const auto pinned = repository_->objectRevisionTransport(page.revisions[1]);
  EXPECT_EQ(pinned->pinnedHead().revision, 2);
  // The server has moved on to revision 3; the transport still addresses revision 2's tree.
  EXPECT_EQ(runTask(pinned->fetchObject(first_.root)), storage_->objects.at(first_.root.sha256));
  // A page below the root is fetched as well, since the pin has to cover the tree and not just its
  // root.
  EXPECT_EQ(runTask(pinned->fetchObject(first_.pages[1])), storage_->objects.at(first_.pages[1].sha256));

  backend_->clearRequestLog();
  // An archive has no root to address. The refusal comes when the transport is made, not at its
  // first fetch, so the log stays empty.
  EXPECT_EQ(outcomeOf([&] { repository_->objectRevisionTransport(page.revisions[2]); }),
            "QuillaryAccessException(revision_conflict)");
  EXPECT_TRUE(routes().empty());
}

}  // namespace
}  // namespace talvo
