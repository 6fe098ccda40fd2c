/*
 * Drives the bootstrap and its single-flight coordinator with counted steps that a test can block
 * or make fail. The fixture wires a Firebase runtime into a bootstrap and that into a coordinator,
 * and the tests read its counters to tell a shared or cached run from a new one. They cover stage
 * order, the constant failure, retry after failure, and the degraded mode that starts no services.
 */
#include "bootstrap/app_bootstrap.h"
#include "bootstrap/default_firebase_options.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <vector>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

DefaultFirebaseOptions someOptions() {
  return {QStringLiteral("key"), QStringLiteral("app"), QStringLiteral("sender"),
          QStringLiteral("project"), QString()};
}

// A bootstrap whose steps are counted and can be made to fail or to wait.
struct Fixture {
  // The callbacks capture this, so a fixture must stay where it was built; they read the flags and
  // options when called, which is why tests can set them after construction.
  explicit Fixture(FirebaseRuntimeMode mode = FirebaseRuntimeMode::full) {
    FirebaseRuntimeCoordinator::Collaborators f;
    f.optionsProvider = [this] { return DefaultFirebaseOptions::checked(options); };
    f.initializer = [this](DefaultFirebaseOptions) -> QCoro::Task<void> {
      ++coreStarts;
      co_return;
    };
    f.registerBackgroundHandler = [this] { ++backgroundRegistrations; };
    f.initializePush = [this](PushCallbacks) -> QCoro::Task<void> {
      ++pushSetups;
      co_return;
    };
    firebase = std::make_unique<FirebaseRuntimeCoordinator>(mode, std::move(f));
    AppBootstrap::Collaborators c;
    c.stageReporter = [this](StartupStage stage) {
      stages.push_back(stageIndex(stage));
      if (reporterThrows) throw StateError(QStringLiteral("channel gone"));
    };
    c.failureReporter = [this](const std::exception_ptr& error) {
      failures.push_back(errorText(error));
    };
    c.firebaseRuntime = firebase.get();
    c.localStorageInitializer = [this]() -> QCoro::Task<void> {
      // Counted before the gate, so a start that is still waiting has already been counted.
      ++storageOpens;
      if (gate) co_await gate->future();
      if (storageFails) throw StateError(QStringLiteral("preferences unreadable"));
    };
    c.installCapabilities = [this](bool available) { installs.push_back(available); };
    bootstrap = std::make_unique<AppBootstrap>(std::move(c));
    coordinator = std::make_unique<AppStartupCoordinator>(*bootstrap);
  }

  DefaultFirebaseOptions options = someOptions();
  // Declaration order matters: the coordinator refers to the bootstrap and the bootstrap to the
  // runtime, and members are destroyed in reverse, so users go before what they use.
  std::unique_ptr<FirebaseRuntimeCoordinator> firebase;
  std::unique_ptr<AppBootstrap> bootstrap;
  std::unique_ptr<AppStartupCoordinator> coordinator;
  std::vector<int> stages;
  std::vector<QString> failures;
  std::vector<bool> installs;
  std::optional<Completer<void>> gate;
  int coreStarts = 0, storageOpens = 0, backgroundRegistrations = 0, pushSetups = 0;
  bool storageFails = false, reporterThrows = false;
};

BootstrapFailure failureOf(const BootstrapResult& result) {
  const auto* failure = std::get_if<BootstrapFailure>(&result);
  return failure ? *failure : BootstrapFailure{};
}

TEST(AppBootstrap, ReportsItsStagesInOrderAndInstallsTheRecord) {
  Fixture f;
  f.reporterThrows = true;  // a failing report never fails the run
  const BootstrapResult result = testing::runTask(f.bootstrap->run());
  EXPECT_TRUE(isSuccess(result));
  EXPECT_EQ(f.stages, (std::vector<int>{6, 7, 9}));
  EXPECT_EQ(f.installs, std::vector<bool>{true});
  EXPECT_TRUE(f.firebase->coreInitialized());
}

TEST(AppBootstrap, AFailedStepGivesTheConstantFailureAndARetrySkipsTheStartedCore) {
  Fixture f;
  f.storageFails = true;
  const BootstrapResult first = testing::runTask(f.coordinator->start());
  // The thrown text, "preferences unreadable", does not appear in the result; the error itself
  // goes to the failure reporter.
  EXPECT_EQ(failureOf(first),
            (BootstrapFailure{"bootstrap_failed", "Talvo startup services could not initialize."}));
  ASSERT_EQ(f.failures.size(), 1u);
  EXPECT_TRUE(f.installs.empty());
  EXPECT_FALSE(f.coordinator->hasCachedSuccess());

  f.storageFails = false;
  EXPECT_TRUE(isSuccess(testing::runTask(f.coordinator->start())));
  // Storage failed after the core had started, so the retry opens storage again but leaves the
  // core alone.
  EXPECT_EQ(f.coreStarts, 1);
  EXPECT_EQ(f.storageOpens, 2);
  EXPECT_EQ(f.installs.size(), 1u);
  // The first run stops after 7 and the second goes through: 6, 7, then 6, 7, 9.
  EXPECT_EQ(f.stages, (std::vector<int>{6, 7, 6, 7, 9}));
}

