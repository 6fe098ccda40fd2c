/*
 * Drives the camera capture page with a scripted camera port and a fake file picker, and checks
 * what becomes of the camera, the buttons and the answer. The fixture puts a navigator with a
 * blank page in a window; open() pushes the capture page on top and keeps a probe on its result.
 * Tests steer the camera through a shared state object: gates hold an initialise, a capture or a
 * switch half done, flags make a step fail, and counters tell how often a camera was looked up or
 * given up. The helpers pump events after acting, so that the page's coroutines have moved on
 * before a test asserts.
 */
#include "screens/camera/talvo_camera_capture_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_text.h"
#include "platform/camera/frame_source_camera_port.h"
#include "platform/files/tests/file_test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

using vexa::ui::AppLifecycleState;
using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using View = TalvoCameraCaptureScreen::View;

// The window owns the environment, the navigator and the page, so their plain pointers dangle once
// TearDown has reset it.
class CaptureScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    ASSERT_TRUE(dir.isValid());
    bundle = std::make_unique<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    // The registry instance is global, and points into this fixture until TearDown clears it
    // again.
    vexa::ui::IconRegistry::setInstance(icons.get());
    state->folder = dir.path();
    // Two cameras, so the switch button is there by default. A test that needs one camera or none
    // changes the list before it opens the page.
    state->cameras = {{QStringLiteral("Front"), CameraFacing::front},
                      {QStringLiteral("Back"), CameraFacing::back}};
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    environment = new vexa::ui::Environment(window.get());
    // Together with the manual timers below, this keeps the tests from depending on real animation
    // time.
    environment->setReducedMotion(true);
    environment->setLifecycleState(AppLifecycleState::resumed);
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    provideMotionTimers(window.get(), timers);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new vexa::ui::Navigator(window.get());
    column->addWidget(navigator);
    // A blank page at the bottom gives the capture page something to pop back to.
    navigator->push(
        std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QWidget(parent); }));
    window->show();
    pumpEvents();
  }
  void TearDown() override {
    // The widgets go first and pending events run after them, while the icon registry is still in
    // place; only then is the global pointer dropped.
    window.reset();
    pumpEvents();
    vexa::ui::IconRegistry::setInstance(nullptr);
  }

  // Starts the push without awaiting it, since it ends only when the page pops; the probe records
  // the answer. After a pop it may be called again, which replaces both the probe and the page
  // pointer. A failed assertion here returns from this helper only, not from the test.
  void open() {
    result = vexa::ui::testing::observe(TalvoCameraCaptureScreen::push(navigator, camera, files));
    pumpEvents();
    screen = qobject_cast<TalvoCameraCaptureScreen*>(navigator->currentRoute()->widget());
    ASSERT_NE(screen, nullptr);
  }
  TalvoButton* button(const char* key) const {
    return findByKey<TalvoButton>(screen, QString::fromLatin1(key));
  }
  // Answers false without tapping when the button is missing, hidden or disabled. A test can
  // therefore use a false answer as proof that the user could not have pressed it.
  bool press(const char* key) {
    TalvoButton* b = button(key);
    if (!b || !b->isVisibleTo(window.get()) || !b->isEnabledForTaps()) return false;
    vexa::ui::testing::tap(b);
    pumpEvents();
    return true;
  }
  void lifecycle(AppLifecycleState value) {
    environment->setLifecycleState(value);
    pumpEvents();
  }
  QString writeFile(const QString& name, qint64 size) { return writeSizedFile(dir, name, size); }
  // Ends the choice that is pending in the fake picker, so the file button has to be pressed
  // first. An empty answer stands for a dismissed dialog.
  void answer(FilePickerPort::Answer paths) {
    port->answer(std::move(paths));
    pumpEvents();
  }
  bool popped() const { return result->done; }
  // Flattens two levels: the outer value is empty while the page is still open, the inner one when
  // it popped without a file. Both come out as nothing, so check popped() as well to tell them
  // apart.
  std::optional<PickedFileRef> poppedFile() const { return result->value.value_or(std::nullopt); }

  QTemporaryDir dir;
  std::unique_ptr<vexa::FolderAssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  // Declared before the window and so destroyed after it, as the window's widgets are given a
  // reference to these timers.
  vexa::ui::testing::ManualUiTimers timers;
  // The port shares this object, so a test can change the camera's behaviour after the service has
  // been built, even in the middle of an operation.
  std::shared_ptr<FrameSourceCameraPort::State> state =
      std::make_shared<FrameSourceCameraPort::State>();
  std::shared_ptr<const CameraPlatformService> camera =
      std::make_shared<VexaCameraPlatformService>(std::make_shared<FrameSourceCameraPort>(state));
  // Kept apart from the service so that answer() reaches the very picker the page is waiting on.
  std::shared_ptr<FakePickerPort> port = std::make_shared<FakePickerPort>();
  std::shared_ptr<const FilePlatformService> files =
      std::make_shared<DefaultFilePlatformService>(port);
  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  vexa::ui::Navigator* navigator = nullptr;
  TalvoCameraCaptureScreen* screen = nullptr;
  std::shared_ptr<vexa::ui::testing::TaskProbe<std::optional<PickedFileRef>>> result;
};

