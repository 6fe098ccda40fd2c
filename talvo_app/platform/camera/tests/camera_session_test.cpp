/*
 * Checks the camera service and its sessions against the generated-frame port, and at the end the
 * platform's default service on a machine without a camera. A test arranges cameras, failures and
 * holds in the shared state, drives the service, then reads the state's counters to see what
 * reached the controller. Holds keep an operation unfinished until the test completes it, which
 * makes the order of overlapping calls checkable without timing.
 */
#include "platform/camera/camera_service.h"
#include "platform/camera/frame_source_camera_port.h"
#include "testing/qt_test_support.h"

#include <QApplication>
#include <QCameraDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

// The previews are widgets, and widgets need a full QApplication.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

using testing::runTask;
using Camera = FrameSourceCameraPort::Camera;

// A success gives a text that matches no expected code, so a comparison fails with a readable
// message.
template <typename T>
QString codeOf(const PlatformResult<T>& result) {
  return result.asFailure() ? result.asFailure()->code : QStringLiteral("<not a failure>");
}
template <typename T>
QString messageOf(const PlatformResult<T>& result) {
  return result.asFailure() ? result.asFailure()->message : QString();
}

// Gives each test a fresh folder, state and service. The test and the port hold the same state
// object, so a change made here takes effect on a session that is already open.
class CameraSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a folder to write into.
    ASSERT_TRUE(dir.isValid());
    state->folder = dir.path();
  }
  PlatformResult<CameraSessionRef> open(std::vector<Camera> cameras) {
    state->cameras = std::move(cameras);
    return runTask(service.open());
  }
  // Returns null after recording the failure, because a fatal assertion cannot be used in a
  // function that returns a value. Callers assert on the session before using it.
  CameraSessionRef openSession(std::vector<Camera> cameras) {
    const auto result = open(std::move(cameras));
    EXPECT_TRUE(result.isSuccess()) << codeOf(result).toStdString();
    return result.isSuccess() ? result.asSuccess()->value : nullptr;
  }

  QTemporaryDir dir;
  std::shared_ptr<FrameSourceCameraPort::State> state =
      std::make_shared<FrameSourceCameraPort::State>();
  // Must stay below `state`: members are initialized in the order they are declared, and the port
  // takes the pointer here.
  VexaCameraPlatformService service{std::make_shared<FrameSourceCameraPort>(state)};
};

// Pairs lists of facings with the index expected to open. {F, E, B} gives 2 because back comes
// first, {F, E} gives 1, and {E, B, B} gives 1, the first of two equal backs.
TEST_F(CameraSessionTest, OpensTheFirstBackThenExternalThenFrontCamera) {
  const auto F = CameraFacing::front, B = CameraFacing::back, E = CameraFacing::external;
  struct Case {
    std::vector<CameraFacing> facings;
    int index;
  };
  for (const Case& c :
       {Case{{F, E, B}, 2}, Case{{F, E}, 1}, Case{{F}, 0}, Case{{E, B, B}, 1}, Case{{F, F}, 0}}) {
    std::vector<CameraDevice> devices;
    for (CameraFacing facing : c.facings) devices.push_back({QString(), facing, {}});
    EXPECT_EQ(VexaCameraPlatformService::_preferredCameraIndex(devices), c.index);
  }
  // Open on C of A, B, C: the next camera after it is A.
  const CameraSessionRef session =
      openSession({{QStringLiteral("A"), F}, {QStringLiteral("B"), E}, {QStringLiteral("C"), B}});
  ASSERT_TRUE(session);
  EXPECT_EQ(state->initialized, 1);
  EXPECT_TRUE(runTask(session->switchCamera()).isSuccess());
  // C is index 2 of three cameras, so the next index, 3, wraps round to 0.
  EXPECT_EQ(state->switches, QStringList{QStringLiteral("0:A")});
}

