// The reader screen's widget, its creation and its release.

#include "screens/pdf_viewer/talvo_quillary_screen.h"

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "editor/editor.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_foreground_check.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "platform/quillary/talvo_quillary_prefetch.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/talvo_quillary_ux_store.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "utils/error_reporting.h"
#include "widgets/app_update_scopes.h"
#include "widgets/connectivity_indicator.h"

#include "vexa/ui/environment.h"

#include <QEvent>
#include <QVBoxLayout>

namespace talvo {

using quillary_vexa::QuillaryLoadingProgress;
using vexa::ui::AppLifecycleState;

namespace {

// `inactive` counts as foreground, so a screen that merely loses focus keeps its access check
// active. `unknown` gives false, which is why initState() tests for it separately.
bool foreground(AppLifecycleState state) {
  return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

// An injected environment wins. Otherwise the lookup starts at the screen widget, so its result
// can change once that widget gets a parent or window; showEvent() and changeEvent() read it again
// for that reason.
vexa::ui::Environment& environmentOf(const TalvoQuillaryScreenState& state) {
  return state.services.environment ? *state.services.environment : vexa::ui::Environment::of(state.screen);
}

// The parameters are taken by value so that they live in the coroutine's frame: the shared pointer
// keeps the repository object alive until the request ends, even if the screen is destroyed
// meanwhile.
QCoro::Task<void> postReport(std::shared_ptr<QuillaryRepository> repository, int bookId, Json report,
                             QuillaryCredentials credentials) {
  QCoro::Task<void> sent = repository->reportClientFailure(bookId, std::move(report), std::move(credentials));
  co_await std::move(sent);
}

// Applies the first connectivity reading unless a change event came first.
QCoro::Task<void> readConnectivity(TalvoQuillaryScreenState* state, ConnectivitySource* source) {
  // Both values are taken before the wait. If the generation is 0 here and a change event arrives
  // during the reading, it becomes 1 and the older reading is dropped.
  const MountedToken alive = state->_mounted.token();
  const int64_t generation = state->_connectivityGeneration;
  ConnectivityEvent results;
  try {
    QCoro::Task<ConnectivityEvent> reading = source->checkConnectivity();
    results = co_await std::move(reading);
  } catch (...) {
    // A failed reading changes nothing; the offline flag stays as it was until a change event or a
    // server reply sets it.
    co_return;
  }
  // `alive` has to be tested first: once the screen is gone `state` dangles, and the short circuit
  // keeps it from being dereferenced.
  if (!alive || state->_connectivityGeneration != generation) co_return;
  state->connectionChanged(results);
}

}  // namespace

TalvoQuillaryScreenState::TalvoQuillaryScreenState(
    TalvoQuillaryScreen* screen, Books book, QuillaryDocumentKind kind,
    std::optional<QuillaryPreparedBook> prepared,
    quillary_vexa::QuillaryLegacyImportPolicy legacyImportPolicy,
    std::optional<TalvoRecoverySwitch> recoverySwitch, TalvoQuillaryScreenServices services)
    : screen(screen), book(std::move(book)), kind(kind), prepared(std::move(prepared)),
      legacyImportPolicy(legacyImportPolicy), recoverySwitch(std::move(recoverySwitch)),
      services(std::move(services)),
      _loadingProgress(std::make_shared<quillary_vexa::QuillaryProgressHolder>(
          QuillaryLoadingProgress{QString::fromUtf8(quillary_screen_text::kLoadingNotes)})),
      _translatedProgress(std::make_shared<quillary_vexa::QuillaryProgressHolder>(
          QuillaryLoadingProgress{QStringLiteral("Loading notes…")})) {}

// Usually a no-op, since the screen's destructor has already called dispose() and the second call
// returns at once.
TalvoQuillaryScreenState::~TalvoQuillaryScreenState() { dispose(); }

TimerFactory& TalvoQuillaryScreenState::timers() const {
  return services.timers ? *services.timers : systemTimerFactory();
}

// Runs once, from the screen's constructor, before the editor exists. The order matters:
// _reauthorize() dereferences _accessCheck without a null test, so step 5 has to come before the
// repository, connectivity and timer callbacks that call it.
void TalvoQuillaryScreenState::initState() {
  // 1. A reader slot: prefetching pauses while a reader is open.
  _prefetchRelease = TalvoQuillaryPrefetch::instance().acquireReader();
  // 2. The member's UX preferences.
  if (talvoQuillaryCredentials()) _uxStore = std::make_shared<TalvoQuillaryUxStore>();
  // 3. Every progress change is translated for the editor.
  _progressListener = _loadingProgress->addListener([this] { _translateOpeningProgress(); });
  // 4. The app lifecycle.
  vexa::ui::Environment& environment = environmentOf(*this);
  _lifecycleConnection = QObject::connect(&environment, &vexa::ui::Environment::lifecycleStateChanged,
                                          screen, [this](AppLifecycleState state) {
                                            didChangeAppLifecycleState(state);
                                          });
  _localeConnection = QObject::connect(&environment, &vexa::ui::Environment::localeChanged, screen,
                                       [this] { didChangeDependencies(); });
  // 5. The access check; an unknown lifecycle counts as the foreground at creation.
  const AppLifecycleState lifecycle = environment.lifecycleState();
  // `current` tells a running _validateAccess() whether its check still counts; after each wait it
  // asks again before changing what the reader sees.
  _accessCheck = std::make_unique<QuillaryForegroundCheck>(
      [this](QuillaryForegroundCheck::Current current) { return _validateAccess(std::move(current)); },
      lifecycle == AppLifecycleState::unknown || foreground(lifecycle));
  // 6. The reader client of this kind.
  std::unique_ptr<QuillaryRepository> repository =
      services.repository ? services.repository(kind) : talvoQuillaryRepository(kind);
  // Shared because failure reports and running access checks hold their own references across
  // waits.
  _repository = std::shared_ptr<QuillaryRepository>(std::move(repository));
  // 7. Failure reports go to the server under the credentials the screen opened with.
  std::shared_ptr<QuillaryRepository> reports = _repository;
  _failureReporter = std::make_unique<QuillaryFailureReporter>(
      [reports](int bookId, Json report, QuillaryCredentials credentials) {
        return postReport(reports, bookId, std::move(report), std::move(credentials));
      });
  // 8. A denial on any request checks access again.
  _repositoryChanges = _repository->onChanges([this] {
    // This callback decides nothing itself. _validateAccess() asks the server again and either
    // revokes the screen, resumes the engine or leaves it suspended behind the overlay.
    if (!_disposed && !_revoked) detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.accessChange"));
  });
  // 9. Connectivity: changes (repeats dropped), then one reading unless a change came first.
  ConnectivitySource* source = services.connectivity;
  // Parented to the screen, so Qt deletes it with the widget. An injected source stays its
  // owner's.
  if (!source) source = new SystemConnectivitySource(screen);
  _connectivityConnection = QObject::connect(
      source, &ConnectivitySource::changed, screen, [this](const ConnectivityEvent& results) {
        // Events A, A, B give two connectionChanged() calls and leave the generation at 2.
        if (_lastConnectivity && *_lastConnectivity == results) return;
        _lastConnectivity = results;
        ++_connectivityGeneration;
        connectionChanged(results);
      });
  // Started after the connect above, so a change that arrives during the reading is noticed and
  // outranks it.
  detach(readConnectivity(this, source), QStringLiteral("TalvoQuillaryScreen.connectivity"));
  // The system's reading can lag or stay wrong; a reply from the server outweighs it.
  _repositoryAnswers = _repository->onAnswered([this] { _serverAnswered(); });
  // 10. The identity the screen opens with.
  _openedCredentials = talvoQuillaryCredentials();
  // 11. Another member or token revokes at once.
  _userSubscription = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) {
    // The emitted user is ignored; the comparison goes through _sameIdentity(). A screen opened
    // without credentials is not revoked from here.
    if (_openedCredentials && !_sameIdentity()) _revoke();
  });
  // 12. The periodic access check.
  _accessTimer = timers().periodic(std::chrono::seconds(60), [this] {
    // Until a document is set, _validateAccess() returns at once, so early ticks send no request.
    detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.accessTimer"));
  });
}

