// The basic viewer's widgets: the page frame while opening or failed, the session's view with
// its banner and save control once open, the update-safe wrapper and the back guard.

#include "screens/pdf_viewer/pdf_viewer_screen.h"

#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_text.h"
#include "localization/translate.h"
#include "screens/pdf_viewer/pdf_viewer_screen_state.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "widgets/app_update_scopes.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace talvo {

using pdf_viewer_detail::PdfViewerState;

namespace {

// The texts come from the language files; the key shows when no language is loaded.
QString viewerText(const char* key) {
  const QString name = QString::fromLatin1(key);
  const auto translate = Translate::current();
  return translate ? translate->translate(name) : name;
}

QString statusText(PdfSaveStatus status) {
  switch (status) {
    case PdfSaveStatus::dirty:
      return viewerText("pdf_save_dirty");
    case PdfSaveStatus::saving:
      return viewerText("pdf_save_saving");
    case PdfSaveStatus::saved:
      return viewerText("pdf_save_saved");
    case PdfSaveStatus::failed:
      return viewerText("pdf_save_failed");
  }
  return {};
}

// A round 40 x 40 button showing the save status: its sign, and the status as tooltip and
// accessible name.
class PdfSaveControl final : public QAbstractButton {
 public:
  explicit PdfSaveControl(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("pdf-save-control"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { tapped(); });
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty placeholder, so that the first present() has a sign to delete like any later one.
    sign_ = new QWidget(this);
    layout->addWidget(sign_, 0, 0, Qt::AlignCenter);
  }

  // Shows a status and takes the tap handler that goes with it. An empty handler disables the
  // button, which is how the viewer blocks taps while a save runs.
  void present(PdfSaveStatus status, std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setEnabled(bool(onTap_));
    const QString text = statusText(status);
    setToolTip(text);
    setAccessibleName(text);
    // The handler and texts are already updated here, because the handler is new on each rebuild
    // even when the status is not. Keeping the sign avoids replacing a running progress indicator.
    if (shown_ && *shown_ == status) return;
    shown_ = status;
    // Deleting the old sign also takes it out of the layout, which frees the cell for the new one.
    delete sign_;
    const auto& scheme = Theme::of(this).colorScheme;
    switch (status) {
      case PdfSaveStatus::dirty:
        // A theme without a tertiary colour falls back to the secondary one.
        sign_ = new vexa::ui::IconView(u"cloudUpload", 22,
                                       scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary);
        break;
      case PdfSaveStatus::saving:
        sign_ = new TalvoProgressIndicator(18, scheme.primary);
        break;
      case PdfSaveStatus::saved:
        sign_ = new vexa::ui::IconView(u"cloudDone", 22, QColor(0x2E, 0x7D, 0x32));
        break;
      case PdfSaveStatus::failed:
        sign_ = new vexa::ui::IconView(u"cloudOff", 22, scheme.error);
        break;
    }
    sign_->setObjectName(QStringLiteral("pdf-save-sign"));
    // Clicks on the sign must reach the button below it, or its middle would not react.
    sign_->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QGridLayout*>(layout())->addWidget(sign_, 0, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& scheme = Theme::of(this).colorScheme;
    painter.setPen(QPen(scheme.outlineVariant, 1));
    painter.setBrush(scheme.surface);
    // Half a pixel is taken off each side: the 40 x 40 rectangle becomes 39 x 39, so the outer
    // half of the 1 pixel pen still fits inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }


 private:
  void tapped() {
    if (onTap_) onTap_();
  }

  QWidget* sign_ = nullptr;
  std::optional<PdfSaveStatus> shown_;
  std::function<void()> onTap_;
};

// The error message along the bottom of an open document, centred on the error colour.
class PdfErrorBanner final : public QWidget {
 public:
  explicit PdfErrorBanner(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("pdf-viewer-banner"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    text_ = new TalvoText(QString(), talvoStyle(14, 500, Theme::of(this).colorScheme.onError),
                          nullptr, Qt::AlignHCenter);
    text_->setObjectName(QStringLiteral("pdf-viewer-banner-text"));
    layout->addWidget(text_);
  }
  void setMessage(const QString& message) { text_->setText(message); }
  QString message() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Theme::of(this).colorScheme.error);
  }

 private:
  TalvoText* text_ = nullptr;
};

// The document is built first, so a wrong pair of book and note throws before the identity is
// read. The dependencies and the book are moved only after their last use here.
std::shared_ptr<PdfViewerState> makeState(PdfViewer::Fields& fields,
                                          PdfViewerDependencies dependencies) {
  PdfViewerDocument document = PdfViewerDocument::from(fields.book, fields.note);
  PdfAnnotationIdentity identity = dependencies.identityProvider();
  return std::make_shared<PdfViewerState>(std::move(dependencies), std::move(identity),
                                          std::move(document), std::move(fields.book));
}

}  // namespace

PdfViewer::PdfViewer(Fields fields, QWidget* parent)
    : PdfViewer(std::move(fields), PdfViewerDependencies::production(), parent) {}

// Builds both pages of the stack, the frame for opening and failure and the area for the open
// document, and only then starts the opening.
PdfViewer::PdfViewer(Fields fields, PdfViewerDependencies dependencies, QWidget* parent)
    : QWidget(parent) {
  state_ = makeState(fields, std::move(dependencies));
  // The state reaches the screen through this link, both to rebuild it and to give the session's
  // view a parent, so it has to be set before start().
  state_->widget = this;
  setObjectName(QStringLiteral("pdf-viewer"));

  content_ = new QWidget;
  auto* stack = new QStackedLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);

