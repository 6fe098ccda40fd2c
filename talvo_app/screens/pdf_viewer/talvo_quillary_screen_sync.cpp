// Engine changes, the reading position, sync set-up and the sync passes.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "monitoring/quillary_errors.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/talvo_reader_sync.h"
#include "sync_coordinator/sync_coordinator.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

namespace talvo {

namespace text = quillary_screen_text;

namespace {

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

quillary_vexa::QuillarySyncHead TalvoQuillaryScreenState::_head(const QuillaryRemoteDocument& document) {
  quillary_vexa::QuillarySyncHead head;
  head.revision = document.revision;
  head.source = document.sourceSha256;
  head.legacy = document.legacySha256;
  head.snapshot = document.snapshotSha256;
  return head;
}

namespace {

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

std::function<void()> TalvoQuillaryScreenState::_networkHook() {
  const MountedToken alive = _mounted.token();
  return [this, alive] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
    if (_closing) throw QuillaryAccessException(QStringLiteral("network_failed"));
  };
}

QCoro::Task<void> TalvoQuillaryScreenState::_initializeSync(quillary_vexa::QuillaryController* controller,
                                                            QuillaryRemoteDocument document) {
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  if (_objects) {
    // Object documents cannot open on this build (the object store is refused earlier); the
    // whole-archive journal must never be written for them.
    throw StateError(QStringLiteral("Sync is not open"));
  }
  bool seededNow = _seeded || controller->value().restoredFrom != QLatin1String("local");
  if (!seededNow && _seed) {
    QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
    const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
    resumed();
    QCoro::Task<bool> comparing = checkpoint.matchesSeed(*_seed);
    seededNow = co_await std::move(comparing);
    resumed();
  }
  if (seededNow) _seeded = true;
  if (_sync) _sync->dispose();
  std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> coordinator = createQuillarySync(
      _networkHook(), document, *_repository, std::make_shared<quillary_vexa::QuillaryControllerSyncStorage>(*controller));
  auto sync = std::make_shared<TalvoLegacyReaderSync>(coordinator);
  _sync = sync;
  std::exception_ptr failure;
  try {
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
  if (_sync == sync) _sync.reset();
  _syncReady = false;
  _syncFailed = true;
  _syncError = failure;
  _statusError(failure);
}

void TalvoQuillaryScreenState::_changed() {
  if (!_controller || !_sameIdentity()) return;
  const quillary_vexa::QuillaryState state = _controller->value();
  for (const QuillaryPresentationIssue issue : state.presentationIssues) {
    detach(_failureReporter->reportPresentation(issue), QStringLiteral("TalvoQuillaryScreen.presentation"));
  }
  if (_noteCoverRecorder) _noteCoverRecorder->changed();
  if (!_lastPage || state.page != *_lastPage) {
    _lastPage = state.page;
    _pageTimer = timers().singleShot(std::chrono::milliseconds(700), [this] { _saveStudyActivity(); });
  }
  if (state.revision == _lastRevision) return;
  _lastRevision = state.revision;
  if (_syncFailed) {
    _statusError(_syncError);
    return;
  }
  if (!_conflictPending) _status(QString::fromUtf8(text::kSavingNotes), false);
  _syncTimer = timers().singleShot(std::chrono::seconds(2), [this] { _backgroundSync(); });
}

void TalvoQuillaryScreenState::_saveStudyActivity() {
  if (_disposed || _revoked || !_accessValidated || !_sameIdentity() || !_controller || !_document) return;
  const quillary_vexa::QuillaryState& state = _controller->value();
  if (kind != QuillaryDocumentKind::book || !state.isOpen) return;
  detach(recordQuietly(book, state.page, state.pages, _document->sourceSha256),
         QStringLiteral("TalvoQuillaryScreen.studyActivity"));
}

void TalvoQuillaryScreenState::_backgroundSync() {
  if (recoverySwitch && !_switchApplied) return;
  if (_switching || _closing || !_syncReady || _overlayShown || _conflictPending) return;
  const SharedTask<void> pass = _synchronize();
  const MountedToken alive = _mounted.token();
  detach([](TalvoQuillaryScreenState* self, MountedToken alive, SharedTask<void> pass) -> QCoro::Task<void> {
    try {
      co_await pass;
    } catch (...) {
      if (alive) self->_conflictError(std::current_exception());
    }
  }(this, alive, pass), QStringLiteral("TalvoQuillaryScreen.sync"));
}

SharedTask<void> TalvoQuillaryScreenState::_synchronize() {
  if (_syncInFlight && !_syncInFlight->isDone()) return *_syncInFlight;
  SharedTask<void> pass(_syncOnce());
  if (pass.isDone()) return pass;
  _syncInFlight = pass;
  const MountedToken alive = _mounted.token();
  detach([](TalvoQuillaryScreenState* self, MountedToken alive, SharedTask<void> pass) -> QCoro::Task<void> {
    try {
      co_await pass;
    } catch (...) {
    }
    if (alive && self->_syncInFlight && self->_syncInFlight->sameAs(pass)) self->_syncInFlight.reset();
  }(this, alive, pass), QStringLiteral("TalvoQuillaryScreen.syncFlight"));
  return pass;
}

QCoro::Task<void> TalvoQuillaryScreenState::_syncOnce() {
  if (!_controller || !_sync) co_return;
  const MountedToken alive = _mounted.token();
  const auto resumed = [&] {
    if (!alive) throw QuillaryAccessException(QStringLiteral("authentication_changed"));
    _check();
  };
  std::shared_ptr<TalvoReaderSync> sync = _sync;
  quillary_vexa::QuillaryController* controller = _controller;
  _check();
  if (_conflictPending) throw QuillarySyncConflict();
  // One checkpoint per revision.
  quillary_vexa::QuillaryCheckpoint checkpoint;
  if (_lastCheckpoint && _lastCheckpoint->revision == controller->value().revision) {
    checkpoint = *_lastCheckpoint;
  } else {
    QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
    checkpoint = co_await std::move(taking);
    resumed();
    _lastCheckpoint = checkpoint;
  }
  _check();
  if (_offline) {
    QCoro::Task<void> staging = sync->stage(checkpoint.bytes);
    co_await std::move(staging);
    resumed();
    _status(QString::fromUtf8(text::kNotesStaged), false);
    co_return;
  }
  std::exception_ptr failure;
  try {
    QCoro::Task<void> synchronizing = sync->synchronize(checkpoint.bytes);
    co_await std::move(synchronizing);
    resumed();
    _status(QString::fromUtf8(text::kNotesSynced), false);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!alive) std::rethrow_exception(failure);
    if (_isSyncConflict(failure)) {
      _conflictPending = true;
      _rebuild();
      QCoro::Task<bool> asking = sync->hasUnchangedCheckpoint(checkpoint.bytes);
      const bool unchanged = co_await std::move(asking);
      resumed();
      if (unchanged && !_switching && !_closing && controller->value().revision == checkpoint.revision &&
          mounted()) {
        QCoro::Task<quillary_vexa::QuillarySyncHead> reviewing = sync->reviewConflict();
        const quillary_vexa::QuillarySyncHead remote = co_await std::move(reviewing);
        resumed();
        if (remote.revision > 0) {
          QCoro::Task<void> adopting = _useRemoteNotes(remote, checkpoint.revision);
          co_await std::move(adopting);
          co_return;
        }
      }
      _statusError(std::make_exception_ptr(QuillarySyncConflict()));
      std::rethrow_exception(failure);
    }
    if (isAccessCode(failure, {"network_failed", "rate_limited"})) {
      _status(QString::fromUtf8(text::kNotesStaged), false);
    } else {
      if (isAccessCode(failure, {"access_denied", "authentication_changed"})) _revoke();
      std::rethrow_exception(failure);
    }
  }
  if (!_disposed && !_closing && controller->value().revision != checkpoint.revision) {
    _syncTimer = timers().singleShot(std::chrono::seconds(2), [this] { _backgroundSync(); });
  }
}

void TalvoQuillaryScreenState::_conflictError(const std::exception_ptr& error) {
  if (isAccessCode(error, {"access_denied", "authentication_changed"})) {
    _revoke();
    return;
  }
  _statusError(error);
}

}  // namespace talvo
