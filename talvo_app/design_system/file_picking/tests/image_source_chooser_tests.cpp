/*
 * Checks the sheet that lets a user take an image from the device or from the camera, using a fake
 * file picker and a fake frame source. The fixture puts its services into the process-wide
 * capabilities registry, opens the sheet from a page inside a navigator and watches the returned
 * task with a probe. A test then taps a row, plays the part of the picker or the camera, pumps
 * events and reads the outcome from the probe.
 */
#include "design_system/file_picking/image_source_chooser.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/tests/design_fixture.h"
#include "platform/camera/frame_source_camera_port.h"
#include "platform/files/tests/file_test_support.h"
#include "screens/camera/talvo_camera_capture_screen.h"
#include "vexa/ui/navigator.h"

#include <QFile>
#include <QTemporaryDir>

namespace talvo::testing {
namespace {

using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tapKey;
using Probe = vexa::ui::testing::TaskProbe<PlatformResult<PickedFiles>>;

class ImageSourceChooser : public DesignTest {
 public:
  // The base class must set up first, as the window, environment and column used below come from
  // it. Motion is reduced because the tests pump events and never wait for an animation to end.
  void SetUp() override {
    DesignTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    environment->setReducedMotion(true);
    camera->folder = dir.path();
    camera->cameras = {{QStringLiteral("Integrated"), CameraFacing::front}};
    navigator = new vexa::ui::Navigator(window.get());
    column->addWidget(navigator);
    // The builder keeps a pointer to the page it makes, because choose() needs a widget inside the
    // navigator to open the sheet from.
    navigator->push(std::make_unique<vexa::ui::PageRoute>([this](QWidget* parent) {
      page = new QWidget(parent);
      return page;
    }));
    show();
    install(std::make_shared<DefaultFilePlatformService>(port), true);
  }
  void TearDown() override {
    // The registry outlives the fixture, so the record is dropped here and cannot leak into the
    // next test.
    PlatformCapabilitiesRegistry::resetForTesting();
    DesignTest::TearDown();
  }
  // Replaces whatever record is installed, so a test can call it again after SetUp() has done so.
  // Without withCamera the record's camera service stays unset.
  void install(std::shared_ptr<const FilePlatformService> files, bool withCamera) {
    PlatformCapabilitiesRegistry::resetForTesting();
    auto record = std::make_shared<PlatformCapabilities>();
    record->files = std::move(files);
    if (withCamera) {
      record->camera = std::make_shared<VexaCameraPlatformService>(
          std::make_shared<FrameSourceCameraPort>(camera));
    }
    PlatformCapabilitiesRegistry::install(record);
  }
  // The first pump lets the sheet appear and the second lets the tapped row act. A null rowKey
  // leaves the sheet open with nothing chosen.
  std::shared_ptr<Probe> choose(const char* rowKey) {
    auto probe = vexa::ui::testing::observe(showImageSourceChooser(page, request));
    pumpEvents();
    if (rowKey) {
      EXPECT_TRUE(tapKey(window.get(), QString::fromLatin1(rowKey)));
      pumpEvents();
    }
    return probe;
  }
  QString file(const QString& name, qint64 size) { return writeSizedFile(dir, name, size); }
  // The cast gives null when the top route shows some other widget, so a test can tell whether the
  // capture page was opened.
  TalvoCameraCaptureScreen* captureScreen() const {
    return qobject_cast<TalvoCameraCaptureScreen*>(navigator->currentRoute()->widget());
  }

  QTemporaryDir dir;
  // Several png files of up to 1000 bytes: the 10 and 20 byte files below pass, the 2000 byte one
  // fails.
  FileSelectionRequest request = FileSelectionRequest::create(true, {QStringLiteral("png")}, 1000);
  std::shared_ptr<FakePickerPort> port = std::make_shared<FakePickerPort>();
  // Shared with the camera port, so the tests can set up the cameras and later read what was
  // written and disposed.
  std::shared_ptr<FrameSourceCameraPort::State> camera =
      std::make_shared<FrameSourceCameraPort::State>();
  vexa::ui::Navigator* navigator = nullptr;
  QWidget* page = nullptr;
};

TEST_F(ImageSourceChooser, TheDeviceRowAnswersTheFileServiceForTheCallersRequest) {
  auto probe = choose("image-source-device");
  // The fake port holds the request open until answer() is called, which gives the test time to
  // check the arguments that reached it.
  ASSERT_TRUE(port->pending);
  EXPECT_TRUE(port->lastAllowMultiple);
  EXPECT_EQ(port->lastExtensions, QStringList{QStringLiteral("png")});
  const QString a = file(QStringLiteral("a.png"), 10), b = file(QStringLiteral("b.png"), 20);
  port->answer(std::vector<std::optional<QString>>{a, b});
  pumpEvents();
  ASSERT_TRUE(probe->done);
  ASSERT_TRUE(probe->value->isSuccess());
  EXPECT_EQ(probe->value->asSuccess()->value.size(), 2u);

  // The service's own failure comes back as it is.
  probe = choose("image-source-device");
  port->answer(std::vector<std::optional<QString>>{file(QStringLiteral("c.png"), 2000)});
  pumpEvents();
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(probe->value->asFailure()->code, QStringLiteral("file_too_large"));
  EXPECT_EQ(probe->value->asFailure()->message,
            QStringLiteral("One or more selected files are invalid."));
}

TEST_F(ImageSourceChooser, TheCameraRowAnswersThePhotoOfTheCapturePage) {
  auto probe = choose("image-source-camera");
  TalvoCameraCaptureScreen* screen = captureScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->view(), TalvoCameraCaptureScreen::View::live);
  ASSERT_TRUE(tapKey(screen, QStringLiteral("camera-capture")));
  pumpEvents();
  ASSERT_TRUE(probe->done);
  ASSERT_TRUE(probe->value->isSuccess());
  const PickedFiles& photos = probe->value->asSuccess()->value;
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].path, camera->written.value(0));
  // The camera is released exactly once by the time the photo has been handed over.
  EXPECT_EQ(camera->disposed, 1);
}

TEST_F(ImageSourceChooser, TappingOutsideOrLeavingThePageWithoutAPhotoIsCancelled) {
  auto outside = choose(nullptr);
  EXPECT_FALSE(outside->done);
  vexa::ui::testing::tapAt(window.get(), QPoint(10, 10));  // the barrier above the sheet
  pumpEvents();
  ASSERT_TRUE(outside->done);
  EXPECT_TRUE(outside->value->isCancelled());

  auto left = choose("image-source-camera");
  ASSERT_NE(captureScreen(), nullptr);
  ASSERT_TRUE(tapKey(captureScreen(), QStringLiteral("camera-cancel")));
  pumpEvents();
  ASSERT_TRUE(left->done);
  EXPECT_TRUE(left->value->isCancelled());
  // Neither way of cancelling may have asked the file picker for anything.
  EXPECT_EQ(port->calls, 0);
}

TEST_F(ImageSourceChooser, AnErrorOnEitherPathIsImageSelectionFailed) {
  for (const char* row : {"image-source-device", "image-source-camera"}) {
    SCOPED_TRACE(row);
    // A service that throws, and a record without a camera service.
    install(std::make_shared<StubFileService>(std::nullopt), false);
    // Both rows run against the same record: the device row meets the throwing service, the camera
    // row the absent one. Both must end in the same failure and not in an exception.
    auto probe = choose(row);
    ASSERT_TRUE(probe->done);
    const auto* failure = probe->value->asFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, QStringLiteral("image_selection_failed"));
    EXPECT_EQ(failure->message, QStringLiteral("Could not select an image."));
    EXPECT_TRUE(failure->retryable);
    // The underlying error stays attached to the general message.
    EXPECT_TRUE(failure->cause);
  }
}

}  // namespace
}  // namespace talvo::testing
