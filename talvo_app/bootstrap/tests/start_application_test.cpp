/*
 * Runs the start-up sequence from the origin check to the first frame, with closures that count
 * and log in place of real services. A Sequence joins the Firebase coordinator, the bootstrap, the
 * start-up coordinator and TalvoStartup, and gathers their effects in shared vectors. Each test
 * prepares the preferences, runs a start and compares the log, failures and counters. Frames run
 * only when a test calls renderFrame, so work put off to a frame can be told from work done during
 * the start.
 */
#include "bootstrap/start_application.h"
#include "bootstrap/backend_environment.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <vector>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

const QString kStartOrigin = QStringLiteral("https://api.talvo.test");

// The whole sequence over counted collaborators; frames are run by hand.
struct Sequence {
  // The closures capture this and the later objects hold pointers to the earlier ones, so a
  // Sequence must stay where it was constructed. Members are declared in the order they depend on
  // each other, so the users are destroyed before what they use.
  Sequence() {
    FirebaseRuntimeCoordinator::Collaborators f;
    f.optionsProvider = [] { return DefaultFirebaseOptions{}; };
    f.initializer = [](DefaultFirebaseOptions) -> QCoro::Task<void> { co_return; };
    // The count goes up before the throw, so a test can see both that registration was tried and
    // that the start still succeeded.
    f.registerBackgroundHandler = [this] {
      ++backgroundRegistrations;
      throw StateError(QStringLiteral("no messaging client"));  // ignored
    };
    firebase = std::make_unique<FirebaseRuntimeCoordinator>(FirebaseRuntimeMode::full, f);
    AppBootstrap::Collaborators b;
    b.stageReporter = [this](StartupStage s) { log.push_back(QString::number(stageIndex(s))); };
    b.firebaseRuntime = firebase.get();
    b.localStorageInitializer = [this]() -> QCoro::Task<void> {
      ++bootstrapRuns;
      co_return;
    };
    b.installCapabilities = [](bool) {};
    bootstrap = std::make_unique<AppBootstrap>(b);
    coordinator = std::make_unique<AppStartupCoordinator>(*bootstrap);
    TalvoStartup::Collaborators c;
    // The same reporter serves the bootstrap and the start-up, so stages from both land in one log
    // in the order they happen.
    c.stage = b.stageReporter;
    c.ready = [this] { log.push_back(QStringLiteral("ready")); };
    c.capture = [this](const std::exception_ptr&, const QString& component) {
      captured.push_back(component);
    };
    c.backendOrigin = kStartOrigin;
    c.preferences = [this]() -> PreferencesStore& { return preferences; };
    c.coordinator = coordinator.get();
    c.firebaseRuntime = firebase.get();
    // Keeps the retry closure instead of showing anything, so a test can press retry by calling
    // it.
    c.showFailureApp = [this](const BootstrapFailure& failure, std::function<QCoro::Task<void>()> again) {
      shownFailures.push_back(failure);
      retry = std::move(again);
    };
    c.startRootView = [this](FirebaseRuntimeCoordinator&) {
      log.push_back(QStringLiteral("root"));
    };
    c.afterNextFrame = [this](std::function<void()> callback) { frames.push_back(callback); };
    startup = std::make_unique<TalvoStartup>(c);
  }

  void renderFrame() {
    // The list is taken out before any callback runs. A callback that asks for another frame then
    // adds to the empty list, for the next renderFrame, without disturbing this loop.
    auto due = std::move(frames);
    frames.clear();
    for (auto& callback : due) callback();
  }

  MemoryPreferencesStore preferences;
  std::unique_ptr<FirebaseRuntimeCoordinator> firebase;
  std::unique_ptr<AppBootstrap> bootstrap;
  std::unique_ptr<AppStartupCoordinator> coordinator;
  std::unique_ptr<TalvoStartup> startup;
  std::vector<QString> log;
  std::vector<QString> captured;
  std::vector<BootstrapFailure> shownFailures;
  std::vector<std::function<void()>> frames;
  std::function<QCoro::Task<void>()> retry;
  int backgroundRegistrations = 0, bootstrapRuns = 0;
};

TEST(TalvoStartup, AFirstStartReportsEveryStageThenReadyAfterTheFirstFrame) {
  Sequence s;
  EXPECT_TRUE(isSuccess(testing::runTask(s.startup->startApplication())));
  // Stages are logged as numbers and the root view as a word, so one comparison covers both order
  // and completeness. "ready" is not here yet because its callback is still waiting in frames.
  EXPECT_EQ(s.log, (std::vector<QString>{"5", "6", "7", "9", "10", "11", "root"}));
  EXPECT_EQ(s.backgroundRegistrations, 1);
  s.renderFrame();
  EXPECT_EQ(s.log.back(), "ready");
  EXPECT_TRUE(s.shownFailures.empty());
  // The first start had no stored origin, so it wrote its own, which later starts are compared
  // with.
  EXPECT_EQ(s.preferences.stored()["talvo.backendOrigin.v1"], "https://api.talvo.test");
}

TEST(TalvoStartup, AMismatchedPinFailsBeforeTheServicesAndARetryRunsTheWholeStartAgain) {
  Sequence s;
  // Stores a pin that differs from kStartOrigin before the start, which makes the origin check
  // fail.
  s.preferences.setString(QString::fromLatin1(kBackendOriginPreferenceKey),
                          QStringLiteral("https://other.test"));
  const BootstrapResult result = testing::runTask(s.startup->startApplication());
  const BootstrapFailure expected{"backend_environment_mismatch",
                                  "Talvo could not safely initialize this server environment."};
  EXPECT_EQ(std::get<BootstrapFailure>(result), expected);
  ASSERT_EQ(s.shownFailures.size(), 1u);
  EXPECT_EQ(s.shownFailures[0], expected);
  EXPECT_EQ(s.captured, std::vector<QString>{"bootstrap"});
  EXPECT_EQ(s.bootstrapRuns, 0);
  // The start stopped after its first reported stage, 5. Together with the zero bootstrapRuns,
  // this shows that local storage was never initialised against the wrong server.
  EXPECT_EQ(s.log, std::vector<QString>{"5"});
  // No frame callback was queued, so a failed start cannot report ready later.
  EXPECT_TRUE(s.frames.empty());
  ASSERT_TRUE(s.startup->lastResult());
  EXPECT_FALSE(isSuccess(*s.startup->lastResult()));

  // The pin is fixed outside the app; the failure app's retry picks that up.
  s.preferences.remove(QString::fromLatin1(kBackendOriginPreferenceKey));
  ASSERT_TRUE(s.retry);
  testing::runTask(s.retry());
  EXPECT_EQ(s.bootstrapRuns, 1);
  // The log is not cleared between runs: the first "5" belongs to the failed start, and the second
  // begins a full run from 5 to the root view.
  EXPECT_EQ(s.log, (std::vector<QString>{"5", "5", "6", "7", "9", "10", "11", "root"}));
  EXPECT_TRUE(isSuccess(*s.startup->lastResult()));
}

TEST(TalvoStartup, AnUnreadableStoreIsAStorageFailure) {
  Sequence s;
  // With no pin stored, the start has to write one. The refused write gives the storage code,
  // distinct from the mismatch code above.
  s.preferences.setRefuseWrites(true);
  const BootstrapResult result = testing::runTask(s.startup->startApplication());
  EXPECT_EQ(std::get<BootstrapFailure>(result).code, "backend_environment_storage");
}

}  // namespace
}  // namespace talvo
