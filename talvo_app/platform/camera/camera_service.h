#pragma once

#include "platform/files/file_platform_service.h"
#include "platform/platform_result.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace talvo {

enum class CameraFacing { back, external, front };
enum class CameraResolution { low, medium, high, veryHigh };
enum class CameraCaptureFormat { jpeg };

// How a controller is started: the service always uses `standard()` (high, no audio, JPEG).
struct CameraControllerConfiguration {
  CameraResolution resolution = CameraResolution::high;
  bool enableAudio = false;
  CameraCaptureFormat captureFormat = CameraCaptureFormat::jpeg;
  static const CameraControllerConfiguration& standard();
};

// One camera controller of the plug-in. Every operation fails by throwing.
class CameraControllerPort {
 public:
  virtual ~CameraControllerPort() = default;
  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<void> dispose() = 0;
  // Moves the initialised controller to another camera of the same enumeration; an id the
  // enumeration did not list throws StateError("Unknown camera.").
  virtual QCoro::Task<void> switchTo(QString cameraId) = 0;
  // Takes a picture; answers the path of the file written.
  virtual QCoro::Task<QString> takePicturePath() = 0;
  // Width over height of the live preview once initialised.
  virtual double aspectRatio() const = 0;
  // The live preview of this controller.
  virtual QWidget* buildPreview(QWidget* parent) = 0;
};

// One camera as enumerated: id "<position>:<name>", facing, and a factory of controllers.
struct CameraDevice {
  QString id;
  CameraFacing facing = CameraFacing::external;
  std::function<std::shared_ptr<CameraControllerPort>(const CameraControllerConfiguration&)>
      createController;
};

// The camera plug-in: the cameras in a stable order.
class CameraPluginPort {
 public:
  virtual ~CameraPluginPort() = default;
  virtual QCoro::Task<std::vector<CameraDevice>> availableCameras() const = 0;
};

// The cameras of Qt Multimedia. Pictures go to a private folder (0700, files 0600) under the
// cache location.
class OfficialCameraPluginPort final : public CameraPluginPort {
 public:
  QCoro::Task<std::vector<CameraDevice>> availableCameras() const override;
};

// An open camera. Operations run one at a time in call order; a second capture while one runs
// is refused. A picture handed out belongs to the caller and is never deleted by the session.
class CameraSession {
 public:
  virtual ~CameraSession() = default;
  virtual const std::vector<CameraDevice>& devices() const = 0;
  // The preview's width over height; 4/3 when the controller gives no usable value.
  virtual double aspectRatio() const = 0;
  // The live preview, or an empty box once the session closes.
  virtual QWidget* buildPreview(QWidget* parent) = 0;
  virtual QCoro::Task<PlatformVoidResult> switchCamera() = 0;
  virtual QCoro::Task<PlatformResult<PickedFileRef>> takePicture() = 0;
  // Idempotent: every call answers the same completion.
  virtual SharedTask<void> close() = 0;
};

using CameraSessionRef = std::shared_ptr<CameraSession>;

class CameraPlatformService {
 public:
  virtual ~CameraPlatformService() = default;
  virtual QCoro::Task<PlatformResult<CameraSessionRef>> open() const = 0;
};

// Opens the preferred camera (the first back one, else external, else front, else the first).
class VexaCameraPlatformService final : public CameraPlatformService {
 public:
  explicit VexaCameraPlatformService(std::shared_ptr<const CameraPluginPort> port,
                                     const FileSystemProbe& probe = systemFileSystemProbe());
  QCoro::Task<PlatformResult<CameraSessionRef>> open() const override;

  static int _preferredCameraIndex(const std::vector<CameraDevice>& devices);

 private:
  std::shared_ptr<const CameraPluginPort> port_;
  const FileSystemProbe* probe_;
};

// The one camera service of the process, over Qt Multimedia.
std::shared_ptr<const CameraPlatformService> defaultCameraPlatformService();

}  // namespace talvo
