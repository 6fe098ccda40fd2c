#pragma once

#include "platform/files/file_platform_service.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace talvo {

class MotionController;

// Whether file drops are taken on this platform: the app always runs as Windows, where they
// are.
bool defaultWindowsPlatformPredicate();

// Turns its child into an area files can be dragged onto from the desktop or a file manager.
// Dropped files pass the same validator as picked ones and are handed on only when every one
// passed; otherwise one failure is reported. While files are over the area it is highlighted
// (the box then carries the key "file-drop-active"). One drop is validated to the end before
// the next is taken; drops meanwhile are refused.
class PlatformFileDropTarget : public QWidget {
  Q_OBJECT

 public:
  using FilesCallback = std::function<void(const PickedFiles&)>;
  using ErrorCallback = std::function<void(const PlatformFailure<PickedFiles>&)>;
  // Checks one dropped path; the validator unless a test puts its own in.
  using Validate =
      std::function<QCoro::Task<PlatformResult<PickedFileRef>>(QString, FileSelectionRequest)>;

  struct Fields {
    QWidget* child = nullptr;  // taken over
    FileSelectionRequest request;
    FilesCallback onFiles;
    ErrorCallback onError;
    std::function<bool()> platformPredicate = defaultWindowsPlatformPredicate;
  };

  explicit PlatformFileDropTarget(Fields fields, QWidget* parent = nullptr);
  ~PlatformFileDropTarget() override;

  bool isDragging() const { return dragging_; }
  bool isBusy() const { return busy_; }
  // The box around the child that shows the highlight.
  QWidget* box() const { return box_; }
  // How far the highlight is shown, 0 to 1 (it fades in and out over 120 ms).
  qreal highlight() const;

  void setValidatorForTesting(Validate validate) { validate_ = std::move(validate); }

  // The paths a drop carries, in order: a local file or folder gives its path, any other
  // address an empty path (which the validator refuses as missing).
  static QStringList droppedPaths(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void _setDragging(bool value);
  QCoro::Task<void> _acceptDrop(QStringList paths);
  void _finishWithFailure();
  void setBusy(bool busy);

  Fields fields_;
  Validate validate_;
  QWidget* box_ = nullptr;
  MotionController* motion_ = nullptr;
  bool dragging_ = false;
  bool busy_ = false;
  std::shared_ptr<bool> disposed_;
};

}  // namespace talvo
