// Object sync over the real transport against the fake backend, with the local object tree
// and journal kept in memory: the upload walk, commits and their receipts, conflicts and
// their resolution, and the serial queue.

#include "object_document_fixture.h"

#include "segmented_sync_coordinator/segmented_journal.h"
#include "utils/json.h"

#include <QSet>

namespace talvo {
namespace {

using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedHead;
using quillary_vexa::QuillarySegmentedStage;
using quillary_vexa::QuillarySegmentedSyncCoordinator;
using quillary_vexa::testing::MemoryObjectTree;
using quillary_vexa::testing::MemorySegmentedStorage;
using testing::runTask;

// The inherited storage_ and remote_ play this device. Tests make further coordinators over the
// same storage for a later session, or over other storage and another repository for a second
// device. Results are mostly read from the stored journal and the backend's log, not from the
// coordinator, so they show what a restart or the server would see.
class QuillaryObjectSyncTest : public ObjectDocumentTest {
 protected:
  // The scope is taken from capabilities_ at the time of the call, so a test that needs fresh
  // capabilities must replace them first.
  std::unique_ptr<QuillarySegmentedSyncCoordinator> coordinatorOver(
      std::shared_ptr<MemorySegmentedStorage> storage,
      std::shared_ptr<TalvoPdfObjectRemote> remote) {
    return std::make_unique<QuillarySegmentedSyncCoordinator>(capabilities_.scope,
                                                              std::move(storage), std::move(remote));
  }
  // A coordinator over this device's storage, opened on the server's empty head.
  std::unique_ptr<QuillarySegmentedSyncCoordinator> opened() {
    // The log is cleared after opening, so counts in a test begin with its own first call.
    auto coordinator = coordinatorOver(storage_, remote_);
    runTask(coordinator->open(capabilities_.head, true));
    backend_->clearRequestLog();
    return coordinator;
  }
  // Needs a journal already written, since the optional is read without a check. It follows
  // storage_, so after openedAtTheServersHead it shows the new storage, not that of an earlier
  // coordinator.
  quillary_vexa::QuillarySegmentedJournal journal() const {
    return quillary_vexa::decodeSegmentedJournal(*storage_->journal, capabilities_.scope);
  }
  // A coordinator over fresh storage, opened on the server's head of the moment.
  std::unique_ptr<QuillarySegmentedSyncCoordinator> openedAtTheServersHead() {
    // The order matters: the transport and the storage are both built from the fresh capabilities,
    // and opened() then uses all three.
    capabilities_ = *runTask(repository_->objectCapabilities(book_));
    remote_ = repository_->objectTransport(capabilities_);
    storage_ = std::make_shared<MemorySegmentedStorage>(capabilities_.scope);
    return opened();
  }
  // How often the server was asked whether it holds `reference` since the last clear.
  int askedAbout(const QuillaryObjectRef& reference) const {
    // Requests are matched by their exact body, so the key order and spacing here must be those
    // the transport writes.
    const std::string body = "{\"reference\":" + writeJson(reference.toJson()) + "}";
    int asked = 0;
    for (const auto& entry : backend_->rawRequests())
      if (entry.path.ends_with("/contains") && entry.body == body) ++asked;
    return asked;
  }
  // The children named by an object of the local store.
  QList<QuillaryObjectRef> childrenOf(const QString& sha256) const {
    // An address missing from the local store throws here, which fails the test that asked.
    const QByteArray& bytes = storage_->objects.at(sha256);
    // The first field of the reference is taken from byte 12 of the object. It goes through
    // uint8_t so that a value of 128 or more does not turn negative.
    const QuillaryObjectRef reference{int(uint8_t(bytes[12])), bytes.size(), sha256};
    return quillary_vexa::quillaryObjectChildren(bytes, reference, capabilities_.scope);
  }
};

TEST_F(QuillaryObjectSyncTest, OpeningWithoutAJournalNeedsASeed) {
  auto unseeded = coordinatorOver(storage_, remote_);
  // With no stored journal and no leave to seed one, opening is a conflict. It writes nothing and
  // leaves the coordinator unopened, as the refused stage below shows.
  EXPECT_EQ(outcomeOf([&] { runTask(unseeded->open(capabilities_.head, false)); }),
            "QuillarySegmentedConflict");
  EXPECT_EQ(storage_->journalWrites, 0);
  EXPECT_EQ(outcomeOf([&] { (void)runTask(unseeded->stage(storage_->add(3, {}, "r"))); }),
            "Bad state: Annotation sync is not open");

  auto seeded = coordinatorOver(storage_, remote_);
  runTask(seeded->open(capabilities_.head, true));
  const std::string scope = writeJson(capabilities_.scope.toJson());
  // The stored text is pinned to the character: the scope, the empty head at revision 0 with null
  // hash and root, and no pending commit.
  EXPECT_EQ(storage_->journal->toStdString(),
            "{\"schema\":\"quillary-object-sync-1\",\"scope\":" + scope +
                ",\"head\":{\"revision\":0,\"hash\":null,\"root\":null},\"pending\":null}");
  EXPECT_EQ(outcomeOf([&] { runTask(seeded->open(capabilities_.head, true)); }),
            "Bad state: Annotation sync is already open");

  // A stored journal is taken as it is, seeded or not, and nothing is asked of the server.
  auto reopened = coordinatorOver(storage_, remote_);
  runTask(reopened->open(capabilities_.head, false));
  // The one write is the seeding above; reopening adds none.
  EXPECT_EQ(storage_->journalWrites, 1);
  EXPECT_TRUE(routes().empty());

  // Only the third field of the scope differs, and that is enough to refuse the stored journal.
  // Leave to seed does not let it be overwritten.
  auto foreign = std::make_unique<QuillarySegmentedSyncCoordinator>(
      quillary_vexa::QuillaryObjectScope{capabilities_.scope.document, capabilities_.scope.source,
                                         QString(64, u'0')},
      storage_, remote_);
  EXPECT_EQ(outcomeOf([&] { runTask(foreign->open(capabilities_.head, true)); }),
            "FormatException: Cannot read annotation reference sync history");
}

TEST_F(QuillaryObjectSyncTest, TheFirstUploadSendsChildrenBeforeParentsAndTheRootLast) {
  auto coordinator = opened();
  // Three pages of four strokes under one root make 16 objects, each to be asked about and sent
  // once.
  const MemoryObjectTree tree = storage_->addTree(3, 4, "first");
  runTask(coordinator->synchronize(tree.root));

  const std::vector<std::string> seen = routes();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), kHead);  // the server did not move under the journal
  EXPECT_EQ(seen[1], kBegin);
  EXPECT_EQ(seen.back(), kCommit);
  const std::vector<QString> puts = putAddresses();
  EXPECT_EQ(qsizetype(puts.size()), tree.objectCount());
  EXPECT_EQ(puts.back(), tree.root.sha256);
  // Addresses are added in upload order, and an object's children are looked up before it is added
  // itself. A parent sent too early therefore finds a child missing from the set.
  QSet<QString> sent;
  for (const QString& address : puts) {
    for (const QuillaryObjectRef& child : childrenOf(address))
      EXPECT_TRUE(sent.contains(child.sha256)) << "a parent went before its child";
    sent.insert(address);
  }
  EXPECT_EQ(countOf(kContains), tree.objectCount());

