/*
 * Shows brief toasts and queued snack bars at the bottom of one window. A new toast replaces the
 * current one, while snack bars wait in queue_ and appear one after another. Each message has a
 * completer that the returned coroutine awaits; a timer, the action button or a call ends a shown
 * message through closeToast or closeSnackBar, which complete it. place computes both positions
 * from the content area and runs again when that area or the window changes, moving the toast off
 * the control in use.
 */
#include "vexa/ui/toasts.h"

#include "vexa/ui/overlay_geometry.h"
#include "vexa/ui/result_completer.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace vexa::ui {
namespace {

constexpr const char* kHostProperty = "_vexa_ui_toast_host";
constexpr int kToastGap = 48;
constexpr int kSnackGap = 16;
constexpr int kSideMargin = 16;
constexpr int kToastPaddingX = 16;

// The #AARRGGBB form keeps the alpha, which plain #RRGGBB would lose.
QString colorCss(const QColor& color) { return color.name(QColor::HexArgb); }

// The reason travels through the completer as an int inside the QVariant and is cast back here.
QCoro::Task<SnackBarClosedReason> snackReason(std::shared_ptr<ResultCompleter> completer) {
  const QVariant value = co_await ResultCompleter::wait(std::move(completer));
  co_return static_cast<SnackBarClosedReason>(value.toInt());
}

// A message reads in its own direction: an English server text in an Arabic window keeps its
// full stop at its end. `start` is where the text begins in the row around it.
void giveOwnDirection(QLabel* label, Qt::Alignment start) {
  label->setLayoutDirection(label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  label->setAlignment(start);
}

QCoro::Task<void> toastGone(std::shared_ptr<ResultCompleter> completer) {
  co_await ResultCompleter::wait(std::move(completer));
}

}  // namespace

ToastHost::ToastHost(QWidget* window, UiTimerFactory& timers)
    : QObject(window), window_(window), timers_(timers) {
  window_->setProperty(kHostProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  window_->installEventFilter(this);
  // Presses go to the window's children, so they are seen where the application sees them.
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installEventFilter(this);
}

// The timers go first, so neither can fire into a host being torn down. Then the shown messages
// and those still queued are completed, as their awaiters would otherwise wait for good.
ToastHost::~ToastHost() {
  toastTimer_.reset();
  snackTimer_.reset();
  if (toastDone_) toastDone_->complete(QVariant());
  if (snackDone_) snackDone_->complete(int(SnackBarClosedReason::remove));
  for (auto& queued : queue_) queued.completer->complete(int(SnackBarClosedReason::remove));
}

// Keeps one host per top-level window, found again through a property, so widgets anywhere in that
// window share one toast and one queue. A new host is a child of the window and is deleted with
// it.
ToastHost& ToastHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* host = qobject_cast<ToastHost*>(window->property(kHostProperty).value<QObject*>())) {
    return *host;
  }
  return *new ToastHost(window);
}

QCoro::Task<void> ToastHost::showToast(const QString& message, ToastOptions options) {
  // Completes the previous toast before its members are overwritten; its awaiter would otherwise
  // be left waiting.
  closeToast();
  auto* label = new QLabel(message, window_);
  label->setObjectName(options.key);
  // Clicks go through to whatever lies under the toast.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setWordWrap(true);
  giveOwnDirection(label, Qt::AlignCenter);
  QString style = QStringLiteral("background:%1;color:%2;border-radius:8px;padding:8px %3px;")
                      .arg(colorCss(options.background), colorCss(options.foreground))
                      .arg(kToastPaddingX);
  if (options.fontPixelSize > 0) {
    style += QStringLiteral("font-size:%1px;").arg(options.fontPixelSize);
  }
  if (!options.fontFamily.isEmpty()) style += QStringLiteral("font-family:'%1';").arg(options.fontFamily);
  label->setStyleSheet(style);
  label->ensurePolished();  // the style's font, so the width below measures what is drawn
  toastMaxWidth_ = options.maxWidth;
  toast_ = label;
  toastDone_ = ResultCompleter::create();
  auto done = toastDone_;
  place();
  label->show();
  label->raise();
  // closeToast resets toastTimer_, so this callback destroys its own timer handle while running. A
  // UiTimer has to allow that.
  toastTimer_ =
      timers_.singleShot(std::chrono::milliseconds(options.durationMs), [this] { closeToast(); });
  return toastGone(done);
}

