/*
 * Shows a document in a page view under an opaque cover, and lifts the cover only once the host's
 * authorize call has succeeded. The view hands its controller to _created, which opens the
 * document, insists on a read-only preview, suspends access and starts _validate. The timer, the
 * access holder, a return to the foreground and the reauthorize button all lead to the same
 * _validate. _hide raises _epoch, and a check that is waiting compares it to learn that its answer
 * is out of date. State changes reach the widgets through rebuild, which ends in placeChildren.
 */
#include "editor/revision_preview.h"

#include "chrome/chrome_style.h"
#include "controller/controller.h"
#include "editor/app_foreground.h"
#include "editor/quillary_view.h"
#include "editor/search.h"
#include "model/icons.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/toolkit_strings.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace quillary_vexa {
namespace {

// The bar ends 12 + 56 = 68 below the safe area. _created reserves kTopBarExtent, 76, so 8 stay
// free between the bar and the page. Change these together.
constexpr int kBarMargin = 12;
constexpr int kPreviewBarHeight = 56;
constexpr int kCoverMargin = 24;

// The cover over the page: opaque, and it takes every pointer event so nothing reaches the
// page below while access is not confirmed.
class PreviewCover : public QWidget {
 public:
  explicit PreviewCover(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quillary-preview-cover"));
    setAutoFillBackground(true);
    // Mouse events that a child of the cover leaves unhandled would otherwise travel on to the
    // parent widget.
    setAttribute(Qt::WA_NoMousePropagation);
    // Without this attribute Qt does not deliver touch events to the widget, and the touch cases
    // in event() would not be reached.
    setAttribute(Qt::WA_AcceptTouchEvents);
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
        // Accepting and returning true ends delivery here. The reauthorize button is a child and
        // gets its own events first, so it stays clickable, while painting, layout and other
        // events go to QWidget.
        event->accept();
        return true;
      default:
        return QWidget::event(event);
    }
  }
};

std::exception_ptr stateError(const char* message) {
  return std::make_exception_ptr(talvo::StateError(QString::fromLatin1(message)));
}

// The pointer must not be null, since rethrowing a null one is undefined. rebuild keeps to this:
// with access present it asks for a text only when _error is set. An exception of a type not
// caught here gives an empty text.
QString fallbackText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const talvo::Exception& known) {
    return known.message();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
  }
  return {};
}

constexpr const char* kFitColour = "quillaryFitColour";

// A disabled "Fit width" is drawn in a faded colour. An opacity effect on the button would not
// do: inside the bar's shadow effect a child's own graphics effect is never painted, so the
// button vanished altogether.
void tintFit(QPushButton* fit, const QuillaryChromeConfiguration& configuration, const QColor& colour) {
  // The property remembers the colour of the present icon, so a rebuild that changes nothing does
  // not make a new icon.
  if (fit->property(kFitColour).value<QColor>() == colour) return;
  fit->setProperty(kFitColour, colour);
  // The cast relies on quillarySymbolButton, which gives its buttons a QHBoxLayout.
  auto* row = static_cast<QHBoxLayout*>(fit->layout());
  for (QWidget* old : fit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    row->removeWidget(old);
    // deleteLater waits for the event loop, so the old icon is hidden now or it would be drawn
    // together with the new one for a while.
    old->hide();
    old->deleteLater();
  }
  QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::fitWidth, colour, 22, fit);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon, 0, Qt::AlignCenter);
  icon->show();
}

// Keeps the host's function alive in this frame while its task runs.
QCoro::Task<void> runHostCall(std::function<QCoro::Task<void>()> call) {
  // A host without an authorize function is treated as a refusal: the throw reaches _validate as a
  // failed check.
  if (!call) std::rethrow_exception(stateError("Access revoked"));
  QCoro::Task<void> running = call();
  co_await std::move(running);
}

QCoro::Task<void> runOpen(std::function<QCoro::Task<void>(QuillaryController&)> open, QuillaryController* controller) {
  // Without an open function nothing is opened here, and _created then decides by the engine's own
  // state whether a preview is there.
  if (!open) co_return;
  QCoro::Task<void> running = open(*controller);
  co_await std::move(running);
}

}  // namespace

