/*
 * Hosts one native document view with its chrome and carries it from opening through use to
 * closing. The view hands over a controller, _createdFlow runs the host's onOpen, and
 * _finishOpening sends the text mode, tool and insets before _ready is set; _leave runs
 * beforeClose and closes the controller. Controller changes arrive in _changed, which copies them
 * to _state, and _rebuild refreshes the layers. Flags such as _busy, _opened, _ready, _leaving and
 * _closed decide what may start. Code that goes on using the editor after an await tests a mounted
 * token first, as the editor may be gone.
 */
#include "editor/editor.h"

#include "controller/controller.h"
#include "editor/editor_composition.h"
#include "editor/editor_layers.h"
#include "editor/quillary_view.h"
#include "model/localization.h"
#include "model/tool_preferences.h"
#include "model/ux_preferences.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "vexa/ui/child_stack.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/toasts.h"

#include <QResizeEvent>
#include <QVariantMap>

#include <algorithm>

namespace quillary_vexa {
namespace {

const QString kDefaultFailureText = QStringLiteral("The editor could not finish this action.");

// The host's callbacks run in a frame of their own, which keeps the function (and a lambda's
// captures) alive until the call ends, even when a host rebuild replaced it meanwhile.
QCoro::Task<void> callHost(QuillaryEditorInputs::ControllerCall call, QuillaryController* controller) {
  if (!call) co_return;
  QCoro::Task<void> task = call(*controller);
  co_await std::move(task);
}

// For tasks that nobody waits for: the failure ends here instead of reaching a caller that has no
// use for it.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

// As with callHost, the command is a parameter of this coroutine, so its captures live until the
// task it returned has ended.
QCoro::Task<void> runCommand(QuillaryEditor::Command command, QuillaryController* controller) {
  QCoro::Task<void> task = command(*controller);
  co_await std::move(task);
}

QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> action) {
  QCoro::Task<void> task = action();
  co_await std::move(task);
}

// The apply function of the tool preferences: the active tool and its style to the engine.
QCoro::Task<void> applyTool(QPointer<QuillaryEditor> editor, QuillaryTool tool, QuillaryToolStyle style) {
  // With the editor or its controller gone this throws, so the preferences see a failed change and
  // not one that was quietly dropped.
  QuillaryController* controller = editor ? editor->controller() : nullptr;
  if (!controller) throw talvo::StateError(QStringLiteral("Editor unavailable"));
  QCoro::Task<void> send = controller->setTool(tool, style);
  co_await std::move(send);
}

// The hand wins if it is listed or if nothing is. A list holding just textBox starts with textBox.
QuillaryTool startingTool(const QuillaryChromeConfiguration& configuration) {
  const auto& tools = configuration.tools();
  if (tools.contains(QuillaryTool::hand) || tools.isEmpty()) return QuillaryTool::hand;
  return tools.first();
}

}  // namespace

// Loading of the stored preferences starts here and is awaited later, in _finishSteps. The
// composition and the layers must exist before _environmentChanged() at the end, because it leads
// to _rebuild(), which uses both.
QuillaryEditor::QuillaryEditor(QuillaryEditorInputs inputs, QWidget* parent,
                               QuillaryEditorServices services)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      frames_(services.frames ? *services.frames : vexa::ui::FrameScheduler::instance()) {
  setObjectName(QStringLiteral("quillaryEditor"));
  talvo::TimerFactory& timers = services.timers ? *services.timers : talvo::systemTimerFactory();
  timers_ = &timers;
  _ux = std::make_unique<QuillaryUxPreferences>(inputs_.uxStore, timers);
  _preferencesLoaded = _ux->load();
  QPointer<QuillaryEditor> self(this);
  _preferences = std::make_unique<QuillaryToolPreferences>(
      [self](QuillaryTool tool, QuillaryToolStyle style) { return applyTool(self, tool, style); },
      startingTool(inputs_.configuration));
  preferencesListener_ = _preferences->addListener([this] { _preferencesChanged(); });
  uxListener_ = _ux->addListener([this] { _uxChanged(); });

  _nativeView = new QuillaryView([this](QuillaryController& controller) { _created(controller); },
                                 inputs_.applicationId, this);
  composition_ = new QuillaryEditorComposition(this);
  layers_ = new QuillaryEditorLayers(this);

  vexa::ui::Environment& environment = vexa::ui::Environment::of(this);
  connect(&environment, &vexa::ui::Environment::localeChanged, this, [this] { _environmentChanged(); });
  connect(&environment, &vexa::ui::Environment::windowMetricsChanged, this,
          [this] { _environmentChanged(); });
  connect(&environment, &vexa::ui::Environment::textScaleFactorChanged, this,
          [this] { _environmentChanged(); });
  _attachRoute();
  _environmentChanged();
}

