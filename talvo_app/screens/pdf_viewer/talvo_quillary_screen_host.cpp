// The editor host: what the screen hands the editor, the status line, failure texts and
// reports, the blocking overlays, the offline study action and leaving.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "platform/quillary/talvo_reader_sync.h"

#include "config/package_info.h"
#include "controller/controller.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_progress_indicator.h"
#include "editor/editor.h"
#include "model/localization.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/talvo_quillary_ux_store.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "platform/quillary/ui/talvo_quillary_chrome.h"
#include "platform/quillary/ui/talvo_quillary_update_notice.h"
#include "platform/quillary/ui/talvo_reader_action.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"

#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvo {

using quillary_vexa::QuillaryController;
using quillary_vexa::QuillaryEditorFailurePhase;
namespace text = quillary_screen_text;

namespace {

// Supplies the editor with its inputs and answers its callbacks. `_rebuild()` hands over a new set
// made from the current flags, so code that changes a flag calls it afterwards. The callbacks lead
// to opening, failure handling, the status view, the overlays and leaving. Messages are kept as
// source text, and a status error as the exception itself, so both are worded when a view is
// built. Leaving stops network work, saves and stages the notes and then takes the route away,
// while a retry replaces the route with a new screen.
constexpr char32_t kLockGlyph = 17088;
constexpr char32_t kAccessPendingGlyph = 18144;
constexpr char32_t kOfflineGlyph = 16243;
const QColor kOverlayForeground(0x29, 0x13, 0x38);

// An exception pointer does not reveal its type, so the error is rethrown and caught here. A null
// pointer or another kind of exception counts as no match.
bool hasAccessCode(const std::exception_ptr& error, const char* code) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const QuillaryAccessException& access) {
    return access.code() == QLatin1String(code);
  } catch (...) {
  }
  return false;
}

bool isUpdateRequired(const std::exception_ptr& error) { return hasAccessCode(error, "update_required"); }

QLabel* smallText(const QString& content, const QString& key, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  return label;
}

// An opening failure takes the finer phase when one is known: during the book's download it is
// reported as "download", and before the first phase is set as "opening".
QString phaseName(QuillaryEditorFailurePhase phase, const QString& openingPhase) {
  switch (phase) {
    case QuillaryEditorFailurePhase::opening:
      return openingPhase.isEmpty() ? QStringLiteral("opening") : openingPhase;
    case QuillaryEditorFailurePhase::configuration: return QStringLiteral("configuration");
    case QuillaryEditorFailurePhase::command: return QStringLiteral("command");
    case QuillaryEditorFailurePhase::checkpoint: return QStringLiteral("checkpoint");
    case QuillaryEditorFailurePhase::nativeState: return QStringLiteral("native_state");
  }
  return QStringLiteral("opening");
}

// The task is moved in, so this coroutine owns it while it waits. A timeout and a failure both end
// as a normal return, which keeps a cover from stopping the close.
QCoro::Task<void> waitQuietly(QCoro::Task<void> task, std::chrono::milliseconds limit, TimerFactory& timers) {
  try {
    QCoro::Task<void> bounded = withTimeout(std::move(task), limit, timers);
    co_await std::move(bounded);
  } catch (...) {
    // A cover that is late or failed stays as it was.
  }
}

}  // namespace

TalvoQuillaryStrings TalvoQuillaryScreenState::_strings() const { return TalvoQuillaryStrings(_locale); }