  const auto stored = journal();
  EXPECT_FALSE(stored.pending);
  EXPECT_EQ(stored.head.revision, 1);
  EXPECT_EQ(stored.head.root, tree.root);
  EXPECT_EQ(serverHead()["snapshot_sha256"], tree.root.sha256.toStdString());
  // True only once the commit is in the journal's head with nothing pending; the staging test
  // below shows it false in between.
  EXPECT_TRUE(runTask(coordinator->hasUnchangedCheckpoint(tree.root)));

  // Nothing changed: one head read and nothing else.
  backend_->clearRequestLog();
  runTask(coordinator->synchronize(tree.root));
  EXPECT_EQ(routes(), std::vector<std::string>{kHead});
}

TEST_F(QuillaryObjectSyncTest, AnObjectUnderTwoParentsIsSentOnceAndIsNoCycle) {
  auto coordinator = opened();
  // This stroke hangs under both pages, so the walk reaches it twice. It is not its own ancestor,
  // so the second meeting must be neither an error nor a second upload.
  const QuillaryObjectRef shared = storage_->add(1, {}, "shared stroke");
  const QuillaryObjectRef first = storage_->add(2, {shared}, "first page");
  const QuillaryObjectRef second = storage_->add(2, {shared, storage_->add(1, {}, "own")}, "second");
  const QuillaryObjectRef root = storage_->add(3, {first, second}, "root");
  runTask(coordinator->synchronize(root));
  const std::vector<QString> puts = putAddresses();
  EXPECT_EQ(std::count(puts.begin(), puts.end(), shared.sha256), 1);
  // The five are the shared stroke, the second page's own stroke, the two pages and the root.
  EXPECT_EQ(puts.size(), 5u);
  EXPECT_EQ(journal().head.root, root);
}

