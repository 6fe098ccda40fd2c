/*
 * Opens a camera through the plug-in port and wraps its controller in a session that answers
 * failures as results instead of exceptions. open() lists the devices, picks one, starts its
 * controller and hands both to the session, which from then on disposes of the controller.
 * Switching, capturing and closing share one serial queue, so their controller calls do not
 * overlap. Closing refuses new calls at once, while work queued earlier still gets its turn before
 * the controller goes.
 */
#include "platform/camera/camera_service.h"

#include "utils/exceptions.h"

#include <QFile>
#include <QWidget>

#include <cmath>

namespace talvo {

namespace {

template <typename T>
PlatformResult<T> cameraFailure(const char* code, const char* message) {
  return PlatformResult<T>::failure(QString::fromLatin1(code), QString::fromLatin1(message), true);
}

template <typename T>
PlatformResult<T> sessionClosed() {
  return cameraFailure<T>("camera_session_closed", "The camera session is closed.");
}

// Wraps a known value in a task, so that methods which are not coroutines themselves can answer
// early.
template <typename T>
QCoro::Task<T> ready(T value) {
  co_return value;
}

// Must be owned by a shared_ptr, since the operations call shared_from_this(). The probe is only
// borrowed and has to outlive the session.
class VexaCameraSession final : public CameraSession,
                                public std::enable_shared_from_this<VexaCameraSession> {
 public:
  VexaCameraSession(std::vector<CameraDevice> devices,
                    std::shared_ptr<CameraControllerPort> controller, int index,
                    const FileSystemProbe& probe)
      : devices_(std::move(devices)),
        controller_(std::move(controller)),
        index_(index),
        probe_(&probe) {}

  const std::vector<CameraDevice>& devices() const override { return devices_; }

  double aspectRatio() const override {
    const double ratio = controller_->aspectRatio();
    // NaN, infinity, zero and negative ratios would break a layout, so they are replaced too.
    return std::isfinite(ratio) && ratio > 0 ? ratio : 4.0 / 3.0;
  }

  QWidget* buildPreview(QWidget* parent) override {
    if (closing_ || closed_) {
      auto* empty = new QWidget(parent);
      empty->setFixedSize(0, 0);
      return empty;
    }
    return controller_->buildPreview(parent);
  }

  QCoro::Task<PlatformVoidResult> switchCamera() override {
    if (closing_ || closed_) return ready(sessionClosed<PlatformNothing>());
    if (devices_.size() < 2) {
      return ready(cameraFailure<PlatformNothing>("camera_switch_unsupported",
                                                  "No other camera is available."));
    }
    // The queued callable holds a strong reference, so the session still exists when its turn
    // comes, even if the caller has let go of it.
    auto self = shared_from_this();
    return queue_.enqueue<PlatformVoidResult>([self]() { return self->runSwitch(); }).toTask();
  }

  QCoro::Task<PlatformResult<PickedFileRef>> takePicture() override {
    if (closing_ || closed_) return ready(sessionClosed<PickedFileRef>());
    if (capturing_) {
      return ready(
          cameraFailure<PickedFileRef>("camera_busy", "A picture is already being captured."));
    }
    // Set when the call is made, not when the capture starts, so a second call is refused even
    // while the first is still waiting in the queue. runCapture() clears it.
    capturing_ = true;
    auto self = shared_from_this();
    return queue_.enqueue<PlatformResult<PickedFileRef>>([self]() { return self->runCapture(); })
        .toTask();
  }

  SharedTask<void> close() override {
    if (closeOperation_.isValid()) return closeOperation_;
    // Takes effect before the queue reaches runClose(): new calls are refused, and a switch in
    // progress sees it after its wait.
    closing_ = true;
    auto self = shared_from_this();
    closeOperation_ = queue_.enqueue<void>([self]() { return self->runClose(); });
    return closeOperation_;
  }

 private:
  QCoro::Task<PlatformVoidResult> runSwitch() {
    // Checked again because close() may have been called while this switch was waiting in the
    // queue.
    if (closing_ || closed_) co_return sessionClosed<PlatformNothing>();
    // Wraps round to the first camera: with three devices, index 2 leads to (2 + 1) % 3 = 0.
    const int next = (index_ + 1) % static_cast<int>(devices_.size());
    // The outcome is kept in a flag because C++ does not allow co_await inside a catch handler,
    // and the recovery below has to wait.
    bool moved = true;
    try {
      auto moving = controller_->switchTo(devices_[next].id);
      co_await std::move(moving);
    } catch (...) {
      moved = false;
    }
    if (moved) {
      // Closed during the move: index_ stays as it was, and the queued runClose() disposes of the
      // controller.
      if (closing_ || closed_) co_return sessionClosed<PlatformNothing>();
      index_ = next;
      co_return PlatformVoidResult::success({});
    }
    // A failed move may leave the controller on neither camera, so it is sent back to the one
    // index_ still names. The caller gets the switch failure even when this works.
    bool restored = true;
    try {
      auto restoring = controller_->switchTo(devices_[index_].id);
      co_await std::move(restoring);
    } catch (...) {
      restored = false;
    }
    if (!restored) {
      // The controller shows no camera the session knows: the session is over.
      closing_ = true;
      closed_ = true;
      auto disposing = disposeOnce();
      co_await std::move(disposing);
    }
    co_return cameraFailure<PlatformNothing>("camera_switch_failed", "Could not switch cameras.");
  }

  QCoro::Task<PlatformResult<PickedFileRef>> runCapture() {
    QString path;
    // Stays empty when the capture or the check throws, which separates that case from a picture
    // the validator turned down.
    std::optional<PlatformResult<PickedFileRef>> checked;
    try {
      auto taking = controller_->takePicturePath();
      path = co_await std::move(taking);
      checked = FileValidator::check(path, singleImageRequest(), *probe_);
    } catch (...) {
    }
    // Cleared on success and failure alike; otherwise each later capture would be refused as busy.
    capturing_ = false;
    if (!checked) {
      co_return cameraFailure<PickedFileRef>("camera_capture_failed",
                                             "Could not capture a picture.");
    }
    // A rejected picture is not handed to the caller, so nobody else would delete it. A blank path
    // names no file.
    if (checked->isFailure() && !path.trimmed().isEmpty()) QFile::remove(path);
    co_return PlatformResult<PickedFileRef>(*checked);
  }

  QCoro::Task<void> runClose() {
    auto disposing = disposeOnce();
    co_await std::move(disposing);
    // Always reached, because disposeOnce() swallows what the controller throws.
    closed_ = true;
  }

  QCoro::Task<void> disposeOnce() {
    if (controllerDisposed_) co_return;
    // Set before the wait, so close() after a failed restore does not dispose a second time. A
    // disposal that throws is not repeated.
    controllerDisposed_ = true;
    try {
      auto disposing = controller_->dispose();
      co_await std::move(disposing);
    } catch (...) {
    }
  }

  const std::vector<CameraDevice> devices_;
  const std::shared_ptr<CameraControllerPort> controller_;
  // Changes only after a successful move, so it names the camera to go back to.
  int index_;
  const FileSystemProbe* probe_;
  SerialQueue queue_;
  SharedTask<void> closeOperation_;
  bool capturing_ = false;
  bool controllerDisposed_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace

const CameraControllerConfiguration& CameraControllerConfiguration::standard() {
  static const CameraControllerConfiguration configuration{};
  return configuration;
}

VexaCameraPlatformService::VexaCameraPlatformService(std::shared_ptr<const CameraPluginPort> port,
                                                     const FileSystemProbe& probe)
    : port_(std::move(port)), probe_(&probe) {}

// Facing outranks list position: front, external, back gives 2, and front, external gives 1. An
// empty list also gives 0, so the caller must rule that out before indexing.
int VexaCameraPlatformService::_preferredCameraIndex(const std::vector<CameraDevice>& devices) {
  for (const CameraFacing facing :
       {CameraFacing::back, CameraFacing::external, CameraFacing::front}) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].facing == facing) return static_cast<int>(i);
    }
  }
  return 0;
}

