// The update prompts over a page and the reminder page in a real window under Xvfb, in
// English and Arabic; the screenshots land in the build folder for a person to look at.
#include "design_system/talvo_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_text.h"
#include "screens/update/app_update_reminder_screen.h"
#include "services/tests/release_policy_test_support.h"
#include "storage/preferences.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "utils/json.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "widgets/mobile_release_gate.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo::testing {
namespace {

using fake_backend::FakeBackend;

// Runs the event loop for at least the given time instead of sleeping, so that timers, network
// replies and painting go on meanwhile.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sets the installed build to 100, the number that the builds in the policies below are measured
// against.
TalvoAppUpdateClient::Options clientOptions(const FakeBackend& server) {
  return releasePolicyClient(server, QStringLiteral("100"));
}

// Makes a window with an environment of its own. The environment is a child of the window and is
// deleted with it, so the caller has only the window to hold.
std::unique_ptr<QWidget> window(const QString& locale) {
  auto w = std::make_unique<QWidget>();
  auto* environment = new vexa::ui::Environment(w.get());
  environment->setLocale(locale);
  environment->setReducedMotion(true);
  environment->setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  environment->setScope(w.get());
  environment->attachWindow(w.get());
  w->resize(900, 720);
  w->setAutoFillBackground(true);
  QPalette palette = w->palette();
  // Read after the environment has been given its scope, so the theme is looked up in the finished
  // surroundings. The colour is needed because the window fills its own background.
  palette.setColor(QPalette::Window, Theme::of(w.get()).colorScheme.surface);
  w->setPalette(palette);
  return w;
}

// Checks only that a picture was taken and that its file exists; the contents are not compared.
// The folder macro must expand to a string literal, since it is joined to "/" at compile time.
void shoot(QWidget* w, const QString& name) {
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  const QImage image = vexa::ui::testing::screenshot(w, path);
  EXPECT_FALSE(image.isNull()) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString();
}

// Takes one picture of the release gate's prompt over a small library page. The policy is placed
// on the server before the gate is created, so that the gate's first check already finds it.
void gateShot(FakeBackend& server, const Json& policy, const QString& locale,
              const QString& name) {
  setReleasePolicy(server, policy);
  auto w = window(locale);
  auto* layout = new QVBoxLayout(w.get());
  layout->setContentsMargins(0, 0, 0, 0);
  TalvoPageFrame::Fields page;
  page.title = locale == QLatin1String("ar") ? QStringLiteral("مكتبتي") : QStringLiteral("My library");
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(24, 8, 24, 8);
  bodyLayout->addWidget(new TalvoText(locale == QLatin1String("ar")
                                          ? QStringLiteral("كتبك وملاحظاتك هنا.")
                                          : QStringLiteral("Your books and notes."),
                                      Theme::of(w.get()).textTheme.bodyLarge));
  bodyLayout->addStretch();
  page.body = body;
  MemoryPreferencesStore preferences;
  TalvoMobileReleaseGate::Options options;
  options.client = clientOptions(server);
  options.preferences = &preferences;
  auto* gate = new TalvoMobileReleaseGate(new TalvoPageFrame(page), options, w.get());
  layout->addWidget(gate);
  w->show();
  // Gives the check up to 10 seconds, polling every 20 ms; a check that takes longer shows up as a
  // missing prompt below.
  QElapsedTimer timer;
  timer.start();
  while (gate->checking() && timer.elapsed() < 10000) wait(20);
  // Leaves time after the check for the prompt to appear and be painted.
  wait(300);
  // A failed ASSERT leaves only this function, so the remaining pictures are still attempted.
  ASSERT_TRUE(gate->promptShown()) << name.toStdString();
  ASSERT_TRUE(gate->prompt());
  // The card's content runs from the leading edge in both directions.
  const QRect card = gate->prompt()->geometry();
  // An upper bound only: a narrower card passes too.
  EXPECT_LE(card.width(), 460);
  shoot(w.get(), name);
}

TEST(UpdateWindow, Screenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  vexa::FolderAssetBundle assets(TALVO_TEST_ASSET_DIR);
  loadTalvoFonts(assets);
  vexa::ui::IconRegistry icons(&assets);
  // The global registry now points to a local object, which is why the end of the test sets it
  // back to null.
  vexa::ui::IconRegistry::setInstance(&icons);
  FakeBackend server;
  server.start();

  // The minimum build of 120 lies above the installed 100, and the policy is enabled, so the
  // prompt demands the update.
  const Json required{{"platform", "windows"},     {"enabled", true},
                      {"minimum_build", 120},      {"latest_build", 120},
                      {"latest_version", "2.4.0"}, {"store_url", "https://127.0.0.1/#downloads"}};
  // Nothing is enforced here: the policy is disabled and its minimum is 0. The notice switch is on
  // and build 110 is newer than 100, so an optional prompt is due, with notes in both languages.
  Json optional{{"platform", "windows"}, {"enabled", false}, {"minimum_build", 0},
                {"latest_build", 110}, {"notice_enabled", true}, {"latest_version", "2.3.0"},
                {"notes_en", "Faster page turns and a calmer night mode."},
                {"notes_ar", "تقليب أسرع للصفحات ووضع ليلي أهدأ."},
                {"store_url", "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.exe"}};
  // Each language yields three pictures: the required prompt, the optional prompt and the reminder
  // page.
  for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    gateShot(server, required, locale, QStringLiteral("update_required_") + locale);
    gateShot(server, optional, locale, QStringLiteral("update_optional_") + locale);

    auto w = window(locale);
    auto* layout = new QVBoxLayout(w.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // No launcher is set, and none is needed: with equal builds the page ends before the launch
    // step.
    TalvoAppUpdateReminderScreen::Options options;
    options.client = clientOptions(server);
    auto* screen = new TalvoAppUpdateReminderScreen(options, w.get());
    layout->addWidget(screen);
    w->show();
    wait(200);
    // Equal builds: the page says so under its text.
    setReleasePolicy(server, Json{{"platform", "windows"}, {"enabled", false},
                                  {"minimum_build", 0}, {"latest_build", 100},
                                  {"notice_enabled", true},
                                  {"store_url", "https://127.0.0.1/#downloads"}});
    // The new policy could be set after the page was shown because the page asks the server only
    // on a press. Build 100 against 100 leads to the "up to date" text.
    screen->button()->fields().onPressed();
    QElapsedTimer timer;
    timer.start();
    while (screen->busy() && timer.elapsed() < 10000) wait(20);
    // Lets the layout make room for the status line before the picture is taken.
    wait(200);
    // Asks only that some status is present; the wording is left to the picture.
    ASSERT_TRUE(screen->status());
    shoot(w.get(), QStringLiteral("update_reminder_") + locale);
  }
  // Must happen before the local registry is destroyed, or the global pointer would dangle.
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Without a display no test runs, and the process ends with 77 rather than 0, so the caller can
  // tell this from a pass.
  if (!std::getenv("DISPLAY")) return 77;
  return RUN_ALL_TESTS();
}