void ToastHost::closeToast() {
  toastTimer_.reset();
  if (toast_) {
    // deleteLater waits for the event loop, so the label is hidden at once.
    toast_->hide();
    toast_->deleteLater();
  }
  toast_ = nullptr;
  // Moved out before completing, so an awaiter that shows another toast straight away finds the
  // members already cleared.
  if (auto done = std::move(toastDone_)) done->complete(QVariant());
}

QCoro::Task<SnackBarClosedReason> ToastHost::showSnackBar(SnackBarOptions options) {
  auto completer = ResultCompleter::create();
  queue_.push_back(Queued{std::move(options), completer});
  // With a bar on screen the new one just waits; closeSnackBar brings it up in its turn.
  if (!snackBar_) showNextSnackBar();
  return snackReason(completer);
}

void ToastHost::showNextSnackBar() {
  if (queue_.empty() || !window_) return;
  Queued next = std::move(queue_.front());
  queue_.pop_front();
  auto* bar = new QWidget(window_);
  bar->setObjectName(next.options.key);
  bar->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the background and rounding off the label and button inside. It matches
  // only because the same key was set as the object name.
  bar->setStyleSheet(QStringLiteral("QWidget#%1{background:%2;border-radius:8px;}")
                         .arg(next.options.key, colorCss(next.options.background)));
  bar->setMaximumWidth(next.options.maxWidth);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 8, 10);
  auto* text = new QLabel(next.options.message, bar);
  text->setWordWrap(true);
  // The label's own direction may differ from the window's, and Qt mirrors AlignLeft in a
  // right-to-left widget. AlignAbsolute prevents that, so an Arabic message in a left-to-right
  // window still begins at the left of the row.
  giveOwnDirection(text, Qt::AlignVCenter | Qt::AlignAbsolute |
                             (window_->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  text->setStyleSheet(QStringLiteral("color:%1;").arg(colorCss(next.options.foreground)));
  row->addWidget(text, 1);
  if (!next.options.actionLabel.isEmpty()) {
    auto* action = new QPushButton(next.options.actionLabel, bar);
    action->setObjectName(next.options.key + QStringLiteral("-action"));
    action->setFlat(true);
    connect(action, &QPushButton::clicked, this,
            [this] { closeSnackBar(SnackBarClosedReason::action); });
    row->addWidget(action);
  }
  // snackBar_ must be set before place, which lays out whatever it points to.
  snackBar_ = bar;
  snackDone_ = next.completer;
  place();
  bar->show();
  bar->raise();
  snackTimer_ = timers_.singleShot(std::chrono::milliseconds(next.options.durationMs),
                                   [this] { closeSnackBar(SnackBarClosedReason::timeout); });
}

void ToastHost::closeSnackBar(SnackBarClosedReason reason) {
  snackTimer_.reset();
  if (snackBar_) {
    snackBar_->hide();
    snackBar_->deleteLater();
  }
  snackBar_ = nullptr;
  // Taken out now because showNextSnackBar stores the next bar's completer in the same member.
  auto done = std::move(snackDone_);
  // The next one shows before the closed one's awaiter runs, so the awaiter sees the queue move.
  showNextSnackBar();
  if (done) done->complete(int(reason));
}

void ToastHost::hideCurrentSnackBar() {
  if (snackBar_) closeSnackBar(SnackBarClosedReason::hide);
}

void ToastHost::removeCurrentSnackBar() {
  if (snackBar_) closeSnackBar(SnackBarClosedReason::remove);
}

void ToastHost::clearSnackBars() {
  // The queue is emptied before the current bar is removed, since closing that bar would otherwise
  // show the next one. Looping over the local copy also lets an awaiter queue a new bar without
  // disturbing the loop.
  auto queued = std::move(queue_);
  // A moved-from container is only guaranteed to be valid, not empty.
  queue_.clear();
  for (auto& entry : queued) entry.completer->complete(int(SnackBarClosedReason::remove));
  removeCurrentSnackBar();
}

void ToastHost::setContentArea(QWidget* area) {
  if (contentArea_) contentArea_->removeEventFilter(this);
  contentArea_ = area;
  if (contentArea_) contentArea_->installEventFilter(this);
  place();
}

// Only watches: it remembers the last child widget pressed in this window and places the messages
// again after geometry changes. The base call returns false, so events go on to their targets.
bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (window_ && widget != window_ && widget->window() == window_) pressed_ = widget;
    return QObject::eventFilter(watched, event);
  }
  const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                     event->type() == QEvent::Show || event->type() == QEvent::Hide;
  if ((watched == window_ && event->type() == QEvent::Resize) || (watched == contentArea_ && moved)) place();
  return QObject::eventFilter(watched, event);
}

