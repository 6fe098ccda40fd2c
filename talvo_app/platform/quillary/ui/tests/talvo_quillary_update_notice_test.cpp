// The update notice against the fake backend's release-policy route.

#include "platform/quillary/ui/talvo_quillary_update_notice.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_text.h"
#include "platform/tests/recording_launcher.h"
#include "services/tests/release_policy_test_support.h"
#include "testing/qt_test_support.h"
#include "utils/json.h"

#include <vexa/ui/environment.h>

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

// The tests create widgets, which need a QApplication and not just a QCoreApplication.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::RecordingLauncher;
using namespace std::chrono_literals;

// The English wording that the notice must show in place of its Arabic source string.
const QString kFailure =
    QStringLiteral("Could not open a suitable update for this device. Try again shortly.");

// Installed build 120.
Json policy(int latest, const char* link = "https://127.0.0.1/#downloads", bool enabled = true,
            bool notice = true) {
  // The defaults describe an offer that passes the other checks, so a case changes only what it
  // tests: policy(130) is newer than the installed 120, policy(120) is not.
  return Json{{"platform", "windows"},   {"enabled", enabled},      {"minimum_build", 0},
              {"latest_build", latest},  {"notice_enabled", notice}, {"store_url", link}};
}

class UpdateNoticeTest : public testing::ReleasePolicyTest {
 protected:
  void SetUp() override {
    ReleasePolicyTest::SetUp();
    launcher_.opened.clear();
    launcher_.answer = true;
  }

  std::unique_ptr<TalvoQuillaryUpdateNotice> makeNotice(bool inlineForm = false) {
    TalvoQuillaryUpdateNotice::Options o;
    o.client = client(QStringLiteral("120"));
    // The notice keeps just this pointer. The fixture outlives the notices, which are locals of
    // the test bodies.
    o.launcher = &launcher_;
    return std::make_unique<TalvoQuillaryUpdateNotice>(inlineForm, o, nullptr);
  }

  // An attempt is over once opening() is false again; a false return means that it was still
  // running after ten seconds.
  static bool settle(const TalvoQuillaryUpdateNotice& notice) {
    return testing::pumpUntil([&] { return !notice.opening(); }, 10s);
  }
  // Calls the callback directly, past any handling of busy in the button, so the notice's own
  // guard is what gets tested.
  static void press(TalvoQuillaryUpdateNotice& notice) { notice.button()->fields().onPressed(); }

  RecordingLauncher launcher_;
};

TEST_F(UpdateNoticeTest, LaunchesOnlyANewerOfferedBuildAtAPublisherAddress) {
  // Values left out mean a normal reply, a willing launcher and no launch. launches says whether
  // the launcher is called, not whether it succeeds, so the refusing case sets it to true.
  struct Case {
    const char* what;
    Json policy;
    int status = 0;  // a scripted reply status
    bool launcherAnswer = true;
    bool launches = false;
  } cases[] = {
      {"newer build", policy(130), 0, true, true},
      {"equal build", policy(120)},
      {"updates and notice off", policy(130, "https://127.0.0.1/#downloads", false, false)},
      {"notice alone on", policy(130, "https://127.0.0.1/#downloads", false, true), 0, true, true},
      {"http address", policy(130, "http://127.0.0.1/#downloads")},
      {"a port", policy(130, "https://127.0.0.1:8443/#downloads")},
      {"user info", policy(130, "https://user@127.0.0.1/#downloads")},
      {"server error", policy(130), 500},
      {"launcher refuses", policy(130), 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setPolicy(c.policy);
    // Drops the failure scripted by an earlier case, so that the 500 does not carry over into the
    // launcher case.
    server_->clearFailures();
    if (c.status) server_->scriptFailure(kRoute, {.status = c.status});
    launcher_.opened.clear();
    launcher_.answer = c.launcherAnswer;
    auto notice = makeNotice();
    press(*notice);
    // Read before any events are pumped: the press itself must already have marked the attempt.
    EXPECT_TRUE(notice->opening());
    EXPECT_TRUE(notice->button()->fields().busy);
    ASSERT_TRUE(settle(*notice));
    ASSERT_EQ(launcher_.opened.size(), c.launches ? 1u : 0u);
    if (c.launches) EXPECT_EQ(launcher_.opened[0], QUrl(QStringLiteral("https://127.0.0.1/#downloads")));
    // Success needs both a call and a yes. For the refusing launcher this is !(true && false), so
    // the failure text shows although the link was handed over.
    const bool failed = !(c.launches && c.launcherAnswer);
    EXPECT_EQ(notice->failed(), failed);
    // The notice is never shown here, so isVisible() would be false either way; isVisibleTo()
    // tells whether the text would show along with it.
    EXPECT_EQ(notice->failureText()->isVisibleTo(notice.get()), failed);
    EXPECT_EQ(notice->failureText()->text(), kFailure);
    EXPECT_FALSE(notice->button()->fields().busy);
    EXPECT_TRUE(notice->button()->isEnabledForTaps());
  }
}

TEST_F(UpdateNoticeTest, OneAttemptAtATimeAndTheNextClearsTheFailure) {
  // The first attempt must fail, so that there is a failure for the next one to clear.
  setPolicy(policy(120));
  auto notice = makeNotice();
  press(*notice);
  ASSERT_TRUE(settle(*notice));
  ASSERT_TRUE(notice->failed());

  setPolicy(policy(130));
  // The delay keeps the second attempt open while the extra presses are made.
  server_->scriptFailure(kRoute, {.delay = 400ms});
  // Forgets the first attempt's request, so the count below covers only the second.
  server_->clearRequestLog();
  press(*notice);
  EXPECT_FALSE(notice->failed());  // cleared as the attempt starts
  EXPECT_FALSE(notice->failureText()->isVisibleTo(notice.get()));
  press(*notice);
  notice->button()->fields().onPressed();
  ASSERT_TRUE(settle(*notice));
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(launcher_.opened.size(), 1u);
  EXPECT_FALSE(notice->failed());
}

TEST_F(UpdateNoticeTest, LeavingDuringTheRequestChangesNothingAfterwards) {
  setPolicy(policy(130));
  server_->scriptFailure(kRoute, {.delay = 300ms});
  auto notice = makeNotice();
  press(*notice);
  ASSERT_TRUE(notice->opening());
  // Destroys the notice while its request is pending. Pumping for 700 ms goes well past the 300 ms
  // delay, so a late reply would have had time to reach the launcher.
  notice.reset();
  testing::pumpFor(700ms);
  EXPECT_TRUE(launcher_.opened.empty());
}

TEST_F(UpdateNoticeTest, InlineFormHoldsOnlyTheFailureTextAndTheButton) {
  // An equal build makes the attempt fail, so the failure text can be checked in both forms.
  setPolicy(policy(120));
  for (const bool inlineForm : {true, false}) {
    auto notice = makeNotice(inlineForm);
    for (const char* name : {"update-notice-icon", "update-notice-title", "update-notice-body"})
      EXPECT_EQ(notice->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, !inlineForm)
          << name;
    EXPECT_TRUE(notice->button()->fields().expand);
    EXPECT_EQ(notice->button()->fields().label, QStringLiteral("Update app"));
    if (!inlineForm) {
      EXPECT_EQ(notice->findChild<TalvoText*>(QStringLiteral("update-notice-title"))->text(),
                QStringLiteral("Update Talvo on this device"));
    }
    press(*notice);
    ASSERT_TRUE(settle(*notice));
    EXPECT_TRUE(notice->failureText()->isVisibleTo(notice.get()));
  }
}

}  // namespace
}  // namespace talvo
