/*
 * Wraps Qt Multimedia's video inputs as camera devices whose factories build a controller for one
 * input. The controllers of one listing share its id map, so an id passed to `switchTo` resolves
 * against the inputs that were listed together. A controller has to be initialized before it can
 * switch or take pictures: that step builds the camera, capture session and image capture and
 * waits until the camera is active. Qt's signals are turned into awaitable results through
 * completers. `dispose` stops the camera, while the Qt objects live on until the controller is
 * destroyed.
 */
#include "platform/camera/camera_service.h"

#include "storage/private_files.h"
#include "utils/exceptions.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QStandardPaths>
#include <QVideoWidget>

#include <sys/stat.h>

namespace talvo {

namespace {

using CameraMap = QHash<QString, QCameraDevice>;

// An input that reports no position, as desktop webcams often do, counts as external.
CameraFacing facingOf(QCameraDevice::Position position) {
  switch (position) {
    case QCameraDevice::FrontFace:
      return CameraFacing::front;
    case QCameraDevice::BackFace:
      return CameraFacing::back;
    case QCameraDevice::UnspecifiedPosition:
      break;
  }
  return CameraFacing::external;
}

// The preset's target height; the format nearest to it is chosen.
int presetHeight(CameraResolution resolution) {
  switch (resolution) {
    case CameraResolution::low:
      return 240;
    case CameraResolution::medium:
      return 480;
    case CameraResolution::high:
      return 720;
    case CameraResolution::veryHigh:
      return 1080;
  }
  // Reached just for a value outside the enumeration; it then gets the same height as `high`.
  return 720;
}

// Compares heights alone, so width and frame rate play no part. The strict comparison keeps the
// first of two equally near formats: for a target of 480, heights 360 and 600 are both 120 away
// and the one listed first wins. A device that lists no formats yields a null format.
QCameraFormat nearestFormat(const QCameraDevice& device, CameraResolution resolution) {
  const int target = presetHeight(resolution);
  QCameraFormat best;
  int bestDistance = std::numeric_limits<int>::max();
  for (const QCameraFormat& format : device.videoFormats()) {
    const int distance = std::abs(format.resolution().height() - target);
    if (distance < bestDistance) {
      best = format;
      bestDistance = distance;
    }
  }
  return best;
}

// Photos are personal data: they go to a folder only this user can enter, as files only this
// user can read.
QString privatePhotoFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  const QString path = QDir(base).filePath(QStringLiteral("camera"));
  // The cache folder may not exist yet, so it is made first to give the private folder a parent.
  QDir().mkpath(base);
  const PrivateFolder folder(path, PrivateFolder::Open::create);
  if (!folder.isValid()) throw StateError(QStringLiteral("The photo folder is unavailable."));
  return path;
}

// Completes when the camera turns active, or fails when it reports an error first.
SharedTask<void> whenActive(QCamera* camera) {
  Completer<void> done;
  // An active camera sends no further change to wait for, so the result is completed right away.
  if (camera->isActive()) {
    done.complete();
    return done.future();
  }
  // Both handlers below use this object as their context, so deleting it disconnects them together
  // once one has settled the result. As a child of the camera it also goes when the camera goes.
  auto* guard = new QObject(camera);
  QObject::connect(camera, &QCamera::activeChanged, guard, [done, guard](bool active) mutable {
    if (!active || done.isCompleted()) return;
    done.complete();
    guard->deleteLater();
  });
  QObject::connect(camera, &QCamera::errorOccurred, guard,
                   [done, guard](QCamera::Error error, const QString&) mutable {
                     if (error == QCamera::NoError || done.isCompleted()) return;
                     done.completeError(std::make_exception_ptr(
                         StateError(QStringLiteral("The camera reported an error."))));
                     guard->deleteLater();
                   });
  // Connected without the guard, so it still works after the guard is deleted; the completion
  // check keeps it from settling the result a second time.
  QObject::connect(camera, &QObject::destroyed, [done]() mutable {
    if (!done.isCompleted()) {
      done.completeError(
          std::make_exception_ptr(StateError(QStringLiteral("The camera went away."))));
    }
  });
  return done.future();
}

// Owns its three Qt objects through raw pointers that are null until `initialize` has run, which
// is why the other methods test them first.
class QtCameraController final : public CameraControllerPort {
 public:
  QtCameraController(QCameraDevice device, CameraControllerConfiguration configuration,
                     std::shared_ptr<const CameraMap> cameras)
      : device_(std::move(device)), configuration_(configuration), cameras_(std::move(cameras)) {}
  ~QtCameraController() override {
    // The capture and the session refer to the camera, so they go before it. The preview is left
    // out because its parent widget may own it.
    delete capture_;
    delete session_;
    delete camera_;
  }