TEST_F(QuillaryObjectSyncTest, AfterOneStrokeOnlyNewObjectsAreSent) {
  auto coordinator = opened();
  MemoryObjectTree tree = storage_->addTree(4, 3, "book");
  runTask(coordinator->synchronize(tree.root));
  // addStroke changes the tree in place, giving the page and the root new addresses. The copy
  // keeps the references from before.
  const MemoryObjectTree before = tree;
  storage_->addStroke(tree, 2, "one more");
  backend_->clearRequestLog();
  runTask(coordinator->synchronize(tree.root));

  // A new stroke changes the address of its page and so that of the root, which makes three
  // uploads, again from the bottom up.
  EXPECT_EQ(putAddresses(), (std::vector<QString>{tree.strokes[2].back().sha256,
                                                  tree.pages[2].sha256, tree.root.sha256}));
  // Only the new objects are asked about: the server took the rest in the last commit.
  EXPECT_EQ(countOf(kContains), 3);
  EXPECT_EQ(journal().head.revision, 2);

  // Another session over the same storage knows nothing yet: the root, each page once (three
  // of them present), and the changed page's strokes.
  storage_->addStroke(tree, 2, "and another");
  auto reopened = coordinatorOver(storage_, remote_);
  // The head passed here is still the empty one, but the stored journal counts, so the session
  // continues from revision 2.
  runTask(reopened->open(capabilities_.head, false));
  backend_->clearRequestLog();
  runTask(reopened->synchronize(tree.root));
  // One root, four pages and five strokes (three at first, two added) make 10 questions. A page
  // the server holds answers for its strokes, so those of the other three pages are not asked
  // about.
  EXPECT_EQ(countOf(kContains), 1 + 4 + tree.strokes[2].size());
  for (int page : {0, 1, 3}) EXPECT_EQ(askedAbout(before.pages[page]), 1) << "page " << page;
  EXPECT_EQ(putAddresses().size(), 3u);
  EXPECT_EQ(journal().head.revision, 3);
}