QuillaryRevisionPreview::QuillaryRevisionPreview(QuillaryRevisionPreviewInputs inputs, QWidget* parent,
                                                 talvo::TimerFactory* timers)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      timers_(timers ? timers : &talvo::systemTimerFactory()),
      environment_(&vexa::ui::Environment::of(parent)) {
  setObjectName(QStringLiteral("quillary-revision-preview"));
  // The state is read once here because the signal reports only later changes. lifecycleChanged
  // needs a correct old value to recognise a return to the foreground.
  _foreground = quillaryInForeground(environment_->lifecycleState());
  connect(environment_, &vexa::ui::Environment::lifecycleStateChanged, this, [this] { lifecycleChanged(); });
  listenToAccess();
  // The timer can start before anything is open, because _validate returns at once until
  // validationAllowed holds. A QCoro task starts when it is called and goes on after its handle is
  // dropped, so the local variable does not wait for the check.
  _timer = timers_->periodic(std::chrono::duration_cast<std::chrono::milliseconds>(kAccessCheck), [this] {
    QCoro::Task<void> checked = _validate();
  });

  view_ = new QuillaryView(
      [this](QuillaryController& controller) { QCoro::Task<void> created = _created(controller); },
      inputs_.applicationId, this);

  cover_ = new PreviewCover(this);
  auto* coverColumn = new QVBoxLayout(cover_);
  coverColumn->setContentsMargins(kCoverMargin, kCoverMargin, kCoverMargin, kCoverMargin);
  coverColumn->setSpacing(12);
  coverColumn->addStretch(1);
  const QColor accent = quillaryAccent(inputs_.configuration);
  spinner_ = new QuillaryProgressRing(accent, 32, cover_);
  spinner_->setObjectName(QStringLiteral("quillary-preview-spinner"));
  coverColumn->addWidget(spinner_, 0, Qt::AlignCenter);
  coverText_ = new QLabel(cover_);
  coverText_->setObjectName(QStringLiteral("quillary-preview-cover-text"));
  coverText_->setWordWrap(true);
  coverText_->setAlignment(Qt::AlignCenter);
  coverText_->setStyleSheet(QStringLiteral("font-size: 15px;"));
  coverColumn->addWidget(coverText_);
  // The label is empty here because rebuild sets it from the inputs, which setInputs may replace
  // later.
  reauthorize_ = quillaryTextButton(QString(), accent, "quillary-preview-reauthorize", cover_);
  connect(reauthorize_, &QPushButton::clicked, this, [this] { QCoro::Task<void> checked = _validate(); });
  coverColumn->addWidget(reauthorize_, 0, Qt::AlignCenter);
  coverColumn->addStretch(1);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("quillary-preview-bar"));
  // A plain QWidget paints a style sheet background only with this attribute, and rebuild sets the
  // bar's fill that way.
  bar_->setAttribute(Qt::WA_StyledBackground);
  auto* shadow = new QGraphicsDropShadowEffect(bar_);
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 2);
  shadow->setColor(QColor(0, 0, 0, 60));
  bar_->setGraphicsEffect(shadow);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  const QColor foreground = quillaryForeground(inputs_.configuration, this);
  QPushButton* close =
      quillarySymbolButton(inputs_.configuration, QuillaryIconSymbol::close, foreground,
                           vexa::ui::closeButtonTooltip(environment_->locale()), "quillary-preview-close", bar_);
  connect(close, &QPushButton::clicked, this, [this] { QCoro::Task<void> closed = _close(); });
  row->addWidget(close);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  title_ = new QLabel(bar_);
  title_->setObjectName(QStringLiteral("quillary-preview-title"));
  subtitle_ = new QLabel(bar_);
  subtitle_->setObjectName(QStringLiteral("quillary-preview-subtitle"));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  fit_ = quillarySymbolButton(inputs_.configuration, QuillaryIconSymbol::fitWidth, foreground, inputs_.fitLabel,
                              "quillary-preview-fit", bar_);
  // Records the colour the icon was just made with. The first rebuild finds the button disabled,
  // sees that the faded colour differs and swaps the icon.
  fit_->setProperty(kFitColour, foreground);
  connect(fit_, &QPushButton::clicked, this, [this] { QCoro::Task<void> fitted = _fit(); });
  row->addWidget(fit_);

  // The first pass covers the page: _visible is still false, so the spinner shows if access is
  // given and the expired text if it is not.
  rebuild();
}

QuillaryRevisionPreview::~QuillaryRevisionPreview() {
  // Unmounting comes first, so a coroutine that resumes later finds its token dead and returns
  // before it touches members of the destroyed widget.
  mounted_.unmount();
  ++_epoch;
  _timer.reset();
  accessListener_ = {};
  disconnect(environment_, nullptr, this, nullptr);
}

void QuillaryRevisionPreview::setInputs(QuillaryRevisionPreviewInputs inputs) {
  // Holders are compared by pointer and before the move, which overwrites the old one. A new
  // holder with the same value still covers the page and starts a new check.
  const bool holderChanged = inputs.access != inputs_.access;
  inputs_ = std::move(inputs);
  // rebuild does not set this label, so a new translation has to be applied here.
  quillaryMark(fit_, inputs_.fitLabel, false);
  if (holderChanged) {
    listenToAccess();
    _accessChanged();
  } else {
    rebuild();
  }
}