// An open that finishes after the app has left the foreground must not leave the camera running,
// and coming back has to start a new open.
TEST_F(CaptureScreen, GoingInactiveWhileOpeningClosesTheLateSessionAndResumingReopens) {
  // The gate keeps the first open waiting in its initialise step until the test completes it.
  state->holdInitialize.emplace();
  open();
  EXPECT_EQ(screen->view(), View::opening);
  lifecycle(AppLifecycleState::inactive);
  // The held open is released while the app is inactive. Resetting the gate afterwards lets the
  // later opens run straight through.
  state->holdInitialize->complete();
  state->holdInitialize.reset();
  pumpEvents();
  EXPECT_EQ(state->initialized, 1);
  EXPECT_EQ(state->disposed, 1);  // the late session was closed at once
  // Neither a session nor an error exists, so the page keeps showing its progress view.
  EXPECT_EQ(screen->view(), View::opening);
  EXPECT_EQ(screen->session(), nullptr);

  lifecycle(AppLifecycleState::resumed);
  // One lookup came from the push and one from the resume.
  EXPECT_EQ(state->enumerations, 2);
  EXPECT_EQ(screen->view(), View::live);
  // Leaving the foreground with a live session gives it up; hidden changes nothing.
  lifecycle(AppLifecycleState::hidden);
  EXPECT_EQ(screen->view(), View::live);
  lifecycle(AppLifecycleState::paused);
  // The late session was the first to be disposed, the live one is the second.
  EXPECT_EQ(state->disposed, 2);
  EXPECT_EQ(screen->view(), View::opening);
  lifecycle(AppLifecycleState::resumed);
  EXPECT_EQ(state->enumerations, 3);
  EXPECT_EQ(screen->view(), View::live);
}

// At most one open runs at a time; a resume that comes meanwhile leads to another open only if the
// running one has lost its session to a suspension.
TEST_F(CaptureScreen, ResumingDuringAnOpenStartsNoSecondOne) {
  state->holdInitialize.emplace();
  open();
  lifecycle(AppLifecycleState::resumed);
  EXPECT_EQ(state->enumerations, 1);
  state->holdInitialize->complete();
  state->holdInitialize.reset();
  pumpEvents();
  EXPECT_EQ(screen->view(), View::live);
  EXPECT_EQ(state->enumerations, 1);  // the page has its session: no reopen

  // Overtaken by a suspension, the open's session is dropped and one more open follows.
  lifecycle(AppLifecycleState::inactive);
  // Going inactive gave up the first session. The next resume starts open two, which waits at this
  // gate; the inactive and resumed pair after it only leaves a request behind, so the lookups stay
  // at 2. Once released, open two has its session closed and open three brings the page live,
  // which makes 3 lookups and 2 disposals.
  state->holdInitialize.emplace();
  lifecycle(AppLifecycleState::resumed);
  EXPECT_EQ(state->enumerations, 2);
  lifecycle(AppLifecycleState::inactive);
  lifecycle(AppLifecycleState::resumed);
  EXPECT_EQ(state->enumerations, 2);
  state->holdInitialize->complete();
  state->holdInitialize.reset();
  pumpEvents();
  EXPECT_EQ(state->enumerations, 3);
  EXPECT_EQ(screen->view(), View::live);
  EXPECT_EQ(state->disposed, 2);  // the first session and the overtaken one
}