// What the server was known to hold is asked about again once an upload failed or the
// server's head moved: it may have lost objects (a refused tree, notes restored from a backup).
TEST_F(QuillaryObjectSyncTest, AFailedUploadOrAConflictForgetsWhatTheServerHeld) {
  const std::pair<const char*, const char*> refusals[] = {{"refused commit", kCommit},
                                                          {"refused object", kPut}};
  for (const auto& [name, route] : refusals) {
    SCOPED_TRACE(name);
    // Each round starts with fresh storage on the server's present head, so the second is not
    // disturbed by the commits or the journal of the first.
    auto coordinator = openedAtTheServersHead();
    MemoryObjectTree tree = storage_->addTree(3, 2, name);
    // This success teaches the session what the server holds; without it there would be nothing to
    // forget.
    runTask(coordinator->synchronize(tree.root));
    storage_->addStroke(tree, 1, QByteArray(name) + " stroke");
    backend_->scriptFailure(route, replyWith(400));
    // Just the fact of failing matters here, so the exact message is left open.
    EXPECT_NE(outcomeOf([&] { runTask(coordinator->synchronize(tree.root)); }), "OK");
    backend_->clearFailures();
    // The strokes go to pages 1 and 2, leaving page 0 as the witness. A session that still
    // remembered it would ask 0 times.
    storage_->addStroke(tree, 2, QByteArray(name) + " later");
    backend_->clearRequestLog();
    runTask(coordinator->synchronize(tree.root));
    // Exactly one, although the commit left pending goes out before the new root: what the first
    // upload learns serves the second.
    EXPECT_EQ(askedAbout(tree.pages[0]), 1) << "the untouched page";
    EXPECT_FALSE(journal().pending);
  }

  // The server's notes moved (another device) and the local notes are kept over them.
  auto coordinator = openedAtTheServersHead();
  MemoryObjectTree mine = storage_->addTree(2, 2, "mine");
  runTask(coordinator->synchronize(mine.root));
  const std::unique_ptr<QuillaryRepository> elsewhere = makeRepository();
  auto otherStorage = std::make_shared<MemorySegmentedStorage>(capabilities_.scope);
  auto other = coordinatorOver(otherStorage, freshRemote(*elsewhere));
  // The other device starts from the head this one has just committed, so its own commit succeeds
  // and moves the server on.
  runTask(other->open(journal().head, true));
  runTask(other->synchronize(otherStorage->addTree(1, 1, "theirs").root));
  storage_->addStroke(mine, 0, "after theirs");
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(mine.root)); }),
            "QuillarySegmentedConflict");
  const QuillarySegmentedHead reviewed = runTask(coordinator->reviewConflict());
  backend_->clearRequestLog();
  runTask(coordinator->keepLocal(mine.root, reviewed));
  // Page 1 was sent by this very session, yet it is asked about again, because the conflict
  // cleared what the session knew.
  EXPECT_EQ(askedAbout(mine.pages[1]), 1) << "the untouched page";
  EXPECT_EQ(journal().head.root, mine.root);
  elsewhere->dispose();
}

TEST_F(QuillaryObjectSyncTest, ARootTheServerHoldsCommitsAtOnce) {
  auto coordinator = opened();
  // Both trees end up on the server, and going back to the first needs a commit but no upload.
  const MemoryObjectTree first = storage_->addTree(2, 2, "first");
  const MemoryObjectTree second = storage_->addTree(2, 2, "second");
  runTask(coordinator->synchronize(first.root));
  runTask(coordinator->synchronize(second.root));
  backend_->clearRequestLog();
  runTask(coordinator->synchronize(first.root));
  // This session saw the server take it, so nothing is asked.
  EXPECT_EQ(routes(), (std::vector<std::string>{kHead, kBegin, kCommit}));
  // Returning to an older root makes a new revision and does not bring back revision 1.
  EXPECT_EQ(journal().head.revision, 3);
  EXPECT_EQ(journal().head.root, first.root);

  // A new session asks once about the root.
  auto reopened = coordinatorOver(storage_, remote_);
  runTask(reopened->open(capabilities_.head, false));
  backend_->clearRequestLog();
  runTask(reopened->synchronize(second.root));
  // A root the server holds vouches for everything below it, so a single question is enough and
  // nothing is sent.
  EXPECT_EQ(routes(), (std::vector<std::string>{kHead, kBegin, kContains, kCommit}));
  EXPECT_EQ(journal().head.revision, 4);
}