QString TalvoQuillaryScreenState::_text(const QString& source) const {
  // The screen's own texts are not in the shared table.
  const TalvoQuillaryStrings strings = _strings();
  const bool arabic = strings.languageCode() == QLatin1String("ar");
  const std::pair<const char*, const char*> own[] = {
      {text::kOfflineSubtitle, text::kOfflineSubtitleEnglish},
      {text::kOfflineReady, text::kOfflineReadyEnglish},
      {kTalvoOfflineCopyFailure, kTalvoOfflineCopyFailureEnglish},
  };
  // These sources are Arabic: in Arabic the text is returned as it is, in any other language its
  // English partner is used.
  for (const auto& [arabicText, english] : own) {
    if (source == QString::fromUtf8(arabicText)) return arabic ? source : QString::fromUtf8(english);
  }
  for (const quillary_vexa::QuillaryStringEntry& entry :
       quillary_vexa::quillaryNotesBudgetStrings()) {
    // Here the direction is reversed: the key is what other languages show, and Arabic takes the
    // entry's translation. A source found in neither list goes on to the shared table.
    if (source == QString::fromUtf8(entry.key))
      return arabic ? QString::fromUtf8(entry.arabic) : source;
  }
  // The count is zero until the opening has read the older notes.
  const qint64 count = _inventory ? _inventory->annotationCount() : 0;
  return strings.text(source, {{QStringLiteral("count"), QVariant::fromValue(count)}});
}

TalvoQuillaryErrorContext TalvoQuillaryScreenState::_errorContext() const {
  // `_document` is set only after the engine has opened. Until then the offline flag comes from
  // `_openingFromOffline`, so a failure while reading a downloaded book still gets the offline
  // wording.
  return {_revoked,   _syncReady,        _syncFailed,
          _syncError, _openingPhaseName, _document ? _document->fromOffline : _openingFromOffline};
}

QString TalvoQuillaryScreenState::_errorMessage(const std::exception_ptr& error) const {
  // Reopening does not repeat this failure: it opens the new file with the notes set aside.
  if (_fileChanged && hasAccessCode(error, "revision_conflict")) return QString::fromUtf8(text::kFileChanged);
  // Exception pointers compare equal when they refer to the same exception object, so this matches
  // the very failure kept by `_onFailure`, not others of the same type.
  if (error && error == _leaveFailure) return talvoLeaveFailureMessage(error);
  return talvoQuillaryErrorMessage(error, _errorContext());
}

QString TalvoQuillaryScreenState::_localizedErrorMessage(const std::exception_ptr& error) const {
  return _text(_errorMessage(error));
}

QString TalvoQuillaryScreenState::_displayMessage() const {
  // An error wins over the plain message and is worded again on each call, so it follows the
  // present language and sync state.
  return _statusErrorValue ? _localizedErrorMessage(_statusErrorValue) : _text(_statusMessage);
}

bool TalvoQuillaryScreenState::_statusIsUpdateRequired() const { return isUpdateRequired(_statusErrorValue); }

// Asked in two places: `_editorInputs()` leaves the retry callback out, and `_retryOpening()`
// refuses a call that still arrives.
bool TalvoQuillaryScreenState::_retryWithheld() const { return _revoked || _statusIsUpdateRequired(); }

bool TalvoQuillaryScreenState::_showsUpdateOverlay() const {
  // The full notice is for a document that failed to open before sync was ready. While opening has
  // not failed, `_buildStatusView()` shows the inline notice and the reader stays usable.
  return _openingFailed && !_syncReady && _statusIsUpdateRequired();
}

void TalvoQuillaryScreenState::_status(const QString& message, bool needsAttention) {
  // Cleared before the early returns, so a plain status drops an old error even when its text is
  // the same as the one shown.
  _statusErrorValue = nullptr;
  if (!mounted() || _revoked) return;
  if (message == _statusMessage && needsAttention == _statusNeedsAttention) return;
  _statusMessage = message;
  _statusNeedsAttention = needsAttention;
  _rebuild();
}

void TalvoQuillaryScreenState::_statusError(std::exception_ptr error) {
  _reportFailure(error, _syncReady ? QStringLiteral("sync") : _openingPhaseName);
  _status(_errorMessage(error), true);
  // The status is frozen once revoked: the revoked text stays.
  if (_revoked) return;
  // Set after `_status()`, which clears it. The second rebuild is needed because the first gave
  // the editor inputs without the error, or was skipped for an unchanged message.
  _statusErrorValue = error;
  _rebuild();
}

