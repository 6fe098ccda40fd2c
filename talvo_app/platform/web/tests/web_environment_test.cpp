/*
 * Checks how the shared web environment starts up, with the engine replaced by bindings over a
 * temporary folder. A test sets the fixture's fields first, passes its bindings to the start-up,
 * then reads the call counters and the folder on disk. The start-up keeps its task on the class
 * rather than on an object, so the fixture tests reset it before and after each run. The cases
 * cover the order of the checks, the retry after a failure and the sharing of one task between
 * callers.
 */
#include "platform/web/web_environment.h"

#include "testing/qt_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

// Bindings over a temporary folder: the executable's folder and the support folder.
struct Fixture {
  QTemporaryDir root;
  std::optional<QString> runtime = QStringLiteral("120.0");
  // While null, version answers without waiting. Once set, a version call suspends until the gate
  // completes, which holds a start-up in flight for as long as a test needs.
  std::shared_ptr<Completer<void>> gate;
  int versionCalls = 0;
  int initializeCalls = 0;
  QString initializedWith;
  bool failInitialize = false;

  QString exeDir() const { return root.filePath(QStringLiteral("bin")); }
  QString support() const { return root.filePath(QStringLiteral("support")); }
  void addAsset(const QString& relative) {
    const QString path = QDir(exeDir()).filePath(relative);
    // Opening a file for writing does not create its parent folders, so they are made first. The
    // file stays empty.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  static QCoro::Task<std::optional<QString>> version(Fixture* f) {
    ++f->versionCalls;
    if (f->gate) {
      SharedTask<void> wait = f->gate->future();
      co_await wait;
    }
    co_return f->runtime;
  }
  static QCoro::Task<QString> folder(Fixture* f) { co_return f->support(); }
  static QCoro::Task<void> initialize(Fixture* f, QString path) {
    // Counted before the throw, so a refused attempt counts as well.
    ++f->initializeCalls;
    f->initializedWith = path;
    if (f->failInitialize) throw std::runtime_error("runtime refused");
    co_return;
  }

  WindowsWebEnvironmentBindings bindings() {
    // The bindings hold a plain pointer to the fixture, so it must outlive every task started from
    // them.
    Fixture* self = this;
    return {[self]() { return version(self); }, [self]() { return folder(self); },
            [self](QString path) { return initialize(self, std::move(path)); },
            [self](QStringList paths) {
              return WindowsWebEnvironment::validateAssetsBeside(self->exeDir(), paths);
            }};
  }
};

// Gives "none" when the task succeeds. Any other exception type passes through to the test.
QString failureCode(SharedTask<void> task) {
  try {
    testing::runTask(task);
  } catch (const WindowsWebEnvironmentException& e) {
    return e.code();
  }
  return QStringLiteral("none");
}

class WindowsWebEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { WindowsWebEnvironment::resetForTesting(); }
  void TearDown() override { WindowsWebEnvironment::resetForTesting(); }
  Fixture f;
};

TEST_F(WindowsWebEnvironmentTest, MissingRuntimeIsReportedBeforeMissingFiles) {
  // No assets were added either, so both failures apply and the code shows which check comes
  // first.
  f.runtime.reset();
  const auto bindings = f.bindings();
  EXPECT_EQ(failureCode(WindowsWebEnvironment::ensureInitialized(&bindings)),
            QStringLiteral("webview2_missing"));
  EXPECT_EQ(f.initializeCalls, 0);
}

TEST_F(WindowsWebEnvironmentTest, MissingMapScriptFailsWithoutMakingTheUserDataFolder) {
  f.addAsset(QStringLiteral("data/maps/index.html"));
  const auto bindings = f.bindings();
  EXPECT_EQ(failureCode(WindowsWebEnvironment::ensureInitialized(&bindings)),
            QStringLiteral("web_assets_missing"));
  EXPECT_FALSE(QDir(f.support()).exists());
  EXPECT_EQ(f.initializeCalls, 0);
}

TEST_F(WindowsWebEnvironmentTest, FailureIsRetriedAndSuccessIsSharedAndKept) {
  f.addAsset(QStringLiteral("data/maps/index.html"));
  f.addAsset(QStringLiteral("data/maps/map.js"));
  f.failInitialize = true;
  const auto bindings = f.bindings();
  EXPECT_THROW(testing::runTask(WindowsWebEnvironment::ensureInitialized(&bindings)),
               std::runtime_error);

  f.failInitialize = false;
  // Set only after the failed attempt, so the retry is the one that waits and both calls below
  // meet it unfinished.
  f.gate = std::make_shared<Completer<void>>();
  SharedTask<void> first = WindowsWebEnvironment::ensureInitialized(&bindings);
  SharedTask<void> second = WindowsWebEnvironment::ensureInitialized(&bindings);
  EXPECT_TRUE(first.sameAs(second));
  EXPECT_FALSE(first.isDone());
  f.gate->complete();
  testing::runTask(second);
  // One call for the refused attempt and one for the retry; without sharing, the second caller
  // would make it three.
  EXPECT_EQ(f.initializeCalls, 2);
  EXPECT_EQ(f.versionCalls, 2);
  EXPECT_EQ(f.initializedWith, QDir(f.support()).filePath(QStringLiteral("Talvo/WebView2")));
  EXPECT_TRUE(QDir(f.initializedWith).exists());

  SharedTask<void> later = WindowsWebEnvironment::ensureInitialized(&bindings);
  EXPECT_TRUE(later.sameAs(first));
  EXPECT_TRUE(later.isDone());
  EXPECT_EQ(f.initializeCalls, 2);
}

TEST(WindowsWebEnvironmentException, TextForm) {
  EXPECT_EQ(WindowsWebEnvironmentException(QStringLiteral("webview2_missing")).toString(),
            QStringLiteral("WindowsWebEnvironmentException(webview2_missing)"));
}

}  // namespace
}  // namespace talvo
