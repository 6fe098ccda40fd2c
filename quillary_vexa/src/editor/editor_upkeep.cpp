// The editor's upkeep: the engine settings and screen facts kept in step with the chrome, each
// with its memory of what the engine last accepted and its coalescing flag.

#include "controller/controller.h"
#include "controller/note_editor_presentation.h"
#include "editor/editor.h"
#include "editor/editor_layers.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "utils/exceptions.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

// Compares by address. A route that has been destroyed leaves a null QPointer behind, which never
// equals the non-null route the callers pass.
bool holds(const std::vector<QPointer<vexa::ui::Route>>& routes, const vexa::ui::Route* route) {
  return std::any_of(routes.begin(), routes.end(),
                     [route](const QPointer<vexa::ui::Route>& held) { return held == route; });
}

// Drops the entries whose route has been destroyed; the order of the remaining ones is kept.
void forgetDiscarded(std::vector<QPointer<vexa::ui::Route>>& routes) {
  routes.erase(std::remove_if(routes.begin(), routes.end(),
                              [](const QPointer<vexa::ui::Route>& route) { return route.isNull(); }),
               routes.end());
}

// Turns a throwing task into one that finishes normally and leaves the exception in the shared
// slot. The callers start it without awaiting it, so a thrown exception would have no one to catch
// it; they read the slot afterwards instead.
QCoro::Task<void> reportingFailure(QCoro::Task<void> task, std::shared_ptr<std::exception_ptr> failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
}

}  // namespace

QuillaryNoteEditorPresentation quillaryNoteEditorPresentation(
    const QuillaryChromeConfiguration& configuration) {
  return QuillaryNoteEditorPresentation::localized(configuration.strings(), configuration.accentColor());
}

// Viewport insets.

bool QuillaryEditor::_topDock() const { return _ux->dock() == QuillaryDockPosition::top; }

// The lower edge of the chrome at the top. With a palette 60 high docked at the top this is 72 +
// 60 + 12 = 144; while reading, with an active PDF text selection or with the palette elsewhere it
// is 72.
double QuillaryEditor::_topChromeBottom() const {
  const double safeTop = 0;  // the desktop window has no safe-area insets
  double bottom = safeTop + 72;
  if (_topDock() && !_preferences->reading() && !_state.pdfTextSelection.active) {
    bottom += _paletteHeight + 12;
  }
  return bottom;
}

// With a palette 60 high docked at the bottom the insets are 72 above and 60 + 76 = 136 below;
// docked at the top they are 144 and 24. While searching, the top is 120 whatever the palette
// does.
QMarginsF QuillaryEditor::_desiredViewportInsets() const {
  const double safeBottom = 0;
  const double top = _searching ? 120 : _topChromeBottom();
  const double bottom = _preferences->reading() || _topDock() ? safeBottom + 24
                                                              : safeBottom + _paletteHeight + 76;
  return QMarginsF(0, top, 0, bottom);
}

// Sends the insets one update at a time. The running update is published as a shared task, later
// callers wait for it, and each then computes the insets afresh, so a burst of changes ends with
// the newest values and repeats are skipped.
QCoro::Task<void> QuillaryEditor::_updateViewportInsets(QuillaryController& controller) {
  const talvo::MountedToken alive = mounted_.token();
  // A loop rather than a single wait: several callers may wake from the same update, and the first
  // of them may already have started the next one.
  while (_insetsUpdate) {
    // Held by a local copy, because the member is reset before the update completes.
    talvo::SharedTask<void> running = *_insetsUpdate;
    co_await running;
    if (!alive) co_return;
  }
  const QMarginsF desired = _desiredViewportInsets();
  if (_appliedInsets == desired) co_return;
  talvo::Completer<void> done;
  _insetsUpdate = done.future();
  std::exception_ptr failure;
  try {
    const double top = desired.top();
    const double bottom = desired.bottom();
    QCoro::Task<void> send = controller.setViewportInsets(top, bottom);
    co_await std::move(send);
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive) {
    // Recorded only on success, so after a failure the next call still sees a difference and sends
    // again.
    if (!failure) _appliedInsets = desired;
    _insetsUpdate.reset();
  }
  // Completed on failure too, or the waiting callers would hang. It comes after the reset above,
  // so a woken caller finds no running update in the member. The exception goes only to the caller
  // whose send failed.
  done.complete();
  if (failure) std::rethrow_exception(failure);
}