void TalvoQuillaryScreenState::_reportFailure(std::exception_ptr error, QString phaseName) {
  if (_disposed || _revoked || !_failureReporter) return;
  if (phaseName.isEmpty()) phaseName = QStringLiteral("opening");
  ++_reportsRequested;
  // The opened credentials only authenticate the report's post; they never enter it.
  detach(_failureReporter->report(static_cast<int>(book.id), error, _openedCredentials, kind, phaseName),
         QStringLiteral("TalvoQuillaryScreen.report"));
}

void TalvoQuillaryScreenState::_onFailure(const std::exception_ptr& error, QuillaryEditorFailurePhase phase) {
  // Kept so that `_errorMessage()` can recognise this exception later and use the wording for a
  // failed leave.
  if (phase == QuillaryEditorFailurePhase::checkpoint) _leaveFailure = error;
  // A checkpoint that fails during closing means the reader stays open. The requests that
  // `_prepareLeave()` stopped may run again, and access is confirmed afresh.
  if (_closing && phase == QuillaryEditorFailurePhase::checkpoint) {
    _closing = false;
    if (_repository) _repository->resumeNetworkRequests();
    detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.closeFailed"));
  }
  _reportFailure(error, phaseName(phase, _openingPhaseName));
}

void TalvoQuillaryScreenState::_rebuild() {
  // Does nothing before the editor exists or after disposal, so callers need not test for either.
  if (_disposed || !_editor) return;
  _editor->setInputs(_editorInputs());
}

quillary_vexa::QuillaryEditorInputs TalvoQuillaryScreenState::_editorInputs() {
  quillary_vexa::QuillaryEditorInputs inputs;
  inputs.title = book.name;
  inputs.applicationId = packageInfo().packageName;
  inputs.readerActions = _hostActions();
  inputs.onOpen = [this](QuillaryController& controller) { return _open(controller); };
  inputs.beforeClose = [this](QuillaryController& controller) { return _prepareLeave(controller); };
  inputs.afterClose = [this] { _afterClose(); };
  inputs.cancelOpening = [this] { _cancelOpening(); };
  // Without this callback the editor has no retry to call.
  if (!_retryWithheld()) inputs.retryOpening = [this] { _retryOpening(); };
  inputs.errorMessage = [this](const std::exception_ptr& error) -> std::optional<QString> {
    return _localizedErrorMessage(error);
  };
  inputs.onFailure = [this](const std::exception_ptr& error, QuillaryEditorFailurePhase phase) {
    _onFailure(error, phase);
  };
  inputs.progress = _translatedProgress;
  inputs.status = [this](QWidget* parent) { return _buildStatusView(parent); };
  inputs.showStatus = _statusNeedsAttention;
  // The builder is given only while one of the two overlays is due; the next rebuild after the
  // flags change removes it again.
  if (_showsAccessOverlay() || _showsUpdateOverlay()) {
    inputs.blockingOverlay = [this](QWidget* parent) { return _buildOverlay(parent); };
  }
  inputs.configuration = talvoQuillaryChrome(_strings());
  inputs.uxStore = _uxStore;
  inputs.uxConfiguration = quillary_vexa::QuillaryEditorUxConfiguration{900, 280, 700};
  inputs.writingConfiguration = quillary_vexa::QuillaryWritingConfiguration{std::chrono::milliseconds(650)};
  return inputs;
}