  QCoro::Task<void> initialize() override {
    camera_ = new QCamera(device_);
    camera_->setCameraFormat(nearestFormat(device_, configuration_.resolution));
    session_ = new QMediaCaptureSession;
    session_->setCamera(camera_);
    capture_ = new QImageCapture;
    capture_->setFileFormat(QImageCapture::JPEG);
    capture_->setQuality(QImageCapture::HighQuality);
    session_->setImageCapture(capture_);
    // Audio stays off: the session is given no audio input.
    const SharedTask<void> active = whenActive(camera_);
    // The wait is set up before the start, so a change or an error emitted during this call is not
    // missed.
    camera_->start();
    co_await active;
  }

  QCoro::Task<void> dispose() override {
    if (camera_) camera_->stop();
    // The pointer turns null by itself if the parent has already deleted the widget, so it is not
    // deleted twice.
    if (preview_) preview_->deleteLater();
    co_return;
  }

  QCoro::Task<void> switchTo(QString cameraId) override {
    const auto found = cameras_->constFind(cameraId);
    // Both checks come before anything is changed, so a refused switch leaves the running camera
    // as it was.
    if (found == cameras_->constEnd()) throw StateError(QStringLiteral("Unknown camera."));
    if (!camera_) throw StateError(QStringLiteral("The camera is not started."));
    device_ = *found;
    camera_->setCameraDevice(device_);
    // Formats belong to one device, so the nearest one is looked up again among those of the new
    // camera.
    camera_->setCameraFormat(nearestFormat(device_, configuration_.resolution));
    const SharedTask<void> active = whenActive(camera_);
    camera_->start();
    co_await active;
  }

  QCoro::Task<QString> takePicturePath() override {
    if (!capture_ || !capture_->isReadyForCapture()) {
      throw StateError(QStringLiteral("The camera is not ready."));
    }
    const QString folder = privatePhotoFolder();
    const QString path = QDir(folder).filePath(
        QStringLiteral("photo_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    Completer<QString> saved;
    // Works as in `whenActive`: the first signal settles the result, and deleting the guard drops
    // both handlers.
    auto* guard = new QObject(capture_);
    QObject::connect(capture_, &QImageCapture::imageSaved, guard,
                     [saved, guard](int, const QString& file) mutable {
                       if (saved.isCompleted()) return;
                       saved.complete(file);
                       guard->deleteLater();
                     });
    QObject::connect(capture_, &QImageCapture::errorOccurred, guard,
                     [saved, guard](int, QImageCapture::Error, const QString&) mutable {
                       if (saved.isCompleted()) return;
                       saved.completeError(std::make_exception_ptr(
                           StateError(QStringLiteral("The picture was not saved."))));
                       guard->deleteLater();
                     });
    const SharedTask<QString> done = saved.future();
    // Both handlers are connected by now, so an outcome reported during the call still counts.
    capture_->captureToFile(path);
    // The path reported by the signal is the one restricted to its owner and returned, not the one
    // asked for.
    const QString written = co_await done;
    ::chmod(QFile::encodeName(written).constData(), 0600);
    co_return written;
  }

  // Gives 0 when there is no camera or the format has no usable height; 1280 by 720 gives about
  // 1.78.
  double aspectRatio() const override {
    if (!camera_) return 0;
    const QSize size = camera_->cameraFormat().resolution();
    return size.height() > 0 ? double(size.width()) / double(size.height()) : 0;
  }

  QWidget* buildPreview(QWidget* parent) override {
    auto* view = new QVideoWidget(parent);
    view->setObjectName(QStringLiteral("camera-preview"));
    // The session has one video output, so a newer preview takes the picture over from an earlier
    // one. Before `initialize` there is no session and the view stays unconnected.
    if (session_) session_->setVideoOutput(view);
    preview_ = view;
    return view;
  }

 private:
  QCameraDevice device_;
  CameraControllerConfiguration configuration_;
  std::shared_ptr<const CameraMap> cameras_;
  QCamera* camera_ = nullptr;
  QMediaCaptureSession* session_ = nullptr;
  QImageCapture* capture_ = nullptr;
  QPointer<QVideoWidget> preview_;
};

}  // namespace

QCoro::Task<std::vector<CameraDevice>> OfficialCameraPluginPort::availableCameras() const {
  const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
  auto cameras = std::make_shared<CameraMap>();
  std::vector<CameraDevice> devices;
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    // The list position makes ids unique when names repeat: two inputs named "USB Camera" become
    // "0:USB Camera" and "1:USB Camera". As it depends on the order of the inputs, an id belongs
    // to its own listing.
    const QString id = QString::number(i) + QLatin1Char(':') + inputs[i].description();
    cameras->insert(id, inputs[i]);
  }
  const std::shared_ptr<const CameraMap> shared = cameras;
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    const QString id = QString::number(i) + QLatin1Char(':') + inputs[i].description();
    // The factory keeps its own copy of the input, since the list is gone by the time a controller
    // is built.
    const QCameraDevice input = inputs[i];
    devices.push_back({id, facingOf(input.position()),
                       [input, shared](const CameraControllerConfiguration& configuration) {
                         return std::make_shared<QtCameraController>(input, configuration, shared);
                       }});
  }
  co_return devices;
}

}  // namespace talvo
