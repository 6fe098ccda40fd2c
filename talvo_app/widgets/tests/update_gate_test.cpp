/*
 * Drives a TalvoMobileReleaseGate against scripted release policies and checks its decision, its
 * prompts and the moments at which it asks the server again. Building a gate starts its first
 * check, so a test sets the policy before makeGate() and waits for that check before it reads the
 * decision. Server replies are awaited in real time through the event loop, while the gate's
 * clock, the frames and the motion timers move only when a test advances them. The fixture's
 * preferences outlive each gate, which lets one test follow a dismissal from gate to gate. The
 * last test runs the safety controller alone, without the fixture.
 */
#include "widgets/mobile_release_gate.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_paint_effect.h"
#include "design_system/talvo_text.h"
#include "platform/tests/recording_launcher.h"
#include "services/app_update_signals.h"
#include "services/tests/release_policy_test_support.h"
#include "storage/preferences.h"
#include "utils/json.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "widgets/app_update_scopes.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/frame_scheduler.h>
#include <vexa/ui/testing/manual_timers.h>
#include <vexa/ui/testing/ui_test_support.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::RecordingLauncher;
using namespace std::chrono_literals;

// makeGate() gives its client "100", which is below the minimum of 120, so the tests expect the
// decision to be required.
Json requiredPolicy() {
  return Json{{"platform", "windows"}, {"enabled", true}, {"minimum_build", 120},
              {"latest_build", 120},   {"latest_version", "2.4.0"},
              {"store_url", "https://127.0.0.1/#downloads"}};
}

// With "100" against a minimum of 0 nothing is forced, but the latest build of 110 is newer and
// the notice is on, so the decision is optional. Passing another `latest` stands for a newer
// release, as 111 does after 110 was dismissed.
Json optionalPolicy(int latest = 110) {
  return Json{{"platform", "windows"}, {"enabled", false},   {"minimum_build", 0},
              {"latest_build", latest}, {"notice_enabled", true},
              {"store_url", "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.exe"}};
}

// Runs the event loop in slices of at most 10 ms until `done` holds, and answers false after 10 s.
// The condition is tested first, so one that already holds returns without handling any event. The
// limit is real time and is not moved by clock_.
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The gate receives bare pointers to the members below, so a gate must be destroyed before the
// fixture. The tests keep it in a local unique_ptr, which ends with the test body.
class UpdateGate : public testing::ReleasePolicyTest {
 protected:
  void SetUp() override {
    ReleasePolicyTest::SetUp();
    setPolicy(requiredPolicy());
    // Frames run only when a test pumps them, which lets it look at the state between a change and
    // the next frame.
    frames_.setManual(true);
    // Keeps the other tests independent of the fade; PromptFadesInAndOutOnUiTime switches motion
    // back on.
    environment_.setReducedMotion(true);
    environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    environment_.setScope(&host_);
    // Motion below host_ runs on uiTimers_, apart from clock_, which drives the gate's minute and
    // period rules.
    provideMotionTimers(&host_, uiTimers_);
    host_.resize(900, 700);
  }

  // The gate has host_ as its parent but is owned by the returned pointer. This does not delete it
  // twice: a destroyed QObject leaves its parent's child list, and the pointer goes before host_
  // does. Without a `child`, an empty widget stands in for the routes.
  std::unique_ptr<TalvoMobileReleaseGate> makeGate(QWidget* child = nullptr) {
    TalvoMobileReleaseGate::Options o;
    o.client = client(QStringLiteral("100"));
    o.preferences = &preferences_;
    o.launcher = &launcher_;
    o.clock = &clock_;
    o.timers = &clock_;
    o.frames = &frames_;
    auto gate = std::make_unique<TalvoMobileReleaseGate>(child ? child : new QWidget, o, &host_);
    // No layout sizes the gate, so it takes the host's 900 by 700 here; the hit test at (5, 5)
    // needs a real area.
    gate->resize(host_.size());
    return gate;
  }

  // The first turn of the event loop lets a queued event start its check. Without it, checking()
  // could still be false and the wait would end before that check began.
  static bool settle(TalvoMobileReleaseGate& gate) {
    QCoreApplication::processEvents();
    return waitFor([&] { return !gate.checking(); });
  }