  frameBody_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(frameBody_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  TalvoPageFrame::Fields frame;
  frame.title = state_->document.title;
  frame.body = frameBody_;
  frame.maxWidth = 840;
  // The callback holds the state weakly: it does not prolong the state's life and does nothing
  // once the state is gone.
  const std::weak_ptr<PdfViewerState> weak = state_;
  frame.onBack = [weak] {
    if (auto state = weak.lock()) detach(PdfViewerState::requestClose(state), QStringLiteral("pdf viewer back"));
  };
  frame_ = new TalvoPageFrame(frame);
  stack->addWidget(frame_);

  viewArea_ = new QWidget;
  viewArea_->setObjectName(QStringLiteral("pdf-viewer-document"));
  viewArea_->setAccessibleName(state_->document.title);
  auto* grid = new QGridLayout(viewArea_);
  grid->setContentsMargins(0, 0, 0, 0);
  banner_ = new PdfErrorBanner;
  banner_->hide();
  // Banner, corner and the session's view share this one grid cell and so overlap; showViewArea()
  // sets which lies on top.
  grid->addWidget(banner_, 0, 0, Qt::AlignBottom);
  saveControl_ = new PdfSaveControl;
  saveControl_->hide();
  // The corner widget only supplies the 16 pixel distance from the edges. The trailing alignment
  // puts it on the right, or on the left in a right-to-left layout.
  auto* corner = new QWidget;
  auto* cornerLayout = new QHBoxLayout(corner);
  cornerLayout->setContentsMargins(16, 16, 16, 16);
  cornerLayout->addWidget(saveControl_);
  grid->addWidget(corner, 0, 0, Qt::AlignBottom | Qt::AlignTrailing);
  corner_ = corner;
  grid->setRowStretch(0, 1);
  stack->addWidget(viewArea_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoUpdateProtectedSession(content_));

  // Comes after all widgets exist, because the opening task runs at once up to its first real wait
  // and may already call rebuild().
  PdfViewerState::start(state_);
  rebuild();
}

// Running tasks hold the state through their own shared pointers, so dropping state_ here does not
// cut them short.
PdfViewer::~PdfViewer() { PdfViewerState::dispose(state_); }

QCoro::Task<void> PdfViewer::requestClose() { return PdfViewerState::requestClose(state_); }

PdfSaveStatus PdfViewer::saveStatus() const { return state_->saveStatus; }
std::optional<QString> PdfViewer::errorMessage() const { return state_->errorMessage; }
bool PdfViewer::isLoaded() const { return state_->loaded; }
bool PdfViewer::leavingAllowed() const { return state_->leavingAllowed; }
QWidget* PdfViewer::sessionView() const { return state_->view; }

// The viewer may not be inside a route yet when it is constructed, so the route is looked up again
// when it is shown.
void PdfViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  attachRoute();
}