// Falls back to the whole window while the content area is unset, hidden or in another window.
// mapTo needs the window to be an ancestor of the area.
QRect ToastHost::contentRect() const {
  if (contentArea_ && contentArea_->isVisible() && contentArea_->window() == window_) {
    return QRect(contentArea_->mapTo(window_, QPoint(0, 0)), contentArea_->size());
  }
  return window_->rect();
}

void ToastHost::place() {
  if (!window_) return;
  const QRect content = contentRect();
  const QRect area = content.adjusted(kSideMargin, 0, -kSideMargin, 0);
  int snackTop = area.bottom();
  if (snackBar_) {
    const int width = std::min(area.width(), snackBar_->maximumWidth());
    // heightForWidth returns -1 when the height does not depend on the width; the size hint serves
    // then.
    QSize size(width, snackBar_->heightForWidth(width) > 0 ? snackBar_->heightForWidth(width)
                                                           : snackBar_->sizeHint().height());
    const QRect rect = bottomBannerGeometry(area, size, kSnackGap);
    snackBar_->setGeometry(rect);
    snackTop = rect.top();
  }
  if (toast_) {
    // The label's own hint wraps early into narrow lines; the width comes from the text.
    auto* label = qobject_cast<QLabel*>(toast_.data());
    const int frame = 2 * kToastPaddingX + 4;
    const int natural = (label ? toast_->fontMetrics().horizontalAdvance(label->text()) : 0) + frame;
    // Text that fits the maximum keeps its natural width. With a maximum of 300 and a natural
    // width of 800, the frame is 36 and the width becomes max(300, 400 + 36) = 436, enough for
    // about two lines. The next step still caps it at the area.
    const int wanted = natural <= toastMaxWidth_ ? natural : std::max(toastMaxWidth_, natural / 2 + frame);
    const int width = std::min(area.width(), std::max(wanted, toast_->minimumSizeHint().width()));
    const int height =
        toast_->hasHeightForWidth() ? toast_->heightForWidth(width) : toast_->sizeHint().height();
    // With a bar showing, the gap spans it plus 8 pixels: a content bottom of 599 and a snackTop
    // of 540 give 600 - 540 + 8 = 68.
    const int gap = snackBar_ ? content.bottom() + 1 - snackTop + 8 : kToastGap;
    toast_->setGeometry(
        avoidingPressed(bottomBannerGeometry(area, QSize(width, height), gap), content));
  }
}

// Above the pressed or focused control the toast would cover, or below it when there is no
// room above.
QRect ToastHost::avoidingPressed(QRect toast, const QRect& area) const {
  constexpr int kClearance = 8;
  QWidget* focused = QApplication::focusWidget();
  // The focused control is checked against the toast as the pressed one left it, so it has the
  // last say.
  for (QWidget* control : {pressed_.data(), focused}) {
    if (!control || control == toast_ || control->window() != window_ || !control->isVisible())
      continue;
    const QRect shown(control->mapTo(window_, QPoint(0, 0)), control->size());
    // A press on a page's body is no control to keep clear.
    if (shown.height() > area.height() / 3 || !toast.intersects(shown)) continue;
    // For a control at 500, a toast 40 high and an area from 0, 500 - 8 - 40 = 452 fits. The
    // toast's bottom goes to 491, leaving rows 492 to 499 free; the extra 1 is there because
    // QRect's bottom is the last row inside.
    if (shown.top() - kClearance - toast.height() >= area.top()) {
      toast.moveBottom(shown.top() - kClearance - 1);
    } else {
      toast.moveTop(shown.bottom() + kClearance + 1);
    }
  }
  return toast;
}

}  // namespace vexa::ui
