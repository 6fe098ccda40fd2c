// The capture page with a generated-frame camera and with no camera, in a real window under
// Xvfb, in English and Arabic; the screenshots land in the build folder.

#include "screens/camera/talvo_camera_capture_screen.h"

#include "platform/camera/frame_source_camera_port.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo::testing {
namespace {

// The file dialog is never opened here.
class UnusedPickerPort final : public FilePickerPort {
 public:
  // Answers at once as a dismissed dialog would; it exists because the file service needs a port
  // to be built.
  QCoro::Task<Answer> pickFiles(bool, std::optional<QStringList>, FilePickerMode) const override {
    co_return std::nullopt;
  }
};

// Keeps the event loop turning for at least this long instead of sleeping, so painting, timers and
// camera frames go on meanwhile.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) vexa::ui::testing::pumpEvents();
}

// Shows the page in a window of its own, saves a screenshot and cancels. A failed assertion leaves
// only this call, so the other combinations still get their turn.
void shoot(const QString& locale, bool withCameras, const QString& name) {
  QTemporaryDir dir;
  auto state = std::make_shared<FrameSourceCameraPort::State>();
  state->folder = dir.path();
  // Without this the list stays empty, which is what brings up the error view.
  if (withCameras) {
    state->cameras = {{QStringLiteral("Integrated Camera"), CameraFacing::front},
                      {QStringLiteral("USB Camera"), CameraFacing::external}};
  }
  auto camera =
      std::make_shared<VexaCameraPlatformService>(std::make_shared<FrameSourceCameraPort>(state));
  auto files = std::make_shared<DefaultFilePlatformService>(std::make_shared<UnusedPickerPort>());

  // Declared after the folder, the camera state and the services, and so destroyed before them.
  auto window = std::make_unique<QWidget>();
  window->resize(900, 760);
  auto* environment = new vexa::ui::Environment(window.get());
  environment->setReducedMotion(true);
  // The locale has to be in place before the page is pushed, as its texts are chosen while it is
  // built.
  environment->setLocale(locale);
  environment->setScope(window.get());
  environment->attachWindow(window.get());
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new vexa::ui::Navigator(window.get());
  column->addWidget(navigator);
  navigator->push(
      std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QWidget(parent); }));
  window->show();
  wait(100);
  auto result =
      vexa::ui::testing::observe(TalvoCameraCaptureScreen::push(navigator, camera, files));
  // Gives the open real time to finish and the generated frames time to reach the preview before
  // the picture is taken.
  wait(300);
  auto* screen = qobject_cast<TalvoCameraCaptureScreen*>(navigator->currentRoute()->widget());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->view(), withCameras ? TalvoCameraCaptureScreen::View::live
                                        : TalvoCameraCaptureScreen::View::error);
  // For example, the name "camera_error" with the locale "ar" gives camera_error_ar.png.
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/%1_%2.png").arg(name, locale);
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), path).isNull());
  EXPECT_TRUE(QFileInfo::exists(path));
  screen->_cancel();
  wait(200);
  EXPECT_TRUE(result->done);
  // With no camera no session was ever opened, so there is nothing to dispose.
  EXPECT_EQ(state->disposed, withCameras ? 1 : 0);
}

TEST(CameraWindow, ScreenshotsInEnglishAndArabic) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  vexa::FolderAssetBundle assets(TALVO_TEST_ASSET_DIR);
  vexa::ui::IconRegistry icons(&assets);
  // The registry lives on this function's stack, so the global pointer is cleared at the end,
  // before it goes out of scope.
  vexa::ui::IconRegistry::setInstance(&icons);
  // The fonts are loaded before the application font is set, so that the theme's family can be
  // found.
  EXPECT_EQ(loadTalvoFonts(assets), QString::fromLatin1(kTalvoFontFamily));
  QApplication::setFont(myThemeData().textTheme.bodyMedium.font());
  // Two languages with and without cameras make four screenshots.
  for (const QString locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
    shoot(locale, true, QStringLiteral("camera_capture"));
    shoot(locale, false, QStringLiteral("camera_error"));
  }
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Leaves before any test runs when there is no display. The value differs from the 0 and 1 of a
  // test run, so the caller can tell a skipped run from a passed or a failed one.
  if (!std::getenv("DISPLAY")) return 77;
  return RUN_ALL_TESTS();
}