// Runs on each show and rebuild so that the route's permission to pop follows leavingAllowed. The
// pop handler is installed once; without a route nothing is recorded and a later call tries again.
void PdfViewer::attachRoute() {
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  if (!route) return;
  route->setCanPop(state_->leavingAllowed);
  if (routeAttached_) return;
  routeAttached_ = true;
  const std::weak_ptr<PdfViewerState> weak = state_;
  route->setOnPopInvoked([weak](bool didPop, const QVariant&) {
    // A pop that went through needs nothing more. A refused one starts the close, which saves,
    // releases and then pops the route itself through closeRoute().
    if (didPop) return;
    if (auto state = weak.lock()) {
      detach(PdfViewerState::requestClose(state), QStringLiteral("pdf viewer back"));
    }
  });
}

void PdfViewer::closeRoute() {
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  // The close may finish after the user has left by another way, so a missing or inactive route is
  // left alone.
  if (!route || !route->isActive()) return;
  route->setCanPop(true);
  route->close();
}

// The page depends on the view alone. A failure that ends the session drops the view and so
// returns to the frame, while a failed close keeps the view and shows its message in the banner.
void PdfViewer::rebuild() {
  attachRoute();
  if (state_->view) {
    showViewArea();
  } else {
    showFrameBody();
  }
}

void PdfViewer::showFrameBody() {
  static_cast<QStackedLayout*>(content_->layout())->setCurrentWidget(frame_);
  const std::optional<QString> message = state_->errorMessage;
  // The body is replaced only when the message changes, so rebuilds during opening keep the same
  // indicator. A retry clears the message first, so even the same error twice in a row has the
  // indicator in between.
  if (frameBodyChild_ && message == shownFrameMessage_) return;
  shownFrameMessage_ = message;
  if (frameBodyChild_) {
    frameBodyChild_->hide();
    // Deleted later because the retry handler of this very widget can lead here, through
    // retryInitialization() and rebuild(), while it is still running.
    frameBodyChild_->deleteLater();
  }
  if (!message) {
    auto* progress = new TalvoProgressIndicator(36);
    progress->setObjectName(QStringLiteral("pdf-viewer-progress"));
    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(progress, 0, Qt::AlignCenter);
    frameBodyChild_ = box;
  } else {
    TalvoErrorState::Fields error;
    error.title = viewerText("pdf_viewer_open_failed");
    error.message = *message;
    error.retryLabel = viewerText("pdf_viewer_retry");
    const std::weak_ptr<PdfViewerState> weak = state_;
    error.onRetry = [weak] {
      if (auto state = weak.lock()) PdfViewerState::retryInitialization(state);
    };
    error.illustrationHeight = 240;
    frameBodyChild_ = new TalvoErrorState(error);
    frameBodyChild_->setObjectName(QStringLiteral("pdf-viewer-error"));
  }
  frameBody_->layout()->addWidget(frameBodyChild_);
  frameBodyChild_->show();
}

void PdfViewer::showViewArea() {
  auto* grid = static_cast<QGridLayout*>(viewArea_->layout());
  QWidget* view = state_->view;
  // Each session brings its own view, which is added once and then only shown again. Lowering it
  // keeps it beneath the banner and the save control in the shared cell.
  if (view->parentWidget() != viewArea_ || grid->indexOf(view) < 0) {
    grid->addWidget(view, 0, 0);
    view->setAccessibleName(state_->document.title);
    view->lower();
  }
  view->show();
  static_cast<QStackedLayout*>(content_->layout())->setCurrentWidget(viewArea_);

  auto* banner = static_cast<PdfErrorBanner*>(banner_);
  banner->setMessage(state_->errorMessage.value_or(QString()));
  // With a view present, a message means that the document is still open but closing it failed;
  // otherwise the banner stays hidden.
  banner->setVisible(state_->errorMessage.has_value());
  banner->raise();

  auto* control = static_cast<PdfSaveControl*>(saveControl_);
  const bool visible = state_->dependencies.annotationsEnabled && state_->saveControlVisible;
  if (visible) {
    std::function<void()> onTap;
    // While a save runs the handler stays empty, which disables the control; in the other states a
    // tap saves at once, also when the status is already saved.
    if (state_->saveStatus != PdfSaveStatus::saving) {
      const std::weak_ptr<PdfViewerState> weak = state_;
      onTap = [weak] {
        if (auto state = weak.lock()) PdfViewerState::saveNow(state);
      };
    }
    control->present(state_->saveStatus, std::move(onTap));
    corner_->raise();
  }
  control->setVisible(visible);
  // The corner is hidden with its button, since even empty it would lie over the document and keep
  // clicks in its area from the view.
  corner_->setVisible(visible);
}

}  // namespace talvo
