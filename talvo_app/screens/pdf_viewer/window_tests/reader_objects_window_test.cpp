// Books whose notes live as an object tree: the reader prepares the engine's object store,
// fetches the server's tree when the device has none, and syncs edits as objects.

#include "reader_screen_test_support.h"

#include "platform/quillary/tests/object_tree_publisher.h"
#include "platform/quillary/talvo_object_reader_sync.h"

namespace talvo::reader_screen_testing {
namespace {

constexpr const char* kObjectFetchRoute = "GET /api/v3/quillary/books/{id}/objects/{sha256}";
constexpr const char* kObjectCommitRoute = "POST /api/v3/quillary/books/{id}/uploads/{lease}/commit";

class ReaderObjectsTest : public ReaderScreenTest {
 protected:
  // A book of its own in object mode, so the engine store of one test never holds another's.
  void useObjectBook(size_t index) {
    ASSERT_GT(openable_.size(), index);
    bookId_ = openable_.at(index);
    book_.id = bookId_;
    backend().replaceReaderSource("book", bookId_, kMember, pdf_.toStdString());
    backend().moveReaderToObjects("book", bookId_, kMember);
    backend().clearRequestLog();
  }
  std::optional<quillary_vexa::QuillaryObjectRef> serverRoot() const {
    std::optional<quillary_vexa::QuillaryObjectRef> root;
    backend().withState([&](fake_backend::BackendState& s) {
      const auto& revisions = s.reader.overrides[{"book", bookId_, kMember}].revisions;
      if (!revisions.empty() && revisions.back().root) {
        const auto& found = *revisions.back().root;
        root = quillary_vexa::QuillaryObjectRef{found.kind, found.bytes,
                                                QString::fromStdString(found.sha256)};
      }
    });
    return root;
  }
  static quillary_vexa::QuillaryObjectRef engineRoot(TalvoQuillaryScreen* screen) {
    return testing::runTask(screen->state()._controller->checkpoint()).objectCheckpoint()->root;
  }
  // An edit 2 s later goes up as an object tree whose root is the engine's.
  void editAndExpectObjectCommit(TalvoQuillaryScreen* screen, int64_t page = 1) {
    ASSERT_TRUE(testing::pumpUntil([&] { return idle(screen); }, 20s));
    const int commits = requestsTo(kObjectCommitRoute);
    edit(screen, page);
    clock_.advance(std::chrono::seconds(2));
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kObjectCommitRoute) > commits && idle(screen); }, 20s));
    ASSERT_TRUE(serverRoot());
    EXPECT_EQ(*serverRoot(), engineRoot(screen));
  }
};

TEST_F(ReaderObjectsTest, ABookWithoutARootOpensOnItsObjectStoreAndSyncsEditsAsObjects) {
  useObjectBook(1);
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  ASSERT_TRUE(state._objects);
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_TRUE(std::dynamic_pointer_cast<TalvoObjectReaderSync>(state._sync));
  EXPECT_EQ(requestsTo(kObjectFetchRoute), 0);
  editAndExpectObjectCommit(screen);
  EXPECT_FALSE(state._syncFailed);
  closeReader();
}

TEST_F(ReaderObjectsTest, TheServersTreeIsFetchedBeforeTheEngineOpensWhenTheDeviceHasNone) {
  useObjectBook(2);
  std::unique_ptr<QuillaryRepository> repository = talvoQuillaryRepository(QuillaryDocumentKind::book);
  const quillary_vexa::QuillaryObjectScope scope = testing::runTask(repository->objectCapabilities(bookId_))->scope;
  testing::PublishedObjectTree tree =
      testing::publishObjectTree(backend(), host_->messenger(), bookId_, kMember, pdf_, scope);
  backend().clearRequestLog();
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  EXPECT_GT(requestsTo(kObjectFetchRoute), 0);
  EXPECT_EQ(engineRoot(screen), tree.root);
  EXPECT_TRUE(screen->state()._syncReady) << codeOf(screen->state()._syncError).toStdString();
  EXPECT_FALSE(screen->state()._conflictPending);
  closeReader();
  testing::runTask(tree.drawing->close(), 60s);
}

// Notes synced as whole archives before the book moved to objects: the opening promotes them,
// with no conflict, and the next edit goes up as an object tree.
TEST_F(ReaderObjectsTest, AWholeArchiveBookMovedToObjectsIsPromotedWithoutAConflict) {
  ASSERT_GT(openable_.size(), 3u);
  bookId_ = openable_.at(3);
  book_.id = bookId_;
  backend().replaceReaderSource("book", bookId_, kMember, pdf_.toStdString());
  TalvoQuillaryScreen* archived = pushBook();
  ASSERT_TRUE(waitReady(archived));
  ASSERT_TRUE(testing::pumpUntil([&] { return idle(archived); }, 20s));
  const int saves = requestsTo(kSaveRoute);
  edit(archived);
  clock_.advance(std::chrono::seconds(2));
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kSaveRoute) > saves && idle(archived); }, 20s));
  closeReader();

  backend().moveReaderToObjects("book", bookId_, kMember);
  backend().clearRequestLog();
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  ASSERT_TRUE(state._objects);
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_FALSE(state._conflictPending);
  editAndExpectObjectCommit(screen, 2);
  EXPECT_FALSE(state._conflictPending);
  closeReader();
}

}  // namespace
}  // namespace talvo::reader_screen_testing
