/*
 * Shows a button that opens a conflict review dialog and then carries out what the student picks
 * there. A click creates a session object, pushes the dialog's route and waits for its result; the
 * button mirrors the session through its changed and destroyed signals. The dialog fetches a head,
 * runs keep-local or use-remote itself, and hands the head back as the route result when the
 * versions are wanted, which the action then runs. The callbacks come from one shared, constant
 * inputs object that the running coroutines hold too. After each wait the code checks that its
 * session or dialog still lives before touching members.
 */
#include "editor/sync_conflict_action.h"

#include "editor/search.h"
#include "utils/exceptions.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quillary_vexa {
namespace {

constexpr int kDialogMaxWidth = 560;
// The minimum is set on the dialog's own widget and the maximum goes to the route's layout, so
// this one must stay at or below 560.
constexpr int kDialogMinWidth = 480;

QColor accentOf(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

// The 16-pixel spinner (stroke 2) drawn as the button's icon while the versions are shown.
QIcon spinnerIcon(const QColor& color) {
  // 32 device pixels at a ratio of 2 give 16 logical ones, so the painter below works in a 16 by
  // 16 square. The ratio must be set before the painter is opened.
  QPixmap pixmap(32, 32);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, with negative spans running clockwise: this one
  // starts at twelve o'clock and covers 270 degrees, ending at nine. The rectangle is inset by 1
  // because half of the 2-wide stroke falls outside it.
  painter.drawArc(QRectF(1, 1, 14, 14), 90 * 16, -270 * 16);
  return QIcon(pixmap);
}

QPushButton* filledButton(const QString& text, const QColor& color, const char* key, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setFocusPolicy(Qt::NoFocus);
  button->setMinimumHeight(40);
  QColor faded = color;
  faded.setAlphaF(0.35);
  // The disabled colour is written as #AARRGGBB to keep its alpha, which the plain name() would
  // drop; an alpha of 0.35 becomes the leading 59.
  button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 20px;"
                                       " padding: 0 18px; font-weight: 600; } QPushButton:disabled { background: %2; }")
                            .arg(color.name(), faded.name(QColor::HexArgb)));
  return button;
}

// The inputs are taken by value so that the coroutine's frame keeps the callback alive while its
// task is suspended. An empty callback surfaces as a StateError at the caller's co_await, on the
// same path as a failed fetch.
QCoro::Task<QuillarySyncHead> fetchHead(std::shared_ptr<const QuillarySyncConflictInputs> inputs) {
  if (!inputs->review) throw talvo::StateError(QStringLiteral("Sync is not open"));
  QCoro::Task<QuillarySyncHead> fetched = inputs->review();
  QuillarySyncHead head = co_await std::move(fetched);
  co_return head;
}

// Both the callable and the head are copies owned by this frame, so the step can go on after the
// dialog or action that started it is gone.
QCoro::Task<void> runWithHead(std::function<QCoro::Task<void>(QuillarySyncHead)> step, QuillarySyncHead head) {
  if (!step) throw talvo::StateError(QStringLiteral("Sync is not open"));
  QCoro::Task<void> running = step(std::move(head));
  co_await std::move(running);
}

// The host may leave onError empty, and the failure is then dropped here.
void report(const std::shared_ptr<const QuillarySyncConflictInputs>& inputs, const std::exception_ptr& error) {
  if (inputs->onError) inputs->onError(error);
}

}  // namespace

// The open review.

constexpr const char* kSessionName = "quillary-conflict-review-session";

QuillaryConflictReviewSession::QuillaryConflictReviewSession(QObject* parent) : QObject(parent) {
  setObjectName(QString::fromLatin1(kSessionName));
}

// _review clears the route once the dialog has closed, so a route still set here means the session
// is going first and has to take its dialog along.
QuillaryConflictReviewSession::~QuillaryConflictReviewSession() {
  if (!route || !navigator) return;
  // After the current event: the navigator may itself be going down with the owner.
  QPointer<vexa::ui::Navigator> shown = navigator;
  // Both pointers are guarded because either object may die before the timer fires. The navigator
  // must be asked whether it still contains the route before the route is removed.
  QPointer<vexa::ui::DialogRoute> open = route;
  QTimer::singleShot(0, shown.data(), [shown, open] {
    if (shown && open && shown->contains(open) && open->isActive()) shown->removeRoute(open);
  });
}

// Looks at direct children only, so a review that belongs to some nested object is not mistaken
// for this owner's.
QuillaryConflictReviewSession* QuillaryConflictReviewSession::of(QObject* owner) {
  if (!owner) return nullptr;
  return owner->findChild<QuillaryConflictReviewSession*>(QString::fromLatin1(kSessionName),
                                                          Qt::FindDirectChildrenOnly);
}

