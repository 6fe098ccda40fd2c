// Books whose notes live as an object tree: the reader prepares the engine's object store,
// fetches the server's tree when the device has none, and syncs edits as objects.

#include "reader_screen_test_support.h"

#include "platform/quillary/tests/object_tree_publisher.h"
#include "platform/quillary/talvo_object_reader_sync.h"
#include "utils/shared_task.h"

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
  // Another device's tree committed on the server over whatever it holds.
  testing::PublishedObjectTree publishAnotherDevicesTree() {
    std::unique_ptr<QuillaryRepository> repository = talvoQuillaryRepository(QuillaryDocumentKind::book);
    const quillary_vexa::QuillaryObjectScope scope =
        testing::runTask(repository->objectCapabilities(bookId_))->scope;
    return testing::publishObjectTree(backend(), host_->messenger(), bookId_, kMember, pdf_, scope);
  }
  // A fresh book read as a whole archive, whose last edit stayed on this device (staged while
  // offline) when the book moved to objects.
  void leaveArchiveNotesUnsyncedAndMoveToObjects() {
    useFreshBook();
    TalvoQuillaryScreen* archived = pushBook();
    ASSERT_TRUE(waitReady(archived));
    ASSERT_TRUE(testing::pumpUntil([&] { return idle(archived); }, 20s));
    connectivity_.report({ConnectivityResult::none});
    // Going offline starts a pass of its own. An edit whose timer fires while that pass still
    // runs joins it and is staged only by a later pass, so this one is let end first.
    ASSERT_TRUE(testing::pumpUntil([&] { return idle(archived); }, 20s))
        << "the pass that going offline started did not end";
    edit(archived, 2);
    clock_.advance(std::chrono::seconds(2));
    ASSERT_TRUE(testing::pumpUntil([&] { return idle(archived); }, 20s));
    ASSERT_EQ(archived->state()._displayMessage(),
              QStringLiteral("Notes saved on this device. Sync resumes when connected."));
    closeReader();
    connectivity_.report({ConnectivityResult::wifi});
    backend().moveReaderToObjects("book", bookId_, kMember);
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

// This device's notes were committed, then edited again and left unsynced; meanwhile another
// device's tree moved the server on. The first pass meets the conflict; keeping this device's
// notes first keeps the server's tree on the device, then commits over it.
TEST_F(ReaderObjectsTest, KeepingUnsyncedNotesOverAnotherDevicesTreeRetainsThatTreeBeforeCommitting) {
  useObjectBook(1);  // the first test's book: whether it ran or not, a commit puts both sides in step
  TalvoQuillaryScreen* first = pushBook();
  ASSERT_TRUE(waitReady(first));
  editAndExpectObjectCommit(first);
  const int commits = requestsTo(kObjectCommitRoute);
  edit(first, 2);  // left before the sync timer runs: staged on the device only
  closeReader();
  ASSERT_EQ(requestsTo(kObjectCommitRoute), commits);

  testing::PublishedObjectTree tree = publishAnotherDevicesTree();
  backend().clearRequestLog();

  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_FALSE(state._syncFailed);
  EXPECT_FALSE(state._openingFailed);
  ASSERT_TRUE(std::dynamic_pointer_cast<TalvoObjectReaderSync>(state._sync));
  // The first pass raised the conflict for the student; nothing went up.
  ASSERT_TRUE(testing::pumpUntil([&] { return state._conflictPending && idle(screen); }, 20s));
  EXPECT_EQ(state._displayMessage(), QStringLiteral("Another version of the notes exists. Your changes have been kept."));
  EXPECT_EQ(requestsTo(kObjectCommitRoute), 0);
  EXPECT_EQ(*serverRoot(), tree.root);
  // Still a reader: the student edits on.
  edit(screen, 3);
  EXPECT_FALSE(testing::runTask(state._objects->containsVerified(tree.root)));

  const quillary_vexa::QuillarySyncHead remote = testing::runTask(state._reviewSyncConflict());
  testing::runTask(state._keepLocalNotes(remote), 60s);
  EXPECT_FALSE(state._conflictPending);
  EXPECT_TRUE(testing::runTask(state._objects->containsVerified(tree.root)));
  EXPECT_GT(requestsTo(kObjectFetchRoute), 0);
  ASSERT_EQ(requestsTo(kObjectCommitRoute), 1);
  // The server's tree came down before this device's tree went up.
  int lastFetch = -1;
  int commit = -1;
  const auto log = backend().requestLog();
  for (int i = 0; i < int(log.size()); ++i) {
    if (log[size_t(i)].route == kObjectFetchRoute) lastFetch = i;
    if (log[size_t(i)].route == kObjectCommitRoute) commit = i;
  }
  EXPECT_LT(lastFetch, commit);
  EXPECT_EQ(*serverRoot(), engineRoot(screen));
  EXPECT_NE(*serverRoot(), tree.root);
  closeReader();
  testing::runTask(tree.drawing->close(), 60s);
}

// Whole-archive notes left unsynced on this device (staged offline) while the book moved to
// objects and another device committed a tree: the object sync starts in conflict, the
// reader stays usable with the conflict text, and keeping this device's notes commits them
// over the other tree after keeping it on the device.
TEST_F(ReaderObjectsTest, UnsyncedArchiveNotesOverAnotherDevicesTreeStartInConflictAndCanBeKept) {
  ASSERT_NO_FATAL_FAILURE(leaveArchiveNotesUnsyncedAndMoveToObjects());
  testing::PublishedObjectTree tree = publishAnotherDevicesTree();
  backend().clearRequestLog();

  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  ASSERT_TRUE(state._objects);
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_FALSE(state._syncFailed);
  auto objectSync = std::dynamic_pointer_cast<TalvoObjectReaderSync>(state._sync);
  ASSERT_TRUE(objectSync);
  EXPECT_TRUE(objectSync->openedInConflict());
  ASSERT_TRUE(testing::pumpUntil([&] { return state._conflictPending && idle(screen); }, 20s));
  EXPECT_EQ(state._displayMessage(), QStringLiteral("Another version of the notes exists. Your changes have been kept."));
  EXPECT_EQ(requestsTo(kObjectCommitRoute), 0);
  EXPECT_EQ(*serverRoot(), tree.root);
  edit(screen, 3);  // still a reader
  const std::vector<int64_t> kept = testing::runTask(state._controller->pageBookmarks());

  const quillary_vexa::QuillarySyncHead remote = testing::runTask(state._reviewSyncConflict());
  testing::runTask(state._keepLocalNotes(remote), 60s);
  EXPECT_FALSE(state._conflictPending);
  EXPECT_TRUE(testing::runTask(state._objects->containsVerified(tree.root)));
  EXPECT_EQ(requestsTo(kObjectCommitRoute), 1);
  EXPECT_EQ(*serverRoot(), engineRoot(screen));
  EXPECT_NE(*serverRoot(), tree.root);
  // The student's notes stay in the reader; the other tree is only kept beside them.
  EXPECT_EQ(testing::runTask(state._controller->pageBookmarks()), kept);
  closeReader();
  testing::runTask(tree.drawing->close(), 60s);
}

// The set-up of a book moved to objects first uploads this device's unsynced whole-archive
// notes; the server refusing that upload fails the set-up, not the opening or the access
// check. From then on every new revision shows the sync failure again, not "Saving notes…",
// until a retry succeeds.
TEST_F(ReaderObjectsTest, AfterAFailedSetUpEveryNewRevisionShowsTheSyncFailureAgain) {
  ASSERT_NO_FATAL_FAILURE(leaveArchiveNotesUnsyncedAndMoveToObjects());
  backend().scriptFailure(kSaveRoute, replyStatus(500));
  backend().clearRequestLog();

  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  ASSERT_TRUE(state._objects);
  ASSERT_TRUE(state._syncFailed);
  EXPECT_FALSE(state._syncReady);
  EXPECT_FALSE(state._openingFailed);
  EXPECT_TRUE(state._accessValidated);
  EXPECT_GE(requestsTo(kSaveRoute), 1);
  const QString failure = QStringLiteral(
      "Could not prepare sync. The book is open and your current notes have not been replaced. Retry sync.");
  EXPECT_EQ(state._displayMessage(), failure);
  const int saves = requestsTo(kSaveRoute);
  for (int page : {1, 3}) {
    SCOPED_TRACE(page);
    // Another status in between, as the recovery dialog's local save leaves it.
    state._status(QString::fromUtf8(quillary_screen_text::kSavedLocalOnly), true);
    edit(screen, page);
    EXPECT_EQ(state._displayMessage(), failure);
    clock_.advance(std::chrono::seconds(2));
    testing::pumpFor(100ms);
    EXPECT_EQ(requestsTo(kSaveRoute), saves);
    EXPECT_EQ(requestsTo(kObjectCommitRoute), 0);
  }
  // Once the server takes the upload again, a retry opens sync and the edits go up as objects.
  backend().clearFailures();
  testing::runTask(state._retrySyncInitialization(), 60s);
  EXPECT_TRUE(state._syncReady) << codeOf(state._syncError).toStdString();
  EXPECT_FALSE(state._syncFailed);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(kObjectCommitRoute) == 1 && idle(screen); }, 20s));
  EXPECT_EQ(*serverRoot(), engineRoot(screen));
  closeReader();
}

