// The checkpoint download into a real engine store: a tree drawn in one editor's store is
// served from that store by a counting source and lands in another document's store, which
// the engine validates; what is fetched, how often, and what is refused.

#include "segmented_promotion/segmented_promotion.h"

#include "controller/annotation_cache.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "testing/engine_host.h"
#include "testing/engine_strokes.h"
#include "testing/memory_object_tree.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHash>

TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa {
namespace {

using talvo::testing::runTask;
using Session = std::shared_ptr<QuillaryControllerObjects>;

constexpr std::chrono::seconds kLimit(60);

template <typename T>
std::string outcomeOf(QCoro::Task<T> task) {
  return talvo::testing::outcomeOf(std::move(task), kLimit);
}

// The server side of a download: objects read from a store of the caller's choosing, each
// fetch counted by address. `shorten` cuts one object's bytes as a faulty server would.
class CountingSource final : public QuillarySegmentedObjectSource {
 public:
  std::function<QCoro::Task<QByteArray>(QuillaryObjectRef)> read;
  QHash<QString, int> fetches;
  QString shorten;

  QCoro::Task<QByteArray> fetchObject(QuillaryObjectRef reference) override {
    ++fetches[reference.sha256];
    QByteArray bytes = co_await read(reference);
    if (reference.sha256 == shorten) bytes.chop(1);
    co_return bytes;
  }
  int total() const {
    int sum = 0;
    for (int count : fetches) sum += count;
    return sum;
  }
};

class CheckpointDownloadEngineTest : public ::testing::Test {
 protected:
  testing::QuillaryEngineHost host;
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(2);
  const QuillaryObjectScope scope{QString(64, u'a'), talvo::hexSha256(pdf), QString(64, u'c')};
  std::unique_ptr<QuillaryController> controller;
  Session drawn;
  std::shared_ptr<QuillaryAnnotationCache> target;
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();

  void SetUp() override {
    const int64_t id = host.createEditor(quillaryDesktopApplicationId().toStdString());
    controller = std::make_unique<QuillaryController>(host.messenger(), id);
    drawn = runTask(QuillaryControllerObjectPreparation::prepareAnnotationObjects(
                        *controller, pdf, "book-1", "member-1", scope),
                    kLimit);
    runTask(controller->open(pdf, "member-1", "book-1", "label", drawn, std::nullopt, std::nullopt),
            kLimit);
    runTask(controller->setAccessSuspended(false), kLimit);
    Session from = drawn;
    source->read = [from](QuillaryObjectRef reference) { return from->readObject(reference); };
    // Another document of the same scope receives the download.
    target = runTask(QuillaryAnnotationCache::prepare(host.messenger(), pdf, "book-2", "member-1",
                                                      std::nullopt, scope),
                     kLimit);
  }

  void TearDown() override { (void)outcomeOf(target->close()); }

  QuillaryObjectRef drawAndCheckpoint(double y) {
    EXPECT_TRUE(runTask(testing::drawPenStroke(*controller, {{0.2, y}, {0.5, y + 0.1}, {0.7, y}}), kLimit));
    const auto reference = runTask(controller->checkpoint(), kLimit).objectCheckpoint();
    if (!reference) throw std::runtime_error("the checkpoint is no object reference");
    return reference->root;
  }

  // Children of every inner object of the tree under `root`, by address.
  QHash<QString, QList<QuillaryObjectRef>> shape(const QuillaryObjectRef& root) {
    QHash<QString, QList<QuillaryObjectRef>> out;
    std::function<void(const QuillaryObjectRef&)> walk = [&](const QuillaryObjectRef& reference) {
      if (out.contains(reference.sha256)) return;
      const QByteArray bytes = runTask(drawn->readObject(reference), kLimit);
      out.insert(reference.sha256, quillaryObjectChildren(bytes, reference, scope));
      for (const QuillaryObjectRef& child : out.value(reference.sha256)) walk(child);
    };
    walk(root);
    return out;
  }

  std::unique_ptr<QuillarySegmentedCheckpointDownload> download() {
    return std::make_unique<QuillarySegmentedCheckpointDownload>(source, scope, target->objects());
  }
};

TEST_F(CheckpointDownloadEngineTest, ATreeArrivesChildrenFirstAndInnerObjectsAreFetchedTwice) {
  drawAndCheckpoint(0.3);
  const QuillaryObjectRef root = drawAndCheckpoint(0.5);
  const auto tree = shape(root);
  ASSERT_GE(tree.size(), 3);

  auto receiver = download();
  // The engine itself refuses a parent before its children, so success shows the order.
  ASSERT_EQ(outcomeOf(receiver->download(root)), "ok");
  for (auto it = tree.begin(); it != tree.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(source->fetches.value(it.key()), it.value().isEmpty() ? 1 : 2);
  }
  EXPECT_EQ(source->fetches.size(), tree.size());
  EXPECT_TRUE(runTask(target->objects()->containsVerified(root), kLimit));
  EXPECT_EQ(runTask(target->objects()->readObject(root), kLimit), runTask(drawn->readObject(root), kLimit));

  // Held already: pinned and validated again without a single fetch.
  source->fetches.clear();
  EXPECT_EQ(outcomeOf(receiver->download(root)), "ok");
  EXPECT_EQ(source->total(), 0);

  // One more stroke: only what the store lacks is fetched; the untouched page is not.
  const QuillaryObjectRef next = drawAndCheckpoint(0.7);
  const auto grown = shape(next);
  EXPECT_EQ(outcomeOf(receiver->download(next)), "ok");
  for (auto it = source->fetches.begin(); it != source->fetches.end(); ++it) {
    EXPECT_FALSE(tree.contains(it.key())) << "fetched again: " << it.key().toStdString();
  }
  EXPECT_GT(source->total(), 0);
  EXPECT_LT(source->fetches.size(), grown.size());
}

TEST_F(CheckpointDownloadEngineTest, BadTreesAreRefusedAndALaterDownloadSkipsWhatArrived) {
  const QuillaryObjectRef root = drawAndCheckpoint(0.3);
  const auto tree = shape(root);
  // A short object from the server: nothing above it is imported.
  QString leaf;
  for (auto it = tree.begin(); it != tree.end(); ++it)
    if (it.value().isEmpty()) leaf = it.key();
  ASSERT_FALSE(leaf.isEmpty());
  source->shorten = leaf;
  auto receiver = download();
  EXPECT_EQ(outcomeOf(receiver->download(root)),
            "FormatException: Invalid downloaded annotation object size");
  EXPECT_FALSE(runTask(target->objects()->containsVerified(root), kLimit));
  // The next download resumes: what arrived before the failure is not fetched again.
  const QHash<QString, int> before = source->fetches;
  source->shorten.clear();
  source->fetches.clear();
  EXPECT_EQ(outcomeOf(receiver->download(root)), "ok");
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (tree.value(it.key()).isEmpty() && it.key() != leaf)
      EXPECT_EQ(source->fetches.value(it.key()), 0) << it.key().toStdString();
  }

  // A chain deeper than 1024 objects is refused while descending, before any import.
  auto chain = std::make_shared<testing::MemorySegmentedStorage>(scope);
  const QuillaryObjectRef deep = chain->addChain(1026, "deep");
  source->read = [chain](QuillaryObjectRef reference) { return chain->readObject(reference); };
  EXPECT_EQ(outcomeOf(receiver->download(deep)),
            "FormatException: Invalid annotation dependency depth or cycle");
  EXPECT_FALSE(runTask(target->objects()->containsVerified(deep), kLimit));
  // A reference that is no root is refused before the engine is asked.
  source->fetches.clear();
  const QuillaryObjectRef inner = tree.value(root.sha256).first();
  EXPECT_TRUE(outcomeOf(receiver->download(inner)).rfind("FormatException: ", 0) == 0);
  EXPECT_EQ(source->total(), 0);
}

TEST_F(CheckpointDownloadEngineTest, AClosedDownloadRefusesAndAForeignScopeCannotBeMade) {
  const QuillaryObjectRef root = drawAndCheckpoint(0.3);
  // A running download stops at its next check, a queued one when its turn comes.
  auto busy = download();
  QCoro::Task<void> running = busy->download(root);
  QCoro::Task<void> queued = busy->download(root);
  busy->dispose();
  EXPECT_EQ(outcomeOf(std::move(running)), "StateError: Annotation checkpoint download is closed");
  EXPECT_EQ(outcomeOf(std::move(queued)), "StateError: Annotation checkpoint download is closed");
  EXPECT_FALSE(runTask(target->objects()->containsVerified(root), kLimit));

  auto receiver = download();
  receiver->dispose();
  EXPECT_EQ(outcomeOf(receiver->download(root)), "StateError: Annotation checkpoint download is closed");
  EXPECT_EQ(source->total(), 0);
  QuillaryObjectScope bad = scope;
  bad.legacy = QStringLiteral("C") + QString(63, u'c');
  EXPECT_THROW(QuillarySegmentedCheckpointDownload(source, bad, target->objects()), talvo::FormatException);
}

}  // namespace
}  // namespace quillary_vexa