// Signals real changes only, as each signal makes the following action rebuild its button.
void QuillaryConflictReviewSession::setApplying(bool applying) {
  if (applying_ == applying) return;
  applying_ = applying;
  emit changed();
}

// The action.

QuillarySyncConflictAction::QuillarySyncConflictAction(QuillarySyncConflictInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::make_shared<const QuillarySyncConflictInputs>(std::move(inputs))) {
  setObjectName(QStringLiteral("quillary-sync-conflict-action"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = quillaryTextButton(inputs_->buttonLabel, accentOf(this), "quillary-sync-conflict-button", this);
  button_->setIconSize(QSize(18, 18));
  // Dropping the returned task does not cancel it: a QCoro task starts at once and runs on by
  // itself.
  connect(button_, &QPushButton::clicked, this, [this] { QCoro::Task<void> reviewed = _review(); });
  row->addWidget(button_);
  // A review opened by the action this one replaces goes on; this one shows it.
  if (QuillaryConflictReviewSession* open = QuillaryConflictReviewSession::of(inputs_->owner))
    follow(open);
  rebuild();
}

// The disconnect has to come before the delete, otherwise the session's destroyed signal would
// call back into this action and rebuild its button during destruction.
QuillarySyncConflictAction::~QuillarySyncConflictAction() {
  mounted_.unmount();
  if (!session_) return;
  // A review under an owner stays open; one of the action's own goes with it, while the action
  // is still whole.
  disconnect(session_, nullptr, this, nullptr);
  if (session_->parent() == this) delete session_.data();
}

vexa::ui::DialogRoute* QuillarySyncConflictAction::dialogRoute() const { return _dialogRoute.data(); }

// The session is the source of truth, and _busy, _applying and _dialogRoute are copies refreshed
// at each signal. When the session is deleted, session_ becomes null, so all three fall back to
// idle and the button is enabled again. The button must already exist, because this rebuilds at
// once.
void QuillarySyncConflictAction::follow(QuillaryConflictReviewSession* session) {
  session_ = session;
  const auto shown = [this] {
    _busy = bool(session_);
    _applying = session_ && session_->applying();
    _dialogRoute = session_ ? session_->route : nullptr;
    rebuild();
  };
  connect(session, &QuillaryConflictReviewSession::changed, this, shown);
  connect(session, &QObject::destroyed, this, [this, shown] {
    session_ = nullptr;
    shown();
  });
  shown();
}

void QuillarySyncConflictAction::rebuild() {
  button_->setEnabled(!_busy);
  button_->setIcon(_applying ? spinnerIcon(accentOf(this)) : inputs_->reviewIcon);
  button_->setIconSize(_applying ? QSize(16, 16) : QSize(18, 18));
  // Exposes the spinner state as a property, since an icon can't be compared easily from outside.
  button_->setProperty("quillarySpinning", _applying);
}

// The review runs on its session, not on this action: a rebuilt host replaces the action while
// the dialog stays open, and the new action follows the session.
QCoro::Task<void> QuillarySyncConflictAction::_review() {
  // One review at a time per action: _busy is true from follow() until the session is destroyed.
  if (_busy) co_return;
  const std::shared_ptr<const QuillarySyncConflictInputs> inputs = inputs_;
  // The session goes under the owner if that is still alive, else under this action. The guarded
  // pointer tells the code after each wait whether that parent has taken the session down.
  QPointer<QuillaryConflictReviewSession> session = new QuillaryConflictReviewSession(
      inputs->owner ? inputs->owner.data() : static_cast<QObject*>(this));
  follow(session);
  std::exception_ptr failure;
  try {
    // This is the last use of the action itself. After the first co_await below it may have been
    // replaced, so the rest works on the local inputs and session alone.
    vexa::ui::Navigator* root = vexa::ui::Navigator::rootOf(this);
    if (!root) throw talvo::StateError(QStringLiteral("Cannot show the conflict review"));
    auto route = std::make_unique<vexa::ui::DialogRoute>(
        [inputs](QWidget* parent) -> QWidget* { return new QuillaryConflictReviewDialog(inputs, parent); },
        vexa::ui::BarrierOptions{}, vexa::ui::DialogLayout{{40, 24, 40, 24}, kDialogMaxWidth, 0.9});
    // The raw pointer is stored before push takes over the route, and changed() lets the button's
    // action pick it up as its _dialogRoute.
    session->route = route.get();
    session->navigator = root;
    emit session->changed();
    QCoro::Task<QVariant> shown = root->push(std::move(route));
    const QVariant result = co_await std::move(shown);
    if (!session) co_return;
    session->route = nullptr;
    // Only the view-versions button closes the route with a head. Postponing and a finished choice
    // close it with an empty QVariant, whose type doesn't match, so the review simply ends.
    if (result.metaType() == QMetaType::fromType<QuillarySyncHead>()) {
      session->setApplying(true);
      QCoro::Task<void> versions =
          runWithHead(inputs->viewVersions, result.value<QuillarySyncHead>());
      co_await std::move(versions);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A session that vanished during the wait ends the review silently, even when the step failed.
  if (!session) co_return;
  if (failure) report(inputs, failure);
  // Deleting the session is what frees the button. It comes after the report, so the action stays
  // busy while onError runs; if onError destroyed the owner, the guarded pointer is null and the
  // delete does nothing.
  delete session.data();
}

// The dialog.

QuillaryConflictReviewDialog::QuillaryConflictReviewDialog(std::shared_ptr<const QuillarySyncConflictInputs> inputs,
                                                           QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-conflict-review"));
  // A QWidget subclass needs this attribute for the style sheet's background and rounded corners
  // to be painted.
  setAttribute(Qt::WA_StyledBackground);
  // A wrapped message alone would ask for a narrow column.
  setMinimumWidth(kDialogMinWidth);
  setStyleSheet(QStringLiteral("#quillary-conflict-review { background: white; border-radius: 20px; }"));
  const QColor accent = accentOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(0);
  auto* title = new QLabel(inputs_->title, this);
  title->setObjectName(QStringLiteral("quillary-conflict-title"));
  title->setWordWrap(true);
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(title);
  column->addSpacing(16);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so the wrapped labels grow downwards and only
  // vertical scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("quillary-conflict-content"));
  content->setStyleSheet(QStringLiteral("#quillary-conflict-content { background: transparent; }"));
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  auto* message = new QLabel(inputs_->message, content);
  message->setObjectName(QStringLiteral("quillary-conflict-message"));
  message->setWordWrap(true);
  body->addWidget(message);
  body->addSpacing(16);
  progress_ = new QProgressBar(content);
  progress_->setObjectName(QStringLiteral("quillary-conflict-progress"));
  // A range of 0 to 0 makes the bar show a busy animation instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body->addWidget(progress_);
  checking_ = new QLabel(inputs_->checkingLabel, content);
  checking_->setObjectName(QStringLiteral("quillary-conflict-checking"));
  checking_->setContentsMargins(0, 8, 0, 0);
  body->addWidget(checking_);
  failure_ = new QLabel(content);
  failure_->setObjectName(QStringLiteral("quillary-conflict-failure"));
  failure_->setWordWrap(true);
  body->addWidget(failure_);
  refresh_ = quillaryTextButton(inputs_->refreshLabel, accent, "quillary-conflict-refresh", content);
  refresh_->setIcon(inputs_->refreshIcon);
  body->addWidget(refresh_, 0, Qt::AlignLeading);
  body->addStretch(1);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The scroll area takes the spare height, so the title and the actions stay in view when the
  // text is long.
  column->addWidget(scroll, 1);
  column->addSpacing(16);

  // The four actions never fit one row of a dialog this wide: they stack at the end edge, in
  // their order.
  auto* actions = new QVBoxLayout();
  actions->setSpacing(4);
  continue_ = quillaryTextButton(inputs_->continueLabel, accent, "quillary-conflict-continue", this);
  keepLocal_ = filledButton(inputs_->keepLocalLabel, accent, "quillary-conflict-keep-local", this);
  viewVersions_ = quillaryTextButton(inputs_->viewVersionsLabel, accent, "quillary-conflict-view-versions", this);
  useRemote_ = filledButton(inputs_->useRemoteLabel, accent, "quillary-conflict-use-remote", this);
  for (QPushButton* button : {continue_, keepLocal_, viewVersions_, useRemote_}) {
    actions->addWidget(button, 0, Qt::AlignTrailing);
  }
  column->addLayout(actions);

  connect(refresh_, &QPushButton::clicked, this, [this] { QCoro::Task<void> refreshed = _refresh(); });
  // Postponing needs no head, so it works during the fetch and after a failure; only a running
  // choice holds it back.
  connect(continue_, &QPushButton::clicked, this, [this] {
    if (!_applying) closeWith({});
  });
  connect(keepLocal_, &QPushButton::clicked, this, [this] { QCoro::Task<void> applied = _apply(false); });
  connect(useRemote_, &QPushButton::clicked, this, [this] { QCoro::Task<void> applied = _apply(true); });
  connect(viewVersions_, &QPushButton::clicked, this, [this] {
    if (_head && !_loading && !_applying) closeWith(QVariant::fromValue(*_head));
  });

  rebuild();
  // Started once the dialog is on its route, so the first rebuild already sees it.
  QPointer<QuillaryConflictReviewDialog> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) QCoro::Task<void> refreshed = self->_refresh();
  });
}

// Ends the tokens that _refresh and _apply hold, so a coroutine resumed later returns without
// touching the dead dialog.
QuillaryConflictReviewDialog::~QuillaryConflictReviewDialog() { mounted_.unmount(); }

void QuillaryConflictReviewDialog::closeWith(const QVariant& result) {
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(result);
}

// Drops the old head first, which disables the choices until a new one has arrived. The token is
// taken before the wait and checked after it, since the dialog can be closed while the fetch runs.
QCoro::Task<void> QuillaryConflictReviewDialog::_refresh() {
  const talvo::MountedToken alive = mounted_.token();
  const std::shared_ptr<const QuillarySyncConflictInputs> inputs = inputs_;
  _loading = true;
  _head.reset();
  _failed = false;
  rebuild();
  std::exception_ptr failure;
  try {
    QCoro::Task<QuillarySyncHead> fetched = fetchHead(inputs);
    QuillarySyncHead head = co_await std::move(fetched);
    if (!alive) co_return;
    _head = std::move(head);
    rebuild();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    _failed = true;
    // This failure is of the fetch, so the text must be the review one even if an earlier choice
    // had failed.
    _choiceUnconfirmed = false;
    rebuild();
    report(inputs, failure);
    // The host's onError may have closed the dialog, so the token is checked once more.
    if (!alive) co_return;
  }
  _loading = false;
  rebuild();
}

// Runs the choice on the reviewed head. On success the dialog closes; on failure the head is
// dropped, so the student has to refresh before choosing again.
QCoro::Task<void> QuillaryConflictReviewDialog::_apply(bool useRemote) {
  if (!_head || _loading || _applying) co_return;
  const talvo::MountedToken alive = mounted_.token();
  const std::shared_ptr<const QuillarySyncConflictInputs> inputs = inputs_;
  _applying = true;
  rebuild();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> applied = runWithHead(useRemote ? inputs->useRemote : inputs->keepLocal, *_head);
    co_await std::move(applied);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (!failure) {
    vexa::ui::Route* route = vexa::ui::Route::of(this);
    if (route && route->isCurrent()) {
      _applying = false;
      closeWith({});
      co_return;
    }
    // Something covers the dialog: the conflict is resolved, so its head must not be chosen
    // again.
    _head.reset();
  } else {
    // The outcome of a failed step is not known here, so the same head may no longer describe the
    // cloud. _choiceUnconfirmed selects the matching text.
    _head.reset();
    _failed = true;
    _choiceUnconfirmed = true;
    rebuild();
    report(inputs, failure);
    if (!alive) co_return;
  }
  _applying = false;
  rebuild();
}

void QuillaryConflictReviewDialog::rebuild() {
  const bool choosable = _head && !_loading && !_applying;
  // The cloud buttons stay visible, though disabled, until a head is known. A head with revision 0
  // hides both and leaves keep-local and continue; revision 1 or more shows all four.
  const bool offersCloud = !_head || _head->revision > 0;
  progress_->setVisible(_loading || _applying);
  checking_->setVisible(_loading);
  const QString failureText =
      _failed ? (_choiceUnconfirmed ? inputs_->choiceFailedText : inputs_->reviewFailedText) : QString();
  failure_->setVisible(_failed);
  refresh_->setVisible(_failed);
  // _loading starts out true, so the button can't start a second fetch beside the first one.
  refresh_->setEnabled(!_loading && !_applying);
  // Rebuilds are frequent, so the alert is sent only when the text changes. A refresh first clears
  // the text, so the same failure happening twice goes text, empty, text and is announced both
  // times.
  if (failureText != announced_) {
    announced_ = failureText;
    failure_->setText(failureText);
    failure_->setAccessibleName(failureText);
    failure_->setProperty("liveRegion", failureText);
    if (!failureText.isEmpty() && QAccessible::isActive()) {
      QAccessibleEvent alert(failure_, QAccessible::Alert);
      QAccessible::updateAccessibility(&alert);
    }
  }
  continue_->setEnabled(!_applying);
  keepLocal_->setEnabled(choosable);
  viewVersions_->setVisible(offersCloud);
  viewVersions_->setEnabled(choosable);
  useRemote_->setVisible(offersCloud);
  useRemote_->setEnabled(choosable);
  // There is no route yet when the constructor calls this. While a choice runs, the route can't be
  // popped or dismissed through its barrier.
  if (auto* route = qobject_cast<vexa::ui::ModalRoute*>(vexa::ui::Route::of(this))) {
    route->setCanPop(!_applying);
    route->setBarrierDismissible(!_applying);
  }
}

}  // namespace quillary_vexa
