/*
 * Provides a camera port whose pictures are painted in memory, with no device behind it. The port,
 * the device factories and the controllers share one State, through which its holder can pause a
 * step, make it fail, change the camera list and read counters and written paths.
 * availableCameras() forms each id from position and name, and switchTo() looks it up in the
 * current list. Hold and failure settings are read when a step runs, so they can be changed
 * between calls.
 */
#include "platform/camera/frame_source_camera_port.h"

#include "utils/exceptions.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace talvo {

namespace {

using State = FrameSourceCameraPort::State;

QCoro::Task<void> holdWhile(const std::optional<Completer<void>>& hold) {
  if (!hold) co_return;
  // Takes the future before suspending, so the optional is not touched again after the wait.
  const SharedTask<void> released = hold->future();
  co_await released;
}

// A frame: a gradient with a simple scene and the camera's name, shifted by the frame count.
QImage generatedFrame(const QString& name, int frame, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(0x6F, 0x9F, 0xD8));
  sky.setColorAt(1, QColor(0xE8, 0xD9, 0xC4));
  // A new QImage has undefined pixels; this fill covers them all before the scene is drawn.
  painter.fillRect(image.rect(), sky);
  // Moves the sun right and starts over every 60 frames: frame 12 at width 320 gives 12 * 320 /
  // 240 = 16 pixels. The shift stays below a quarter of the width.
  const qreal shift = (frame % 60) * size.width() / 240.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF4, 0xC4, 0x30));
  painter.drawEllipse(QPointF(size.width() * 0.25 + shift, size.height() * 0.3),
                      size.height() * 0.1, size.height() * 0.1);
  painter.setBrush(QColor(0x4E, 0x7D, 0x4A));
  painter.drawRect(QRectF(0, size.height() * 0.7, size.width(), size.height() * 0.3));
  painter.setBrush(QColor(0x29, 0x13, 0x38));
  painter.drawRoundedRect(
      QRectF(size.width() * 0.55, size.height() * 0.45, size.width() * 0.25, size.height() * 0.3),
      8, 8);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  // One sixteenth of the height but at least 12: a height of 240 gives 15 pixels, and heights
  // below 192 get the minimum.
  font.setPixelSize(qMax(12, size.height() / 16));
  painter.setFont(font);
  painter.drawText(QRectF(12, 8, size.width() - 24, size.height() / 6.0),
                   Qt::AlignLeft | Qt::AlignVCenter, name);
  return image;
}

class FramePreview final : public QWidget {
 public:
  FramePreview(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
    setObjectName(QStringLiteral("camera-preview"));
  }
  void setName(QString name) {
    name_ = std::move(name);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The lower bound of 4 by 3 keeps the image valid for a widget without size, as QPainter
    // cannot paint on an empty image.
    painter.drawImage(rect(), generatedFrame(name_, frame_, size().expandedTo(QSize(4, 3))));
  }

 private:
  QString name_;
  int frame_ = 12;
};

class FrameController final : public CameraControllerPort {
 public:
  FrameController(std::shared_ptr<State> state, int index)
      : state_(std::move(state)), index_(index) {}