TEST(AppBootstrap, BlankOptionsNameTheMissingDefinitionsAndFailTheBootstrap) {
  Fixture f;
  f.options.projectId = QStringLiteral("  ");
  f.options.appId = QString();
  try {
    DefaultFirebaseOptions::checked(f.options);
    FAIL() << "blank options were accepted";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(),
              "Missing Windows Firebase definitions: FIREBASE_WINDOWS_APP_ID, "
              "FIREBASE_WINDOWS_PROJECT_ID");
  }
  EXPECT_EQ(failureOf(testing::runTask(f.bootstrap->run())).code, "bootstrap_failed");
  EXPECT_FALSE(f.firebase->coreInitialized());
  // The options are checked before the core starts, so the run ends in stage 6 and 7 is never
  // reported.
  EXPECT_EQ(f.stages, std::vector<int>{6});
}

TEST(AppStartupCoordinator, OverlappingStartsShareOneFlightAndASuccessIsKept) {
  Fixture f;
  // The gate holds the first run inside the storage step, so the second start arrives while it is
  // in flight.
  f.gate.emplace();
  SharedTask<BootstrapResult> a = f.coordinator->start();
  SharedTask<BootstrapResult> b = f.coordinator->start();
  EXPECT_TRUE(a.sameAs(b));
  EXPECT_FALSE(a.isDone());
  f.gate->complete();
  EXPECT_TRUE(isSuccess(testing::runTask(a)));
  EXPECT_TRUE(isSuccess(testing::runTask(b)));
  EXPECT_EQ(f.storageOpens, 1);

  const SharedTask<BootstrapResult> cached = f.coordinator->start();
  EXPECT_TRUE(cached.isDone());
  EXPECT_EQ(f.storageOpens, 1);
  // Three stages for three starts: one run reported 6, 7 and 9, and the cached start reported
  // nothing.
  EXPECT_EQ(f.stages.size(), 3u);
}

TEST(AppStartupCoordinator, AFailureIsNotKeptSoTheNextStartRunsAgain) {
  Fixture f;
  f.storageFails = true;
  f.gate.emplace();
  SharedTask<BootstrapResult> a = f.coordinator->start();
  SharedTask<BootstrapResult> b = f.coordinator->start();
  f.gate->complete();
  EXPECT_EQ(failureOf(testing::runTask(a)).code, "bootstrap_failed");
  EXPECT_EQ(failureOf(testing::runTask(b)).code, "bootstrap_failed");
  EXPECT_EQ(f.storageOpens, 1);
  // Without a gate the next storage step does not wait; it still fails, since storageFails is left
  // on.
  f.gate.reset();
  SharedTask<BootstrapResult> c = f.coordinator->start();
  EXPECT_FALSE(c.sameAs(a));
  testing::runTask(c);
  EXPECT_EQ(f.storageOpens, 2);
}

TEST(FirebaseRuntimeCoordinator, DegradedModeStartsNothingAndReportsTheServiceUnavailable) {
  Fixture f(FirebaseRuntimeMode::degraded);
  f.options = {};  // would fail if asked
  EXPECT_TRUE(isSuccess(testing::runTask(f.bootstrap->run())));
  EXPECT_EQ(f.coreStarts, 0);
  // The run succeeds, but capabilities are installed with the service marked unavailable.
  EXPECT_EQ(f.installs, std::vector<bool>{false});
  f.firebase->registerBackgroundMessages();
  testing::runTask(f.firebase->initializeForegroundMessages({}));
  EXPECT_EQ(f.backgroundRegistrations, 0);
  EXPECT_EQ(f.pushSetups, 0);

  // The same calls in full mode count one each, so the zeros above come from the mode. No
  // bootstrap runs here, so neither call needs a started core.
  Fixture full;
  full.firebase->registerBackgroundMessages();
  testing::runTask(full.firebase->initializeForegroundMessages({}));
  EXPECT_EQ(full.backgroundRegistrations, 1);
  EXPECT_EQ(full.pushSetups, 1);
}

}  // namespace
}  // namespace talvo
