#pragma once

#include "platform/camera/camera_service.h"
#include "platform/files/file_platform_service.h"
#include "utils/shared_task.h"

#include <qcoro/qcorotask.h>
#include <QMetaType>
#include <QWidget>

#include <memory>
#include <optional>

namespace vexa::ui {
class Navigator;
enum class AppLifecycleState;
}  // namespace vexa::ui

namespace talvo {

class TalvoButton;
class TalvoText;

// A full page on which the user takes one photo with the camera, or picks an image file
// instead; it pops with that file, or with nothing when cancelled. It owns at most one camera
// session, gives the camera up whenever the app leaves the foreground and takes it again on
// return, and leaves no session open behind it.
class TalvoCameraCaptureScreen : public QWidget {
  Q_OBJECT

 public:
  TalvoCameraCaptureScreen(std::shared_ptr<const CameraPlatformService> camera,
                           std::shared_ptr<const FilePlatformService> files,
                           QWidget* parent = nullptr);
  ~TalvoCameraCaptureScreen() override;

  // Pushes the page on `navigator` as a page route that refuses the system's pop until the
  // page leaves by itself; answers the photo, or nothing.
  static QCoro::Task<std::optional<PickedFileRef>> push(
      vexa::ui::Navigator* navigator, std::shared_ptr<const CameraPlatformService> camera,
      std::shared_ptr<const FilePlatformService> files);

  // What the page shows and holds, for tests.
  enum class View { opening, error, live };
  View view() const;
  const CameraSessionRef& session() const { return session_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  bool isActionLocked() const { return actionLock_; }
  bool isSwitching() const { return switching_; }
  bool isPopAllowed() const { return popAllowed_; }

  // The actions behind the page's buttons (keys "camera-capture", "camera-switch",
  // "camera-file-fallback", "camera-cancel", "camera-retry").
  void _capture();
  void _switchCamera();
  void _chooseFile();
  void _cancel();
  void _retry();

  // English, or Arabic when the UI language is Arabic.
  QString _text(const QString& english, const QString& arabic) const;

 private:
  void _startOpen();
  QCoro::Task<void> runOpen(int id, int generation);
  QCoro::Task<void> openBody(int generation);
  void openEnded(int id);
  void _showOpenError(const QString& message);
  void _suspendCamera();
  QCoro::Task<void> _closeAll();
  QCoro::Task<void> _popAfterCleanup(std::optional<PickedFileRef> file);
  QCoro::Task<void> _returnFile(PickedFileRef file);
  QCoro::Task<void> cancelFlow();
  QCoro::Task<void> captureFlow();
  QCoro::Task<void> switchFlow();
  QCoro::Task<void> chooseFlow();
  void _showActionError(const QString& message, bool unlock = true);
  void _unlockAction();
  void onLifecycle(vexa::ui::AppLifecycleState state);
  bool openRuns() const { return openRunning_ != 0; }
  void rebuild();
  void rebuildPreview();

  std::shared_ptr<const CameraPlatformService> _camera;
  std::shared_ptr<const FilePlatformService> _files;
  CameraSessionRef session_;
  SharedTask<void> openOperation_;
  int openRunning_ = 0;  // id of the running open; 0: none
  int openIds_ = 0;
  SharedTask<void> cleanupChain_ = SharedTask<void>::completed();
  std::optional<QString> errorMessage_;
  int openGeneration_ = 0;
  bool opening_ = true;
  bool popAllowed_ = false;
  bool actionLock_ = false;
  bool closing_ = false;
  bool switching_ = false;
  bool foreground_ = true;
  bool reopenRequested_ = false;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_;

  QWidget* content_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* errorPanel_ = nullptr;
  TalvoText* errorPanelText_ = nullptr;
  QWidget* live_ = nullptr;
  QWidget* previewBox_ = nullptr;
  QWidget* preview_ = nullptr;
  TalvoText* liveMessage_ = nullptr;
  TalvoButton* captureButton_ = nullptr;
  TalvoButton* switchButton_ = nullptr;
  TalvoButton* fileButton_ = nullptr;
  TalvoButton* cancelButton_ = nullptr;
  TalvoButton* retryButton_ = nullptr;
};

}  // namespace talvo

Q_DECLARE_METATYPE(talvo::PickedFileRef)