bool QuillaryRevisionPreview::access() const { return inputs_.access && inputs_.access->value(); }

void QuillaryRevisionPreview::listenToAccess() {
  // The old subscription goes first, so a replaced holder can no longer trigger _accessChanged.
  // Without a holder there is nothing to listen to, and access() is false.
  accessListener_ = {};
  if (inputs_.access) accessListener_ = inputs_.access->addListener([this] { _accessChanged(); });
}

// _validating lets one check run at a time, and a request refused for that reason is made up for
// at the end of _validate. _closing is not reset in this class, so no check starts once closing
// has begun.
bool QuillaryRevisionPreview::validationAllowed() const {
  return mounted_.isMounted() && _opened && _foreground && !_closing && !_validating && access();
}

void QuillaryRevisionPreview::lifecycleChanged() {
  const bool foreground = quillaryInForeground(environment_->lifecycleState());
  const bool returned = foreground && !_foreground;
  _foreground = foreground;
  // Only the step from background to foreground starts a check. Going to the background leaves the
  // cover as it is, but a check still waiting then fails its holds() test and suspends the engine.
  if (returned) QCoro::Task<void> checked = _validate();
}

QCoro::Task<void> QuillaryRevisionPreview::_created(QuillaryController& controller) {
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* engine = &controller;
  _controller = engine;
  std::exception_ptr failure;
  try {
    // Without access the host's open function is not called at all, and the error goes to the
    // handler below.
    if (!access()) std::rethrow_exception(stateError("Access revoked"));
    const QMargins safe = environment_->safeAreaInsets();
    // The page starts below the bar: with a top safe area of 24 the inset is 24 + 76 = 100.
    QCoro::Task<void> insets = engine->setViewportInsets(safe.top() + kTopBarExtent, safe.bottom());
    co_await std::move(insets);
    if (!alive || _closing) co_return;
    QCoro::Task<void> opening = runOpen(inputs_.onOpen, engine);
    co_await std::move(opening);
    if (!alive || _closing) co_return;
    // The host's function opens the document, so its result is tested before _opened is set. On
    // failure _opened stays false, which keeps _validate from running and the reauthorize button
    // hidden.
    if (!engine->value().isOpen || !engine->value().readOnlyPreview) {
      std::rethrow_exception(stateError("A read-only preview is required"));
    }
    // Set before the wait that follows, so that a _hide during that wait suspends the engine as
    // well.
    _opened = true;
    QCoro::Task<void> suspended = engine->setAccessSuspended(true);
    co_await std::move(suspended);
    if (!alive) co_return;
    QCoro::Task<void> validated = _validate();
    co_await std::move(validated);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !alive) co_return;
  if (engine->value().isOpen) _suspend();
  _error = failure;
  rebuild();
}