  QCoro::Task<void> initialize() override {
    // A copy of the pointer keeps the State alive while the coroutine is held, even if the
    // controller is released.
    const std::shared_ptr<State> state = state_;
    auto held = holdWhile(state->holdInitialize);
    co_await std::move(held);
    // Read after the hold, so the failure can still be chosen while the step is paused. Only
    // successful starts are counted.
    if (state->failInitialize) throw StateError(QStringLiteral("initialise failed"));
    ++state->initialized;
  }
  QCoro::Task<void> dispose() override {
    // Counts attempts, including those that then fail.
    ++state_->disposed;
    if (state_->failDispose) throw StateError(QStringLiteral("dispose failed"));
    co_return;
  }
  QCoro::Task<void> switchTo(QString cameraId) override {
    const std::shared_ptr<State> state = state_;
    auto held = holdWhile(state->holdSwitch);
    co_await std::move(held);
    int target = -1;
    for (std::size_t i = 0; i < state->cameras.size(); ++i) {
      // The position in front makes ids unique even when two cameras share a name, for example
      // "0:Cam" and "1:Cam".
      if (cameraId == QString::number(i) + QLatin1Char(':') + state->cameras[i].name) {
        target = static_cast<int>(i);
      }
    }
    if (target < 0) throw StateError(QStringLiteral("Unknown camera."));
    // A call right after a failed move is taken as the way back. With failSwitch set, the first
    // call throws "switch failed"; the second skips that check and throws only if failRestore is
    // set; the third counts as an ordinary move again.
    const bool restoring = failedMove_;
    if (!restoring && state->failSwitch) {
      failedMove_ = true;
      throw StateError(QStringLiteral("switch failed"));
    }
    failedMove_ = false;
    if (restoring && state->failRestore) throw StateError(QStringLiteral("restore failed"));
    // Records completed moves only, the way back included.
    state->switches << cameraId;
    index_ = target;
    // The QPointer turns null once the widget is deleted, so a closed preview is skipped.
    if (preview_) preview_->setName(name());
  }
  QCoro::Task<QString> takePicturePath() override {
    const std::shared_ptr<State> state = state_;
    // Counted before the hold, so a waiting or failing capture is visible too and uses up a file
    // number.
    ++state->captures;
    auto held = holdWhile(state->holdCapture);
    co_await std::move(held);
    if (state->failCapture) throw StateError(QStringLiteral("capture failed"));
    const QString path =
        QDir(state->folder)
            .filePath(QStringLiteral("frame_%1.%2").arg(state->captures).arg(state->extension));
    const QImage frame = generatedFrame(name(), frame_, QSize(320, 240));
    // The format is named explicitly, so the content is JPEG whatever extension the State asks
    // for.
    if (!frame.save(path, "JPEG")) throw StateError(QStringLiteral("write failed"));
    if (state->padPictureTo > 0) {
      QFile file(path);
      // ReadWrite keeps the picture's data; resize() then extends the file to the requested size,
      // or cuts it if it is already larger.
      if (!file.open(QIODevice::ReadWrite) || !file.resize(state->padPictureTo)) {
        throw StateError(QStringLiteral("write failed"));
      }
    }
    state->written << path;
    co_return path;
  }
  double aspectRatio() const override { return state_->aspectRatio; }
  QWidget* buildPreview(QWidget* parent) override {
    auto* preview = new FramePreview(name(), parent);
    // Only the latest preview is remembered, so an earlier one keeps its old name after a switch.
    preview_ = preview;
    return preview;
  }

 private:
  QString name() const {
    // The list in the State may have become shorter since this index was chosen; the name is then
    // empty.
    return index_ < static_cast<int>(state_->cameras.size()) ? state_->cameras[index_].name
                                                             : QString();
  }

  std::shared_ptr<State> state_;
  int index_;
  int frame_ = 12;
  bool failedMove_ = false;
  QPointer<FramePreview> preview_;
};

}  // namespace

QCoro::Task<std::vector<CameraDevice>> FrameSourceCameraPort::availableCameras() const {
  const std::shared_ptr<State> state = state_;
  ++state->enumerations;
  auto held = holdWhile(state->holdEnumerate);
  co_await std::move(held);
  if (state->failEnumerate) throw StateError(QStringLiteral("enumerate failed"));
  std::vector<CameraDevice> devices;
  // Runs after the hold, so cameras added or removed during the pause are reflected.
  for (std::size_t i = 0; i < state->cameras.size(); ++i) {
    const int index = static_cast<int>(i);
    devices.push_back({QString::number(i) + QLatin1Char(':') + state->cameras[i].name,
                       state->cameras[i].facing,
                       [state, index](const CameraControllerConfiguration&) {
                         // The factory holds the State itself, so a device stays usable after the
                         // port is gone. The configuration has no effect here.
                         return std::make_shared<FrameController>(state, index);
                       }});
  }
  co_return devices;
}

}  // namespace talvo