  // A null root gives an empty list, so a missing prompt shows up as a failed comparison instead
  // of a crash. The search covers all descendants, not just direct children.
  static QStringList texts(const QWidget* root) {
    QStringList all;
    if (!root) return all;
    for (const auto* t : root->findChildren<TalvoText*>()) all << t->text();
    return all;
  }
  static QStringList buttons(const QWidget* root) {
    QStringList all;
    if (!root) return all;
    for (const auto* b : root->findChildren<TalvoButton*>()) all << b->fields().label;
    return all;
  }
  // Finds the button by object name and calls its callback directly, with no mouse event. `root`
  // must not be null here, unlike in texts() and buttons(). A failed ASSERT leaves only this
  // helper, and the calling test runs on.
  static void press(const QWidget* root, const char* name) {
    auto* button = root->findChild<TalvoButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->fields().onPressed) << name;
    button->fields().onPressed();
  }

  QWidget host_;
  vexa::ui::Environment environment_;
  vexa::ui::FrameScheduler frames_;
  vexa::ui::testing::ManualUiTimers uiTimers_;
  VirtualClock clock_;
  MemoryPreferencesStore preferences_;
  RecordingLauncher launcher_;
};


// The published installers are Windows files: here the update action opens the publisher's
// downloads page instead, and a link to that page is opened as it stands.
TEST_F(UpdateGate, UpdateNowOpensTheDownloadsPageRatherThanAnInstallerOfAnotherSystem) {
  struct Case {
    const char* store;
    const char* opened;
  };
  for (const Case& c : {Case{"https://127.0.0.1/downloads/talvo/Talvo-2.4.0.exe",
                             "https://127.0.0.1/#downloads"},
                        Case{"https://127.0.0.1/downloads/talvo/Talvo-2.4.0.msi",
                             "https://127.0.0.1/#downloads"},
                        Case{"https://127.0.0.1/#downloads", "https://127.0.0.1/#downloads"}}) {
    SCOPED_TRACE(c.store);
    Json policy = requiredPolicy();
    policy["store_url"] = c.store;
    setPolicy(policy);
    // The wait below ends as soon as anything was opened, so an entry left from the previous row
    // would satisfy it too early.
    launcher_.opened.clear();
    auto gate = makeGate();
    ASSERT_TRUE(settle(*gate));
    ASSERT_EQ(gate->decision(), TalvoAppUpdateDecision::required);
    press(gate->prompt(), "update-now");
    ASSERT_TRUE(waitFor([&] { return !launcher_.opened.empty(); }));
    EXPECT_EQ(launcher_.opened.front(), QUrl(QString::fromLatin1(c.opened)));
  }
  // The rule itself: unchanged where the installers run.
  const QUrl installer(QStringLiteral("https://www.example.test/downloads/talvo/Talvo-2.zip"));
  // The second argument tells whether the installers run on this system. With true the link comes
  // back unchanged; with false the scheme and host stay, and the path gives way to "/#downloads".
  EXPECT_EQ(TalvoAppUpdatePolicy::actionUrlFor(installer, true), installer);
  EXPECT_EQ(TalvoAppUpdatePolicy::actionUrlFor(installer, false),
            QUrl(QStringLiteral("https://www.example.test/#downloads")));
}