void QuillaryEditor::_runInsetsUpdate() {
  QCoro::Task<void> run = _run(
      [this](QuillaryController& controller) { return _updateViewportInsets(controller); }, false);
}

// A height within half a unit of the known one is dropped: 60 to 60.3 changes nothing, 60 to 61
// rebuilds the chrome. Until the editor is ready the height is only stored and no insets are sent.
void QuillaryEditor::_paletteMeasured(double height) {
  if (!mounted_.isMounted()) return;
  if (!std::isnan(height) && std::abs(height - _paletteHeight) < 0.5) return;
  _paletteHeight = height;
  _rebuild();
  if (_ready) _runInsetsUpdate();
}

// Native presentation.

QCoro::Task<void> QuillaryEditor::_updateNativePresentation(QuillaryController& controller) {
  const QuillaryNoteEditorPresentation presentation = quillaryNoteEditorPresentation(_configuration());
  QCoro::Task<void> send = controller.setNoteEditorPresentation(presentation);
  co_await std::move(send);
}

// Starts the update without waiting for it. A failure is shown as the editor's error unless the
// editor has gone, is leaving or is closed by then.
void QuillaryEditor::_refreshNativePresentation() {
  if (!_controller || _leaving || _closed) return;
  auto failure = std::make_shared<std::exception_ptr>();
  QCoro::Task<void> update = _updateNativePresentation(*_controller);
  const talvo::MountedToken alive = mounted_.token();
  QPointer<QuillaryEditor> self(this);
  // The lambda captures nothing and takes all it needs as parameters: those are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the first suspension.
  [](QCoro::Task<void> task, std::shared_ptr<std::exception_ptr> failure, talvo::MountedToken alive,
     QuillaryEditor* editor) -> QCoro::Task<void> {
    QCoro::Task<void> watched = reportingFailure(std::move(task), failure);
    co_await std::move(watched);
    // The token is tested before the raw editor pointer is used, so the order of these conditions
    // matters.
    if (!*failure || !alive || editor->_leaving || editor->_closed) co_return;
    editor->_error = *failure;
    editor->_rebuild();
  }(std::move(update), failure, alive, this);
}

// Writing configuration.

bool QuillaryEditor::_canConfigureWriting(const QuillaryController& controller) const {
  const QuillaryState& state = controller.value();
  return mounted_.isMounted() && &controller == _controller && !_blocked() && !_leaving && !_closed &&
         state.isOpen && !state.readOnlyPreview &&
         (state.writingCapabilities.shapeHoldRecognition || state.writingCapabilities.straightLineHold) &&
         !state.selectionBusy && !state.textEditing && !state.imageCropping;
}

// Does nothing when the engine already has the wanted hold time. The scheduled flag covers the
// time until the frame, the update task the time of the send, so repeated calls lead to one
// request.
void QuillaryEditor::_scheduleWritingConfiguration() {
  if (_writingScheduled || _writingUpdate || !_ready || _busy || !_controller ||
      !_canConfigureWriting(*_controller) ||
      _appliedShapeHold == inputs_.writingConfiguration.shapeHold) {
    return;
  }
  _writingScheduled = true;
  _afterFrame([this] {
    // Cleared before the checks, so that an early return leaves the way open for a later schedule.
    // The conditions are tested again because they may have changed since the frame was requested.
    _writingScheduled = false;
    if (!_ready || _busy || !_controller || !_canConfigureWriting(*_controller)) return;
    QCoro::Task<void> run = _run(
        [this](QuillaryController& controller) { return _applyWritingConfiguration(controller); },
        false);
  });
  frames_.requestFrame();
}

QCoro::Task<void> QuillaryEditor::_applyWritingConfiguration(QuillaryController& controller) {
  const talvo::MountedToken alive = mounted_.token();
  if (_writingUpdate) {
    talvo::SharedTask<void> running = *_writingUpdate;
    co_await running;
    if (!alive) co_return;
  }
  // Read after the wait, so it is the hold time in force now. The same value is recorded after the
  // send; a change made during the send therefore still differs from the record and can be
  // scheduled.
  const std::chrono::milliseconds configured = inputs_.writingConfiguration.shapeHold;
  if (!_canConfigureWriting(controller) || _appliedShapeHold == configured) co_return;
  talvo::Completer<void> marker;
  _writingUpdate = marker.future();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> send = controller.configureWriting();
    co_await std::move(send);
    if (alive) _appliedShapeHold = configured;
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive) _writingUpdate.reset();
  marker.complete();
  if (failure) std::rethrow_exception(failure);
}