std::vector<quillary_vexa::QuillaryHostView> TalvoQuillaryScreenState::_hostActions() {
  std::vector<quillary_vexa::QuillaryHostView> actions;
  // Before the engine has opened there is no document to act on, and after revocation no action is
  // offered.
  if (!_document || _revoked) return actions;
  if (kind != QuillaryDocumentKind::book) {
    actions.push_back(_notesVersionsAction());
    return actions;
  }
  const QString title = _text(QString::fromUtf8(text::kStudyOffline));
  const QString subtitle = _text(QString::fromUtf8(text::kOfflineSubtitle));
  // Copied when the action list is made, so an action built during a download has no press
  // handler. `_offlineDownload()` rebuilds at its start and end to refresh it.
  const bool running = _offlineDownloadRunning;
  actions.push_back([this, title, subtitle, running](QWidget* parent) -> QWidget* {
    TalvoReaderAction::Fields fields;
    fields.icon = vexa::ui::findIcon(kOfflineGlyph);
    fields.title = title;
    fields.subtitle = subtitle;
    if (!running) {
      // The token lets a press that arrives after the screen has gone end without touching the
      // state.
      const MountedToken alive = _mounted.token();
      fields.onPressed = [this, alive] {
        if (!alive) return;
        // The sheet closes first, then the download runs.
        if (_editor) _editor->_dismissTransientRoutes(true);
        detach(_offlineDownload(), QStringLiteral("TalvoQuillaryScreen.offline"));
      };
    }
    auto* action = new TalvoReaderAction(std::move(fields), parent);
    action->setObjectName(QStringLiteral("quillaryOfflineStudy"));
    return action;
  });
  actions.push_back(_notesVersionsAction());
  return actions;
}

QWidget* TalvoQuillaryScreenState::_buildStatusView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("quillaryStatusView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(8, 2, 8, 2);
  column->setSpacing(4);
  column->addWidget(smallText(_displayMessage(), QStringLiteral("quillaryStatusText"), view));
  if (!_openingFailed && _statusIsUpdateRequired()) {
    auto* notice = new TalvoQuillaryUpdateNotice(true, view);
    notice->setObjectName(QStringLiteral("quillaryInlineUpdateNotice"));
    column->addWidget(notice);
  }
  if (_legacyPartial || _legacyRefused) {
    // When both flags are set, the refusal is the text shown.
    column->addWidget(smallText(_text(QString::fromUtf8(_legacyRefused ? text::kLegacyRefused : text::kLegacyPartial)),
                                QStringLiteral("quillaryLegacyPartial"), view));
  }
  if (recoverySwitch && recoverySwitch->setAside) {
    column->addWidget(smallText(_text(QString::fromUtf8(text::kEarlierNotesSetAside)),
                                QStringLiteral("quillaryEarlierNotesSetAside"), view));
  }
  if (_localNotesSetAside) {
    column->addWidget(smallText(_text(QString::fromUtf8(text::kLocalNotesSetAside)),
                                QStringLiteral("quillaryLocalNotesSetAside"), view));
  }
  // Either builder may return null, in which case the column gets no row for it.
  if (QWidget* buttons = _buildRecoveryButtons(view)) column->addWidget(buttons, 0, Qt::AlignHCenter);
  if (QWidget* conflict = _buildConflictAction(view)) column->addWidget(conflict, 0, Qt::AlignHCenter);
  return view;
}

