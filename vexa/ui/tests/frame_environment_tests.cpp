/*
 * Checks when frame work runs and how the environment reports language, platform and window state.
 * The scheduler tests either pump frames by hand or let the event loop or a bound paint carry
 * them, and compare the order in which callbacks ran. The first environment tests set values on an
 * Environment of their own and count change signals; the last ones act on the fixture's real
 * window and pump events before they read the environment.
 */
#include "ui_fixture.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QSignalSpy>

#include <vector>

namespace vexa::ui::testing {
namespace {

// Requests collapse into one pending frame: five schedules and one requestFrame give a single run,
// and the next pump finds nothing to do and returns false.
TEST(FrameSchedulerTest, FrameTaskRunsOncePerPumpedFrameHoweverOftenRequested) {
  FrameScheduler scheduler;
  scheduler.setManual(true);
  int runs = 0;
  FrameTask rebuild([&] { ++runs; }, scheduler);
  for (int i = 0; i < 5; ++i) rebuild.schedule();
  scheduler.requestFrame();
  EXPECT_TRUE(scheduler.hasScheduledFrame());
  EXPECT_EQ(runs, 0);  // manual: nothing runs until pumped

  EXPECT_TRUE(scheduler.pumpFrame());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(scheduler.pumpFrame());  // nothing requested since
  EXPECT_EQ(runs, 1);

  rebuild.schedule();
  rebuild.schedule();
  EXPECT_TRUE(scheduler.pumpFrame());
  EXPECT_EQ(runs, 2);
  // The pump that found nothing does not count as a frame, so three pumps after two bursts of
  // requests leave the number at 2.
  EXPECT_EQ(scheduler.frameNumber(), 2u);
}

// A post-frame callback is itself a reason for a frame, so pumpFrames goes on until none is left:
// frame 1 runs "after 1", which queues "after 2" for frame 2, and the return value is 2.
TEST(FrameSchedulerTest, PostFrameCallbacksRunAfterTheFrameAndLaterOnesWaitForTheNext) {
  FrameScheduler scheduler;
  scheduler.setManual(true);
  std::vector<QString> order;
  QObject::connect(&scheduler, &FrameScheduler::frame,
                   [&](quint64 n) { order.push_back(QStringLiteral("frame %1").arg(n)); });
  scheduler.addPostFrameCallback([&] {
    order.push_back("after 1");
    // Added after the frame: belongs to the next one.
    scheduler.addPostFrameCallback([&] { order.push_back("after 2"); });
  });
  EXPECT_EQ(scheduler.pumpFrames(), 2);
  EXPECT_EQ(order, (std::vector<QString>{"frame 1", "after 1", "frame 2", "after 2"}));
}

// The inner scope destroys the task while its run is still pending. The callback must not be
// called afterwards, since whatever it captured may be gone too.
TEST(FrameSchedulerTest, DestroyedTaskDropsItsPendingRun) {
  FrameScheduler scheduler;
  scheduler.setManual(true);
  int runs = 0;
  {
    FrameTask task([&] { ++runs; }, scheduler);
    task.schedule();
  }
  scheduler.pumpFrame();
  EXPECT_EQ(runs, 0);
}

// Without setManual the scheduler relies on the event loop, so an application must exist. schedule
// never runs the task inside the call, and two requests still give one run.
TEST(FrameSchedulerTest, AutomaticModeRunsARequestedFrameOnTheEventLoop) {
  ensureApplication();
  FrameScheduler scheduler;
  int runs = 0;
  FrameTask task([&] { ++runs; }, scheduler);
  task.schedule();
  task.schedule();
  EXPECT_EQ(runs, 0);
  pumpEvents();
  EXPECT_EQ(runs, 1);
}

// With a paint bound, the event loop asks for a paint and holds the frame back until
// beginPaintedFrame. Tasks run inside that call, ahead of the painting; post-frame callbacks wait
// until the event loop turns again after endPaintedFrame.
TEST(FrameSchedulerTest, ABoundPaintCarriesTheFrameAndItsCallbacksFollowThePaint) {
  ensureApplication();
  FrameScheduler scheduler;
  int paintRequests = 0;
  // Captured by reference, so the test can make the same binding refuse later on.
  bool canPaint = true;
  const int binding = scheduler.bindPaint([&] {
    ++paintRequests;
    return canPaint;
  });
  std::vector<QString> order;
  FrameTask rebuild([&] { order.push_back("rebuild"); }, scheduler);
  rebuild.schedule();
  scheduler.addPostFrameCallback([&] { order.push_back("after"); });
  pumpEvents();
  // Waiting for the paint: nothing ran on the event loop.
  EXPECT_GE(paintRequests, 1);
  EXPECT_TRUE(order.empty());

  ASSERT_TRUE(scheduler.beginPaintedFrame());
  order.push_back("paint");
  scheduler.endPaintedFrame();
  EXPECT_EQ(order, (std::vector<QString>{"rebuild", "paint"}));
  pumpEvents();
  EXPECT_EQ(order, (std::vector<QString>{"rebuild", "paint", "after"}));
  EXPECT_FALSE(scheduler.beginPaintedFrame());  // a paint without a requested frame

  // A driver that cannot paint now, or none at all, leaves the frame to the event loop.
  canPaint = false;
  scheduler.addPostFrameCallback([&] { order.push_back("unpainted"); });
  pumpEvents();
  EXPECT_EQ(order.back(), "unpainted");
  canPaint = true;
  scheduler.addPostFrameCallback([&] { order.push_back("unbound"); });
  // The request was made while the binding could still paint. Unbinding must hand that pending
  // frame back to the event loop, or the callback would wait for a paint that no longer comes.
  scheduler.unbindPaint(binding);
  pumpEvents();
  EXPECT_EQ(order.back(), "unbound");
}

// Old language codes map to their current ones whatever their case, as "IN" to "id" shows, and
// current codes pass through unchanged.
TEST(EnvironmentTest, LanguageCodesAreCanonicalised) {
  const std::pair<const char*, const char*> cases[] = {{"iw", "he"}, {"IN", "id"}, {"ji", "yi"},
                                                       {"jw", "jv"}, {"mo", "ro"}, {"ar", "ar"},
                                                       {"en", "en"}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(canonicalLanguageCode(given), expected) << given;
  }
  Environment environment;
  QSignalSpy localeChanges(&environment, &Environment::localeChanged);
  // Both separators are accepted, "_" here and "-" below. The two calls give two change signals,
  // and the old code "iw" still leads to Hebrew and a right-to-left layout.
  environment.setLocale("iw_IL");
  EXPECT_EQ(environment.languageCode(), "he");
  EXPECT_EQ(environment.locale().language(), QLocale::Hebrew);
  EXPECT_TRUE(environment.isRightToLeft());
  environment.setLocale("en-US");
  EXPECT_FALSE(environment.isRightToLeft());
  EXPECT_EQ(localeChanges.count(), 2);
}

// Window state outranks an active application: a minimised or unshown window is hidden even while
// the application is active. The inactive, hidden and suspended application states are tried with
// a window that is shown and not minimised.
TEST(EnvironmentTest, LifecycleFromApplicationAndWindowState) {
  struct Case {
    Qt::ApplicationState app;
    bool minimised;
    bool shown;
    AppLifecycleState expected;
  };
  const Case cases[] = {
      {Qt::ApplicationActive, false, true, AppLifecycleState::resumed},
      {Qt::ApplicationInactive, false, true, AppLifecycleState::inactive},
      {Qt::ApplicationActive, true, true, AppLifecycleState::hidden},
      {Qt::ApplicationActive, false, false, AppLifecycleState::hidden},
      {Qt::ApplicationHidden, false, true, AppLifecycleState::hidden},
      {Qt::ApplicationSuspended, false, true, AppLifecycleState::paused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Environment::lifecycleFrom(c.app, c.minimised, c.shown), c.expected)
        << toString(c.expected).toStdString();
  }
}

TEST(EnvironmentTest, InjectedValuesAreObservableAndDefaultsFitTheDesktop) {
  Environment environment;
  EXPECT_EQ(environment.targetPlatform(), TargetPlatform::windows);
  EXPECT_EQ(toString(environment.targetPlatform()), "windows");
  EXPECT_EQ(environment.safeAreaInsets(), QMargins());
  EXPECT_EQ(environment.viewInsets(), QMargins());
  QSignalSpy platform(&environment, &Environment::targetPlatformChanged);
  QSignalSpy motion(&environment, &Environment::reducedMotionChanged);
  QSignalSpy scale(&environment, &Environment::textScaleFactorChanged);
  environment.setTargetPlatform(TargetPlatform::android);
  // Setting the value it already has must not signal again, so the platform spy stays at 1.
  environment.setTargetPlatform(TargetPlatform::android);
  environment.setReducedMotion(true);
  environment.setTextScaleFactor(1.3);
  EXPECT_EQ(platform.count(), 1);
  EXPECT_EQ(motion.count(), 1);
  EXPECT_EQ(scale.count(), 1);
  EXPECT_DOUBLE_EQ(environment.textScaleFactor(), 1.3);
}

using WindowEnvironmentTest = UiTest;

// The window is activated first because the resumed state needs an active application, and the
// later checks need a known start.
TEST_F(WindowEnvironmentTest, LifecycleGoesHiddenWhenMinimisedAndBackWhenRestored) {
  window->activateWindow();
  pumpEvents();
  ASSERT_EQ(environment->lifecycleState(), AppLifecycleState::resumed);
  QSignalSpy changes(environment, &Environment::lifecycleStateChanged);

  window->showMinimized();
  pumpEvents();
  EXPECT_EQ(environment->lifecycleState(), AppLifecycleState::hidden);

  window->showNormal();
  window->activateWindow();
  pumpEvents();
  EXPECT_EQ(environment->lifecycleState(), AppLifecycleState::resumed);
  // At least two changes, to hidden and back to resumed; the exact number is left open because the
  // window system may pass through inactive on the way.
  EXPECT_GE(changes.count(), 2);
}

TEST_F(WindowEnvironmentTest, WindowSizeFollowsTheWindow) {
  // Relies on the fixture's window starting at 800 by 600.
  EXPECT_EQ(environment->windowSize(), QSize(800, 600));
  QSignalSpy metrics(environment, &Environment::windowMetricsChanged);
  window->resize(640, 480);
  pumpEvents();
  EXPECT_EQ(environment->windowSize(), QSize(640, 480));
  EXPECT_GE(metrics.count(), 1);
}

// Switching the locale to Arabic must reach widgets that already exist: the layout reverses, so
// the back icon moves from the left of the title to its right, and directional icons flip without
// being rebuilt.
TEST_F(WindowEnvironmentTest, ArabicMirrorsARowAndTheBackIcon) {
  auto* row = new QWidget(window.get());
  auto* layout = new QHBoxLayout(row);
  auto* back = new IconView(QStringView(u"back"), 22, Qt::black, row);
  auto* title = new QLabel("Title", row);
  layout->addWidget(back);
  layout->addWidget(title);
  auto* forward = new IconView(15225, 18, Qt::black, row);
  auto* plain = new IconView(16729, 18, Qt::black, row);
  layout->addWidget(forward);
  layout->addWidget(plain);
  row->setGeometry(0, 0, 400, 40);
  row->show();
  pumpEvents();
  EXPECT_LT(back->x(), title->x());
  EXPECT_FALSE(back->isMirrored());

  QSignalSpy direction(environment, &Environment::layoutDirectionChanged);
  environment->setLocale("ar");
  pumpEvents();
  EXPECT_EQ(direction.count(), 1);
  EXPECT_EQ(row->layoutDirection(), Qt::RightToLeft);
  EXPECT_GT(back->x(), title->x());  // the row runs from the right
  EXPECT_TRUE(back->isMirrored());
  EXPECT_TRUE(forward->isMirrored());
  EXPECT_FALSE(plain->isMirrored());  // the home icon has no direction
}

}  // namespace
}  // namespace vexa::ui::testing