// PDF text policy.

void QuillaryEditor::_schedulePdfTextPolicy() {
  constexpr AppliedPolicy wanted{true, true, true};
  if (_pdfTextPolicyScheduled || _pdfTextPolicyRunning || !_controller || _leaving || _closed ||
      !_ready || _busy || _blocked() || _controller->value().readOnlyPreview ||
      !_controller->value().supportsPdfTextSelection || _appliedPdfTextPolicy == wanted) {
    return;
  }
  _pdfTextPolicyScheduled = true;
  _afterFrame([this] {
    _pdfTextPolicyScheduled = false;
    if (!_ready || _busy || _blocked() || _leaving || _closed) return;
    QCoro::Task<void> run = _run(
        [this](QuillaryController& controller) { return _pdfTextPolicyLoop(controller); }, false);
  });
  frames_.requestFrame();
}

// A successful send records the policy, which ends the loop on the next test. A failed one leaves
// by the exception with the record unchanged, and the cleared running flag then allows another
// schedule.
QCoro::Task<void> QuillaryEditor::_pdfTextPolicyLoop(QuillaryController& controller) {
  constexpr AppliedPolicy wanted{true, true, true};
  const talvo::MountedToken alive = mounted_.token();
  _pdfTextPolicyRunning = true;
  std::exception_ptr failure;
  try {
    while (alive && !_leaving && !_closed && &controller == _controller && !_blocked() &&
           !controller.value().readOnlyPreview && controller.value().supportsPdfTextSelection &&
           _appliedPdfTextPolicy != wanted) {
      QCoro::Task<void> send = controller.configurePdfTextPolicy(true, true, true);
      co_await std::move(send);
      // The editor may have gone during the send; its members, including those in the loop
      // condition, must not be touched then.
      if (!alive) break;
      _appliedPdfTextPolicy = wanted;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive) _pdfTextPolicyRunning = false;
  if (failure) std::rethrow_exception(failure);
}

// Transient routes and chrome input.

// Shows a dialog's, menu's or sheet's content unchanged and registers the route it is shown in
// with the editor each time it is laid out.
class QuillaryTransientTracker : public QWidget {
 public:
  QuillaryTransientTracker(QuillaryEditor* editor, QWidget* content, bool dismissOnLocaleChange)
      : editor_(editor), dismissOnLocaleChange_(dismissOnLocaleChange) {
    setObjectName(QStringLiteral("quillaryTransient"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the content to the layout makes the tracker its parent, so it is destroyed along with
    // the tracker.
    layout->addWidget(content);
  }

 protected:
  // The route is looked up on resize and show and not in the constructor, where the tracker has no
  // parent yet and so sits in no route.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    laidOut();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    laidOut();
  }

 private:
  void laidOut() {
    if (editor_) editor_->_transientLaidOut(vexa::ui::Route::of(this), dismissOnLocaleChange_);
  }

  // Guarded, since the tracker belongs to the transient's widget tree and may still receive events
  // after the editor is destroyed.
  QPointer<QuillaryEditor> editor_;
  bool dismissOnLocaleChange_;
};

// The result has no parent; the caller must place it in a widget or layout.
QWidget* QuillaryEditor::_trackTransient(QWidget* content, bool dismissOnLocaleChange) {
  return new QuillaryTransientTracker(this, content, dismissOnLocaleChange);
}

// Called on every layout of a transient, so both lists are checked for duplicates first. Content
// shown in the editor's own route is ignored; otherwise the editor itself would count as a
// transient and block its own input.
void QuillaryEditor::_transientLaidOut(vexa::ui::Route* route, bool dismissOnLocaleChange) {
  if (!route || route == vexa::ui::Route::of(this)) return;
  if (dismissOnLocaleChange && !holds(_localeTransientRoutes, route)) {
    _localeTransientRoutes.emplace_back(route);
  }
  if (!holds(_transientRoutes, route)) {
    _transientRoutes.emplace_back(route);
    _scheduleTransientInput();
    // Connected once per route, as it sits inside the duplicate check. Qt clears QPointers before
    // it emits destroyed, so the entry is already null and no address needs to be passed on.
    connect(route, &QObject::destroyed, this, [this](QObject*) { _forgetTransient(nullptr); });
  }
  // A transient that appears while the editor is blocked is dismissed again after the frame.
  if (_blocked()) {
    _searching = false;
    _dismissTransientRoutes();
  }
}

void QuillaryEditor::_forgetTransient(vexa::ui::Route*) {
  forgetDiscarded(_transientRoutes);
  forgetDiscarded(_localeTransientRoutes);
  if (mounted_.isMounted()) _scheduleTransientInput();
}

// Several routes opening and closing before the frame result in one message: if a menu closes and
// a dialog opens, the engine is told once that input is blocked.
void QuillaryEditor::_scheduleTransientInput() {
  if (_transientInputScheduled) return;
  _transientInputScheduled = true;
  _afterFrame([this] {
    _transientInputScheduled = false;
    _sendTransientInput();
  });
  frames_.requestFrame();
}

void QuillaryEditor::_sendTransientInput() {
  if (!_controller) return;
  forgetDiscarded(_transientRoutes);
  // The whole state is sent, not a change: input is blocked as long as one registered route is
  // left.
  const bool blocked = !_transientRoutes.empty();
  auto failure = std::make_shared<std::exception_ptr>();
  QCoro::Task<void> send = _controller->setChromeInputBlocked(blocked);
  [](QCoro::Task<void> task, std::shared_ptr<std::exception_ptr> failure, talvo::MountedToken alive,
     QuillaryEditor* editor) -> QCoro::Task<void> {
    QCoro::Task<void> watched = reportingFailure(std::move(task), failure);
    co_await std::move(watched);
    if (!*failure || !alive) co_return;
    // The engine's exception only tells that the call failed; the error shown is this general one.
    editor->_error = std::make_exception_ptr(talvo::StateError(QStringLiteral("Cannot route editor controls")));
    editor->_rebuild();
  }(std::move(send), failure, mounted_.token(), this);
}

// Without force, all tracked routes are dismissed, provided the editor is still blocked after the
// frame. With force, only those registered for a change of language go, blocked or not. The list
// is copied now, so a route opened before the callback runs is spared.
void QuillaryEditor::_dismissTransientRoutes(bool force) {
  std::vector<QPointer<vexa::ui::Route>> snapshot = force ? _localeTransientRoutes : _transientRoutes;
  _afterFrame([this, snapshot, force] {
    if (!force && !_blocked()) return;
    for (const auto& route : snapshot) {
      if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
    }
    _scheduleTransientInput();
  });
}

// The first call only records the language. A later change, such as from "en" to "de_DE",
// dismisses the transients that asked for it, since their texts were built in the old one. No
// chosen locale counts as "en".
void QuillaryEditor::_refreshTransientLocale() {
  const QuillaryChromeConfiguration configuration = _configuration();
  const std::optional<QLocale>& chosen = configuration.locale();
  const QString locale = chosen ? chosen->name() : QStringLiteral("en");
  if (_locale && *_locale != locale) _dismissTransientRoutes(true);
  _locale = locale;
}

// Image access wake-up.

void QuillaryEditor::_notifyImageAccess() {
  // While access is withheld the waiter stays asleep, except when the editor is leaving or closed:
  // then it must wake to find out that it should give up.
  if ((_blocked() || _state.accessSuspended) && !_leaving && !_closed) return;
  if (!_imageAccessWaiter) return;
  // Taken out of the member before it completes, so that a woken coroutine which has to wait again
  // gets a new completer and not the finished one.
  talvo::Completer<void> waiter = std::move(*_imageAccessWaiter);
  _imageAccessWaiter.reset();
  waiter.complete();
}

// All callers share one completer, created at the first request, so a single notification wakes
// them together.
talvo::SharedTask<void> QuillaryEditor::_imageAccess() {
  if (!_imageAccessWaiter) _imageAccessWaiter.emplace();
  return _imageAccessWaiter->future();
}

}  // namespace quillary_vexa
