// The object-store session, its journal storages and the annotation cache over the real
// reader engine: what the engine answers is what the session accepts, journals are
// compare-and-swap, objects move from one store to another, the engine's session limit.

#include "controller/annotation_cache.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "testing/engine_host.h"
#include "testing/engine_strokes.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <gtest/gtest.h>

#include <QSet>

namespace quillary_vexa {
namespace {

using talvo::testing::runTask;
using Session = std::shared_ptr<QuillaryControllerObjects>;
using Cache = std::shared_ptr<QuillaryAnnotationCache>;

// Applies to each wait on its own, not to a whole test, since the calls here go to the real
// engine.
constexpr std::chrono::seconds kLimit(60);

// Shadows the shared helper so that each outcome in this file is waited for with kLimit.
template <typename T>
std::string outcomeOf(QCoro::Task<T> task) {
  return talvo::testing::outcomeOf(std::move(task), kLimit);
}

// Host, source and scope are made anew for each test. The controllers and caches are locals of the
// test bodies, so they are destroyed before the host whose messenger they use.
class ControllerObjectsEngineTest : public ::testing::Test {
 protected:
  testing::QuillaryEngineHost host;
  // Must stay declared before scope, which hashes these bytes when it is initialised.
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(2);
  // The middle digest is the real SHA-256 of pdf, because the engine compares it with the source
  // it is given; the other two are fixed fillers of the same length.
  const QuillaryObjectScope scope{QString(64, u'a'), talvo::hexSha256(pdf), QString(64, u'c')};

  // Creates another engine editor on each call, so a test can hold two independent ones over the
  // same host.
  std::unique_ptr<QuillaryController> editor() {
    const int64_t id = host.createEditor(quillaryDesktopApplicationId().toStdString());
    return std::make_unique<QuillaryController>(host.messenger(), id);
  }

  Session prepare(QuillaryController& controller, const QString& document = "book-1") {
    return runTask(QuillaryControllerObjectPreparation::prepareAnnotationObjects(
                       controller, pdf, document, "member-1", scope),
                   kLimit);
  }

  // Uses the same source, member and scope as prepare. The document name is what separates one
  // store from another in these tests.
  Cache cache(const QString& document = "book-1") {
    return runTask(QuillaryAnnotationCache::prepare(host.messenger(), pdf, document, "member-1",
                                                    std::nullopt, scope),
                   kLimit);
  }

  // Opens the prepared editor, draws one stroke and answers the checkpoint's root.
  QuillaryObjectRef drawAndCheckpoint(QuillaryController& controller, const Session& session,
                                      double y = 0.3) {
    // A controller that is already open is reused, so a second call adds a stroke to the same
    // book. A first call opens it with the prepared session and then lifts the suspension before
    // drawing.
    if (!controller.value().isOpen) {
      runTask(controller.open(pdf, session->memberId(), session->documentId(), "label", session,
                              std::nullopt, std::nullopt),
              kLimit);
      runTask(controller.setAccessSuspended(false), kLimit);
    }
    // The stroke has three points, with the middle one 0.1 further along y: for y = 0.3 they are
    // (0.2, 0.3), (0.5, 0.4) and (0.7, 0.3).
    EXPECT_TRUE(runTask(testing::drawPenStroke(controller, {{0.2, y}, {0.5, y + 0.1}, {0.7, y}}), kLimit));
    const QuillaryCheckpoint checkpoint = runTask(controller.checkpoint(), kLimit);
    const auto reference = checkpoint.objectCheckpoint();
    // Throws because a gtest ASSERT can be used just in functions that return void, and there is
    // no root to return here.
    if (!reference) throw std::runtime_error("the checkpoint is no object reference");
    EXPECT_EQ(reference->scope, scope);
    return reference->root;
  }