TEST_F(QuillaryObjectSyncTest, StagingRecordsOneCommitAtATime) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(1, 2, "staged");
  const QuillaryObjectRef later = storage_->add(3, {}, "later");
  // Staging only records the commit in the journal; the route check further down shows that it
  // sends nothing.
  EXPECT_EQ(runTask(coordinator->stage(tree.root)), QuillarySegmentedStage::staged);
  const auto pending = journal().pending;
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->root, tree.root);
  // The pending commit keeps the head it builds on, which is what tells later whether the server
  // has moved.
  EXPECT_TRUE(pending->base.same(capabilities_.head));
  EXPECT_FALSE(runTask(coordinator->hasUnchangedCheckpoint(tree.root)));

  // Taken before the refused stage, to show that it neither reads an object nor rewrites the
  // journal.
  const int reads = storage_->objectReads;
  const int writes = storage_->journalWrites;
  EXPECT_EQ(runTask(coordinator->stage(later)), QuillarySegmentedStage::olderOperationPending);
  EXPECT_EQ(storage_->objectReads, reads);
  EXPECT_EQ(storage_->journalWrites, writes);
  EXPECT_TRUE(routes().empty());
  EXPECT_EQ(toString(QuillarySegmentedStage::olderOperationPending),
            QStringLiteral("QuillarySegmentedStage.olderOperationPending"));

  // The staged commit goes first; the later root then commits on top of it.
  runTask(coordinator->synchronize(later));
  // The staged tree became revision 1 and the later root revision 2, so one call made two commits.
  EXPECT_EQ(countOf(kCommit), 2);
  EXPECT_EQ(journal().head.revision, 2);
  EXPECT_EQ(runTask(coordinator->stage(later)), QuillarySegmentedStage::unchanged);
}

TEST_F(QuillaryObjectSyncTest, AReceiptThatIsNotTheNextHeadKeepsTheCommitForAResend) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(1, 1, "tree");
  const std::string rootJson = writeJson(tree.root.toJson());
  const std::string hash = "\"" + tree.root.sha256.toStdString() + "\"";
  const QuillaryObjectRef elsewhere = storage_->add(3, {}, "another root");
  const std::string otherJson = writeJson(elsewhere.toJson());
  const std::string otherHash = "\"" + elsewhere.sha256.toStdString() + "\"";
  // Each receipt is well formed and wrong in one way: the first names the right root at revision 2
  // where 1 is due, the second has revision 1 with another root.
  const std::string wrong[] = {
      "{\"head\":{\"revision\":2,\"hash\":" + hash + ",\"root\":" + rootJson + "}}",
      "{\"head\":{\"revision\":1,\"hash\":" + otherHash + ",\"root\":" + otherJson + "}}",
  };
  for (const std::string& data : wrong) {
    SCOPED_TRACE(data);
    backend_->scriptFailure(kCommit, replyWith(200, receipt(data)));
    EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(tree.root)); }),
              "FormatException: Annotation receipt does not match the pending operation");
    // A receipt that does not fit must not clear the pending commit, since that record is all a
    // resend has to go by.
    ASSERT_TRUE(journal().pending);
  }
  // Read before the retry, because success clears the pending entry. The resend must carry the
  // same operation id, so that it counts as the same commit and not as a new one.
  const QString operation = journal().pending->operation;
  backend_->clearFailures();
  backend_->clearRequestLog();
  runTask(coordinator->synchronize(tree.root));
  const auto requests = backend_->rawRequests();
  const auto begun = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.path.ends_with("/uploads"); });
  ASSERT_NE(begun, requests.end());
  EXPECT_EQ(parseJson(begun->body)["operation_id"], operation.toStdString());
  EXPECT_FALSE(journal().pending);
  EXPECT_EQ(journal().head.revision, 1);
  // The objects sent under the failed leases were kept; only the commit had to follow.
  EXPECT_TRUE(putAddresses().empty());
}

TEST_F(QuillaryObjectSyncTest, AChainDeeperThanTheLimitIsRefusedBeforeAnyObjectIsSent) {
  auto coordinator = opened();
  // One object more than the limit; the next test takes exactly 1024.
  const QuillaryObjectRef deepest = storage_->addChain(1025, "deep");
  // The walk asks the server about more than a thousand objects one below the other, hence the
  // longer timeout.
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(deepest), std::chrono::seconds(60)); }),
            "FormatException: Invalid annotation dependency depth or cycle");
  // Children are sent before parents, so the walk has to reach the bottom before a first upload,
  // and it meets the limit on the way.
  EXPECT_TRUE(putAddresses().empty());
  EXPECT_EQ(countOf(kCommit), 0);
  // Staging came before the walk, so the refused commit stays recorded.
  EXPECT_TRUE(journal().pending);
}

