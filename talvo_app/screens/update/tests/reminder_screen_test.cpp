/*
 * Drives the reminder page against a scripted policy server and a launcher that records links
 * instead of opening them. A test sets the policy, calls the button's press handler and runs the
 * event loop until busy() turns false, then compares the status, the recorded links and the number
 * of requests. The client is set up with build "120" throughout, so the policy's latest build
 * decides between "up to date" and a launch.
 */
#include "screens/update/app_update_reminder_screen.h"

#include "design_system/talvo_button.h"
#include "platform/tests/recording_launcher.h"
#include "services/tests/release_policy_test_support.h"
#include "testing/qt_test_support.h"
#include "utils/json.h"

#include <vexa/ui/environment.h>

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::RecordingLauncher;
using namespace std::chrono_literals;

// Both switches are on, and the default link uses the same host as makeScreen()'s default
// publisher.
Json policy(int minimum, int latest, const char* link = "https://127.0.0.1/#downloads") {
  return Json{{"platform", "windows"}, {"enabled", true},       {"minimum_build", minimum},
              {"latest_build", latest}, {"notice_enabled", true}, {"store_url", link}};
}

class ReminderScreen : public testing::ReleasePolicyTest {
 protected:
  // The publisher host reaches only the client; the page's own link check is not told about it.
  std::unique_ptr<TalvoAppUpdateReminderScreen> makeScreen(
      QString publisherHost = QStringLiteral("127.0.0.1")) {
    TalvoAppUpdateReminderScreen::Options o;
    o.client = client(QStringLiteral("120"), publisherHost);
    o.launcher = &launcher_;
    return std::make_unique<TalvoAppUpdateReminderScreen>(o, nullptr);
  }

  // Calls the handler directly, without a mouse event. If a check is already running the press has
  // no effect and the loop just waits for that check. Returns false when the page is still busy
  // after 10 seconds.
  static bool pressAndSettle(TalvoAppUpdateReminderScreen& screen) {
    screen.button()->fields().onPressed();
    QElapsedTimer timer;
    timer.start();
    while (screen.busy()) {
      if (timer.elapsed() > 10000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  RecordingLauncher launcher_;
};

// The last two cases share one policy, 130 against the installed 120, and differ only in the
// launcher's answer. A refused launch still counts as one recorded link, because the page did try
// it.
TEST_F(ReminderScreen, StatusByPolicy) {
  struct Case {
    const char* what;
    Json policy;
    bool launcherAnswer;
    std::optional<QString> status;
    bool launches;
  } cases[] = {
      {"equal builds", policy(120, 120), true,
       QStringLiteral("This device is already up to date."), false},
      {"both switches off",
       Json{{"platform", "windows"}, {"enabled", false}, {"minimum_build", 0},
            {"latest_build", 200}, {"notice_enabled", false}},
       true, QStringLiteral("No update is available for this device right now."), false},
      {"refused policy", Json{{"platform", "android"}}, true,
       QStringLiteral("No update is available for this device right now."), false},
      {"newer build opened", policy(0, 130), true, std::nullopt, true},
      {"newer build, launcher refuses", policy(0, 130), false,
       QStringLiteral("Unable to open the update. Please try again."), true},
  };
  for (const Case& c : cases) {
    setPolicy(c.policy);
    // The launcher is shared by all cases, so links recorded by the previous one must be dropped
    // first.
    launcher_.opened.clear();
    launcher_.answer = c.launcherAnswer;
    auto screen = makeScreen();
    ASSERT_TRUE(pressAndSettle(*screen)) << c.what;
    EXPECT_EQ(screen->status(), c.status) << c.what;
    EXPECT_EQ(launcher_.opened.size(), c.launches ? 1u : 0u) << c.what;
  }
}

TEST_F(ReminderScreen, LinkOutsideThePublisherIsNeverOpened) {
  // The client was told of another host; the page holds to the build's own.
  setPolicy(policy(0, 130, "https://downloads.talvo.test/#downloads"));
  auto screen = makeScreen(QStringLiteral("downloads.talvo.test"));
  ASSERT_TRUE(pressAndSettle(*screen));
  // This text, not the "no update" one, shows that the client accepted the policy and that the
  // page's own check stopped the link.
  EXPECT_EQ(screen->status(), QStringLiteral("Unable to open the update. Please try again."));
  EXPECT_TRUE(launcher_.opened.empty());
}

TEST_F(ReminderScreen, UnreachableServerThenRetry) {
  setPolicy(policy(120, 120));
  // Shared with the callback below, so the test can flip it after the options have been copied
  // into the screen.
  auto reachable = std::make_shared<bool>(false);
  TalvoAppUpdateReminderScreen::Options o;
  o.client = client(QStringLiteral("120"));
  const QString origin = QString::fromStdString(server_->origin());
  // Port 1 on the loop-back refuses connections.
  o.client.apiBase = [origin, reachable] {
    return (*reachable ? origin : QStringLiteral("https://127.0.0.1:1")) +
           QStringLiteral("/api/v2");
  };
  TalvoAppUpdateReminderScreen screen(o, nullptr);
  ASSERT_TRUE(pressAndSettle(screen));
  EXPECT_EQ(screen.status(), QStringLiteral("Unable to check for updates. Please try again."));
  *reachable = true;
  // The page keeps its client between presses, so this attempt succeeds only because the base
  // address is asked for again.
  ASSERT_TRUE(pressAndSettle(screen));
  EXPECT_EQ(screen.status(), QStringLiteral("This device is already up to date."));
  // Only the second attempt reached the server; the first was refused at the other port.
  EXPECT_EQ(requests(), 1);
}

TEST_F(ReminderScreen, PressWhileCheckingDoesNothing) {
  setPolicy(policy(120, 120));
  fake_backend::ScriptedFailure slow;
  // The delay keeps the first check in flight long enough for the second press to arrive during
  // it.
  slow.delay = 300ms;
  slow.times = 1;
  server_->scriptFailure(kRoute, slow);
  auto screen = makeScreen();
  screen->button()->fields().onPressed();
  ASSERT_TRUE(screen->busy());
  EXPECT_TRUE(screen->button()->showsSpinner());
  // Presses a second time, which the busy page ignores, and then waits for the first check; the
  // single request below confirms it.
  ASSERT_TRUE(pressAndSettle(*screen));
  EXPECT_EQ(requests(), 1);
  EXPECT_FALSE(screen->button()->showsSpinner());
}

TEST_F(ReminderScreen, ArabicTexts) {
  setPolicy(policy(120, 120));
  QWidget host;
  vexa::ui::Environment environment;
  environment.setLocale(QStringLiteral("ar"));
  environment.setScope(&host);
  TalvoAppUpdateReminderScreen::Options o;
  o.client = client(QStringLiteral("120"));
  // Created after the environment is attached to its parent, because the constructor reads its
  // texts from there.
  auto* screen = new TalvoAppUpdateReminderScreen(o, &host);
  EXPECT_EQ(screen->button()->fields().label, QStringLiteral("تحديث التطبيق"));
  ASSERT_TRUE(pressAndSettle(*screen));
  EXPECT_EQ(screen->status(), QStringLiteral("الجهاز ده عليه آخر إصدار بالفعل."));
}

}  // namespace
}  // namespace talvo
