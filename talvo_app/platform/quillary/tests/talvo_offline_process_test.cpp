// Two processes on one store folder: a save killed while it seals, and an operation that
// waits for another process's lock with its own event loop running. The child is this test
// binary again, running the child entry below.

#include "offline_store_fixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>

namespace talvo {
namespace {

using testing::runTask;

// Runs one store folder from two processes, with this test as the parent and a copy of the same
// binary as the child. The parent passes the folder through an environment variable, starts the
// child on a save big enough to be caught midway, and watches the folder for the child's growing
// source file. From that moment it either kills the child and checks the earlier copy, or queues
// its own operation and checks that it waits. Both sides build their store through one helper, so
// they agree on folder, account and key storage.
constexpr qint64 kLargeSource = 104857600;
constexpr char kChildRoot[] = "TALVO_OFFLINE_CHILD_ROOT";

// Keys are kept under the shared root, so parent and child reach the same key storage. The lambda
// captures the root by value because the store outlives this call.
std::unique_ptr<TalvoOfflineStore> storeAt(const QString& root) {
  TalvoOfflineStoreSettings settings;
  settings.applicationSupport = [root] { return root; };
  settings.secureStorage = std::make_shared<FileSecureStorage>(root + QStringLiteral("/keys"));
  return std::make_unique<TalvoOfflineStore>(kOfflineBase, QStringLiteral("7"), [] { return true; },
                                             settings);
}

TEST(OfflineStoreChild, SavesALargeSource) {
  const QString root = qEnvironmentVariable(kChildRoot);
  // In an ordinary run of the binary the variable is unset and this test skips itself; it does its
  // work only when startChild sets it.
  if (root.isEmpty()) GTEST_SKIP() << "the child side of OfflineStoreProcesses";
  testing::ensureApp();
  auto store = storeAt(root);
  const QByteArray pdf = offlinePdf(kLargeSource, 'L');
  runTask(store->save(1, offlineRecord(1, pdf), pdf), std::chrono::minutes(2));
}

class OfflineStoreProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    store_ = storeAt(root_.path());
    folder_ = root_.path() + QStringLiteral("/talvo-offline-v1/") + store_->storeNamespace();
  }
  // A failed assertion can end a test with the child still running. It is stopped here, before
  // root_ removes the folder it writes to.
  void TearDown() override {
    if (child_.state() != QProcess::NotRunning) {
      child_.kill();
      child_.waitForFinished();
    }
  }

  // The child inherits the environment plus the root, and the filter limits it to the one saving
  // test. Forwarded channels put its output into this run's. The binary is found through /proc, so
  // this needs Linux.
  void startChild() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildRoot), root_.path());
    child_.setProcessEnvironment(environment);
    child_.setProcessChannelMode(QProcess::ForwardedChannels);
    child_.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                 {QStringLiteral("--gtest_filter=OfflineStoreChild.SavesALargeSource")});
    ASSERT_TRUE(child_.waitForStarted());
  }

  // The child holds the lock from before it seals until its record is in place.
  bool childIsSealing() const {
    // An earlier download's source matches the pattern too, so it is excluded by name. A size
    // above zero means sealing has begun, not just that the file was created. The answer stays
    // true after the child has finished.
    const QStringList sources = QDir(folder_).entryList({QStringLiteral("book-1-*.source")}, QDir::Files);
    for (const QString& name : sources)
      if (name != firstSource_ && QFileInfo(folder_ + u'/' + name).size() > 0) return true;
    return false;
  }

  // Declared first and so destroyed last, after the child process object and the store that use
  // the folder.
  QTemporaryDir root_;
  std::unique_ptr<TalvoOfflineStore> store_;
  QString folder_;
  QString firstSource_;
  QProcess child_;
};

TEST_F(OfflineStoreProcesses, ASaveKilledWhileSealingLeavesTheEarlierDownloadReadable) {
  const QByteArray earlier = offlinePdf(4096, 'e');
  runTask(store_->save(1, offlineRecord(1, earlier), earlier));
  // Must be set before the child starts, or childIsSealing would take this finished file for the
  // child's.
  firstSource_ = QString::fromStdString((*runTask(store_->load(1)))["source_file"].get<std::string>());

  startChild();
  ASSERT_TRUE(testing::pumpUntil([this] { return childIsSealing(); }, std::chrono::seconds(60)));
  ::kill(pid_t(child_.processId()), SIGKILL);
  ASSERT_TRUE(child_.waitForFinished());
  // Proves that the signal ended the child. Had the save finished first, the checks below would
  // say nothing about an interrupted one.
  ASSERT_EQ(child_.exitStatus(), QProcess::CrashExit);

  const Json record = *runTask(store_->load(1));
  EXPECT_EQ(record["source_bytes"], earlier.size());
  EXPECT_EQ(runTask(store_->source(1, hexSha256(earlier))), earlier);
  // Loading and reading leave the killed save's partial file where it is.
  EXPECT_GE(QDir(folder_).entryList({QStringLiteral("book-1-*")}, QDir::Files).size(), 3);

  const QByteArray next = offlinePdf(5000, 'n');
  runTask(store_->save(1, offlineRecord(1, next), next));
  // This wider pattern counts every file whose name starts with book-1. At least three were there
  // before, so a total of three after another save means that older ones were removed, the partial
  // file included.
  EXPECT_EQ(QDir(folder_).entryList({QStringLiteral("book-1*")}, QDir::Files).size(), 3);
  EXPECT_EQ(runTask(store_->source(1, hexSha256(next))), next);
}

TEST_F(OfflineStoreProcesses, AnOperationWaitsForTheOtherProcessWithItsLoopRunning) {
  EXPECT_TRUE(runTask(store_->list()).empty());  // makes the folder and the key
  startChild();
  ASSERT_TRUE(testing::pumpUntil([this] { return childIsSealing(); }, std::chrono::seconds(60)));

  // The timer fires on this thread's event loop, so the count would stand still if the store
  // blocked the thread while waiting for the lock.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(5);
  // Shared so that the test can poll it for completion and still collect its result later.
  SharedTask<std::vector<Json>> listing(store_->list());
  testing::pumpFor(std::chrono::milliseconds(30));
  // Checked only while the child runs: one that finished within the 30 ms has given up the lock,
  // and the listing may rightly be done.
  if (child_.state() != QProcess::NotRunning) EXPECT_FALSE(listing.isDone());
  ASSERT_TRUE(testing::pumpUntil([&listing] { return listing.isDone(); }, std::chrono::seconds(60)));
  // 30 ms at one tick per 5 ms leaves room for about six, so asking for three tolerates a slow
  // machine.
  EXPECT_GT(ticks, 2);
  // It ran after the child's whole save: the child's record is there.
  const std::vector<Json> records = runTask(listing);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["source_bytes"], kLargeSource);
  ASSERT_TRUE(child_.waitForFinished());
  // The child's exit code is its own test result, so a failure on that side also fails this test.
  EXPECT_EQ(child_.exitCode(), 0);
}

}  // namespace
}  // namespace talvo
