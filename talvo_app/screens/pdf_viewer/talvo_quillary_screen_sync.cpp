// Engine changes, the reading position, sync set-up and the sync passes.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "reader_errors/quillary_errors.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_object_reader_sync.h"
#include "platform/quillary/talvo_reader_sync.h"
#include "segmented_promotion/segmented_promotion.h"
#include "segmented_sync_coordinator/controller_object_storage.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "sync_coordinator/sync_coordinator.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

namespace talvo {

namespace text = quillary_screen_text;

namespace {

// Works on its own copies of the book and hash, held as coroutine parameters, so a detached write
// can go on after the screen is gone. Nothing in here reads the screen's members.
QCoro::Task<void> recordQuietly(Books book, qint64 page, qint64 pages, QString sourceSha256) {
  try {
    QCoro::Task<void> recording =
        StudyActivityStore::instance().record(std::move(book), page, pages, std::move(sourceSha256));
    co_await std::move(recording);
  } catch (...) {
    // A position that could not be written is simply not remembered.
  }
}

}  // namespace

// Gives both opening paths and the object choice the same view of the server: the revision and the
// three hashes a coordinator compares with what the device holds.
quillary_vexa::QuillarySyncHead TalvoQuillaryScreenState::_head(const QuillaryRemoteDocument& document) {
  quillary_vexa::QuillarySyncHead head;
  head.revision = document.revision;
  head.source = document.sourceSha256;
  head.legacy = document.legacySha256;
  head.snapshot = document.snapshotSha256;
  return head;
}

namespace {

// An exception_ptr cannot be inspected directly, so the error is thrown again here to learn its
// type. Any type other than QuillaryAccessException ends as false. The pointer must not be null,
// since std::rethrow_exception requires a real exception.
bool isAccessCode(const std::exception_ptr& error, std::initializer_list<const char*> codes) {
  try {
    std::rethrow_exception(error);
  } catch (const QuillaryAccessException& access) {
    for (const char* code : codes) {
      if (access.code() == QLatin1String(code)) return true;
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

// Null counts as no conflict, and the test has to come first because std::rethrow_exception may
// not be given a null pointer.
bool TalvoQuillaryScreenState::_isSyncConflict(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const QuillarySyncConflict&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Builds the guard that coordinators run around their work; it stops them by throwing. Leaving the
// screen is raised as network_failed, which _syncOnce treats as notes that still wait, while a
// lost identity is raised as authentication_changed, which revokes access.
std::function<void()> TalvoQuillaryScreenState::_networkHook() {
  const MountedToken alive = _mounted.token();
  return [this, alive] {
    // The token is tested before anything else because `this` may already be destroyed when the
    // hook runs.
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
    if (_closing) throw QuillaryAccessException(QStringLiteral("network_failed"));
  };
}

// Opens syncing for a freshly opened document, through the object path when _objects is set and
// through the legacy coordinator otherwise. A legacy coordinator that fails to open does not fail
// the caller: the error is kept in _syncError with _syncFailed set. What does escape is a lost
// identity.
QCoro::Task<void> TalvoQuillaryScreenState::_initializeSync(quillary_vexa::QuillaryController* controller,
                                                            QuillaryRemoteDocument document) {
  const MountedToken alive = _mounted.token();
  // Has to follow each co_await: while the coroutine was suspended the screen may have been
  // destroyed or the account changed. The token goes first, as _check() already needs a living
  // `this`.
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  if (_objects) {
    QCoro::Task<void> opening = _initializeObjectSync(controller, document, _objects);
    co_await std::move(opening);
    co_return;
  }
  if (_sync) _sync->dispose();
  std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> coordinator = createQuillarySync(
      _networkHook(), document, *_repository, std::make_shared<quillary_vexa::QuillaryControllerSyncStorage>(*controller));
  auto sync = std::make_shared<TalvoLegacyReaderSync>(coordinator);
  _sync = sync;
  std::exception_ptr failure;
  try {
    // The comparison's checkpoint stores the notes: on a full disk it fails like the sync
    // does, and the book still opens with the notes it holds.
    bool seededNow = _seeded || controller->value().restoredFrom != QLatin1String("local");
    // The checkpoint is compared with the seed just when the notes came from "local" and no
    // earlier run found them seeded. Any other restoredFrom value gives true here and skips the
    // comparison.
    if (!seededNow && _seed) {
      QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
      const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
      resumed();
      QCoro::Task<bool> comparing = checkpoint.matchesSeed(*_seed);
      seededNow = co_await std::move(comparing);
      resumed();
    }
    // Once set it stays set in this function, so a later run does not compare again, even if the
    // student's edits have made the checkpoint differ from the seed by then.
    if (seededNow) _seeded = true;
    QCoro::Task<void> opening = coordinator->open(_head(document), seededNow);
    co_await std::move(opening);
    resumed();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    _syncReady = true;
    _syncFailed = false;
    _syncError = nullptr;
    co_return;
  }
  resumed();  // an identity change is thrown on, not kept as a sync failure
  coordinator->dispose();
  // Another run may have installed its own sync while this one was suspended, so the member is
  // cleared just when it still holds the one built here.
  if (_sync == sync) _sync.reset();
  _syncReady = false;
  _syncFailed = true;
  _syncError = failure;
  _statusError(failure);
}

// Opens the segmented coordinator through the promotion step, which is also given the means to
// read a legacy archive and journal. There are three ways out: ready, ready but in conflict, or
// failed with the error kept. Missing capabilities are thrown before the try block and so reach
// the caller.
QCoro::Task<void> TalvoQuillaryScreenState::_initializeObjectSync(
    quillary_vexa::QuillaryController* controller, QuillaryRemoteDocument document,
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects) {
  using namespace quillary_vexa;
  // The old sync goes and _syncReady drops before the first co_await, so a timer that fires
  // meanwhile is turned away by _backgroundSync.
  if (_sync) _sync->dispose();
  _sync.reset();
  _syncReady = false;
  const std::optional<TalvoPdfObjectCapabilities> capabilities =
      _repository->objectCapabilitiesForDocument(document);
  if (!capabilities) throw QuillaryAccessException(QStringLiteral("invalid_manifest"));
  const std::function<void()> hook = _networkHook();
  auto coordinator = std::make_shared<QuillarySegmentedSyncCoordinator>(
      objects->scope(), quillarySegmentedStorage(objects), _repository->objectTransport(*capabilities));
  const std::shared_ptr<QuillaryRepository> repository = _repository;
  const MountedToken alive = _mounted.token();
  // Called later by the sync, so it tests the token before touching the screen. The byte array it
  // is handed is ignored, because _prepareObjectChoice returns a newer checkpoint of its own.
  TalvoObjectReaderSync::PrepareChoice choice = [this, alive, controller, document, objects](
                                                    QuillarySegmentedHead remote, QByteArray) {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    return _prepareObjectChoice(controller, document, objects, remote);
  };
  // Captures by reference and so may be called just while this function runs; the guard inside it
  // copies `this` and the token, since it lives on in the sync. That guard checks identity alone,
  // while `hook` also refuses once the screen is closing.
  const auto makeSync = [&](bool inConflict) {
    return std::make_shared<TalvoObjectReaderSync>(coordinator, objects->scope(), [this, alive] {
      if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
      _check();
    }, hook, inConflict, choice);
  };
  std::exception_ptr failure;
  try {
    QCoro::Task<QuillaryCheckpoint> taking = controller->checkpoint();
    const QuillaryCheckpoint checkpoint = co_await std::move(taking);
    const std::optional<QuillaryObjectCheckpoint> reference = checkpoint.objectCheckpoint();
    hook();
    // The checkpoint must belong to the same scope as the object store. A mismatch becomes a kept
    // sync failure and goes no further towards promotion.
    if (!reference || !(reference->scope == objects->scope()))
      throw FormatException(QStringLiteral("Invalid object editor checkpoint"));
    const bool local = objects->hasLegacyRecovery() || objects->root();
    // Seeded without any comparison when the server is still at revision 0 or the device holds
    // neither a root nor a legacy recovery. Otherwise the archive the local notes began from must
    // be known and have the hash the server has now; an unset hash never counts as a match.
    bool seededNow = _seeded || document.revision == 0 || !local;
    if (!seededNow) seededNow = reference->initialArchiveSha256 && reference->initialArchiveSha256 == document.snapshotSha256;
    if (seededNow) _seeded = true;
    // Equal roots are not enough: a legacy recovery still held on the device makes this false.
    const bool sameRoot = document.objectRoot && reference->root == *document.objectRoot &&
                          !objects->hasLegacyRecovery();
    // Uses the snapshot that came with the document when its hash is the one asked for, and
    // downloads that revision otherwise. The captures live in the closure and not in the coroutine
    // frame, so the closure has to outlive each download.
    QuillarySegmentedPromotion::ArchiveDownload archive = [repository, document](QuillarySyncHead head)
        -> QCoro::Task<QByteArray> {
      if (document.snapshot && document.snapshotSha256 == head.snapshot) co_return *document.snapshot;
      QuillaryRemoteRevision revision;
      revision.revision = head.revision;
      revision.sourceSha256 = head.source;
      revision.legacySha256 = head.legacy;
      revision.snapshotSha256 = head.snapshot.value_or(QString());
      co_return co_await repository->revision(document, revision);
    };
    QuillarySegmentedPromotion::LegacyFactory legacy = [hook, document, repository, objects] {
      return createQuillarySync(hook, document, *repository, objects->legacySyncStorage());
    };
    // The recovery is written before the checks, so bytes that arrive while the student is leaving
    // are still kept. The throw afterwards then stops the promotion.
    QuillarySegmentedPromotion::Retain retain = [this, alive, objects](QByteArray bytes) -> QCoro::Task<void> {
      (void)co_await objects->retainLegacyRecovery(std::move(bytes));
      if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
      _check();
      if (_closing) throw QuillaryAccessException(QStringLiteral("network_failed"));
    };
    QCoro::Task<void> promoting = QuillarySegmentedPromotion::open(
        hook, coordinator, archive, capabilities->head, legacy, _head(document), seededNow, sameRoot, retain);
    co_await std::move(promoting);
    // A throw here lands in the catch below, where the second hook() raises it again instead of
    // letting it be stored as a sync failure.
    hook();
    _sync = makeSync(false);
    _syncReady = true;
    _syncFailed = false;
    _syncError = nullptr;
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  hook();  // identity changes and leaving are thrown on
  bool conflict = false;
  try {
    std::rethrow_exception(failure);
  } catch (const QuillarySegmentedConflict&) {
    conflict = true;
  } catch (const QuillarySyncConflict&) {
    conflict = true;
  } catch (...) {
  }
  // A conflict keeps the coordinator and counts as ready, as the student's choice still has to go
  // through a sync object, built here in its conflict form. A real failure disposes of the
  // coordinator and leaves _sync empty, which makes _syncOnce return at once.
  if (conflict) {
    _sync = makeSync(true);
    _syncReady = true;
    _syncFailed = false;
    _syncError = nullptr;
    _statusError(std::make_exception_ptr(QuillarySyncConflict()));
    co_return;
  }
  coordinator->dispose();
  _syncFailed = true;
  _syncError = failure;
  _statusError(failure);
}

// Gathers both sides on the device before a choice is carried out: first an upload still pending
// in the legacy journal, then the server's notes, as an archive or as objects. The result is the
// bytes of a checkpoint taken after all that.
QCoro::Task<QByteArray> TalvoQuillaryScreenState::_prepareObjectChoice(
    quillary_vexa::QuillaryController* controller, QuillaryRemoteDocument document,
    std::shared_ptr<quillary_vexa::QuillaryControllerObjects> objects,
    quillary_vexa::QuillarySegmentedHead remote) {
  using namespace quillary_vexa;
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  const std::shared_ptr<QuillaryRepository> repository = _repository;
  resumed();
  const std::shared_ptr<QuillarySyncStorage> journal = objects->legacySyncStorage();
  QCoro::Task<std::optional<QByteArray>> reading = journal->read();
  const std::optional<QByteArray> stored = co_await std::move(reading);
  resumed();
  // Without a stored journal there is no legacy upload to rescue, so no legacy coordinator is
  // opened.
  if (stored) {
    // The journal was read here, so the coordinator gets a fresh storage of its own.
    std::shared_ptr<QuillarySyncCoordinator> legacy =
        createQuillarySync([this, alive] {
          if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
          _check();
        }, document, *repository, objects->legacySyncStorage());
    std::exception_ptr failure;
    try {
      QCoro::Task<void> opening = legacy->open(_head(document), false);
      co_await std::move(opening);
      resumed();
      std::optional<QuillarySyncUpload> pending;
      // A conflict is expected at this point, because the choice exists to settle one. It leaves
      // `pending` empty and the work goes on, while other errors reach the outer catch and end the
      // preparation.
      try {
        QCoro::Task<std::optional<QuillarySyncUpload>> flushing = legacy->flushPending();
        pending = co_await std::move(flushing);
      } catch (const QuillarySyncConflict&) {
      }
      resumed();
      if (pending) {
        (void)co_await objects->retainLegacyRecovery(pending->snapshot);
        resumed();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The error is held back until here so that the coordinator is disposed of on success and on
    // failure alike.
    legacy->dispose();
    if (failure) std::rethrow_exception(failure);
  }
  // A head without a root either names an archive by its hash, which is fetched and kept as a
  // recovery, or names nothing, and then there is nothing to fetch.
  if (!remote.root) {
    if (remote.hash) {
      QuillaryRemoteRevision revision;
      revision.revision = remote.revision;
      revision.sourceSha256 = document.sourceSha256;
      revision.legacySha256 = document.legacySha256;
      revision.snapshotSha256 = *remote.hash;
      QCoro::Task<QByteArray> fetching = repository->revision(document, revision);
      const QByteArray archive = co_await std::move(fetching);
      resumed();
      (void)co_await objects->retainLegacyRecovery(archive);
      resumed();
    }
  } else {
    QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> reading =
        repository->objectCapabilities(static_cast<int>(book.id));
    const std::optional<TalvoPdfObjectCapabilities> capabilities = co_await std::move(reading);
    resumed();
    // The server is asked again because its head may have moved since `remote` was read. A
    // different head or scope is raised as a new conflict, so the device never downloads notes
    // other than those the choice was about.
    if (!capabilities || !capabilities->head.same(remote) ||
        !(capabilities->scope == objects->scope()))
      throw QuillarySyncConflict();
    QCoro::Task<void> fetching = QuillaryRepository::downloadObjects(
        repository->objectTransport(*capabilities), objects->scope(), objects, *remote.root);
    co_await std::move(fetching);
    resumed();
    (void)co_await objects->retainRecoveriesFrom(*remote.root);
    resumed();
  }
  // Taken last, so that it reflects the controller after all the waiting above, including edits
  // made during the downloads.
  QCoro::Task<QuillaryCheckpoint> taking = controller->checkpoint();
  const QuillaryCheckpoint fresh = co_await std::move(taking);
  resumed();
  co_return fresh.bytes;
}

// Handles each change the engine reports. Presentation issues, the note cover and the page are
// looked at each time, but the sync timers are set just when the notes' revision moved, so turning
// a page does not start a pass.
void TalvoQuillaryScreenState::_changed() {
  if (!_controller || !_sameIdentity()) return;
  const quillary_vexa::QuillaryState state = _controller->value();
  for (const QuillaryPresentationIssue issue : state.presentationIssues) {
    detach(_failureReporter->reportPresentation(issue), QStringLiteral("TalvoQuillaryScreen.presentation"));
  }
  if (_noteCoverRecorder) _noteCoverRecorder->changed();
  if (!_lastPage || state.page != *_lastPage) {
    _lastPage = state.page;
    // _saveStudyActivity reads the page when the timer fires, not the page that set it, so after a
    // quick run through pages 3, 4 and 5 it is the page then open that gets recorded.
    _pageTimer = timers().singleShot(std::chrono::milliseconds(700), [this] { _saveStudyActivity(); });
  }
  if (state.revision == _lastRevision) return;
  _lastRevision = state.revision;
  // With sync failed no pass could run, so the stored error is shown again in place of the saving
  // message and no timer is set.
  if (_syncFailed) {
    _statusError(_syncError);
    return;
  }
  if (!_conflictPending) _status(QString::fromUtf8(text::kSavingNotes), false);
  _syncTimer = timers().singleShot(std::chrono::seconds(2), [this] { _backgroundSync(); });
  // The two-second timer is set anew with each edit, but this one is left alone while it is
  // active. Steady writing therefore still gets a pass once kLongestSyncWait is over.
  if (!_syncDeadline || !_syncDeadline->isActive()) {
    _syncDeadline = timers().singleShot(kLongestSyncWait, [this] { _backgroundSync(); });
  }
}

void TalvoQuillaryScreenState::_saveStudyActivity() {
  // Runs from a timer, so access, identity or the document may have gone since it was set; in that
  // case the position is dropped.
  if (_disposed || _revoked || !_accessValidated || !_sameIdentity() || !_controller || !_document) return;
  const quillary_vexa::QuillaryState& state = _controller->value();
  if (kind != QuillaryDocumentKind::book || !state.isOpen) return;
  detach(recordQuietly(book, state.page, state.pages, _document->sourceSha256),
         QStringLiteral("TalvoQuillaryScreen.studyActivity"));
}

// A call turned away here is dropped, not queued. While a conflict is pending nothing may run in
// the background, since the decision is still open.
void TalvoQuillaryScreenState::_backgroundSync() {
  if (recoverySwitch && !_switchApplied) return;
  if (_switching || _closing || !_syncReady || _overlayShown || _conflictPending) return;
  const SharedTask<void> pass = _synchronize();
  const MountedToken alive = _mounted.token();
  // The coroutine takes what it needs as parameters because they are copied into its frame.
  // Captures would die with the temporary lambda at the end of this statement, while the pass is
  // still running.
  detach([](TalvoQuillaryScreenState* self, MountedToken alive, SharedTask<void> pass) -> QCoro::Task<void> {
    try {
      co_await pass;
    } catch (...) {
      if (alive) self->_conflictError(std::current_exception());
    }
  }(this, alive, pass), QStringLiteral("TalvoQuillaryScreen.sync"));
}

// Keeps passes from overlapping: a caller that arrives during a pass gets that same pass. Its
// checkpoint may be older than the caller's edits, which is why _syncOnce looks for later
// revisions at its end.
SharedTask<void> TalvoQuillaryScreenState::_synchronize() {
  if (_syncInFlight && !_syncInFlight->isDone()) return *_syncInFlight;
  SharedTask<void> pass(_syncOnce());
  // A pass that ended without suspending, such as one with no controller, is not stored, as there
  // is nothing left to join.
  if (pass.isDone()) return pass;
  _syncInFlight = pass;
  const MountedToken alive = _mounted.token();
  detach([](TalvoQuillaryScreenState* self, MountedToken alive, SharedTask<void> pass) -> QCoro::Task<void> {
    try {
      co_await pass;
    } catch (...) {
    }
    // Clears the slot just when it still holds this pass, so a newer one that took its place
    // stays. Errors are ignored here because whoever awaits the returned pass receives them.
    if (alive && self->_syncInFlight && self->_syncInFlight->sameAs(pass)) self->_syncInFlight.reset();
  }(this, alive, pass), QStringLiteral("TalvoQuillaryScreen.syncFlight"));
  return pass;
}

// Takes a checkpoint of the notes, then stages it when offline or synchronizes it when online.
// Network trouble ends quietly with the notes waiting; conflicts that cannot be settled silently
// and other errors are thrown to the caller.
QCoro::Task<void> TalvoQuillaryScreenState::_syncOnce() {
  if (!_controller || !_sync) co_return;
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  // The shared copy keeps this sync alive through the pass even if _sync is replaced or cleared
  // while it is suspended.
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  quillary_vexa::QuillaryController* controller = _controller;
  _check();
  if (_conflictPending) throw QuillarySyncConflict();
  // One checkpoint per revision.
  quillary_vexa::QuillaryCheckpoint checkpoint;
  // A retry without new edits reuses the bytes: if revision 12 failed on the network, the next
  // pass sends the same checkpoint, and revision 13 takes a new one.
  if (_lastCheckpoint && _lastCheckpoint->revision == controller->value().revision) {
    checkpoint = *_lastCheckpoint;
  } else {
    QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
    checkpoint = co_await std::move(taking);
    resumed();
    _lastCheckpoint = checkpoint;
  }
  _check();
  // This pass carries every change so far; a later one starts the longest wait again.
  if (_syncDeadline && controller->value().revision == checkpoint.revision) _syncDeadline->cancel();
  if (_offline) {
    QCoro::Task<void> staging = sync->stage(checkpoint.bytes);
    co_await std::move(staging);
    resumed();
    _notesWaiting = true;
    _status(QString::fromUtf8(text::kNotesStaged), false);
    co_return;
  }
  std::exception_ptr failure;
  try {
    QCoro::Task<void> synchronizing = sync->synchronize(checkpoint.bytes);
    co_await std::move(synchronizing);
    resumed();
    _notesWaiting = false;
    _status(QString::fromUtf8(text::kNotesSynced), false);
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, and the conflict handling below has to
    // wait for answers, so the error is carried out of the block first.
    failure = std::current_exception();
  }
  if (failure) {
    if (!alive) std::rethrow_exception(failure);
    if (_isSyncConflict(failure)) {
      // Set before the next co_await, so that no background pass starts while the two sides are
      // compared.
      _conflictPending = true;
      _rebuild();
      QCoro::Task<bool> asking = sync->hasUnchangedCheckpoint(checkpoint.bytes);
      const bool unchanged = co_await std::move(asking);
      resumed();
      // Silent adoption requires that nothing would be lost: the checkpoint is unchanged according
      // to the sync, and the revision is still the same after the wait, which rules out an edit
      // made in between.
      if (unchanged && !_switching && !_closing && controller->value().revision == checkpoint.revision &&
          mounted()) {
        QCoro::Task<quillary_vexa::QuillarySyncHead> reviewing = sync->reviewConflict();
        const quillary_vexa::QuillarySyncHead remote = co_await std::move(reviewing);
        resumed();
        // Only newer notes are taken silently: a server put back to older ones is the
        // student's to decide, as it holds less than this device.
        const std::optional<int64_t> based = sync->journalRevision();
        // With a journal based on revision 4, a server at 6 is adopted, while 4 or 3 goes to the
        // student. Without a base any revision above 0 is adopted.
        if (remote.revision > 0 && (!based || remote.revision > *based)) {
          QCoro::Task<void> adopting = _useRemoteNotes(remote, checkpoint.revision);
          co_await std::move(adopting);
          co_return;
        }
      }
      _statusError(std::make_exception_ptr(QuillarySyncConflict()));
      std::rethrow_exception(failure);
    }
    // These two codes pass with time, so the notes are marked as waiting and the error stops here.
    // Leaving the screen arrives this way too, through the code _networkHook throws.
    if (isAccessCode(failure, {"network_failed", "rate_limited"})) {
      _notesWaiting = true;
      _status(QString::fromUtf8(text::kNotesStaged), false);
    } else {
      if (isAccessCode(failure, {"access_denied", "authentication_changed"})) _revoke();
      std::rethrow_exception(failure);
    }
  }
  // Catches edits made while the pass ran: if it sent revision 12 and the controller is at 13,
  // another pass is due in two seconds. This is reached after a quiet network failure as well.
  if (!_disposed && !_closing && controller->value().revision != checkpoint.revision) {
    _syncTimer = timers().singleShot(std::chrono::seconds(2), [this] { _backgroundSync(); });
  }
}

// For a lost access _syncOnce has already called _revoke before throwing, so a background pass
// brings the same error here and _revoke runs a second time.
void TalvoQuillaryScreenState::_conflictError(const std::exception_ptr& error) {
  if (isAccessCode(error, {"access_denied", "authentication_changed"})) {
    _revoke();
    return;
  }
  _statusError(error);
}

}  // namespace talvo