// A capture and a file choice hold the action lock against cancelling, while a switch lets the
// user leave.
TEST_F(CaptureScreen, CancelWaitsForACaptureOrAFileChoiceButNotForASwitch) {
  open();
  ASSERT_EQ(screen->view(), View::live);
  state->holdCapture.emplace();
  ASSERT_TRUE(press("camera-capture"));
  EXPECT_FALSE(press("camera-cancel"));
  // Calls the action directly, past the disabled button, to show that the lock itself refuses and
  // not just the button.
  screen->_cancel();
  pumpEvents();
  EXPECT_FALSE(popped());
  EXPECT_FALSE(press("camera-switch"));
  // Set while the capture is still held, so it ends in a failure: the page stays, shows a message
  // and gives the lock back.
  state->failCapture = true;
  state->holdCapture->complete();
  state->holdCapture.reset();
  pumpEvents();
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("Could not capture a picture."));
  EXPECT_FALSE(screen->isActionLocked());

  ASSERT_TRUE(press("camera-file-fallback"));
  screen->_cancel();
  pumpEvents();
  EXPECT_FALSE(popped());
  answer(std::nullopt);  // dismissed: the lock goes, no message
  EXPECT_FALSE(screen->isActionLocked());
  // The message of the failed capture is gone too, so a new action starts with a clean slate.
  EXPECT_EQ(screen->errorMessage(), std::nullopt);
  EXPECT_EQ(screen->view(), View::live);

  state->holdSwitch.emplace();
  ASSERT_TRUE(press("camera-switch"));
  EXPECT_TRUE(screen->isSwitching());
  EXPECT_FALSE(press("camera-capture"));
  // Cancel is accepted while the switch is still held. The pop is checked after the switch has
  // been released, and the count of 1 shows that the session was closed once.
  ASSERT_TRUE(press("camera-cancel"));
  state->holdSwitch->complete();
  pumpEvents();
  EXPECT_TRUE(popped());
  EXPECT_EQ(poppedFile(), std::nullopt);
  EXPECT_EQ(state->disposed, 1);
}

TEST_F(CaptureScreen, AValidImageFileClosesTheCameraAndPopsWithIt) {
  open();
  ASSERT_TRUE(press("camera-file-fallback"));
  // 20 * 1024 * 1024 is 20971520, so this file is one byte over 20 MiB and is refused.
  answer(std::vector<std::optional<QString>>{writeFile(QStringLiteral("big.png"), 20971521)});
  EXPECT_FALSE(popped());
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("One or more selected files are invalid."));
  EXPECT_FALSE(screen->isActionLocked());
  // A refused file leaves the camera running, so the user can still take a photo.
  EXPECT_EQ(state->disposed, 0);

  // The upper-case ending shows that the image check ignores case.
  const QString photo = writeFile(QStringLiteral("photo.PNG"), 2048);
  ASSERT_TRUE(press("camera-file-fallback"));
  answer(std::vector<std::optional<QString>>{photo});
  EXPECT_TRUE(popped());
  EXPECT_EQ(poppedFile(), (PickedFileRef{photo, QStringLiteral("photo.PNG"), 2048}));
  EXPECT_EQ(state->disposed, 1);
}

TEST_F(CaptureScreen, ACapturedPhotoClosesTheCameraAndPopsWithIt) {
  open();
  ASSERT_TRUE(press("camera-capture"));
  EXPECT_TRUE(popped());
  ASSERT_TRUE(poppedFile().has_value());
  EXPECT_EQ(poppedFile()->path, state->written.value(0));
  // The caller receives only a path, so the photo has to outlast the session that wrote it.
  EXPECT_TRUE(QFile::exists(poppedFile()->path));
  EXPECT_EQ(state->disposed, 1);
}

TEST_F(CaptureScreen, TheSwitchButtonShowsOnlyForSeveralCamerasAndCyclesThem) {
  open();
  EXPECT_TRUE(button("camera-switch")->isVisibleTo(window.get()));
  ASSERT_TRUE(press("camera-switch"));
  // The second press is accepted only if the first switch has given its lock back.
  ASSERT_TRUE(press("camera-switch"));
  EXPECT_EQ(state->switches, (QStringList{QStringLiteral("0:Front"), QStringLiteral("1:Back")}));
  EXPECT_FALSE(screen->isSwitching());
  EXPECT_TRUE(press("camera-cancel"));
  ASSERT_TRUE(popped());

  // The cameras are looked up at every open, so the second page sees the shorter list.
  state->cameras = {{QStringLiteral("Only"), CameraFacing::front}};
  open();
  EXPECT_EQ(screen->view(), View::live);
  EXPECT_FALSE(button("camera-switch")->isVisibleTo(window.get()));
  EXPECT_TRUE(button("camera-capture")->isVisibleTo(window.get()));
}

