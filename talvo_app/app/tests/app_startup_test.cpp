// Starts the real Talvo from a temporary bundle with app.so as its data/app.so and reads the
// startup journal the run leaves behind.

#include "app/tests/app_run_fixture.h"

#include "config/package_info.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

namespace talvo {
namespace {

using namespace talvo::testing;

class AppStartupTest : public AppRunTest {
 protected:
  void RunMainRoad(const std::string& suffix) {
    fake_backend::FakeBackend backend;
    backend.start();
    StoreLanguage(suffix);
    Start(MakeBundle(TALVO_STARTUP_TEST_APP), Drive("main_road", suffix, backend.origin()));
    EXPECT_EQ(Result(90s), "OK");
    KeepScreenshots();
    // The splash lasts only while the language loads and the start decides; it is saved when
    // the driver catches it, not required.
    for (const char* shot : {"intro", "sign_in", "email", "home"}) {
      EXPECT_TRUE(fs::exists(out_ / ("main_road_" + std::string(shot) + "_" + suffix + ".png")))
          << shot;
    }
    // The login went through and the server accepted a device report.
    bool login = false;
    bool report = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(login && report) && std::chrono::steady_clock::now() < deadline) {
      for (const auto& request : backend.requestLog()) {
        if (request.route == "POST /api/v1/login" && request.status == 200) login = true;
        if (request.route == "POST /api/v1/devices/app-version" && request.status == 200) {
          report = true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(login);
    EXPECT_TRUE(report);
    backend.stop();
  }

  // The main road on to the profile page and its edit page.
  void RunEditProfileRoad(const std::string& suffix) {
    fake_backend::FakeBackend backend;
    backend.start();
    StoreLanguage(suffix);
    Start(MakeBundle(TALVO_STARTUP_TEST_APP), Drive("edit_profile", suffix, backend.origin()));
    EXPECT_EQ(Result(90s), "OK");
    KeepScreenshots();
    EXPECT_TRUE(fs::exists(out_ / ("edit_profile_" + suffix + ".png")));
    backend.stop();
  }

};

TEST_F(AppStartupTest, TheAppStartsUpAndReportsReadyAfterItsFirstFrame) {
  const pid_t pid = Start(MakeBundle(TALVO_STARTUP_TEST_APP));
  const auto record = WaitFor(StartupStage::firstFrame, kStateReady, 30s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->stage(), StartupStage::firstFrame);
  EXPECT_EQ(record->state(), kStateReady);
  // The origin was pinned on the way.
  std::ifstream prefs(root_ / "home" / "config" / "Talvo" / "preferences.json");
  std::string text((std::istreambuf_iterator<char>(prefs)), {});
  EXPECT_NE(text.find("talvo.backendOrigin.v1"), std::string::npos) << text;
  ::kill(pid, SIGTERM);
}

// The desktop's logout or shutdown: the run ends through the quit path and is recorded clean,
// so the next start reports no unclean exit.
TEST_F(AppStartupTest, AQuitSignalEndsTheRunCleanly) {
  const pid_t pid = Start(MakeBundle(TALVO_STARTUP_TEST_APP));
  ASSERT_TRUE(WaitFor(StartupStage::firstFrame, kStateReady, 30s));
  int status = 0;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  pid_t ended = 0;
  while (ended != pid && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended != pid) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(ended, pid) << "still running";
  std::erase(started_, pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto record = Current();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state(), kStateCleanExit);
}

// A preferences file cut short: the start goes on as a first run, to the intro (in English,
// the stored Arabic being unreadable), and says so; the file is kept aside.
TEST_F(AppStartupTest, ADamagedPreferencesFileStartsAfreshWithANotice) {
  fake_backend::FakeBackend backend;
  backend.start();
  StorePreferences(R"({"language":"ar","books_1_2":)");
  Start(MakeBundle(TALVO_STARTUP_TEST_APP), Drive("damaged_preferences", "en", backend.origin()));
  EXPECT_EQ(Result(60s), "OK");
  KeepScreenshots();
  EXPECT_TRUE(fs::exists(out_ / "damaged_preferences_en.png"));
  std::ifstream notes(out_ / "notes.txt");
  const std::string noted((std::istreambuf_iterator<char>(notes)), {});
  EXPECT_NE(noted.find("notice Your saved settings could not be read, so Talvo started with "
                       "fresh settings."),
            std::string::npos)
      << noted;
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "home" / "config" / "Talvo")) {
    if (entry.path().filename().string().rfind("preferences.json.damaged-", 0) == 0) ++copies;
  }
  EXPECT_EQ(copies, 1);
  backend.stop();
}

TEST_F(AppStartupTest, ThePinnedOriginOfAnotherServerStopsTheStartBeforeItsServices) {
  StorePreferences(R"({"talvo.backendOrigin.v1":"https://elsewhere.example"})");
  Start(MakeBundle(TALVO_STARTUP_TEST_APP), Drive("failure", "en", ""));
  // The failure app shows; the start stays at the origin check: no service starts, no ready.
  EXPECT_EQ(Result(30s), "OK");
  KeepScreenshots();
  EXPECT_TRUE(fs::exists(out_ / "startup_failure_en.png"));
  const auto record = Current();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->stage(), StartupStage::backendEnvironment);
  EXPECT_EQ(record->state(), kStateStarting);
}

TEST_F(AppStartupTest, TheBundledAppNeedsTheBuildsSignInOptionsToStart) {
  const BuildSettings& settings = buildSettings();
  const bool configured = !settings.signInApiKey.trimmed().isEmpty() &&
                          !settings.signInAppId.trimmed().isEmpty() &&
                          !settings.signInMessagingSenderId.trimmed().isEmpty() &&
                          !settings.signInProjectId.trimmed().isEmpty();
  Start(MakeBundle(TALVO_PRODUCTION_APP));
  if (configured) {
    const auto record = WaitFor(StartupStage::firstFrame, kStateReady, 30s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state(), kStateReady);
  } else {
    // Blank options fail the sign-in service core: the run stops at that stage.
    std::this_thread::sleep_for(4s);
    const auto record = Current();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stage(), StartupStage::firebaseCore);
    EXPECT_EQ(record->state(), kStateStarting);
  }
}

TEST_F(AppStartupTest, TheMainRoadInEnglishEndsAtTheSignedInHome) { RunMainRoad("en"); }

TEST_F(AppStartupTest, TheMainRoadInArabicEndsAtTheSignedInHome) { RunMainRoad("ar"); }

TEST_F(AppStartupTest, TheEditPageOpensFromTheProfileInEnglish) { RunEditProfileRoad("en"); }

TEST_F(AppStartupTest, TheEditPageOpensFromTheProfileInArabic) { RunEditProfileRoad("ar"); }

TEST_F(AppStartupTest, ARequiredUpdateShowsItsPromptOverTheSignInPage) {
  fake_backend::FakeBackend backend;
  backend.start();
  const std::string policy =
      R"({"platform":"windows","channel":"windows","enabled":true,"minimum_build":60,)"
      R"("latest_build":60,"notice_enabled":false,"latest_version":"2.3.0","notes_en":"",)"
      R"("notes_ar":"","store_url":"https://127.0.0.1/#downloads"})";
  backend.withState([&](fake_backend::BackendState& s) { s.releasePolicy = policy; });
  // The intro of this version was seen, so the start goes to the sign-in page.
  StorePreferences(R"({"review.)" + packageInfo().version.toStdString() + R"(":true})");
  Start(MakeBundle(TALVO_STARTUP_TEST_APP), Drive("update_required", "en", backend.origin()));
  EXPECT_EQ(Result(60s), "OK");
  KeepScreenshots();
  EXPECT_TRUE(fs::exists(out_ / "update_required_over_sign_in_en.png"));
  backend.stop();
}

}  // namespace
}  // namespace talvo