TEST_F(UpdateGate, RequiredUpdateBlocksTheRoutes) {
  auto gate = makeGate();
  ASSERT_TRUE(settle(*gate));
  EXPECT_EQ(gate->decision(), TalvoAppUpdateDecision::required);
  ASSERT_TRUE(gate->prompt());
  // A required update hides the routes as well as disabling them, while an optional one leaves
  // them visible. isVisibleTo() gives a useful answer although host_ itself is never shown.
  EXPECT_FALSE(gate->child()->isVisibleTo(&host_));
  EXPECT_FALSE(gate->child()->isEnabled());
  EXPECT_EQ(buttons(gate->prompt()), (QStringList{"Update now", "Check again"}));
  EXPECT_TRUE(texts(gate->prompt()).contains("Time for an update"));
  EXPECT_TRUE(texts(gate->prompt()).contains("Talvo 2.4.0"));
  // The barrier is no way out.
  QWidget* layer = gate->findChild<QWidget*>(QStringLiteral("required-update"));
  ASSERT_TRUE(layer);
  // A point near the corner lies outside the centred prompt, so the widget found there is the one
  // that takes clicks beside it.
  QWidget* barrier = layer->childAt(5, 5);
  ASSERT_TRUE(barrier);
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // In a release event the set of held buttons no longer contains the button that was let go,
  // hence Qt::NoButton here and Qt::LeftButton in the press.
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(barrier, &down);
  QCoreApplication::sendEvent(barrier, &up);
  EXPECT_TRUE(gate->promptShown());

  // Update now opens the link; a refusal shows the open-failed text and keeps the prompt.
  launcher_.answer = false;
  press(gate->prompt(), "update-now");
  ASSERT_TRUE(waitFor([&] { return gate->openFailed(); }));
  // The launcher records the attempt even when it answers false, so a refused link still counts as
  // one opening.
  ASSERT_EQ(launcher_.opened.size(), 1u);
  EXPECT_EQ(launcher_.opened.front(), QUrl("https://127.0.0.1/#downloads"));
  EXPECT_TRUE(texts(gate->prompt()).contains("Could not open the update link. Try again."));

  // A failed check keeps the last decision and says so.
  fake_backend::ScriptedFailure broken;
  broken.status = 500;
  server_->scriptFailure(kRoute, broken);
  press(gate->prompt(), "check-again");
  ASSERT_TRUE(settle(*gate));
  EXPECT_TRUE(gate->checkFailed());
  EXPECT_EQ(gate->decision(), TalvoAppUpdateDecision::required);
}

// The stored key joins the platform and the latest build. "windows:110" holds the prompt back in
// the second gate, and once the policy says 111 the key no longer matches, so the third gate shows
// its prompt.
TEST_F(UpdateGate, LaterPostponesThisReleaseAcrossGates) {
  setPolicy(optionalPolicy(110));
  {
    // This gate ends with the block, so the next one can learn of the dismissal only through
    // preferences_.
    auto gate = makeGate();
    ASSERT_TRUE(settle(*gate));
    EXPECT_EQ(gate->decision(), TalvoAppUpdateDecision::optional);
    ASSERT_TRUE(gate->prompt());
    EXPECT_TRUE(gate->child()->isVisibleTo(&host_));  // behind a dimming barrier
    EXPECT_FALSE(gate->child()->isEnabled());
    EXPECT_EQ(buttons(gate->prompt()), (QStringList{"Update now", "Later"}));
    press(gate->prompt(), "later");
    EXPECT_FALSE(gate->prompt());
    EXPECT_TRUE(gate->child()->isEnabled());
    EXPECT_EQ(preferences_.getString("talvo_update_dismissed"), "windows:110");
    // A manual check shows it again without forgetting the stored key.
    auto manual = testing::runTask(gate->manualCheck());
    EXPECT_EQ(manual, TalvoAppUpdateDecision::optional);
    EXPECT_TRUE(gate->prompt());
    EXPECT_EQ(preferences_.getString("talvo_update_dismissed"), "windows:110");
  }
  {
    auto gate = makeGate();
    ASSERT_TRUE(settle(*gate));
    // Dismissal holds back the prompt alone; the decision still reads optional.
    EXPECT_EQ(gate->decision(), TalvoAppUpdateDecision::optional);
    EXPECT_FALSE(gate->promptShown());
  }
  setPolicy(optionalPolicy(111));
  auto gate = makeGate();
  ASSERT_TRUE(settle(*gate));
  EXPECT_TRUE(gate->promptShown());
}