TEST_F(CaptureScreen, AFailedSwitchShowsItsMessageAndADeadSessionStillOffersTheFile) {
  open();
  // Both the switch and the return to the former camera fail, which leaves the page in its live
  // view with a session that can no longer capture.
  state->failSwitch = true;
  state->failRestore = true;
  ASSERT_TRUE(press("camera-switch"));
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("Could not switch cameras."));
  EXPECT_EQ(screen->view(), View::live);
  // The button still accepts the press; the dead session shows itself only through the message
  // that follows.
  ASSERT_TRUE(press("camera-capture"));
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("The camera session is closed."));
  EXPECT_TRUE(button("camera-file-fallback")->isEnabledForTaps());
  EXPECT_TRUE(button("camera-cancel")->isEnabledForTaps());
}

TEST_F(CaptureScreen, AnOpenFailureShowsItsMessageRetryAndTheFileChoice) {
  state->cameras.clear();
  open();
  EXPECT_EQ(screen->view(), View::error);
  EXPECT_EQ(findByKey<TalvoText>(screen, QStringLiteral("camera-error-message"))->text(),
            QStringLiteral("No camera is available on this device."));
  EXPECT_TRUE(button("camera-retry")->isVisibleTo(window.get()));
  EXPECT_FALSE(button("camera-capture")->isVisibleTo(window.get()));
  EXPECT_TRUE(button("camera-file-fallback")->isEnabledForTaps());

  // Retry looks the cameras up again, so one plugged in after the failure is found.
  state->cameras = {{QStringLiteral("Plugged in"), CameraFacing::external}};
  ASSERT_TRUE(press("camera-retry"));
  EXPECT_EQ(screen->view(), View::live);

  lifecycle(AppLifecycleState::inactive);
  // Set between leaving and returning, so that the reopen fails and not the session that was
  // already live.
  state->failInitialize = true;
  lifecycle(AppLifecycleState::resumed);
  EXPECT_EQ(screen->view(), View::error);
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("Could not start the camera."));
}

TEST_F(CaptureScreen, TheBackKeyWhileIdleClosesTheCameraThenPops) {
  open();
  ASSERT_EQ(screen->view(), View::live);
  // The route refuses a direct pop, so the request turns into the page's own cancel: the camera is
  // closed first and the page pops after that.
  EXPECT_TRUE(navigator->maybePop());
  pumpEvents();
  EXPECT_TRUE(popped());
  EXPECT_EQ(poppedFile(), std::nullopt);
  EXPECT_EQ(state->disposed, 1);
}

TEST_F(CaptureScreen, InArabicTheTitleAndButtonsAreArabicAndMessagesEnglish) {
  // Set before the page is pushed, so its texts are built in Arabic from the start.
  environment->setLocale(QStringLiteral("ar"));
  state->cameras.clear();
  open();
  EXPECT_EQ(screen->_text(QStringLiteral("Take a photo"), QStringLiteral("التقاط صورة")),
            QStringLiteral("التقاط صورة"));
  const auto* title = screen->findChild<TalvoText*>();
  ASSERT_NE(title, nullptr);
  bool titleFound = false;
  // Searches all the texts of the page, because the first one found need not be the title.
  for (const TalvoText* text : screen->findChildren<TalvoText*>()) {
    titleFound = titleFound || text->text() == QStringLiteral("التقاط صورة");
  }
  EXPECT_TRUE(titleFound);
  EXPECT_EQ(button("camera-file-fallback")->fields().label, QStringLiteral("اختيار ملف"));
  EXPECT_EQ(button("camera-cancel")->fields().label, QStringLiteral("إلغاء"));
  EXPECT_EQ(button("camera-retry")->fields().label, QStringLiteral("إعادة المحاولة"));
  EXPECT_EQ(screen->errorMessage(), QStringLiteral("No camera is available on this device."));
}

}  // namespace
}  // namespace talvo::testing
