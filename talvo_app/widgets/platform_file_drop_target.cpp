/*
 * Wraps a child widget in a box that takes files dragged onto it and hands them on as one
 * validated batch. An accepted drag raises the highlight through the motion controller. A drop
 * turns its addresses into paths and starts a coroutine that validates them one by one, then
 * reports through the files or the error callback. A busy flag shuts out further drags meanwhile,
 * and a shared disposed flag tells the resumed coroutine whether the widget still exists.
 */
#include "widgets/platform_file_drop_target.h"

#include "design_system/talvo_motion.h"
#include "theme/talvo_colors.h"
#include "utils/error_reporting.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr QRgb kPrimary = TalvoColors::brand;
constexpr std::chrono::milliseconds kDecorationChange{120};

// Paints the highlight under the child: a 6 % primary fill and a 2-pixel primary border with
// radius 12, both scaled by how far the highlight is shown.
class DropBox final : public QWidget {
 public:
  DropBox(MotionController* motion, QWidget* parent) : QWidget(parent), motion_(motion) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal shown = motion_->value();
    if (shown <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(kPrimary);
    fill.setAlphaF(0.06 * shown);
    QColor border = QColor::fromRgba(kPrimary);
    border.setAlphaF(shown);
    // A 2-pixel pen is centred on the outline, so the outline moves in by 1: at the left edge the
    // border covers 0 to 2 and is not cut off by the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(border, 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 12, 12);
  }

 private:
  MotionController* motion_;
};

PlatformFailure<PickedFiles> dropFailure(QString code, const char* message) {
  return PlatformFailure<PickedFiles>{std::move(code), QString::fromLatin1(message), true,
                                      nullptr};
}

}  // namespace

bool defaultWindowsPlatformPredicate() { return true; }

PlatformFileDropTarget::PlatformFileDropTarget(Fields fields, QWidget* parent)
    : QWidget(parent),
      fields_(std::move(fields)),
      validate_([](QString path, FileSelectionRequest request) {
        return FileValidator::validate(std::move(path), std::move(request));
      }),
      disposed_(std::make_shared<bool>(false)) {
  motion_ = new MotionController(motionTimersOf(this), this);
  box_ = new DropBox(motion_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(box_);
  auto* inner = new QVBoxLayout(box_);
  inner->setContentsMargins(0, 0, 0, 0);
  if (fields_.child) inner->addWidget(fields_.child);
  connect(motion_, &MotionController::changed, box_, qOverload<>(&QWidget::update));
  // What a target does where drops are unsupported is open; it then stays a plain box.
  const bool supported = !fields_.platformPredicate || fields_.platformPredicate();
  setAcceptDrops(supported);
}

PlatformFileDropTarget::~PlatformFileDropTarget() { *disposed_ = true; }

qreal PlatformFileDropTarget::highlight() const { return motion_->value(); }

// Keeps one entry for each address, so a web address still counts towards the limit of one file
// and still reaches the validator.
QStringList PlatformFileDropTarget::droppedPaths(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) paths << (url.isLocalFile() ? url.toLocalFile() : QString());
  return paths;
}

void PlatformFileDropTarget::dragEnterEvent(QDragEnterEvent* event) {
  if (busy_ || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  _setDragging(true);
}

void PlatformFileDropTarget::dragMoveEvent(QDragMoveEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void PlatformFileDropTarget::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  _setDragging(false);
}

void PlatformFileDropTarget::dropEvent(QDropEvent* event) {
  if (busy_ || *disposed_) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The paths are copied out before the coroutine starts: the mime data belongs to the event,
  // while a validation can run on after this handler returns.
  detach(_acceptDrop(droppedPaths(event->mimeData()->urls())), QStringLiteral("file drop"));
}

// Does nothing while busy, so a highlight has to be cleared before busy is set. An unchanged value
// is skipped too, which keeps a running fade from starting again.
void PlatformFileDropTarget::_setDragging(bool value) {
  if (*disposed_ || busy_ || dragging_ == value) return;
  dragging_ = value;
  box_->setObjectName(value ? QStringLiteral("file-drop-active") : QString());
  motion_->animateTo(value ? 1.0 : 0.0, reducedMotionFor(this) ? std::chrono::milliseconds(0)
                                                               : kDecorationChange);
}

// Qt offers no drags to a widget that does not accept drops, so busy closes the whole area. Going
// idle asks the predicate again; an empty one counts as supported.
void PlatformFileDropTarget::setBusy(bool busy) {
  busy_ = busy;
  setAcceptDrops(!busy && (!fields_.platformPredicate || fields_.platformPredicate()));
}

QCoro::Task<void> PlatformFileDropTarget::_acceptDrop(QStringList paths) {
  if (*disposed_ || busy_) co_return;
  // Must come before busy is set, since _setDragging returns early while busy and the highlight
  // would stay on.
  _setDragging(false);
  setBusy(true);
  if (paths.isEmpty() || (paths.size() > 1 && !fields_.request.allowMultiple())) {
    _finishWithFailure();
    co_return;
  }

  // This object may go while a validation runs: keep what the loop needs.
  const std::shared_ptr<bool> disposed = disposed_;
  const Validate validate = validate_;
  const FileSelectionRequest request = fields_.request;
  PickedFiles accepted;
  std::optional<QString> firstFailure;
  try {
    // A failed file does not end the loop: later ones are validated too, but only the first code
    // is kept. A wrong type followed by an empty file reports the wrong type.
    for (const QString& path : paths) {
      const PlatformResult<PickedFileRef> result = co_await validate(path, request);
      if (const auto* success = result.asSuccess()) {
        accepted.push_back(success->value);
      } else if (!firstFailure) {
        const auto* failure = result.asFailure();
        firstFailure = failure ? failure->code : QStringLiteral("file_selection_invalid");
      }
    }
  } catch (...) {
    // An exception ends the loop, leaves later files unchecked and replaces a code noted earlier.
    firstFailure = QStringLiteral("file_selection_invalid");
  }
  // Reads the local copy of the flag, because after a wait this object may be gone and its members
  // with it.
  if (*disposed) co_return;

  // Idle again before a callback runs: the callback may delete this target, so no member is
  // touched after it.
  setBusy(false);
  if (!firstFailure && accepted.size() == static_cast<std::size_t>(paths.size())) {
    // The callback may remove this target: call a copy.
    if (const FilesCallback onFiles = fields_.onFiles) onFiles(accepted);
    co_return;
  }
  if (const ErrorCallback onError = fields_.onError) {
    onError(dropFailure(firstFailure.value_or(QStringLiteral("file_selection_invalid")),
                                "One or more dropped files are invalid."));
  }
}

void PlatformFileDropTarget::_finishWithFailure() {
  if (*disposed_) return;
  setBusy(false);
  if (const ErrorCallback onError = fields_.onError) {
    onError(dropFailure(QStringLiteral("file_selection_invalid"),
                        "The dropped file selection is invalid."));
  }
}

}  // namespace talvo