// The locale is stored before the progress text is translated again. The constructor does these
// first two steps itself and leaves out _rebuild(), as the editor is not yet created.
void TalvoQuillaryScreenState::didChangeDependencies() {
  _locale = environmentOf(*this).locale();
  _translateOpeningProgress();
  _rebuild();
}

void TalvoQuillaryScreenState::dispose() {
  if (_disposed) return;
  // Set before any release below, so that callbacks set off by those steps, such as _revoke() or
  // connectionChanged(), return early.
  _disposed = true;
  // Comes before the pending opening is completed: code resumed by that call finds its mounted
  // token false and leaves the state alone.
  _mounted.unmount();
  if (_noteCoverRecorder) _noteCoverRecorder->dispose();
  // After a _revoke() the reporter, access check and repository are disposed a second time here,
  // so their dispose() must tolerate repeats.
  if (_failureReporter) _failureReporter->dispose();
  // Whoever still awaits the opening would otherwise wait forever. The error code is the one
  // _revoke() uses.
  if (_openingCompleter && !_openingCompleter->isCompleted()) {
    _openingCompleter->completeError(
        std::make_exception_ptr(QuillaryAccessException(QStringLiteral("authentication_changed"))));
  }
  if (_prefetchRelease) {
    // Moved out and cleared before the call, so the reader slot is given back once even if the
    // call leads back here.
    std::function<void()> release = std::move(_prefetchRelease);
    _prefetchRelease = nullptr;
    release();
  }
  if (_accessCheck) _accessCheck->dispose();
  _syncTimer.reset();
  _syncDeadline.reset();
  _accessTimer.reset();
  _userSubscription = Subscription();
  _pageTimer.reset();
  _repositoryChanges = Subscription();
  _repositoryAnswers = Subscription();
  QObject::disconnect(_connectivityConnection);
  _controllerListener = Subscription();
  // Its change and answer subscriptions are already dropped, so nothing it emits while closing
  // reaches this state.
  if (_repository) _repository->dispose();
  _accessNotifier.dispose();
  _progressListener = Subscription();
  QObject::disconnect(_lifecycleConnection);
  QObject::disconnect(_localeConnection);
}