TEST_F(QuillaryObjectSyncTest, AChainAtTheLimitCommits) {
  auto coordinator = opened();
  const QuillaryObjectRef limit = storage_->addChain(1024, "at the limit");
  runTask(coordinator->synchronize(limit), std::chrono::seconds(60));
  EXPECT_EQ(journal().head.root, limit);
  // The chain length counts the root as well: 1024 objects, none stored twice.
  EXPECT_EQ(serverObjects().size(), 1024u);
}

TEST_F(QuillaryObjectSyncTest, ObjectsThatDoNotReadBackAsAddressedAreNotSent) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(2, 2, "tree");
  const QString broken = tree.strokes[1][0].sha256;
  // One stroke comes back a byte short, so it no longer has the size its reference states. All
  // other objects read normally.
  storage_->readFilter = [broken](const QuillaryObjectRef& reference, QByteArray bytes) {
    return reference.sha256 == broken ? bytes.chopped(1) : bytes;
  };
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(tree.root)); }),
            "FormatException: Invalid annotation object size");
  // Other strokes may already have gone out. What must not is the broken one or the root, since a
  // root would stand for a tree with a part missing.
  for (const QString& address : putAddresses()) {
    EXPECT_NE(address, broken);
    EXPECT_NE(address, tree.root.sha256);
  }
}

TEST_F(QuillaryObjectSyncTest, AJournalIsAdoptedOnlyOnceItIsWritten) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(1, 1, "tree");
  // The hook throws just before the write, as when the stored journal no longer is what the
  // coordinator last saw.
  storage_->beforeJournalWrite = [] { throw StateError(QStringLiteral("Original sync journal changed")); };
  EXPECT_EQ(outcomeOf([&] { (void)runTask(coordinator->stage(tree.root)); }),
            "Bad state: Original sync journal changed");
  storage_->beforeJournalWrite = nullptr;
  EXPECT_FALSE(journal().pending);
  // Nothing is pending in memory either: staging again records the commit.
  EXPECT_EQ(runTask(coordinator->stage(tree.root)), QuillarySegmentedStage::staged);
}

TEST_F(QuillaryObjectSyncTest, AnotherDevicesCommitIsAConflictResolvedByKeepingLocal) {
  auto coordinator = opened();
  const MemoryObjectTree mine = storage_->addTree(2, 2, "mine");

  // Another device, with its own storage and repository, commits from the same head first.
  const std::unique_ptr<QuillaryRepository> elsewhere = makeRepository();
  auto otherStorage = std::make_shared<MemorySegmentedStorage>(capabilities_.scope);
  auto other = coordinatorOver(otherStorage, freshRemote(*elsewhere));
  runTask(other->open(capabilities_.head, true));
  const MemoryObjectTree theirs = otherStorage->addTree(2, 2, "theirs");
  runTask(other->synchronize(theirs.root));

  // The server is at revision 1 while this journal still builds on revision 0, so the local tree
  // is not committed.
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(mine.root)); }),
            "QuillarySegmentedConflict");
  const QuillarySegmentedHead reviewed = runTask(coordinator->reviewConflict());
  EXPECT_EQ(reviewed.revision, 1);
  EXPECT_EQ(reviewed.root, theirs.root);

  // A stale review (the head both devices started from) is refused.
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->keepLocal(mine.root, capabilities_.head)); }),
            "QuillarySegmentedConflict");
  // Only the head that was reviewed is accepted as the base. The local tree then becomes revision
  // 2 on top of it.
  runTask(coordinator->keepLocal(mine.root, reviewed));
  EXPECT_EQ(journal().head.revision, 2);
  EXPECT_EQ(journal().head.root, mine.root);
  EXPECT_FALSE(journal().pending);

  // Now the other device meets the conflict in turn; both trees stay on the server.
  EXPECT_EQ(outcomeOf([&] { runTask(other->synchronize(theirs.root)); }),
            "QuillarySegmentedConflict");
  // For the other device the same review is stale by now: it names revision 1, and the server is
  // at 2.
  EXPECT_EQ(outcomeOf([&] { runTask(other->keepLocal(theirs.root, reviewed)); }),
            "QuillarySegmentedConflict");
  // Keeping the local notes replaces the head but removes no objects, so the overruled tree can
  // still be fetched.
  const std::set<std::string> kept = serverObjects();
  for (const auto* storage : {storage_.get(), otherStorage.get()})
    for (const auto& [address, bytes] : storage->objects)
      EXPECT_TRUE(kept.count(address.toStdString())) << "missing " << address.toStdString();
  elsewhere->dispose();
}