// Both cameras have the default front facing, so the first one opens. Two switches then go to
// index 1 and back to 0, which works just if the ids differ although the names do not.
TEST_F(CameraSessionTest, CamerasOfOneNameGetDistinctIdsAndSwitchInTurn) {
  const CameraSessionRef session =
      openSession({{QStringLiteral("USB Camera")}, {QStringLiteral("USB Camera")}});
  ASSERT_TRUE(session);
  ASSERT_EQ(session->devices().size(), 2u);
  EXPECT_EQ(session->devices()[0].id, QStringLiteral("0:USB Camera"));
  EXPECT_EQ(session->devices()[1].id, QStringLiteral("1:USB Camera"));
  EXPECT_TRUE(runTask(session->switchCamera()).isSuccess());
  EXPECT_TRUE(runTask(session->switchCamera()).isSuccess());
  EXPECT_EQ(state->switches,
            (QStringList{QStringLiteral("1:USB Camera"), QStringLiteral("0:USB Camera")}));
}

TEST_F(CameraSessionTest, OpenFailures) {
  struct Case {
    const char* name;
    std::function<void(FrameSourceCameraPort::State&)> arrange;
    const char* code;
    const char* message;
    // How often a controller has to be disposed: 0 when opening failed before there was one, 1
    // when its start failed.
    int disposed;
  };
  const std::vector<Case> cases = {
      {"listing throws", [](auto& s) { s.failEnumerate = true; }, "camera_unavailable",
       "Could not access a camera on this device.", 0},
      {"no camera", [](auto& s) { s.cameras.clear(); }, "camera_unavailable",
       "No camera is available on this device.", 0},
      {"initialise throws", [](auto& s) { s.failInitialize = true; },
       "camera_initialization_failed", "Could not start the camera.", 1},
      {"initialise and dispose throw",
       [](auto& s) {
         // The failed disposal must not hide the first error, so the expected code and message
         // equal those of the case above.
         s.failInitialize = true;
         s.failDispose = true;
       },
       "camera_initialization_failed", "Could not start the camera.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *state = {};
    // The state was reset in place, so the port still sees the same object, but its folder was
    // cleared and has to be set again.
    state->folder = dir.path();
    state->cameras = {{QStringLiteral("A")}};
    // Runs after the defaults are set, so that a case can undo them, as "no camera" does by
    // clearing the list.
    c.arrange(*state);
    const auto result = runTask(service.open());
    EXPECT_EQ(codeOf(result), QString::fromLatin1(c.code));
    // The first two cases share a code, so the message is what tells a failed listing from an
    // empty one.
    EXPECT_EQ(messageOf(result), QString::fromLatin1(c.message));
    EXPECT_TRUE(result.asFailure()->retryable);
    EXPECT_EQ(state->disposed, c.disposed);
  }
}

TEST_F(CameraSessionTest, ASingleCameraRefusesToSwitchWithoutWaitingInTheQueue) {
  const CameraSessionRef session = openSession({{QStringLiteral("Only")}});
  ASSERT_TRUE(session);
  // Keeps the capture unfinished, so a switch that waited its turn could not be done yet.
  state->holdCapture.emplace();
  SharedTask<PlatformResult<PickedFileRef>> capture(session->takePicture());
  SharedTask<PlatformVoidResult> switching(session->switchCamera());
  ASSERT_TRUE(switching.isDone());  // not queued behind the held capture
  EXPECT_EQ(codeOf(runTask(switching)), QStringLiteral("camera_switch_unsupported"));
  EXPECT_EQ(messageOf(runTask(switching)), QStringLiteral("No other camera is available."));
  // Shows that the refusal arrived while the capture was still under way.
  EXPECT_FALSE(capture.isDone());
  state->holdCapture->complete();
  EXPECT_TRUE(runTask(capture).isSuccess());
}

TEST_F(CameraSessionTest, ASecondCaptureWhileOneRunsIsBusyAndALaterOnePasses) {
  const CameraSessionRef session = openSession({{QStringLiteral("A")}});
  ASSERT_TRUE(session);
  state->holdCapture.emplace();
  SharedTask<PlatformResult<PickedFileRef>> first(session->takePicture());
  // Runs to its end while the first capture is held; if it waited for the first it could not
  // finish here.
  const auto second = runTask(session->takePicture());
  EXPECT_EQ(codeOf(second), QStringLiteral("camera_busy"));
  EXPECT_EQ(messageOf(second), QStringLiteral("A picture is already being captured."));
  state->holdCapture->complete();
  const auto firstResult = runTask(first);
  ASSERT_TRUE(firstResult.isSuccess());
  const PickedFileRef photo = firstResult.asSuccess()->value;
  EXPECT_TRUE(QFileInfo(photo.path).isFile());
  EXPECT_GT(photo.sizeBytes, 0);
  EXPECT_TRUE(photo.name.endsWith(QStringLiteral(".jpg")));

  // Takes the hold away, so the third capture goes through without the test completing it.
  state->holdCapture.reset();
  const auto third = runTask(session->takePicture());
  ASSERT_TRUE(third.isSuccess());
  // Pictures of one session need different paths, or a later one would overwrite a picture already
  // handed out.
  EXPECT_NE(third.asSuccess()->value.path, photo.path);
  // Handed-out pictures stay, also after the session closes.
  runTask(session->close());
  EXPECT_TRUE(QFileInfo(photo.path).isFile());
  EXPECT_TRUE(QFileInfo(third.asSuccess()->value.path).isFile());
}

// One session serves all the cases, which also shows that a refused picture leaves it usable. The
// size 20971521 is one byte above 20 MiB (20 * 1024 * 1024 = 20971520), while the "bmp" case is
// not padded and fails on its type.
TEST_F(CameraSessionTest, APictureTheValidatorRefusesIsDeletedAndItsFailureAnswered) {
  struct Case {
    const char* extension;
    qint64 size;
    const char* code;
    const char* message;
  };
  const CameraSessionRef session = openSession({{QStringLiteral("A")}});
  ASSERT_TRUE(session);
  for (const Case& c :
       {Case{"bmp", 0, "file_type_denied", "The selected file type is not allowed."},
        Case{"jpg", 20971521, "file_too_large", "The selected file exceeds the size limit."}}) {
    SCOPED_TRACE(c.extension);
    state->extension = QString::fromLatin1(c.extension);
    state->padPictureTo = c.size;
    const auto result = runTask(session->takePicture());
    EXPECT_EQ(codeOf(result), QString::fromLatin1(c.code));
    EXPECT_EQ(messageOf(result), QString::fromLatin1(c.message));
    // Guards the `last()` below, which must not be called on an empty list.
    ASSERT_FALSE(state->written.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(state->written.last()));
  }
  // Exactly 20 MiB passes.
  state->extension = QStringLiteral("jpeg");
  state->padPictureTo = 20971520;
  const auto limit = runTask(session->takePicture());
  ASSERT_TRUE(limit.isSuccess());
  EXPECT_EQ(limit.asSuccess()->value.sizeBytes, 20971520);

  // Here the capture itself fails, so the answer is the session's own code and not one from the
  // file check.
  state->failCapture = true;
  const auto failed = runTask(session->takePicture());
  EXPECT_EQ(codeOf(failed), QStringLiteral("camera_capture_failed"));
  EXPECT_EQ(messageOf(failed), QStringLiteral("Could not capture a picture."));
}

TEST_F(CameraSessionTest, CloseIsOneCompletionAndLaterCallsFindTheSessionClosed) {
  const CameraSessionRef session = openSession({{QStringLiteral("A")}, {QStringLiteral("B")}});
  ASSERT_TRUE(session);
  state->holdCapture.emplace();
  SharedTask<PlatformResult<PickedFileRef>> capture(session->takePicture());
  const SharedTask<void> first = session->close();
  const SharedTask<void> second = session->close();
  EXPECT_TRUE(first.sameAs(second));
  EXPECT_FALSE(first.isDone());  // the capture queued before it finishes first
  EXPECT_EQ(state->disposed, 0);
  // Both calls are answered while the capture is still held, so closing refuses new work at once
  // and not just after the disposal.
  EXPECT_EQ(codeOf(runTask(session->switchCamera())), QStringLiteral("camera_session_closed"));
  EXPECT_EQ(codeOf(runTask(session->takePicture())), QStringLiteral("camera_session_closed"));
  state->holdCapture->complete();
  EXPECT_TRUE(runTask(capture).isSuccess());
  runTask(first);
  EXPECT_EQ(state->disposed, 1);
  // Closing again after the end completes without a second disposal.
  runTask(session->close());
  EXPECT_EQ(state->disposed, 1);
  EXPECT_EQ(messageOf(runTask(session->takePicture())),
            QStringLiteral("The camera session is closed."));
}

TEST_F(CameraSessionTest, AFailedSwitchKeepsTheCameraUnlessTheWayBackFailsToo) {
  // Parent of the previews built below; it is declared outside the block so that it outlives both
  // sessions.
  QWidget host;
  {
    const CameraSessionRef session = openSession({{QStringLiteral("A")}, {QStringLiteral("B")}});
    ASSERT_TRUE(session);
    // Fails the move to B while the move back to A works. The failed move leaves no entry in
    // `switches`.
    state->failSwitch = true;
    const auto result = runTask(session->switchCamera());
    EXPECT_EQ(codeOf(result), QStringLiteral("camera_switch_failed"));
    EXPECT_EQ(messageOf(result), QStringLiteral("Could not switch cameras."));
    EXPECT_EQ(state->switches, QStringList{QStringLiteral("0:A")});  // moved back
    EXPECT_TRUE(runTask(session->takePicture()).isSuccess());
    EXPECT_EQ(session->buildPreview(&host)->objectName(), QStringLiteral("camera-preview"));
    EXPECT_EQ(state->disposed, 0);
  }
  *state = {};
  // The first session has ended with its block, so the reset state counts for the second one
  // alone.
  state->folder = dir.path();
  const CameraSessionRef session = openSession({{QStringLiteral("A")}, {QStringLiteral("B")}});
  ASSERT_TRUE(session);
  state->failSwitch = true;
  state->failRestore = true;
  EXPECT_EQ(codeOf(runTask(session->switchCamera())), QStringLiteral("camera_switch_failed"));
  // With neither camera usable the session disposes the controller itself, without a call to
  // `close`.
  EXPECT_EQ(state->disposed, 1);
  QWidget* preview = session->buildPreview(&host);
  // A preview can still be asked for, but it is an empty widget that cannot grow.
  EXPECT_EQ(preview->size(), QSize(0, 0));
  EXPECT_EQ(preview->maximumSize(), QSize(0, 0));
  EXPECT_EQ(codeOf(runTask(session->takePicture())), QStringLiteral("camera_session_closed"));
  EXPECT_EQ(codeOf(runTask(session->switchCamera())), QStringLiteral("camera_session_closed"));
  runTask(session->close());
  // The later `close` finds the controller already disposed and leaves the count at 1.
  EXPECT_EQ(state->disposed, 1);
}

TEST_F(CameraSessionTest, AnUnusableAspectRatioShowsAsFourToThree) {
  const CameraSessionRef session = openSession({{QStringLiteral("A")}});
  ASSERT_TRUE(session);
  // NaN needs a case of its own, since every ordering comparison with it is false and a plain "not
  // above zero" test would let it through.
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    state->aspectRatio = bad;
    EXPECT_DOUBLE_EQ(session->aspectRatio(), 1.3333333333333333) << bad;
  }
  // A usable ratio passes unchanged, and the session picks it up although it was set after
  // opening.
  state->aspectRatio = 16.0 / 9.0;
  EXPECT_DOUBLE_EQ(session->aspectRatio(), 16.0 / 9.0);
}

TEST(OfficialCameraPort, ThisMachineHasNoCamera) {
  // The expected failure depends on the hardware, so the test is skipped where a camera is
  // attached.
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "a camera is attached";
  const auto result = runTask(defaultCameraPlatformService()->open());
  EXPECT_EQ(codeOf(result), QStringLiteral("camera_unavailable"));
  EXPECT_EQ(messageOf(result), QStringLiteral("No camera is available on this device."));
}

}  // namespace
}  // namespace talvo