// Unmounting comes first, so that coroutines and frame callbacks still waiting find their token
// dead and leave the members alone.
QuillaryEditor::~QuillaryEditor() {
  mounted_.unmount();
  std::vector<QPointer<vexa::ui::Route>> routes = _transientRoutes;
  routes.insert(routes.end(), _presentedChromeRoutes.begin(), _presentedChromeRoutes.end());
  _presentedChromeRoutes.clear();
  _transientRoutes.clear();
  _localeTransientRoutes.clear();
  // The routes are removed after the frame, when this object is gone, so the callback holds its
  // own copy of the guarded pointers and does not capture this. Routes that closed in the meantime
  // are skipped.
  frames_.addPostFrameCallback([routes] {
    for (const auto& route : routes) {
      if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
    }
  });
  frames_.requestFrame();
  if (_controller) {
    QCoro::Task<void> unblock = ignoringFailure(_controller->setChromeInputBlocked(false));
  }
  if (_imageAccessWaiter) {
    // The waiter is moved out and the member emptied before completing, so code resumed by
    // complete() does not find the old waiter still in place.
    talvo::Completer<void> waiter = std::move(*_imageAccessWaiter);
    _imageAccessWaiter.reset();
    waiter.complete();
  }
  uxListener_.cancel();
  _ux->dispose();
  controllerListener_.cancel();
  preferencesListener_.cancel();
  _preferences->dispose();
  // The panels borrow the native view's controller and still speak to it as they close
  // (clearing a search, say), so they go before the view that owns it; ~QWidget would take
  // the children in the order they were made, the view first.
  const QObjectList children = this->children();
  // Deleting one child may take others with it, so the list holds guarded pointers and each is
  // tested before its turn.
  std::vector<QPointer<QObject>> borrowers(children.begin(), children.end());
  for (const QPointer<QObject>& child : borrowers) {
    if (child && child != _nativeView) delete child.data();
  }
}

// Host rebuild.
void QuillaryEditor::setInputs(QuillaryEditorInputs inputs) {
  // The blocked state is read before the inputs are replaced and again afterwards, so the code
  // below can tell a block that has just ended from one that was never there.
  const bool hadOverlay = _blocked();
  inputs_ = std::move(inputs);
  _refreshTransientLocale();
  _refreshNativePresentation();
  _inputChanges.setValue(_inputChanges.value() + 1);
  _notifyImageAccess();
  _scheduleWritingConfiguration();
  _schedulePdfTextPolicy();
  if (_blocked()) {
    _searching = false;
    _dismissTransientRoutes();
  }
  // Opening stops short of its tool set-up while the editor is blocked. This picks it up again
  // once the block is lifted.
  if (hadOverlay && !_blocked() && _opened && !_ready) _requestFinishAfterFrame();
  layers_->inputsChanged();
  _rebuild();
}

void QuillaryEditor::_environmentChanged() {
  _refreshTransientLocale();
  _refreshNativePresentation();
  if (_ready) _afterFrame([this] { _runInsetsUpdate(); });
  _rebuild();
}

void QuillaryEditor::_created(QuillaryController& controller) {
  // The first controller is kept; a later call would otherwise add a second listener and run the
  // opening twice.
  if (_controller) return;
  QCoro::Task<void> flow = _createdFlow(&controller);
}

