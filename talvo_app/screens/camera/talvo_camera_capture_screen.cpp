#include "screens/camera/talvo_camera_capture_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace talvo {

namespace {

QCoro::Task<void> closeQuietly(CameraSessionRef session) {
  if (!session) co_return;
  try {
    const SharedTask<void> closing = session->close();
    co_await closing;
  } catch (...) {
  }
}

// The cleanup chain: the earlier closings first, then this one; it never fails.
QCoro::Task<void> chainClose(SharedTask<void> previous, CameraSessionRef session) {
  co_await previous;
  auto closing = closeQuietly(std::move(session));
  co_await std::move(closing);
}

QCoro::Task<void> nextFrameDrawn() {
  Completer<void> drawn;
  vexa::ui::FrameScheduler& frames = vexa::ui::FrameScheduler::instance();
  frames.addPostFrameCallback([drawn]() mutable { drawn.complete(); });
  frames.requestFrame();
  const SharedTask<void> done = drawn.future();
  co_await done;
}

// Keeps its one child at the session's aspect ratio, as wide as it can be, with rounded
// corners.
class AspectBox final : public QWidget {
 public:
  explicit AspectBox(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  void setRatio(double ratio) {
    ratio_ = ratio;
    place();
  }
  void setChild(QWidget* child) {
    child_ = child;
    if (child_) child_->show();
    place();
  }
  QSize sizeHint() const override { return {640, int(640 / ratio_)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() {
    if (!child_) return;
    int w = width();
    int h = int(w / ratio_);
    if (h > height()) {
      h = height();
      w = int(h * ratio_);
    }
    const QRect area((width() - w) / 2, (height() - h) / 2, w, h);
    child_->setGeometry(area);
    if (w > 0 && h > 0) {
      QPainterPath path;
      path.addRoundedRect(QRectF(0, 0, w, h), 16, 16);
      child_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
  }
  QWidget* child_ = nullptr;
  double ratio_ = 4.0 / 3.0;
};

TalvoButton* actionButton(const QString& key, TalvoButtonVariant variant, const char* icon,
                          QWidget* parent) {
  auto* button = new TalvoButton({QString(),
                                  {},
                                  variant,
                                  TalvoButtonSize::medium,
                                  icon ? vexa::ui::findIcon(QString::fromLatin1(icon)) : nullptr},
                                 parent);
  button->setObjectName(key);
  return button;
}

void setButton(TalvoButton* button, const QString& label, bool enabled,
               std::function<void()> action) {
  TalvoButton::Fields fields = button->fields();
  fields.label = label;
  fields.onPressed = enabled ? std::move(action) : std::function<void()>();
  button->setFields(std::move(fields));
}

}  // namespace

TalvoCameraCaptureScreen::TalvoCameraCaptureScreen(
    std::shared_ptr<const CameraPlatformService> camera,
    std::shared_ptr<const FilePlatformService> files, QWidget* parent)
    : QWidget(parent),
      _camera(std::move(camera)),
      _files(std::move(files)),
      alive_(std::make_shared<bool>(true)) {
  setObjectName(QStringLiteral("camera-capture-screen"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(16);

  content_ = new QWidget(body);
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);

  progress_ = new QWidget(content_);
  auto* progressLayout = new QVBoxLayout(progress_);
  auto* spinner = new TalvoProgressIndicator(40, {}, progress_);
  spinner->setObjectName(QStringLiteral("camera-progress"));
  progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
  stack->addWidget(progress_, 1);

  errorPanel_ = new QWidget(content_);
  errorPanel_->setObjectName(QStringLiteral("camera-error"));
  auto* errorColumn = new QVBoxLayout(errorPanel_);
  errorColumn->setSpacing(12);
  errorColumn->addStretch(1);
  errorColumn->addWidget(
      new vexa::ui::IconView(QStringLiteral("camera"), 64, talvoMutedText(this), errorPanel_), 0,
      Qt::AlignHCenter);
  errorPanelText_ =
      new TalvoText(QString(), Theme::of(this).textTheme.bodyMedium.withColor(talvoMutedText(this)),
                    errorPanel_, Qt::AlignHCenter);
  errorPanelText_->setObjectName(QStringLiteral("camera-error-message"));
  errorColumn->addWidget(errorPanelText_);
  retryButton_ = actionButton(QStringLiteral("camera-retry"), TalvoButtonVariant::primary, "retry",
                              errorPanel_);
  errorColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
  errorColumn->addStretch(1);
  stack->addWidget(errorPanel_, 1);

  live_ = new QWidget(content_);
  auto* liveColumn = new QVBoxLayout(live_);
  liveColumn->setContentsMargins(0, 0, 0, 0);
  liveColumn->setSpacing(12);
  previewBox_ = new AspectBox(live_);
  previewBox_->setObjectName(QStringLiteral("camera-preview-box"));
  liveColumn->addWidget(previewBox_, 1);
  liveMessage_ = new TalvoText(
      QString(), Theme::of(this).textTheme.bodyMedium.withColor(Theme::of(this).colorScheme.error),
      live_, Qt::AlignHCenter);
  liveMessage_->setObjectName(QStringLiteral("camera-message"));
  liveColumn->addWidget(liveMessage_);
  stack->addWidget(live_, 1);
  column->addWidget(content_, 1);

  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addStretch(1);
  captureButton_ = actionButton(QStringLiteral("camera-capture"), TalvoButtonVariant::primary,
                                "camera", buttons);
  switchButton_ = actionButton(QStringLiteral("camera-switch"), TalvoButtonVariant::outline,
                               "switchCamera", buttons);
  fileButton_ = actionButton(QStringLiteral("camera-file-fallback"), TalvoButtonVariant::outline,
                             "imageFile", buttons);
  cancelButton_ =
      actionButton(QStringLiteral("camera-cancel"), TalvoButtonVariant::ghost, nullptr, buttons);
  for (TalvoButton* button : {captureButton_, switchButton_, fileButton_, cancelButton_}) {
    row->addWidget(button);
  }
  row->addStretch(1);
  column->addWidget(buttons);

  QPointer<TalvoCameraCaptureScreen> self(this);
  auto* frame =
      new TalvoPageFrame({_text(QStringLiteral("Take a photo"), QStringLiteral("التقاط صورة")),
                          QString(), body, nullptr, nullptr,
                          [self] {
                            if (self) self->_cancel();
                          },
                          840},
                         this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this](vexa::ui::AppLifecycleState state) { onLifecycle(state); });
  rebuild();
  _startOpen();
}

TalvoCameraCaptureScreen::~TalvoCameraCaptureScreen() {
  *alive_ = false;
  disposed_ = true;
  closing_ = true;
  foreground_ = false;
  reopenRequested_ = false;
  ++openGeneration_;
  CameraSessionRef session = std::move(session_);
  session_.reset();
  if (session) detach(closeQuietly(std::move(session)), QStringLiteral("camera page disposal"));
}

QCoro::Task<std::optional<PickedFileRef>> TalvoCameraCaptureScreen::push(
    vexa::ui::Navigator* navigator, std::shared_ptr<const CameraPlatformService> camera,
    std::shared_ptr<const FilePlatformService> files) {
  auto route = std::make_unique<vexa::ui::PageRoute>([camera, files](QWidget* parent) -> QWidget* {
    return new TalvoCameraCaptureScreen(camera, files, parent);
  });
  vexa::ui::Route* raw = route.get();
  raw->setCanPop(false);
  raw->setOnPopInvoked([raw](bool didPop, const QVariant&) {
    if (didPop) return;
    if (auto* screen = qobject_cast<TalvoCameraCaptureScreen*>(raw->widget())) screen->_cancel();
  });
  auto pushed = navigator->push(std::move(route));
  const QVariant result = co_await std::move(pushed);
  if (!result.canConvert<PickedFileRef>() || result.isNull()) co_return std::nullopt;
  co_return result.value<PickedFileRef>();
}

QString TalvoCameraCaptureScreen::_text(const QString& english, const QString& arabic) const {
  return vexa::ui::Environment::of(this).languageCode() == QLatin1String("ar") ? arabic : english;
}

TalvoCameraCaptureScreen::View TalvoCameraCaptureScreen::view() const {
  if (session_) return View::live;
  return opening_ ? View::opening : View::error;
}

void TalvoCameraCaptureScreen::_startOpen() {
  if (disposed_ || !foreground_ || actionLock_ || closing_ || session_ || openRuns()) return;
  const int generation = ++openGeneration_;
  opening_ = true;
  errorMessage_.reset();
  rebuild();
  const int id = ++openIds_;
  openRunning_ = id;
  SharedTask<void> operation(runOpen(id, generation));
  // An open that ended at once has already forgotten itself.
  if (*alive_ && openRunning_ == id) openOperation_ = operation;
}

QCoro::Task<void> TalvoCameraCaptureScreen::runOpen(int id, int generation) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    auto body = openBody(generation);
    co_await std::move(body);
  } catch (...) {
  }
  if (*alive) openEnded(id);
}

QCoro::Task<void> TalvoCameraCaptureScreen::openBody(int generation) {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<const CameraPlatformService> camera = _camera;
  {
    // A camera being given up is closed before it is opened again.
    const SharedTask<void> cleanup = cleanupChain_;
    co_await cleanup;
  }
  if (!*alive) co_return;
  std::optional<PlatformResult<CameraSessionRef>> result;
  try {
    auto opening = camera->open();
    result = co_await std::move(opening);
  } catch (...) {
  }
  if (!*alive) {
    // The page went meanwhile: a late session must not stay open.
    if (result && result->isSuccess()) detach(closeQuietly(result->asSuccess()->value), {});
    co_return;
  }
  const bool mayShow = !disposed_ && foreground_ && !closing_ && generation == openGeneration_;
  if (!result) {
    if (mayShow) _showOpenError(QStringLiteral("Could not start the camera."));
    co_return;
  }
  if (const auto* success = result->asSuccess()) {
    if (disposed_ || !foreground_ || closing_ || generation != openGeneration_) {
      detach(closeQuietly(success->value), QStringLiteral("late camera session"));
      co_return;
    }
    session_ = success->value;
    opening_ = false;
    errorMessage_.reset();
    rebuildPreview();
    rebuild();
  } else if (const auto* failure = result->asFailure()) {
    if (mayShow) _showOpenError(failure->message);
  } else if (mayShow) {
    _showOpenError(QStringLiteral("Camera access was cancelled."));
  }
}

void TalvoCameraCaptureScreen::openEnded(int id) {
  if (openRunning_ == id) {
    openRunning_ = 0;
    openOperation_ = SharedTask<void>();
  }
  const bool reopen = reopenRequested_;
  reopenRequested_ = false;
  if (reopen && !disposed_ && foreground_ && !actionLock_ && !closing_ && !session_) {
    _startOpen();
  }
}

void TalvoCameraCaptureScreen::_showOpenError(const QString& message) {
  opening_ = false;
  errorMessage_ = message;
  rebuild();
}

void TalvoCameraCaptureScreen::onLifecycle(vexa::ui::AppLifecycleState state) {
  using S = vexa::ui::AppLifecycleState;
  switch (state) {
    case S::resumed:
      foreground_ = true;
      if (!disposed_ && !actionLock_ && !closing_ && !session_) {
        if (!openRuns()) {
          _startOpen();
        } else {
          reopenRequested_ = true;
        }
      }
      break;
    case S::inactive:
    case S::paused:
      _suspendCamera();
      break;
    case S::hidden:
    case S::unknown:
      break;
  }
}

void TalvoCameraCaptureScreen::_suspendCamera() {
  if (disposed_) return;
  foreground_ = false;
  reopenRequested_ = false;
  ++openGeneration_;
  if (CameraSessionRef session = std::move(session_)) {
    session_.reset();
    cleanupChain_ = SharedTask<void>(chainClose(cleanupChain_, std::move(session)));
    rebuildPreview();
  }
  if (!closing_) {
    opening_ = true;
    errorMessage_.reset();
  }
  rebuild();
}

QCoro::Task<void> TalvoCameraCaptureScreen::_closeAll() {
  const std::shared_ptr<bool> alive = alive_;
  foreground_ = false;
  reopenRequested_ = false;
  ++openGeneration_;
  CameraSessionRef session = std::move(session_);
  session_.reset();
  rebuildPreview();
  rebuild();
  auto closing = closeQuietly(std::move(session));
  co_await std::move(closing);
  if (!*alive) co_return;
  const SharedTask<void> cleanup = cleanupChain_;
  co_await cleanup;
  if (!*alive) co_return;
  if (openRuns() && openOperation_.isValid()) {
    const SharedTask<void> open = openOperation_;
    co_await open;
  }
}

QCoro::Task<void> TalvoCameraCaptureScreen::_popAfterCleanup(std::optional<PickedFileRef> file) {
  const std::shared_ptr<bool> alive = alive_;
  if (!*alive) co_return;
  popAllowed_ = true;
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  if (route) route->setCanPop(true);
  rebuild();
  auto drawn = nextFrameDrawn();
  co_await std::move(drawn);
  if (!*alive) co_return;
  route = vexa::ui::Route::of(this);
  if (!route) co_return;
  route->close(file ? QVariant::fromValue(*file) : QVariant());
}

QCoro::Task<void> TalvoCameraCaptureScreen::_returnFile(PickedFileRef file) {
  const std::shared_ptr<bool> alive = alive_;
  closing_ = true;
  actionLock_ = true;
  rebuild();
  auto closingAll = _closeAll();
  co_await std::move(closingAll);
  if (!*alive) co_return;
  auto leaving = _popAfterCleanup(std::move(file));
  co_await std::move(leaving);
}

void TalvoCameraCaptureScreen::_cancel() {
  if (actionLock_ || closing_) return;
  closing_ = true;
  actionLock_ = true;
  rebuild();
  detach(cancelFlow(), QStringLiteral("camera page cancel"));
}

QCoro::Task<void> TalvoCameraCaptureScreen::cancelFlow() {
  const std::shared_ptr<bool> alive = alive_;
  auto closingAll = _closeAll();
  co_await std::move(closingAll);
  if (!*alive) co_return;
  auto leaving = _popAfterCleanup(std::nullopt);
  co_await std::move(leaving);
}

void TalvoCameraCaptureScreen::_capture() {
  if (!session_ || actionLock_ || closing_ || switching_) return;
  actionLock_ = true;
  errorMessage_.reset();
  rebuild();
  detach(captureFlow(), QStringLiteral("camera capture"));
}

QCoro::Task<void> TalvoCameraCaptureScreen::captureFlow() {
  const std::shared_ptr<bool> alive = alive_;
  const CameraSessionRef session = session_;
  std::optional<PlatformResult<PickedFileRef>> result;
  try {
    auto taking = session->takePicture();
    result = co_await std::move(taking);
  } catch (...) {
  }
  if (!*alive) co_return;
  if (!result) {
    _showActionError(QStringLiteral("Could not capture a picture."));
  } else if (const auto* success = result->asSuccess()) {
    auto returning = _returnFile(success->value);
    co_await std::move(returning);
  } else if (const auto* failure = result->asFailure()) {
    _showActionError(failure->message);
  } else {
    _showActionError(QStringLiteral("Picture capture was cancelled."));
  }
}

void TalvoCameraCaptureScreen::_switchCamera() {
  if (!session_ || actionLock_ || closing_ || switching_) return;
  switching_ = true;
  errorMessage_.reset();
  rebuild();
  detach(switchFlow(), QStringLiteral("camera switch"));
}

QCoro::Task<void> TalvoCameraCaptureScreen::switchFlow() {
  const std::shared_ptr<bool> alive = alive_;
  const CameraSessionRef session = session_;
  std::optional<PlatformVoidResult> result;
  try {
    auto switching = session->switchCamera();
    result = co_await std::move(switching);
  } catch (...) {
  }
  if (!*alive) co_return;
  if (!result) {
    _showActionError(QStringLiteral("Could not switch cameras."), false);
  } else if (const auto* failure = result->asFailure()) {
    _showActionError(failure->message, false);
  } else if (result->isCancelled()) {
    _showActionError(QStringLiteral("Camera switch was cancelled."), false);
  }
  switching_ = false;
  // The preview follows the camera now shown, or empties when the session ended.
  if (session_ == session) rebuildPreview();
  rebuild();
}

void TalvoCameraCaptureScreen::_chooseFile() {
  if (actionLock_ || closing_ || switching_) return;
  actionLock_ = true;
  errorMessage_.reset();
  rebuild();
  detach(chooseFlow(), QStringLiteral("camera page file choice"));
}

QCoro::Task<void> TalvoCameraCaptureScreen::chooseFlow() {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<const FilePlatformService> files = _files;
  std::optional<PlatformResult<PickedFiles>> result;
  try {
    if (!files) throw StateError(QStringLiteral("No file service."));
    auto picking = files->pickFiles(singleImageRequest());
    result = co_await std::move(picking);
  } catch (...) {
  }
  if (!*alive) co_return;
  if (!result) {
    _showActionError(QStringLiteral("Could not select an image."));
  } else if (const auto* success = result->asSuccess()) {
    if (success->value.empty()) {
      _showActionError(QStringLiteral("No image was selected."));
    } else {
      auto returning = _returnFile(success->value.front());
      co_await std::move(returning);
    }
  } else if (const auto* failure = result->asFailure()) {
    _showActionError(failure->message);
  } else {
    _unlockAction();
  }
}

void TalvoCameraCaptureScreen::_showActionError(const QString& message, bool unlock) {
  if (unlock) actionLock_ = false;
  errorMessage_ = message;
  rebuild();
  if (foreground_ && !session_ && !openRuns()) _startOpen();
}

void TalvoCameraCaptureScreen::_unlockAction() {
  actionLock_ = false;
  rebuild();
}

void TalvoCameraCaptureScreen::_retry() {
  if (!actionLock_ && !closing_ && foreground_) _startOpen();
}

void TalvoCameraCaptureScreen::rebuildPreview() {
  auto* box = static_cast<AspectBox*>(previewBox_);
  if (preview_) {
    preview_->hide();
    preview_->deleteLater();
    preview_ = nullptr;
  }
  box->setChild(nullptr);
  if (!session_) return;
  preview_ = session_->buildPreview(box);
  box->setRatio(session_->aspectRatio());
  box->setChild(preview_);
}

void TalvoCameraCaptureScreen::rebuild() {
  const View shown = view();
  progress_->setVisible(shown == View::opening);
  errorPanel_->setVisible(shown == View::error);
  live_->setVisible(shown == View::live);
  errorPanelText_->setText(errorMessage_.value_or(
      _text(QStringLiteral("Camera is unavailable."), QStringLiteral("الكاميرا غير متاحة."))));
  liveMessage_->setText(errorMessage_.value_or(QString()));
  // The messages are English in either language: each reads in its own direction.
  for (TalvoText* text : {errorPanelText_, liveMessage_}) {
    text->setLayoutDirection(text->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
  liveMessage_->setVisible(shown == View::live && errorMessage_.has_value());

  QPointer<TalvoCameraCaptureScreen> self(this);
  const auto call = [self](void (TalvoCameraCaptureScreen::*action)()) {
    return [self, action] {
      if (self) (self.data()->*action)();
    };
  };
  const bool free = !actionLock_ && !switching_;
  captureButton_->setVisible(session_ != nullptr);
  setButton(captureButton_, _text(QStringLiteral("Capture"), QStringLiteral("التقاط")), free,
            call(&TalvoCameraCaptureScreen::_capture));
  switchButton_->setVisible(session_ && session_->devices().size() > 1);
  setButton(switchButton_, _text(QStringLiteral("Switch"), QStringLiteral("تبديل")), free,
            call(&TalvoCameraCaptureScreen::_switchCamera));
  setButton(fileButton_, _text(QStringLiteral("Choose file"), QStringLiteral("اختيار ملف")), free,
            call(&TalvoCameraCaptureScreen::_chooseFile));
  setButton(cancelButton_, _text(QStringLiteral("Cancel"), QStringLiteral("إلغاء")), !actionLock_,
            call(&TalvoCameraCaptureScreen::_cancel));
  setButton(retryButton_, _text(QStringLiteral("Retry"), QStringLiteral("إعادة المحاولة")), true,
            call(&TalvoCameraCaptureScreen::_retry));
}

}  // namespace talvo
