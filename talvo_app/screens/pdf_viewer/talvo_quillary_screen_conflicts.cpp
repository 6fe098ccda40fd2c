// Sync conflicts and recovery branches: keeping this device's notes, adopting the server's on a
// new branch, and the switch that replaces the screen with one opened on the chosen branch.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_foreground_check.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_reader_sync.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "utils/cancel_token.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

#include <algorithm>

#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

namespace talvo {

namespace text = quillary_screen_text;

namespace {

// Settles a sync conflict for either side and moves the reader between recovery branches. One path
// hands this device's checkpoint to the sync together with the reviewed server head; the other
// reopens the server's document for a new branch. Restoring a backup uses the same switch as that
// second path, but with a branch that already exists. The switch stages the notes, closes the
// engine and replaces the route with a screen that receives the document and the switch request.
// These coroutines share the sync, the branch and the busy flags, so they check after an await
// that the screen and the signed-in identity are still the same.
StateError syncNotOpen() { return StateError(QStringLiteral("Sync is not open")); }

}  // namespace

QCoro::Task<quillary_vexa::QuillarySyncHead> TalvoQuillaryScreenState::_reviewSyncConflict() {
  const MountedToken alive = _mounted.token();
  _check();
  if (!_sync || !_syncReady) throw syncNotOpen();
  // The local reference keeps the sync object alive across the await, even if the screen drops its
  // own meanwhile.
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  QCoro::Task<quillary_vexa::QuillarySyncHead> reviewing = sync->reviewConflict();
  quillary_vexa::QuillarySyncHead remote = co_await std::move(reviewing);
  // The token is asked before `_check()`, because `_check()` reads the state and a screen that is
  // gone has none left to read.
  if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
  _check();
  co_return remote;
}

QCoro::Task<void> TalvoQuillaryScreenState::_keepLocalNotes(quillary_vexa::QuillarySyncHead remote) {
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  _check();
  if (!_controller || !_sync || !_syncReady) throw syncNotOpen();
  quillary_vexa::QuillaryController* controller = _controller;
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
  const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
  resumed();
  QCoro::Task<void> keeping = sync->keepLocal(checkpoint.bytes, remote);
  co_await std::move(keeping);
  resumed();
  // Cleared only once the sync has accepted the notes; a throw above leaves the conflict pending.
  _conflictPending = false;
  _status(QString::fromUtf8(text::kLocalKept), false);
  // Notes written during the awaits are not in the checkpoint. With a checkpoint at revision 12
  // and the engine now at 13, another sync is due in two seconds; with equal revisions none is
  // needed.
  if (controller->value().revision != checkpoint.revision) {
    _syncTimer = timers().singleShot(std::chrono::seconds(2), [this] { _backgroundSync(); });
  }
}

QCoro::Task<void> TalvoQuillaryScreenState::_useRemoteNotes(quillary_vexa::QuillarySyncHead remote,
                                                            std::optional<int64_t> unchangedRevision) {
  const MountedToken alive = _mounted.token();
  _check();
  std::shared_ptr<QuillaryRepository> repository = _repository;
  QCoro::Task<QuillaryRemoteDocument> opening =
      repository->open(static_cast<int>(book.id), false, /*requireOnline=*/true);
  QuillaryRemoteDocument document = co_await std::move(opening);
  if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
  _check();
  // The document must come from the server, hold notes in one of the two forms, and still have the
  // head the caller passed in. If the server moved on since then, the heads differ and the switch
  // ends as a conflict.
  const bool usable = !document.fromOffline && (document.snapshot || document.objectRoot) &&
                      !document.needsReconciliation() && _head(document).same(remote);
  if (!usable) throw QuillarySyncConflict();
  TalvoRecoverySwitch recovery;
  // The new screen compares this with the stored active branch before it opens, so a choice made
  // elsewhere in between is noticed.
  recovery.expected = _branch;
  recovery.target = TalvoRecoverySelection::newBranch();
  recovery.restore = false;
  QCoro::Task<void> switching = _switchRecovery(std::move(document), recovery, unchangedRevision);
  co_await std::move(switching);
}

QCoro::Task<void> TalvoQuillaryScreenState::_restoreLocalBackup(TalvoRecoveryBackup backup) {
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  _check();
  if (!_recoverySelection || !_document) throw QuillarySyncConflict();
  QCoro::Task<TalvoRecoveryChoices> loading = _recoverySelection->load();
  const TalvoRecoveryChoices choices = co_await std::move(loading);
  resumed();
  // Another screen may have made another branch active since this page was shown.
  const bool held = std::any_of(choices.backups.begin(), choices.backups.end(),
                                [&](const TalvoRecoveryBackup& kept) { return kept.branch == backup.branch; });
  // The backup is looked up again by its branch, since the list it came from may be out of date.
  if (choices.active != _branch || !held) throw QuillarySyncConflict();
  std::shared_ptr<QuillaryRepository> repository = _repository;
  QCoro::Task<QuillaryRemoteDocument> opening =
      repository->open(static_cast<int>(book.id), false, /*requireOnline=*/true);
  QuillaryRemoteDocument document = co_await std::move(opening);
  resumed();
  // A backup belongs to the file and older notes it was made on. If either hash has changed, its
  // notes would be laid over a different document.
  if (document.sourceSha256 != _document->sourceSha256 || document.legacySha256 != _document->legacySha256 ||
      document.needsReconciliation()) {
    throw QuillarySyncConflict();
  }
  TalvoRecoverySwitch recovery;
  recovery.expected = _branch;
  recovery.target = backup.branch;
  // Restoring skips the reservation in `_switchRecovery` and makes the new screen open the engine
  // with local recovery required.
  recovery.restore = true;
  QCoro::Task<void> switching = _switchRecovery(std::move(document), recovery);
  co_await std::move(switching);
}

QCoro::Task<void> TalvoQuillaryScreenState::_switchRecovery(QuillaryRemoteDocument document,
                                                            TalvoRecoverySwitch recovery,
                                                            std::optional<int64_t> unchangedRevision) {
  // Nothing is awaited between this test and setting `_switching`, so a second switch cannot slip
  // in. A refusal here leaves the flags and timers untouched.
  if (_switching || _closing || !_accessValidated || _overlayShown || !_controller || !_sync || !_syncReady) {
    throw StateError(QStringLiteral("Finish the current notes operation"));
  }
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  quillary_vexa::QuillaryController* controller = _controller;
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  std::shared_ptr<QuillaryRepository> repository = _repository;
  _switching = true;
  _syncTimer.reset();
  _syncDeadline.reset();
  try {
    // The book file is at hand for the new screen.
    QCoro::Task<QByteArray> fetching = repository->source(document);
    // The bytes are not used here. Fetching them first means a failed download ends the switch
    // while the engine is still open.
    co_await std::move(fetching);
    resumed();
    if (!recovery.restore) {
      QCoro::Task<void> reserving = _recoverySelection->reserve(recovery.target, recovery.expected);
      co_await std::move(reserving);
      resumed();
    }
    QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
    const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
    resumed();
    // A caller that gives a revision wants the switch only if nothing was written since. Given 7
    // and a checkpoint at 8, it stops here; at 7 the sync must also confirm the bytes.
    if (unchangedRevision) {
      if (checkpoint.revision != *unchangedRevision) throw QuillarySyncConflict();
      QCoro::Task<bool> asking = sync->hasUnchangedCheckpoint(checkpoint.bytes);
      const bool unchanged = co_await std::move(asking);
      resumed();
      if (!unchanged) throw QuillarySyncConflict();
    }
    // This device's notes stay with the old branch's sync.
    try {
      QCoro::Task<void> staging = sync->stage(checkpoint.bytes);
      co_await std::move(staging);
    } catch (const QuillarySyncConflict&) {
      // With an object store the switch may go on past a staging conflict, unless the caller asked
      // for unchanged notes. A whole archive stops here with the engine still open.
      if (!_objects || unchangedRevision) throw;
    }
    resumed();
    // Access checks stop before the engine closes.
    _accessCheck->setActive(false);
    if (_accessCancelToken) {
      std::optional<CancelToken> running = _accessCancelToken;
      running->cancel(QStringLiteral("Recovery switch"));
    }
    QCoro::Task<void> suspending = controller->setAccessSuspended(true);
    co_await std::move(suspending);
    resumed();
    // A note may have landed after the checkpoint was staged. Closing now would leave it out, so
    // the switch is given up.
    if (controller->value().revision != checkpoint.revision) throw QuillarySyncConflict();
    // Set before the close, so that `_onFailure` treats a checkpoint failure from here on as a
    // failed close.
    _closing = true;
    QCoro::Task<void> closing = controller->close();
    co_await std::move(closing);
    resumed();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (alive) {
      _closing = false;
      _switching = false;
      // An engine that is still open lets the reader carry on, with access checks running only
      // while the app is in front or inactive. A closed one cannot be used again, so the screen
      // shows a failed opening.
      if (_controller && _controller->value().isOpen) {
        const vexa::ui::AppLifecycleState state =
            (services.environment ? *services.environment : vexa::ui::Environment::of(screen)).lifecycleState();
        _accessCheck->setActive(state == vexa::ui::AppLifecycleState::resumed ||
                                state == vexa::ui::AppLifecycleState::inactive);
        detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.switchFailed"));
      } else {
        _openingFailed = true;
        _rebuild();
      }
    }
    std::rethrow_exception(failure);
  }
  if (!mounted()) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(screen);
  vexa::ui::Route* route = vexa::ui::Route::of(screen);
  if (!navigator || !route) co_return;
  const std::vector<vexa::ui::Route*> routes = navigator->routes();
  // Sheets above the reader are popped first: from home, reader, sheet, the sheet goes and the
  // reader is on top. The first route is also a stop, so the navigator is not emptied.
  navigator->popUntil([route, first = routes.empty() ? nullptr : routes.front()](vexa::ui::Route* candidate) {
    return candidate == route || candidate == first;
  });
  // The builder gets copies and not `this`, because this state may be gone when it runs.
  const Books switched = book;
  const QuillaryDocumentKind switchedKind = kind;
  const TalvoQuillaryScreenServices switchedServices = services;
  const QuillaryPreparedBook prepared{std::move(document), std::nullopt};
  navigator->replace(route, std::make_unique<vexa::ui::PageRoute>(
                                [switched, switchedKind, switchedServices, prepared,
                                 recovery](QWidget* parent) -> QWidget* {
                                  return new TalvoQuillaryScreen(
                                      switched, switchedKind, prepared,
                                      quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly, recovery,
                                      parent, switchedServices);
                                },
                                route->settings()));
}

QCoro::Task<void> TalvoQuillaryScreenState::_retrySyncInitialization() {
  if (_retryingSync || !_controller || !_document || !_accessValidated || _overlayShown || _revoked) co_return;
  const MountedToken alive = _mounted.token();
  _retryingSync = true;
  _rebuild();
  try {
    _check();
    QCoro::Task<void> initializing = _initializeSync(_controller, *_document);
    co_await std::move(initializing);
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
    // Initialization can return without an error and still not be ready; the status then stays as
    // it was.
    if (_syncReady) {
      _status(QString::fromUtf8(text::kSavingNotes), false);
      _backgroundSync();
    }
  } catch (...) {
    if (alive) _statusError(std::current_exception());
  }
  // Reached after success and failure alike, so a later retry is possible.
  if (alive && !_disposed) {
    _retryingSync = false;
    _rebuild();
  }
}

}  // namespace talvo