TalvoQuillaryScreen::TalvoQuillaryScreen(Books book, QuillaryDocumentKind kind,
                                         std::optional<QuillaryPreparedBook> prepared,
                                         quillary_vexa::QuillaryLegacyImportPolicy legacyImportPolicy,
                                         std::optional<TalvoRecoverySwitch> recoverySwitch,
                                         QWidget* parent, TalvoQuillaryScreenServices services)
    : QWidget(parent) {
  setObjectName(QStringLiteral("TalvoQuillaryScreen"));
  state_ = std::make_unique<TalvoQuillaryScreenState>(this, std::move(book), kind, std::move(prepared),
                                                      legacyImportPolicy, std::move(recoverySwitch),
                                                      std::move(services));
  // state_ is assigned first, so callbacks that go through the screen's accessors find a state.
  state_->initState();
  state_->_locale = (state_->services.environment ? *state_->services.environment
                                                  : vexa::ui::Environment::of(this))
                        .locale();
  state_->_translateOpeningProgress();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  quillary_vexa::QuillaryEditorServices editorServices;
  editorServices.frames = state_->services.frames;
  editorServices.timers = state_->services.timers;
  auto* editor = new quillary_vexa::QuillaryEditor(state_->_editorInputs(), nullptr, editorServices);
  state_->_editor = editor;
  auto* session = new TalvoUpdateProtectedSession(editor, this);
  state_->_session = session;
  layout->addWidget(session);
}

TalvoQuillaryScreen::~TalvoQuillaryScreen() {
  // Released before the editor and its engine view, whose callbacks reach the state.
  state_->dispose();
  // The session is a child widget, and ~QWidget deletes children only after the members are
  // destroyed. Left to Qt, it would outlive state_; deleted here, it can still reach the state
  // while it is torn down.
  delete state_->_session.data();
}

const Books& TalvoQuillaryScreen::book() const { return state_->book; }
QuillaryDocumentKind TalvoQuillaryScreen::kind() const { return state_->kind; }
const std::optional<TalvoRecoverySwitch>& TalvoQuillaryScreen::recoverySwitch() const {
  return state_->recoverySwitch;
}
const TalvoQuillaryScreenServices& TalvoQuillaryScreen::services() const { return state_->services; }

void TalvoQuillaryScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The surrounding locale is known once the screen is in its window.
  if (!state_->services.environment) {
    const QLocale locale = vexa::ui::Environment::of(this).locale();
    // Runs on every show, so the comparison spares a rebuild when the locale is unchanged. An
    // injected environment is skipped, as it does not depend on the window.
    if (locale != state_->_locale) state_->didChangeDependencies();
  }
}

void TalvoQuillaryScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can lead Environment::of() to another environment, so the locale is read again
  // without waiting for the next show.
  if (event->type() == QEvent::ParentChange && !state_->services.environment) {
    state_->didChangeDependencies();
  }
}

}  // namespace talvo