TEST_F(ReaderObjectsTest, AnObjectRootRevisionPreviewsReadOnlyOnItsOwnDownloadedTree) {
  useObjectBook(1);
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  editAndExpectObjectCommit(screen, 3);
  const quillary_vexa::QuillaryObjectRef readerRoot = engineRoot(screen);
  SharedTask<void> showing(state._showHistory());
  TalvoQuillaryHistory* history = waitHistory();
  ASSERT_TRUE(history);
  ASSERT_FALSE(history->revisions().empty());
  ASSERT_TRUE(history->revisions().front().objectRoot);
  EXPECT_EQ(*history->revisions().front().objectRoot, readerRoot);
  backend().clearRequestLog();
  quillary_vexa::QuillaryRevisionPreview* preview = previewNewest(history);
  ASSERT_TRUE(preview);
  quillary_vexa::QuillaryController* own = preview->controller();
  ASSERT_TRUE(own);
  EXPECT_NE(own, state._controller);
  EXPECT_TRUE(own->value().isOpen);
  EXPECT_TRUE(own->value().readOnlyPreview);
  EXPECT_EQ(testing::runTask(own->pageBookmarks()), testing::runTask(state._controller->pageBookmarks()));
  // Its own store, filled from the revision: the tree came down again, the reader's is untouched.
  EXPECT_GT(requestsTo(kObjectFetchRoute), 0);
  EXPECT_EQ(engineRoot(screen), readerRoot);
  EXPECT_FALSE(state._controller->value().readOnlyPreview);
  closePreview(preview);
  navigator_->pop();
  navigator_->finishAnimations();
  ASSERT_TRUE(testing::pumpUntil([&] { return showing.isDone(); }, 5s));
  closeReader();
}

}  // namespace
}  // namespace talvo::reader_screen_testing