QCoro::Task<void> QuillaryRevisionPreview::_validate() {
  if (!validationAllowed()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  const int64_t epoch = _epoch;
  QuillaryController* engine = _controller;
  _validating = true;
  // True while the answer still counts: nothing was hidden since the check began, the application
  // is in the foreground and access is given.
  const auto holds = [this, epoch] { return _epoch == epoch && _foreground && access(); };
  std::exception_ptr failure;
  try {
    QCoro::Task<void> authorized = runHostCall(inputs_.authorize);
    co_await std::move(authorized);
    if (alive) {
      if (holds()) {
        QCoro::Task<void> resumed = engine->setAccessSuspended(false);
        co_await std::move(resumed);
        if (alive) {
          // Tested a second time because resuming is a wait too. If access went away meanwhile,
          // the engine is suspended again instead of the page being shown.
          if (holds()) {
            _visible = true;
            _error = nullptr;
            rebuild();
          } else {
            _suspend();
          }
        }
      } else {
        _suspend();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    // _hide is not used here because it would raise _epoch, and the test at the end would then
    // start another check after each failure.
    _visible = false;
    _error = failure;
    rebuild();
    _suspend();
  }
  _validating = false;
  // Makes up for requests refused while this check ran. If it began at epoch 4 and access went off
  // and on again, two _hide calls made it 6, so a new check follows.
  if (_epoch != epoch && _foreground && !_closing && access()) {
    QCoro::Task<void> again = _validate();
    co_await std::move(again);
  }
}

void QuillaryRevisionPreview::_suspend() {
  if (!_controller) return;
  // Nobody waits for the suspension, and its failure is swallowed. The cover does not depend on
  // it.
  QCoro::Task<void> suspended = quillaryIgnoreFailure(_controller->setAccessSuspended(true));
}

void QuillaryRevisionPreview::_hide() {
  // Raised before anything else, so that a check in flight can no longer uncover the page.
  ++_epoch;
  if (mounted_.isMounted()) {
    _visible = false;
    rebuild();
  }
  if (_opened) _suspend();
}

void QuillaryRevisionPreview::_accessChanged() {
  // The page is hidden even when access was just granted, because a grant still has to be
  // confirmed by authorize.
  _hide();
  if (access()) QCoro::Task<void> checked = _validate();
}

QCoro::Task<void> QuillaryRevisionPreview::_fit() {
  if (!_controller) co_return;
  const talvo::MountedToken alive = mounted_.token();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> fitted = _controller->fitPage();
    co_await std::move(fitted);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !alive) co_return;
  // _hide already rebuilds, but with the old error, so a second rebuild follows once the new one
  // is stored. The next successful check clears it and shows the page again.
  _hide();
  _error = failure;
  rebuild();
}

QCoro::Task<void> QuillaryRevisionPreview::_close() {
  // A second click on Close ends here, so onClose is called at most once through this path.
  if (_closing) co_return;
  const talvo::MountedToken alive = mounted_.token();
  _closing = true;
  // Covers the page before the wait for the engine to close.
  _hide();
  if (_opened && _controller) {
    QCoro::Task<void> closed = quillaryIgnoreFailure(_controller->close());
    co_await std::move(closed);
  }
  if (!alive) co_return;
  // The copy keeps the function alive while it runs, since the host may destroy this widget, and
  // inputs_ with it, inside the call.
  const std::function<void()> onClose = inputs_.onClose;
  if (onClose) onClose();
}

void QuillaryRevisionPreview::rebuild() {
  const bool accessible = access();
  const bool covered = !(_visible && accessible);
  cover_->setVisible(covered);
  if (covered) {
    // The spinner stands for access without an error. Otherwise a text is shown, and missing
    // access comes before an error.
    const bool waiting = accessible && !_error;
    spinner_->setVisible(waiting);
    coverText_->setVisible(!waiting);
    QString text;
    if (!waiting) {
      if (!accessible) {
        text = inputs_.expiredText;
      } else if (inputs_.errorMessage) {
        text = inputs_.errorMessage(_error);
      } else {
        text = fallbackText(_error);
      }
    }
    coverText_->setText(text);
    reauthorize_->setText(inputs_.reauthorizeLabel);
    // Offered only when pressing it can start a check: _validate does nothing without access or
    // before the document is open.
    reauthorize_->setVisible(!waiting && accessible && _opened);
  }
  const QColor surface = inputs_.configuration.surfaceColor() ? QColor::fromRgba(*inputs_.configuration.surfaceColor())
                                                               : quillarySurface(inputs_.configuration, this);
  const QColor foreground = quillaryForeground(inputs_.configuration, this);
  fit_->setEnabled(_visible && accessible);
  tintFit(fit_, inputs_.configuration, fit_->isEnabled() ? foreground : quillaryFaded(foreground, 0.38));
  bar_->setStyleSheet(QStringLiteral("#quillary-preview-bar { background: %1; border-radius: 20px; }")
                          .arg(surface.name(QColor::HexArgb)));
  title_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(foreground.name()));
  subtitle_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 11px;").arg(quillaryFaded(foreground, 0.72).name(QColor::HexArgb)));
  subtitle_->setText(inputs_.subtitle);
  // Needed even when the size is unchanged, because a new title has to be shortened again.
  placeChildren();
}

void QuillaryRevisionPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void QuillaryRevisionPreview::placeChildren() {
  view_->setGeometry(rect());
  cover_->setGeometry(rect());
  const QMargins safe = environment_->safeAreaInsets();
  const QRect inside = rect().marginsRemoved(safe);
  // In a window 400 wide without insets the bar starts at 12 and is 376 wide. A very narrow window
  // gives width 0 rather than a negative one.
  bar_->setGeometry(inside.left() + kBarMargin, inside.top() + kBarMargin,
                    std::max(0, inside.width() - 2 * kBarMargin), kPreviewBarHeight);
  // The order is page, cover, bar, so Close can be reached while the page is covered.
  bar_->raise();
  cover_->stackUnder(bar_);
  // One line, cut with an ellipsis at the room the bar leaves it.
  const int room = std::max(0, bar_->width() - 2 * 40 - 2 * 8 - 16);
  // A bar 376 wide leaves 376 - 80 - 16 - 16 = 264 for the title. The tooltip keeps the full text.
  title_->setText(title_->fontMetrics().elidedText(inputs_.title, Qt::ElideRight, room));
  title_->setToolTip(inputs_.title);
}

}  // namespace quillary_vexa