TEST_F(UpdateGate, ProtectedScreensHoldPromptsBackUntilAFrameAfterTheyClose) {
  for (const Json& policy : {requiredPolicy(), optionalPolicy()}) {
    setPolicy(policy);
    auto* routes = new QWidget;
    auto* reader = new TalvoUpdateProtectedSession(new QWidget, routes);
    auto gate = makeGate(routes);
    // The session was created under `routes` before there was a gate, and it finds the gate's
    // controller once the gate has taken `routes` as its child.
    EXPECT_EQ(reader->heldController(), gate->safety());
    ASSERT_TRUE(settle(*gate));
    // Pumping here shows that the prompt is held back by the session and is not merely waiting for
    // a frame.
    frames_.pumpFrames();
    EXPECT_NE(gate->decision(), TalvoAppUpdateDecision::none);
    EXPECT_FALSE(gate->prompt());
    EXPECT_TRUE(routes->isVisibleTo(&host_));
    EXPECT_TRUE(routes->isEnabled());

    // One protected screen replaces another within one frame: nothing flashes.
    delete reader;
    // The old session's release and this new protection both fall before the next frame, so by the
    // time that frame runs the routes are protected again.
    reader = new TalvoUpdateProtectedSession(new QWidget, routes);
    frames_.pumpFrames();
    EXPECT_FALSE(gate->prompt());

    delete reader;
    EXPECT_FALSE(gate->prompt());
    // Deleting the session does not bring the prompt up by itself; it comes with the first frame
    // afterwards.
    EXPECT_TRUE(frames_.pumpFrame());
    EXPECT_TRUE(gate->prompt());
  }
}

// The request count tells which triggers got through: 1 for the first check, 2 for a signal, 3 for
// the manual check, 4 for resuming while required, and 5 for the period.
TEST_F(UpdateGate, SignalsResumingAndThePeriodObeyTheMinuteRules) {
  setPolicy(optionalPolicy());
  auto gate = makeGate();
  ASSERT_TRUE(settle(*gate));
  ASSERT_EQ(requests(), 1);

  const auto signalAndSettle = [&] {
    TalvoAppUpdateSignals::notifyRequired();
    QCoreApplication::processEvents();
    ASSERT_TRUE(settle(*gate));
  };
  // Moves past the minute that began with the first check. The first signal is then taken, and the
  // second arrives at the same virtual instant and is dropped.
  clock_.advance(61s);
  signalAndSettle();
  signalAndSettle();  // within a minute of the last one taken
  EXPECT_EQ(requests(), 2);

  // Resuming within the minute checks only when the decision is required.
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  // SetUp() already left the state at resumed, so the app has to go inactive first for this to
  // count as a change.
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  ASSERT_TRUE(settle(*gate));
  EXPECT_EQ(requests(), 2);

  setPolicy(requiredPolicy());
  clock_.advance(61s);
  // Asserts only that the check returned a decision at all, since the answer is an optional; the
  // next line tests which one.
  ASSERT_TRUE(testing::runTask(gate->manualCheck()));
  ASSERT_EQ(gate->decision(), TalvoAppUpdateDecision::required);
  EXPECT_EQ(requests(), 3);
  clock_.advance(30s);
  // At 30 s a signal is dropped even for a required decision, and the count stays at 3. Resuming
  // just below is let through at the same age and makes it 4.
  signalAndSettle();  // a required decision checked 30 s ago
  EXPECT_EQ(requests(), 3);
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  ASSERT_TRUE(settle(*gate));
  EXPECT_EQ(requests(), 4);

  // The period checks only while resumed.
  clock_.advance(TalvoMobileReleaseGate::kPeriod);
  ASSERT_TRUE(settle(*gate));
  EXPECT_EQ(requests(), 5);
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  // A full period passes while hidden and the count stays at 5.
  clock_.advance(TalvoMobileReleaseGate::kPeriod);
  ASSERT_TRUE(settle(*gate));
  EXPECT_EQ(requests(), 5);
}