QCoro::Task<void> QuillaryEditor::_createdFlow(QuillaryController* controller) {
  const talvo::MountedToken alive = mounted_.token();
  _controller = controller;
  controllerListener_ = controller->addListener([this] { _changed(); });
  std::exception_ptr failure;
  // While this is set, _leave does not close at once but asks the host to cancel and leaves the
  // rest to the end of this coroutine.
  _openingRuns = true;
  _rebuild();  // the busy cover offers back from now on
  try {
    QCoro::Task<void> presentation = _updateNativePresentation(*controller);
    co_await std::move(presentation);
    if (!alive) co_return;
    QCoro::Task<void> insets = _updateViewportInsets(*controller);
    co_await std::move(insets);
    if (!alive) co_return;
    QCoro::Task<void> open = callHost(inputs_.onOpen, controller);
    co_await std::move(open);
    if (!alive) co_return;
    _openingRuns = false;
    // _nativeOpened says whether there is a document to close, _opened that the host's callback
    // has run to its end. The two can differ, for instance when onOpen throws after the document
    // was opened.
    _nativeOpened = controller->value().isOpen;
    _opened = true;
    if (!_leaveAfterOpening) {
      QCoro::Task<void> finish = _finishOpening();
      co_await std::move(finish);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  _openingRuns = false;
  if (failure) {
    // An opening the student walked away from is no failure of its own.
    if (!_leaveAfterOpening) _reportFailure(failure, QuillaryEditorFailurePhase::opening);
    _nativeOpened = controller->value().isOpen;
    _ready = false;
    // A document that did open before the failure has its access suspended, as its set-up was not
    // completed.
    if (_nativeOpened) QCoro::Task<void> suspend = ignoringFailure(controller->setAccessSuspended(true));
    if (!_leaveAfterOpening) _error = failure;
  }
  // Carries out a leave that was asked for during the opening. _busy has to be cleared first,
  // because _leave returns straight away while it is set.
  if (_leaveAfterOpening && !_leaving && !_closed) {
    _leaveAfterOpening = false;
    _busy = false;
    QCoro::Task<void> leave = _leave(std::move(_afterOpeningClose));
    co_return;
  }
  if (!_finishing && !_leaving && !_closed) {
    _busy = false;
    _rebuild();
    _scheduleWritingConfiguration();
    _schedulePdfTextPolicy();
  }
}

bool QuillaryEditor::_toolSetupBlocked() const {
  return _blocked() || _state.accessSuspended || _state.selectionBusy;
}

// The token is tested first, so the short circuit leaves the members of a destroyed editor unread.
bool QuillaryEditor::_finishMayGo(const talvo::MountedToken& alive) const {
  return alive && !_toolSetupBlocked() && !_leaving && !_closed;
}

// Runs one set-up pass at a time, with _finishing turning away a second. A request made during the
// pass sets _finishRequested, which was cleared at the start, and leads to another pass at the end
// if the editor is still not ready.
QCoro::Task<void> QuillaryEditor::_finishOpening() {
  if (!_controller || !_opened || _toolSetupBlocked() || _leaving || _closed || _ready || _finishing) {
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* controller = _controller;
  _finishing = true;
  _finishRequested = false;
  _busy = true;
  _rebuild();
  std::exception_ptr failure;
  try {
    QCoro::Task<bool> steps = _finishSteps(controller);
    co_await std::move(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    _reportFailure(failure, QuillaryEditorFailurePhase::configuration);
    _error = failure;
    QCoro::Task<void> suspend = ignoringFailure(controller->setAccessSuspended(true));
  }
  _finishing = false;
  if (_leaving || _closed) co_return;
  _busy = false;
  _rebuild();
  _scheduleWritingConfiguration();
  _schedulePdfTextPolicy();
  if (_finishRequested && !_toolSetupBlocked() && !_ready) {
    QCoro::Task<void> again = _finishOpening();
  }
}

// Steps 3 to 7 of finishing; false when a check after an await stopped them.
QCoro::Task<bool> QuillaryEditor::_finishSteps(QuillaryController* controller) {
  const talvo::MountedToken alive = mounted_.token();
  talvo::SharedTask<void> loaded = _preferencesLoaded;
  // The stored styles must be loaded and restored before a tool is selected below, since selecting
  // sends the tool together with its style.
  co_await loaded;
  if (!_finishMayGo(alive)) co_return false;
  _preferences->restoreStyles(_ux->styles());

  // A preview or a text being typed gets no tool set-up, just the insets, and counts as ready. For
  // typing, _setupAfterTextEdit makes _changed withdraw _ready once the text is finished, so that
  // the full set-up runs then.
  if (controller->value().readOnlyPreview || controller->value().textEditing) {
    if (!controller->value().readOnlyPreview) _setupAfterTextEdit = true;
    QCoro::Task<void> insets = _updateViewportInsets(*controller);
    co_await std::move(insets);
    if (!_finishMayGo(alive)) co_return false;
    _ready = true;
    _error = nullptr;
    co_return true;
  }

  QCoro::Task<void> writing = _applyWritingConfiguration(*controller);
  co_await std::move(writing);
  if (!_finishMayGo(alive)) co_return false;

  if (controller->value().supportsStylusOnly) {
    const bool stylusOnly = _ux->stylusOnly();
    QCoro::Task<void> stylus = controller->setStylusOnly(stylusOnly);
    co_await std::move(stylus);
    if (!_finishMayGo(alive)) co_return false;
  }

  const QuillaryChromeConfiguration configuration = _configuration();
  const std::optional<std::vector<QuillaryTool>> supported = controller->value().supportedTools;
  const auto engineHas = [&supported](QuillaryTool tool) {
    // An engine that reports no list at all is taken to support every tool.
    return !supported || std::find(supported->begin(), supported->end(), tool) != supported->end();
  };
  // Page text needs both the configuration and the engine to allow it. If either does not, the
  // mode falls back to textBox.
  if (engineHas(QuillaryTool::textBox)) {
    const QuillaryTextInputMode mode =
        configuration.pageTextEnabled() && controller->value().supportsPageText
            ? configuration.defaultTextInputMode()
            : QuillaryTextInputMode::textBox;
    QCoro::Task<void> textMode = controller->setTextInputMode(mode);
    co_await std::move(textMode);
    if (!_finishMayGo(alive)) co_return false;
  }

  // The tools keep the configured order, less those the engine lacks. With textBox and hand
  // configured and an engine that lists just hand, hand is left. The current tool stays if it is
  // among them, otherwise the first one is taken, and the hand if none remain.
  std::vector<QuillaryTool> allowed;
  for (QuillaryTool tool : configuration.tools()) {
    if (engineHas(tool)) allowed.push_back(tool);
  }
  QuillaryTool tool = QuillaryTool::hand;
  if (std::find(allowed.begin(), allowed.end(), _preferences->tool()) != allowed.end()) {
    tool = _preferences->tool();
  } else if (!allowed.empty()) {
    tool = allowed.front();
  }
  talvo::SharedTask<void> select = _preferences->select(tool);
  co_await select;
  if (!_finishMayGo(alive)) co_return false;

  QCoro::Task<void> insets = _updateViewportInsets(*controller);
  co_await std::move(insets);
  if (!_finishMayGo(alive)) co_return false;
  _setupAfterTextEdit = false;
  _ready = true;
  _error = nullptr;
  co_return true;
}

void QuillaryEditor::_requestFinishAfterFrame() {
  // The flag is raised at once, so a pass already running sees it when it ends. The callback
  // serves the case where none is running, and _finishOpening ignores it if the work has been done
  // by then.
  _finishRequested = true;
  _afterFrame([this] { QCoro::Task<void> finish = _finishOpening(); });
}

void QuillaryEditor::_changed() {
  if (!mounted_.isMounted() || !_controller) return;
  // These values are taken from the old _state before it is overwritten, as the comparisons below
  // need both sides.
  const bool wasBlocked = _toolSetupBlocked();
  const QString previousError = _state.error;
  const std::map<QString, QString> previousDetails = _state.errorDetails;
  _pageNotifier.setValue(_controller->value().page);
  // A change of page alone reaches its listeners through _pageNotifier, which spares a full
  // rebuild on every page turned while scrolling.
  if (_controller->pageOnlyChange()) {
    _state = _controller->value();
    return;
  }
  _state = _controller->value();
  if (_setupAfterTextEdit && !_state.textEditing) _ready = false;
  _reconcileNativeError();
  _rebuild();
  _keepTryingToSave();
  // The engine may send the same error with many state changes. It is reported when its text or
  // details differ from the last state, and not before the opening has finished.
  if (_opened && !_state.error.isEmpty() &&
      (_state.error != previousError || _state.errorDetails != previousDetails)) {
    _reportFailure(_nativeError(), QuillaryEditorFailurePhase::nativeState);
  }
  _notifyImageAccess();
  _scheduleWritingConfiguration();
  _schedulePdfTextPolicy();
  if ((wasBlocked || _setupAfterTextEdit) && !_toolSetupBlocked() && !_state.textEditing &&
      _opened && !_ready) {
    _requestFinishAfterFrame();
  }
}

// Saving is tried again while the engine reports that exact out-of-space error. Once the state
// turns to "saved" the timer and its wait are reset and a notice is shown; any state in between
// leaves a pending retry as it is.
void QuillaryEditor::_keepTryingToSave() {
  const bool full = _state.saveState == QLatin1String("error") &&
                    _state.error == QLatin1String(kQuillaryOutOfSpaceEngineText);
  if (!full) {
    if (_unsavedForSpace && _state.saveState == QLatin1String("saved")) {
      _unsavedForSpace = false;
      _saveRetry.reset();
      _saveRetryWait = kFirstSaveRetry;
      vexa::ui::ToastOptions notice;
      notice.durationMs = 4000;
      notice.key = QStringLiteral("quillary-notes-saved-notice");
      (void)vexa::ui::ToastHost::of(this).showToast(
          _strings().text(QString::fromUtf8(kQuillaryNotesSavedAgain)), std::move(notice));
    }
    return;
  }
  _unsavedForSpace = true;
  // After a failed close the engine keeps the notes itself and tries again (the view's
  // unsaved notes), so this editor has nothing left to save.
  if (_saveRetry || _closed || _closeFailed) return;
  _saveRetry = timers_->singleShot(_saveRetryWait, [this] {
    // The timer is cleared before the retry starts, or the check at the end of _retrySave would
    // take it for one still pending and schedule nothing.
    _saveRetry.reset();
    // The wait doubles with each firing until it reaches kLongestSaveRetry.
    _saveRetryWait = std::min(_saveRetryWait * 2, kLongestSaveRetry);
    QCoro::Task<void> retrying = _retrySave();
  });
}

QCoro::Task<void> QuillaryEditor::_retrySave() {
  const talvo::MountedToken alive = mounted_.token();
  // The student's own commands and leaving come first; the next turn tries again.
  if (!_busy && _ready && !_leaving && !_closed && !_closeFailed && !_blocked()) {
    QCoro::Task<void> saving =
        _run([](QuillaryController& controller) { return controller.save(); }, true, true);
    co_await std::move(saving);
  }
  // Whether to go on is decided from _state, not from the result of this save, so a turn that was
  // skipped is followed by another too.
  if (alive) _keepTryingToSave();
}

// The engine's text is wrapped as a PlatformException so that _message can show it like a failed
// command. Each call makes a new exception object, so two results never compare equal.
std::exception_ptr QuillaryEditor::_nativeError() const {
  if (_state.error.isEmpty()) return nullptr;
  QVariantMap details;
  for (const auto& [key, value] : _state.errorDetails) details.insert(key, value);
  return std::make_exception_ptr(
      talvo::PlatformException(QStringLiteral("native_editor_state"), _state.error, details));
}

void QuillaryEditor::_reconcileNativeError(bool clearCommandError) {
  if (!_state.error.isEmpty()) {
    // One object is stored in both members. The comparison below is by identity, and it would miss
    // the match if _nativeError() were called once for each.
    const std::exception_ptr native = _nativeError();
    _error = native;
    _persistenceError = native;
    return;
  }
  if (_state.saveState == QLatin1String("saved")) {
    if (_error == _persistenceError) _error = nullptr;
    _persistenceError = nullptr;
  }
  // Clearing a command's error brings back a save error that still stands; that one goes away when
  // the state says "saved".
  if (clearCommandError) _error = _persistenceError;
}

// Runs a command unless the editor is busy or blocked, in which case it is dropped without an
// error. It tests _busy but does not set it, so a caller that needs exclusive use must arrange
// that itself.
QCoro::Task<void> QuillaryEditor::_run(Command command, bool clearError, bool persistenceCommand) {
  if (!_controller || _busy || _blocked()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> task = runCommand(std::move(command), _controller);
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (!failure) {
    if (clearError) {
      _reconcileNativeError(true);
      _rebuild();
    }
    co_return;
  }
  _reportFailure(failure, QuillaryEditorFailurePhase::command);
  _error = failure;
  if (persistenceCommand) _persistenceError = failure;
  _rebuild();
}

// Unlike _run, this needs no controller and runs even while the editor is busy or blocked.
QCoro::Task<void> QuillaryEditor::_guardUi(std::function<QCoro::Task<void>()> action) {
  const talvo::MountedToken alive = mounted_.token();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> task = runAction(std::move(action));
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive || !failure) co_return;
  _reportFailure(failure, QuillaryEditorFailurePhase::command);
  _error = failure;
  _rebuild();
}

void QuillaryEditor::_reportFailure(const std::exception_ptr& error,
                                    QuillaryEditorFailurePhase phase) const {
  if (!inputs_.onFailure) return;
  try {
    inputs_.onFailure(error, phase);
  } catch (...) {
  }
}

// The host's text comes first and is used as it stands, even if empty. Next comes a platform
// exception's message when it has one, then the default sentence; both of these go through the
// strings table.
QString QuillaryEditor::_message(const std::exception_ptr& error) const {
  if (inputs_.errorMessage) {
    if (std::optional<QString> text = inputs_.errorMessage(error)) return *text;
  }
  const QuillaryStrings strings = _strings();
  if (!error) return strings.text(kDefaultFailureText);
  try {
    std::rethrow_exception(error);
  } catch (const talvo::PlatformException& platform) {
    const std::optional<QString>& message = platform.platformMessage();
    return strings.text(message && !message->isEmpty() ? *message : kDefaultFailureText);
  } catch (...) {
  }
  return strings.text(kDefaultFailureText);
}

QuillaryChromeConfiguration QuillaryEditor::_configuration() const {
  return inputs_.configuration.resolve(this);
}

QuillaryStrings QuillaryEditor::_strings() const { return _configuration().strings(); }

void QuillaryEditor::_clearError() {
  _error = nullptr;
  _rebuild();
}

QCoro::Task<void> QuillaryEditor::_leave(std::function<void()> afterClose) {
  if (_closed) co_return;
  if (_busy && _openingRuns) {
    // The host's opening (its download above all) may take long; it is asked to end, and the
    // editor leaves when it has.
    if (_leaveAfterOpening) co_return;
    _leaveAfterOpening = true;
    _afterOpeningClose = std::move(afterClose);
    if (inputs_.cancelOpening) inputs_.cancelOpening();
    _rebuild();
    co_return;
  }
  if (_busy) co_return;
  // During a crop, leaving just cancels the crop. The document stays open and afterClose is not
  // called.
  if (_state.imageCropping && !_blocked()) {
    QCoro::Task<void> cancel = _run([](QuillaryController& controller) {
      return controller.imageCropAction(QuillaryImageCropAction::cancel);
    });
    co_await std::move(cancel);
    co_return;
  }
  const talvo::MountedToken alive = mounted_.token();
  // The failure of the last try told the student which notes stay only in memory: this Back
  // leaves whatever the save answers, and the engine keeps those notes for the rest of the run.
  const bool leaveAnyway = _closeFailed;
  _busy = true;
  _leaving = true;
  _closeFailed = false;
  _rebuild();
  _notifyImageAccess();
  std::exception_ptr failure;
  try {
    // Tool changes still queued are let through first, so none of them reaches a controller that
    // has been closed.
    talvo::SharedTask<void> pending = _preferences->queue();
    co_await pending;
    if (!alive) co_return;
    if (_nativeOpened && _controller) {
      QuillaryController* controller = _controller;
      // beforeClose runs while the document is still open, so the host can work with the
      // controller; a failure there skips close().
      QCoro::Task<void> save = callHost(inputs_.beforeClose, controller);
      co_await std::move(save);
      if (!alive) co_return;
      QCoro::Task<void> close = controller->close();
      co_await std::move(close);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  // A first failure keeps the editor open and sets _closeFailed. The next call finds that flag,
  // and then even another failure does not hold it back.
  if (failure && !leaveAnyway) {
    _reportFailure(failure, QuillaryEditorFailurePhase::checkpoint);
    _error = failure;
    _closeFailed = true;
    _busy = false;
    _leaving = false;
    _rebuild();
    co_return;
  }
  _closed = true;
  // The route refuses to pop until this point, so it has to be released before the callbacks below
  // try to remove it.
  if (route_) route_->setCanPop(true);
  _rebuild();
  _afterFrame([this, afterClose] {
    // A callback passed to _leave replaces the host's afterClose; the two are not both called.
    if (afterClose) {
      afterClose();
    } else if (inputs_.afterClose) {
      inputs_.afterClose();
    }
  });
}

void QuillaryEditor::_preferencesChanged() {
  const QuillaryTool tool = _preferences->tool();
  _ux->rememberStyle(tool, _preferences->persistentStyleFor(tool));
  _rebuild();
}

void QuillaryEditor::_uxChanged() {
  if (!mounted_.isMounted()) return;
  _rebuild();
  if (_ready) _runInsetsUpdate();
}

// The layers are refreshed before they are stacked, and the insets are compared last, so that they
// are measured on the new layout. An open chrome panel lives in its own route and is therefore
// told separately.
void QuillaryEditor::_rebuild() {
  ++rebuilds_;
  _attachRoute();
  composition_->refresh();
  layers_->refresh();
  _restack();
  _compareInsets();
  if (_presentingChrome) _scheduleChromeRefresh();
  emit rebuilt();
}

void QuillaryEditor::_restack() {
  vexa::ui::ChildStack stack;
  composition_->stackLayers(stack);
  layers_->stackLayers(stack);
  composition_->stackAboveCovers(stack);
  stack.apply();
}

// The chrome's band may change at any rebuild; the engine hears of it after the frame.
void QuillaryEditor::_compareInsets() {
  // Returning here leaves _seenInsets untouched, so a change made meanwhile is still noticed at a
  // later rebuild.
  if (!_ready || _busy || _blocked()) return;
  const QMarginsF desired = _desiredViewportInsets();
  if (_seenInsets == desired) return;
  _seenInsets = desired;
  _afterFrame([this] { _runInsetsUpdate(); });
}

void QuillaryEditor::_afterFrame(std::function<void()> task) {
  // The token is captured with the task, so a task whose editor is destroyed before the frame ends
  // is dropped. No frame is requested here; a caller that cannot count on one coming must ask for
  // it.
  frames_.addPostFrameCallback([alive = mounted_.token(), task = std::move(task)] {
    if (alive) task();
  });
}

void QuillaryEditor::_attachRoute() {
  // The editor may be built before it sits inside a route, so this is tried again at each rebuild
  // and show until one is found.
  if (route_) return;
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  if (!route) return;
  route_ = route;
  // Until the editor is closed the route must not pop by itself. The refused pop arrives below
  // with didPop false and goes to _back, which decides what to close.
  route->setCanPop(_closed);
  QPointer<QuillaryEditor> self(this);
  route->setOnPopInvoked([self](bool didPop, const QVariant&) {
    if (!didPop && self) QCoro::Task<void> back = self->_back();
  });
}

// Back (Escape, Alt+Left) closes what lies over the page first, as desktop users expect; only
// with nothing open does it leave the document.
QCoro::Task<void> QuillaryEditor::_back() {
  // A text being typed ends as Done does, keeping its words; the document stays open.
  if (_state.textEditing && _controller && !_blocked()) {
    QCoro::Task<void> finished = _run([](QuillaryController& controller) { return controller.finishTextEditing(); });
    co_await std::move(finished);
    co_return;
  }
  if (_searching && !_blocked()) {
    QCoro::Task<void> closed = _closeSearch();
    co_await std::move(closed);
    co_return;
  }
  // A panel may be marked open and yet have no width. It does not count then, and Back goes on to
  // leave the document.
  if ((_pagesPanelOpen || _notesPanelOpen) && _sidePanelWidth() > 0) {
    _pagesPanelOpen = false;
    _notesPanelOpen = false;
    _rebuild();
    co_return;
  }
  QCoro::Task<void> leave = _leave();
  co_await std::move(leave);
}

void QuillaryEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  composition_->setGeometry(rect());
  layers_->setGeometry(rect());
  // Which layers show and where depends on the width; the rebuild count stays the state's.
  composition_->refresh();
  layers_->refresh();
  _restack();
  _compareInsets();
}

void QuillaryEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _attachRoute();
}

}  // namespace quillary_vexa