QWidget* TalvoQuillaryScreenState::_buildOverlay(QWidget* parent) {
  // When both overlays are due, the access overlay is the one shown.
  if (!_showsAccessOverlay()) {
    auto* notice = new TalvoQuillaryUpdateNotice(false, parent);
    notice->setObjectName(QStringLiteral("quillaryUpdateOverlay"));
    notice->setAutoFillBackground(true);
    return notice;
  }
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("quillaryAccessOverlay"));
  page->setAutoFillBackground(true);
  // A centred column of at most 420 logical pixels.
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(24, 24, 24, 24);
  auto* outer = new QHBoxLayout();
  rows->addStretch(1);
  rows->addLayout(outer);
  rows->addStretch(1);
  auto* column = new QWidget(page);
  column->setMaximumWidth(420);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  outer->addStretch(1);
  // The factor of 100 against 1 on each side gives the column nearly all the width until it
  // reaches its maximum. On a page 1000 wide, 952 remain inside the margins: the column takes 420
  // and each side about 266.
  outer->addWidget(column, 100);
  outer->addStretch(1);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  auto* icon = new vexa::ui::IconView(_revoked ? kLockGlyph : kAccessPendingGlyph, 34, kOverlayForeground, column);
  icon->setObjectName(_revoked ? QStringLiteral("quillaryOverlayLock") : QStringLiteral("quillaryOverlayPending"));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  QString message;
  if (_revoked) {
    message = QString::fromUtf8(text::kRevoked);
  } else if (_syncReady || !_accessValidated) {
    message = _overlayMessage;
  } else {
    message = QString::fromUtf8(text::kPreparingNotes);
  }
  layout->addWidget(smallText(_text(message), QStringLiteral("quillaryOverlayText"), column));
  if (!_revoked) {
    // The button needs an access question to repeat and no check under way. With access confirmed
    // but sync not ready, the spinner shows instead. A revoked screen gets neither.
    const bool button = !_checkingAccess && (_syncReady || !_accessValidated);
    if (button) {
      TalvoButton::Fields fields;
      fields.label = _text(QString::fromUtf8(text::kCheckAccessAgain));
      const MountedToken alive = _mounted.token();
      fields.onPressed = [this, alive] {
        if (alive) detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.checkAgain"));
      };
      fields.variant = TalvoButtonVariant::tonal;
      fields.size = TalvoButtonSize::medium;
      auto* again = new TalvoButton(std::move(fields), column);
      again->setObjectName(QStringLiteral("quillaryCheckAccessAgain"));
      layout->addWidget(again, 0, Qt::AlignHCenter);
    } else {
      auto* spinner = new TalvoProgressIndicator(24, {}, column);
      spinner->setObjectName(QStringLiteral("quillaryOverlaySpinner"));
      layout->addWidget(spinner, 0, Qt::AlignHCenter);
    }
  }
  return page;
}

void TalvoQuillaryScreenState::_retryOpening() {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(screen);
  vexa::ui::Route* route = vexa::ui::Route::of(screen);
  if (!navigator || !route || _retryWithheld()) return;
  const Books retried = book;
  const QuillaryDocumentKind retriedKind = kind;
  const TalvoQuillaryScreenServices retriedServices = services;
  // A file that changed under the notes opens on a new, empty branch; anything else as before.
  std::optional<TalvoRecoverySwitch> setAside;
  // No expected branch is given, because the new screen takes whichever branch is active when
  // notes are set aside. The last two values are restore, off, and set aside, on.
  if (_fileChanged) setAside = TalvoRecoverySwitch{std::nullopt, TalvoRecoverySelection::newBranch(), false, true};
  navigator->replace(route, std::make_unique<vexa::ui::PageRoute>(
                                [retried, retriedKind, retriedServices, setAside](QWidget* parent) -> QWidget* {
                                  // Nothing prepared is passed, so the new screen asks the
                                  // repository for the document again and starts with fresh flags.
                                  return new TalvoQuillaryScreen(
                                      retried, retriedKind, std::nullopt,
                                      quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                                      setAside, parent, retriedServices);
                                },
                                route->settings()));
}

void TalvoQuillaryScreenState::_afterClose() {
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(screen);
  vexa::ui::Route* route = vexa::ui::Route::of(screen);
  if (!navigator || !route) return;
  // If something lies above the reader, popping would close that instead, so the reader's own
  // route is removed from beneath it.
  if (navigator->currentRoute() == route) {
    navigator->pop();
  } else {
    navigator->removeRoute(route);
  }
}

void TalvoQuillaryScreenState::_cancelOpening() {
  if (_disposed || _openingCancelled) return;
  _openingCancelled = true;
  // The download ends now; whatever it had received is dropped, never kept as the book.
  if (_repository) _repository->cancelNetworkRequests(true);
  // An opening that waits for its first access confirmation is not in a download, so it is woken
  // with an error here. The test keeps the completer from being completed twice.
  if (_openingCompleter && !_openingCompleter->isCompleted()) {
    _openingCompleter->completeError(std::make_exception_ptr(
        QuillaryAccessException(QStringLiteral("network_failed"))));
  }
}