TEST_F(UpdateGate, SignalsDuringACheckCollapseIntoOneMore) {
  fake_backend::ScriptedFailure slow;
  // The delay keeps the first check open while the manual check and the signal arrive. It applies
  // to one request, so the follow-up is answered without it.
  slow.delay = 300ms;
  slow.times = 1;
  server_->scriptFailure(kRoute, slow);
  auto gate = makeGate();
  ASSERT_TRUE(gate->checking());
  // A manual check while one runs answers none.
  EXPECT_EQ(testing::runTask(gate->manualCheck()), std::nullopt);
  // Makes sure that the slow check is still running; otherwise the signal below would not arrive
  // during a check.
  ASSERT_TRUE(gate->checking());
  TalvoAppUpdateSignals::notifyRequired();
  QCoreApplication::processEvents();
  // Both conditions are needed, because the count reaches 2 while the second check is still
  // running. The extra turn of the event loop afterwards would let a third request show itself.
  ASSERT_TRUE(waitFor([&] { return requests() == 2 && !gate->checking(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(requests(), 2);
}

TEST_F(UpdateGate, ScopesReachTheScreensBelow) {
  auto* routes = new QWidget;
  auto* screen = new QWidget(routes);
  auto gate = makeGate(routes);
  const TalvoAppUpdateScope* scope = TalvoAppUpdateScope::maybeOf(screen);
  ASSERT_TRUE(scope);
  // The first check is under way as soon as the gate is built, and the scope already says so.
  EXPECT_TRUE(scope->checking);
  int told = 0;
  QObject dependant;
  TalvoAppUpdateScope::maybeOf(screen, &dependant, [&] { ++told; });
  ASSERT_TRUE(settle(*gate));
  // The end of the check reaches the registered callback exactly once.
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(TalvoAppUpdateScope::maybeOf(screen)->checking);
  EXPECT_EQ(TalvoUpdateSafetyScope::maybeOf(screen), gate->safety());
  QWidget outside;
  // This widget has no gate among its ancestors, so both lookups come back null.
  EXPECT_FALSE(TalvoAppUpdateScope::maybeOf(&outside));
  EXPECT_FALSE(TalvoUpdateSafetyScope::maybeOf(&outside));
}

TEST_F(UpdateGate, PromptFadesInAndOutOnUiTime) {
  environment_.setReducedMotion(false);
  setPolicy(optionalPolicy());
  auto gate = makeGate();
  ASSERT_TRUE(settle(*gate));
  QWidget* layer = gate->findChild<QWidget*>(QStringLiteral("optional-update"));
  ASSERT_TRUE(layer);
  ASSERT_TRUE(TalvoPaintEffect::of(layer));
  // The layer exists from the start of the fade but is still fully transparent, as no motion time
  // has passed.
  EXPECT_EQ(TalvoPaintEffect::of(layer)->opacity(), 0);
  vexa::ui::testing::advance(uiTimers_, 220ms);
  EXPECT_FALSE(TalvoPaintEffect::of(layer));  // at rest: fully shown, full size

  // A QPointer turns null when its widget is destroyed, which lets the test follow the layer after
  // the gate has let go of it.
  QPointer<QWidget> leaving(layer);
  press(gate->prompt(), "later");
  // The gate gives up the prompt at once, while its layer stays for the fade. The layer must pass
  // mouse events through, or it would go on blocking the routes until it is gone.
  EXPECT_FALSE(gate->prompt());
  ASSERT_TRUE(leaving);
  EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
  vexa::ui::testing::advance(uiTimers_, 100ms);
  ASSERT_TRUE(leaving);
  // The layer is still there after 100 ms, and the fade out is over by 160 ms.
  vexa::ui::testing::advance(uiTimers_, 60ms);
  // An ordinary pass of the event loop may leave a deleteLater() pending, so the deferred deletion
  // is delivered explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(leaving);
}

TEST(TalvoUpdateSafetyController, ReleasesOnceAndNotifiesOncePerFrame) {
  vexa::ui::FrameScheduler frames;
  frames.setManual(true);
  TalvoUpdateSafetyController controller(&frames);
  int changes = 0;
  QObject::connect(&controller, &TalvoUpdateSafetyController::changed, [&] { ++changes; });
  auto a = controller.protect();
  auto b = controller.protect();
  a();
  // Calling the same release again has no effect: two protections less one release leave a count
  // of 1, not 0.
  a();
  EXPECT_EQ(controller.protectedCount(), 1);
  EXPECT_EQ(changes, 0);
  // Two protections and a release happened before this frame, and together they give a single
  // notification.
  frames.pumpFrames();
  EXPECT_EQ(changes, 1);
  controller.dispose();
  // Releasing after dispose() must do no harm, and the next frame brings no further notification.
  b();
  frames.pumpFrames();
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace talvo