QCoro::Task<PlatformResult<CameraSessionRef>> VexaCameraPlatformService::open() const {
  // Local copies keep the coroutine independent of the service object, which may be gone by the
  // time a wait ends.
  const std::shared_ptr<const CameraPluginPort> port = port_;
  const FileSystemProbe* probe = probe_;
  std::vector<CameraDevice> devices;
  try {
    auto listing = port->availableCameras();
    devices = co_await std::move(listing);
  } catch (...) {
    co_return cameraFailure<CameraSessionRef>("camera_unavailable",
                                              "Could not access a camera on this device.");
  }
  if (devices.empty()) {
    co_return cameraFailure<CameraSessionRef>("camera_unavailable",
                                              "No camera is available on this device.");
  }
  const int index = _preferredCameraIndex(devices);
  std::shared_ptr<CameraControllerPort> controller;
  bool started = true;
  try {
    controller = devices[index].createController(CameraControllerConfiguration::standard());
    // Thrown so that a factory without a result takes the same path as a failed start.
    if (!controller) throw StateError(QStringLiteral("No controller."));
    auto starting = controller->initialize();
    co_await std::move(starting);
  } catch (...) {
    started = false;
  }
  if (!started) {
    // A controller that was created but did not start may already hold the device, so it is
    // disposed here. An error in doing so is dropped and the caller still learns of the failed
    // start.
    if (controller) {
      try {
        auto disposing = controller->dispose();
        co_await std::move(disposing);
      } catch (...) {
      }
    }
    co_return cameraFailure<CameraSessionRef>("camera_initialization_failed",
                                              "Could not start the camera.");
  }
  CameraSessionRef session =
      std::make_shared<VexaCameraSession>(std::move(devices), std::move(controller), index, *probe);
  co_return PlatformResult<CameraSessionRef>::success(std::move(session));
}

std::shared_ptr<const CameraPlatformService> defaultCameraPlatformService() {
  static const std::shared_ptr<const CameraPlatformService> service =
      std::make_shared<VexaCameraPlatformService>(std::make_shared<OfficialCameraPluginPort>());
  return service;
}

}  // namespace talvo