QCoro::Task<void> TalvoQuillaryScreenState::_prepareLeave(QuillaryController& controller) {
  const MountedToken alive = _mounted.token();
  // 1. Live requests are cancelled and new ones wait.
  _closing = true;
  // Both timers go before the save, so no scheduled sync starts while the screen is leaving.
  _syncTimer.reset();
  _syncDeadline.reset();
  std::shared_ptr<QuillaryRepository> repository = _repository;
  repository->cancelNetworkRequests(true);
  // 2-3.
  std::exception_ptr failure;
  try {
    QuillaryController* engine = &controller;
    QCoro::Task<void> preparing = prepareQuillaryClose([this, engine] { return _leavePreparation(engine); });
    co_await std::move(preparing);
    if (alive) _saveStudyActivity();
  } catch (...) {
    // The failure is kept and handled below, because what follows depends on whether the screen
    // still exists.
    failure = std::current_exception();
  }
  // With the screen gone there are no flags to put back, but the caller still learns of the
  // failure.
  if (!alive) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // 4. The reader stays open.
  if (failure) {
    // Undoes the start of the leave: the flag is cleared and requests may run again before the
    // error reaches the editor.
    _closing = false;
    repository->resumeNetworkRequests();
    std::rethrow_exception(failure);
  }
  // 5. A note's cover gets at most 900 ms.
  if (_noteCoverRecorder) {
    // Comes after the notes are saved and staged, so a slow cover cannot hold them up.
    QCoro::Task<void> flushing =
        waitQuietly(_noteCoverRecorder->flush(), std::chrono::milliseconds(900), timers());
    co_await std::move(flushing);
  }
}

QCoro::Task<void> TalvoQuillaryScreenState::_leavePreparation(QuillaryController* controller) {
  // The save comes first, so it has been done even when access is revoked or sync is not ready and
  // the staging below is skipped.
  QCoro::Task<void> saving = controller->save();
  co_await std::move(saving);
  if (_revoked || !_syncReady || !_sync) co_return;
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  // Read while the state is at hand. The awaits below may outlast the screen, and from here on
  // only locals are used.
  const bool objects = _objects != nullptr;
  QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
  const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
  try {
    QCoro::Task<void> staging = sync->stage(checkpoint.bytes);
    co_await std::move(staging);
  } catch (const QuillarySyncConflict&) {
    // An object journal keeps its conflict for the next opening; a whole archive must not
    // close over notes that were never staged.
    if (!objects) throw;
  }
}

QCoro::Task<void> TalvoQuillaryScreenState::_offlineDownload() {
  // One download runs at a time, and only for a book whose document has been opened.
  if (_offlineDownloadRunning || !_document || kind != QuillaryDocumentKind::book) co_return;
  const MountedToken alive = _mounted.token();
  _offlineDownloadRunning = true;
  _rebuild();
  _status(QString::fromUtf8(text::kOfflinePreparing), false);
  bool stored = true;
  try {
    // Held here: the download's steps (the store's sealing, the cover) may resume after the
    // screen and its reference are gone.
    const std::shared_ptr<QuillaryRepository> repository = _repository;
    // A download function supplied with the services takes the place of the repository's own.
    QCoro::Task<void> downloading = services.offlineDownload
                                        ? services.offlineDownload(*_document, book.toJson(), _objects)
                                        : repository->downloadOffline(*_document, book.toJson(), _objects);
    co_await std::move(downloading);
  } catch (...) {
    // Whatever the cause, a failure ends in the same status text below.
    stored = false;
  }
  // A screen that is gone has no status or flag to update, though the download itself has run to
  // its end.
  if (!alive || _disposed) co_return;
  if (stored) {
    _status(QString::fromUtf8(text::kOfflineReady), false);
  } else {
    _status(QString::fromUtf8(text::kOfflineFailed), true);
  }
  // Cleared before the last rebuild, because the action list reads it there to make the offline
  // action pressable again.
  _offlineDownloadRunning = false;
  _rebuild();
}

}  // namespace talvo