  // Every object of the tree under `root`, children before their parents.
  std::vector<std::pair<QuillaryObjectRef, QByteArray>> tree(const Session& session,
                                                             const QuillaryObjectRef& root) {
    std::vector<std::pair<QuillaryObjectRef, QByteArray>> out;
    // Objects are known by their digest, so one that several parents share is read and listed
    // once.
    QSet<QString> seen;
    std::function<void(const QuillaryObjectRef&)> walk = [&](const QuillaryObjectRef& reference) {
      if (seen.contains(reference.sha256)) return;
      seen.insert(reference.sha256);
      const QByteArray bytes = runTask(session->readObject(reference), kLimit);
      // The children are walked before the parent is appended. That puts the root last and gives
      // the order in which another store can import the list.
      for (const QuillaryObjectRef& child : quillaryObjectChildren(bytes, reference, scope)) walk(child);
      out.emplace_back(reference, bytes);
    };
    walk(root);
    return out;
  }
};

TEST_F(ControllerObjectsEngineTest, TheEnginesSessionIsAcceptedAndRetiredByClose) {
  auto controller = editor();
  const Session session = prepare(*controller);
  EXPECT_FALSE(session->token().isEmpty());
  // A new store has no root, no legacy recovery and no journal; an absent journal reads as
  // nullopt, not as empty bytes.
  EXPECT_EQ(session->root(), std::nullopt);
  EXPECT_FALSE(session->hasLegacyRecovery());
  EXPECT_EQ(runTask(session->readJournal(), kLimit), std::nullopt);
  EXPECT_EQ(outcomeOf(session->writeJournal("journal-1")), "ok");
  EXPECT_EQ(runTask(session->readJournal(), kLimit), QByteArray("journal-1"));

  // The engine refuses a second preparation; the first session is retired all the same.
  EXPECT_TRUE(outcomeOf(QuillaryControllerObjectPreparation::prepareAnnotationObjects(
                            *controller, pdf, "book-1", "member-1", scope))
                  .rfind("PlatformException: ", 0) == 0);
  // This is the session's own StateError, not an answer from the engine: the failed second
  // preparation has already retired it.
  EXPECT_EQ(outcomeOf(session->readJournal()), "StateError: Annotation native storage session is retired");

  // Closing ends the engine's session, so the same controller can prepare again. The journal read
  // below was written through the old session and outlives it.
  runTask(controller->close(), kLimit);
  const Session again = prepare(*controller);
  EXPECT_EQ(runTask(again->readJournal(), kLimit), QByteArray("journal-1"));
  // Source bytes that are not the scope's source are refused by the engine.
  auto other = editor();
  // Differs from scope in the source digest alone, so the refusal can come from nothing else.
  const QuillaryObjectScope foreign{scope.document, QString(64, u'b'), scope.legacy};
  EXPECT_TRUE(outcomeOf(QuillaryControllerObjectPreparation::prepareAnnotationObjects(
                            *other, pdf, "book-1", "member-1", foreign))
                  .rfind("PlatformException: ", 0) == 0);
}

TEST_F(ControllerObjectsEngineTest, OfTwoStoragesReadingOneJournalOnlyTheFirstWriteLands) {
  auto controller = editor();
  const Session session = prepare(*controller);
  // Both storages belong to one session, but each remembers the digest of its own last read or
  // write.
  const auto first = session->legacySyncStorage();
  const auto second = session->legacySyncStorage();
  EXPECT_EQ(outcomeOf(first->write("early")), "StateError: Read the original journal before migration");
  EXPECT_EQ(runTask(first->read(), kLimit), std::nullopt);
  EXPECT_EQ(runTask(second->read(), kLimit), std::nullopt);
  EXPECT_EQ(outcomeOf(first->write("first")), "ok");
  // The second storage still expects no journal, as it read before "first" was written, so its
  // swap fails and "first" stays.
  EXPECT_EQ(outcomeOf(second->write("second")), "PlatformException: Original sync journal changed");
  EXPECT_EQ(runTask(session->legacySyncStorage()->read(), kLimit), QByteArray("first"));
  // The first storage goes on from its own receipt.
  EXPECT_EQ(outcomeOf(first->write("first again")), "ok");
  // Reading again gives the second storage the current digest, which is why the same write now
  // succeeds.
  EXPECT_EQ(runTask(second->read(), kLimit), QByteArray("first again"));
  EXPECT_EQ(outcomeOf(second->write("second")), "ok");
}

TEST_F(ControllerObjectsEngineTest, TheControllerJournalIsWrittenByCompareAndSwapFromNoJournal) {
  auto controller = editor();
  // The null session makes this an ordinary open, so the journal under test is the controller's
  // own and not one beside an object store.
  runTask(controller->open(pdf, "member-1", "book-1", "label", nullptr, std::nullopt, std::nullopt), kLimit);
  runTask(controller->setAccessSuspended(false), kLimit);
  QuillaryControllerSyncStorage first(*controller);
  QuillaryControllerSyncStorage second(*controller);
  EXPECT_EQ(outcomeOf(first.write("early")), "StateError: Read sync history before writing");
  EXPECT_EQ(runTask(first.read(), kLimit), std::nullopt);
  EXPECT_EQ(runTask(second.read(), kLimit), std::nullopt);
  EXPECT_EQ(outcomeOf(first.write("first")), "ok");
  // The second storage has also seen no journal, but by now one exists. A third storage then reads
  // what was kept, because the failed write must not have changed it.
  EXPECT_EQ(outcomeOf(second.write("second")).rfind("PlatformException: ", 0), 0u);
  QuillaryControllerSyncStorage third(*controller);
  EXPECT_EQ(runTask(third.read(), kLimit), QByteArray("first"));
}

TEST_F(ControllerObjectsEngineTest, ATreeMovesFromOneStoreToAnotherChildrenFirst) {
  auto controller = editor();
  const Session session = prepare(*controller);
  const QuillaryObjectRef root = drawAndCheckpoint(*controller, session);
  EXPECT_TRUE(runTask(session->containsVerified(root), kLimit));
  const auto objects = tree(session, root);
  // With a single object the root would have no children, and importing it early could not be
  // refused below.
  ASSERT_GE(objects.size(), 2u);
  EXPECT_EQ(objects.back().first, root);

  // Another document of the same scope: one store per identity may be open at a time.
  const Cache target = cache("book-2");
  const Session store = target->objects();
  EXPECT_FALSE(runTask(store->containsVerified(root), kLimit));
  // A parent before its children is refused by the engine.
  EXPECT_EQ(outcomeOf(store->importVerified(root, objects.back().second)),
            "PlatformException: Unverified annotation dependency");
  EXPECT_EQ(outcomeOf(store->validateCheckpoint(root)), "PlatformException: Annotation candidate pin missing");
  // The pin is accepted while the store holds none of the objects. It comes before the imports,
  // and validateCheckpoint, which failed without it, succeeds once the tree is complete.
  EXPECT_EQ(outcomeOf(store->pinCheckpoint(root)), "ok");
  for (const auto& [reference, bytes] : objects) {
    EXPECT_EQ(outcomeOf(store->importVerified(reference, bytes)), "ok");
  }
  EXPECT_TRUE(runTask(store->containsVerified(root), kLimit));
  EXPECT_EQ(outcomeOf(store->validateCheckpoint(root)), "ok");
  EXPECT_EQ(runTask(store->readObject(root), kLimit), objects.back().second);
  EXPECT_EQ(outcomeOf(target->close()), "ok");
}

TEST_F(ControllerObjectsEngineTest, CachesShareTheirCloseAndTheEngineAdmitsTwo) {
  const Cache first = cache("book-1");
  const Cache second = cache("book-2");
  EXPECT_LT(first->id(), 0);
  EXPECT_NE(first->id(), second->id());
  // Two caches are open, so the engine refuses a third; the different document name rules out a
  // clash with the stores already open.
  EXPECT_EQ(outcomeOf(QuillaryAnnotationCache::prepare(host.messenger(), pdf, "book-3", "member-1",
                                                       std::nullopt, scope)),
            "PlatformException: Too many annotation cache sessions");

  // Both closes are started before either is awaited, so the second joins the first instead of
  // closing a session that is already gone.
  talvo::SharedTask<void> closing(first->close());
  talvo::SharedTask<void> again(first->close());
  EXPECT_EQ(outcomeOf(closing.toTask()), "ok");
  EXPECT_EQ(outcomeOf(again.toTask()), "ok");
  EXPECT_TRUE(first->controller().isDisposed());
  EXPECT_TRUE(first->objects()->isRetired());
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 0u);

  // Its place is free again.
  const Cache third = cache("book-3");
  // The third cache could be created because the first one's close also released its session in
  // the engine.
  EXPECT_EQ(outcomeOf(second->close()), "ok");
  EXPECT_EQ(outcomeOf(third->close()), "ok");
}

}  // namespace
}  // namespace quillary_vexa