TEST_F(QuillaryObjectSyncTest, KeepingALocalRootTheServerAlreadyHasOnlyAdoptsItsHead) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(1, 2, "same");
  const std::unique_ptr<QuillaryRepository> elsewhere = makeRepository();
  auto otherStorage = std::make_shared<MemorySegmentedStorage>(capabilities_.scope);
  // With the same objects the other device can commit the very same root, so the heads differ in
  // revision but not in content.
  otherStorage->objects = storage_->objects;
  auto other = coordinatorOver(otherStorage, freshRemote(*elsewhere));
  runTask(other->open(capabilities_.head, true));
  runTask(other->synchronize(tree.root));

  // Equal roots do not help here: the moved head alone makes it a conflict, and the user's choice
  // is still needed.
  EXPECT_EQ(outcomeOf([&] { runTask(coordinator->synchronize(tree.root)); }),
            "QuillarySegmentedConflict");
  const QuillarySegmentedHead reviewed = runTask(coordinator->reviewConflict());
  backend_->clearRequestLog();
  runTask(coordinator->keepLocal(tree.root, reviewed));
  // No upload is begun, as there is nothing to commit. The journal takes the reviewed head and its
  // revision as they are.
  EXPECT_EQ(countOf(kBegin), 0);
  EXPECT_TRUE(journal().head.same(reviewed));
  EXPECT_FALSE(journal().pending);
  elsewhere->dispose();
}

TEST_F(QuillaryObjectSyncTest, DisposeFailsQueuedCallsAndStopsTheRunningOne) {
  auto coordinator = opened();
  const MemoryObjectTree tree = storage_->addTree(2, 2, "tree");
  fake_backend::ScriptedFailure slow;
  // The delay holds the upload at its beginning, so it cannot run through before the dispose takes
  // effect.
  slow.delay = std::chrono::milliseconds(300);
  backend_->scriptFailure(kBegin, slow);
  // Staged and written beforehand, so the journal surely has a pending commit whatever the
  // interrupted call gets done.
  ASSERT_EQ(runTask(coordinator->stage(tree.root)), QuillarySegmentedStage::staged);
  SharedTask<void> running(coordinator->synchronize(tree.root));
  // Calls run one at a time, so this one and the next wait behind the upload and have not started
  // when dispose comes. They must fail too, not hang.
  SharedTask<QuillarySegmentedStage> staged(coordinator->stage(tree.root));
  SharedTask<bool> unchanged(coordinator->hasUnchangedCheckpoint(tree.root));
  coordinator->dispose();
  const std::string closed = "Bad state: Annotation sync is closed";
  EXPECT_EQ(outcomeOf([&] { runTask(running); }), closed);
  EXPECT_EQ(outcomeOf([&] { (void)runTask(staged); }), closed);
  EXPECT_EQ(outcomeOf([&] { (void)runTask(unchanged); }), closed);
  // The stopped upload did not go on to its walk: no object was asked about.
  EXPECT_EQ(countOf(kContains), 0);
  // The journal in storage stays as it was: the commit is still pending there.
  EXPECT_TRUE(journal().pending);
}

}  // namespace
}  // namespace talvo
