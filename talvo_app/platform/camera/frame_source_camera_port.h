#pragma once

#include "platform/camera/camera_service.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace talvo {

// A camera port of generated frames, for tests and screenshots: named cameras whose
// controllers preview a generated picture and write the current frame as a JPEG (or in the
// set format) into a folder on `takePicturePath`. Failures and holds are switched on in the
// shared state, which also counts what was asked.
class FrameSourceCameraPort final : public CameraPluginPort {
 public:
  struct Camera {
    QString name;
    CameraFacing facing = CameraFacing::front;
  };

  struct State {
    std::vector<Camera> cameras;
    QString folder;  // where pictures are written
    QString extension = QStringLiteral("jpg");
    qint64 padPictureTo = 0;  // > 0: the file is grown to this size
    double aspectRatio = 4.0 / 3.0;
    bool failEnumerate = false;
    bool failInitialize = false;
    bool failDispose = false;
    bool failSwitch = false;   // moving to another camera fails
    bool failRestore = false;  // moving back after a failed move fails too
    bool failCapture = false;
    // While set, the operation waits until the test completes it.
    std::optional<Completer<void>> holdEnumerate, holdInitialize, holdSwitch, holdCapture;

    int enumerations = 0, initialized = 0, disposed = 0, captures = 0;
    QStringList switches;  // ids moved to, in order
    QStringList written;   // pictures written
  };

  explicit FrameSourceCameraPort(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QCoro::Task<std::vector<CameraDevice>> availableCameras() const override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvo
