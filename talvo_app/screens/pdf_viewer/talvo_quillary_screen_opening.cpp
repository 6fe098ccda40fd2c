// Opening a document: notes, recovery choice, older notes, the book file, the engine, the
// first access confirmation, sync and the reading position.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "api/api.h"
#include "api/http_manager.h"
#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/xfdf_ink_migration.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_foreground_check.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/talvo_legacy_import.h"
#include "platform/quillary/talvo_note_cover_recorder.h"
#include "platform/quillary/talvo_note_cover_store.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/first_failure.h"
#include "vexa/ui/toasts.h"

#include <algorithm>

namespace talvo {

using quillary_vexa::QuillaryController;
using quillary_vexa::QuillaryLoadingProgress;
using quillary_vexa::QuillaryXfdfInkMigration;
using quillary_vexa::QuillaryXfdfInventory;
namespace text = quillary_screen_text;

namespace {

constexpr int kSetAsideNoticeMs = 10000;  // long enough to read while the page settles

QuillaryAccessException accessError(const char* code) { return QuillaryAccessException(QString::fromLatin1(code)); }

// After an await: a screen that is gone ends the flow like an identity change, without
// touching it; otherwise the identity is checked.
void resumeCheck(const MountedToken& alive, TalvoQuillaryScreenState* state) {
  if (!alive) throw accessError("authentication_changed");
  state->_check();
  // The student went back: the opening stops at its next step.
  if (state->_openingCancelled) throw accessError("network_failed");
}

QString recoveryApiBase() {
  // The selection's key is made from this text: the version 2 base without its "/".
  return Api::httpManager().v2(QString());
}

QCoro::Task<void> ignoreFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

bool TalvoQuillaryScreenState::_sameIdentity() const {
  if (_disposed || _revoked || !_openedCredentials) return false;
  const std::optional<QuillaryCredentials> current = talvoQuillaryCredentials();
  return current && current->memberId == _openedCredentials->memberId &&
         current->accessToken == _openedCredentials->accessToken;
}

void TalvoQuillaryScreenState::_check() {
  if (_sameIdentity()) return;
  _revoke();
  throw accessError("authentication_changed");
}

void TalvoQuillaryScreenState::_openingPhase(const char* name, const char* label) {
  if (_disposed || _revoked) return;
  _openingPhaseName = QString::fromLatin1(name);
  _loadingProgress->setValue(QuillaryLoadingProgress{QString::fromUtf8(label)});
}

void TalvoQuillaryScreenState::_downloadProgress(qint64 received, qint64 total) {
  if (_disposed || _revoked || total <= 0) return;
  const qint64 percent = std::clamp<qint64>(received >= total ? 100 : received * 100 / total, 0, 100);
  if (percent == _progressPercent) return;
  _progressPercent = static_cast<int>(percent);
  _loadingProgress->setValue(QuillaryLoadingProgress{QString::fromUtf8(text::kDownloading), received, total});
}

void TalvoQuillaryScreenState::_translateOpeningProgress() {
  const QuillaryLoadingProgress& progress = _loadingProgress->value();
  _translatedProgress->setValue(
      QuillaryLoadingProgress{_strings().text(progress.label), progress.receivedBytes, progress.totalBytes});
}

QCoro::Task<void> TalvoQuillaryScreenState::_open(QuillaryController& controller) {
  const MountedToken alive = _mounted.token();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> steps = _openSteps(&controller);
    co_await std::move(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!alive) std::rethrow_exception(failure);
  _openingFailed = recoverySwitch.has_value() || !_syncReady;
  if (!_revoked && _openingFailed && mounted()) {
    _accessCheck->dispose();
    _overlayShown = false;
    _rebuild();
  }
  bool conflict = false;
  try {
    std::rethrow_exception(failure);
  } catch (const QuillaryAccessException& error) {
    if (error.code() == QLatin1String("access_denied") ||
        error.code() == QLatin1String("authentication_changed"))
      _revoke();
  } catch (const QuillarySyncConflict&) {
    conflict = true;
  } catch (...) {
  }
  _statusError(failure);
  // A conflict found once sync is ready leaves the reader usable.
  if (conflict && _syncReady && !recoverySwitch) co_return;
  std::rethrow_exception(failure);
}

QCoro::Task<void> TalvoQuillaryScreenState::_openSteps(QuillaryController* controller) {
  const MountedToken alive = _mounted.token();
  // 1. Start.
  _controller = controller;
  _openedCredentials = talvoQuillaryCredentials();
  _check();
  const QString memberId = _openedCredentials->memberId;
  std::shared_ptr<QuillaryRepository> repository = _repository;

  // 2. Notes.
  _openingPhase("notes", text::kLoadingNotes);
  _openingFromOffline = false;
  QuillaryRemoteDocument document;
  std::optional<QuillaryXfdfInkMigration> preparedMigration;
  if (prepared) {
    document = prepared->document;
    preparedMigration = prepared->migration;
  } else {
    QCoro::Task<QuillaryRemoteDocument> opening = repository->open(static_cast<int>(book.id));
    document = co_await std::move(opening);
  }
  resumeCheck(alive, this);
  // Known before the document is shown: a failure reading the download says so.
  _openingFromOffline = document.fromOffline;

  // 3. Ownership: a document of another book, kind or member is never shown.
  if (document.bookId != book.id || document.kind != kind || document.memberId != memberId)
    throw accessError("authentication_changed");
  // Notes made on another file of the book are not laid over this one; reopening with them set
  // aside is the way on (`_retryOpening`).
  const bool setAside = recoverySwitch && recoverySwitch->setAside;
  if (document.needsReconciliation() && !setAside) {
    _fileChanged = true;
    throw accessError("revision_conflict");
  }

  // 4. Recovery choice.
  const MountedToken selectionAlive = _mounted.token();
  _recoverySelection = std::make_unique<TalvoRecoverySelection>(
      recoveryApiBase(), document.documentId(),
      [this, selectionAlive] { return selectionAlive.isMounted() && _sameIdentity(); }, memberId,
      document.sourceSha256);
  QCoro::Task<TalvoRecoveryChoices> loading = _recoverySelection->load();
  const TalvoRecoveryChoices choices = co_await std::move(loading);
  resumeCheck(alive, this);
  // Setting notes aside leaves whichever branch is active as it is, so none is expected.
  const std::optional<QString> expectedBranch = setAside ? choices.active
                                                : recoverySwitch ? recoverySwitch->expected
                                                                 : std::nullopt;
  if (recoverySwitch && expectedBranch != choices.active) throw QuillarySyncConflict();
  _branch = recoverySwitch ? recoverySwitch->target : choices.active;

  // 5. Older notes.
  std::optional<QuillaryXfdfInventory> inventory;
  if (preparedMigration && preparedMigration->inventory()) {
    inventory = preparedMigration->inventory();
  } else {
    QCoro::Task<QuillaryXfdfInventory> inspecting = QuillaryXfdfInventory::inspect(document.legacyXfdf);
    inventory = co_await std::move(inspecting);
  }
  resumeCheck(alive, this);
  _openingPhase("legacy_notes", text::kPreparingNotes);
  _inventory = inventory;
  std::optional<QuillaryXfdfInkMigration> migration = preparedMigration;
  if (!migration) {
    QCoro::Task<QuillaryXfdfInkMigration> migrating = QuillaryXfdfInkMigration::prepare(document.legacyXfdf);
    migration = co_await std::move(migrating);
    resumeCheck(alive, this);
  }
  _legacyPartial = migration && migration->partial();
  const bool newBranch = recoverySwitch && !recoverySwitch->restore;
  if (newBranch || (document.snapshot && !document.objectScope)) migration.reset();
  _check();

  // 6. Download: the bytes are read once and handed to the engine as they are.
  _openingPhase("download", text::kDownloading);
  std::function<void(qint64, qint64)> onProgress = [this, alive](qint64 received, qint64 total) {
    if (alive) _downloadProgress(received, total);
  };
  std::function<void()> onVerifying = [this, alive] {
    if (alive) _openingPhase("verify", text::kVerifying);
  };
  QCoro::Task<QByteArray> downloading = repository->source(document, onProgress, onVerifying);
  const QByteArray bytes = co_await std::move(downloading);
  resumeCheck(alive, this);

  // 7. Prepare.
  _openingPhase("prepare", text::kPreparingPages);
  std::optional<QByteArray> legacyInk;
  if (migration) {
    // Without an object store the book opens under the strict editing budget: what does not fit
    // stays in the original notes, and the import is partial.
    if (!document.objectScope) {
      migration = migration->withinEditingBudget();
      _legacyPartial = _legacyPartial || migration->partial();
    }
    QCoro::Task<TalvoLegacyImport> importing = talvoImportLegacyInk(
        *controller, *migration, bytes, !document.snapshot && inventory->isEmptySnapshot());
    const TalvoLegacyImport imported = co_await std::move(importing);
    resumeCheck(alive, this);
    legacyInk = imported.archive;
    _legacyRefused = imported.refused;
    _legacyPartial = _legacyPartial || imported.partial;
  }
  resumeCheck(alive, this);
  _seed = setAside ? std::nullopt : document.snapshot ? document.snapshot : legacyInk;

  // 8. Object store.
  std::optional<quillary_vexa::QuillaryObjectRef> initialObjectRoot;
  if (document.objectScope) {
    QCoro::Task<std::optional<quillary_vexa::QuillaryObjectRef>> storing =
        _prepareObjectStore(controller, document, bytes, !setAside);
    initialObjectRoot = co_await std::move(storing);
    resumeCheck(alive, this);
  }

  // 9. Engine open.
  std::optional<vexa::EncodableValue> legacyAdditions;
  if (legacyInk && _objects && !document.objectRoot && !newBranch)
    legacyAdditions = quillary_vexa::codecBytes(*legacyInk);
  const std::optional<QByteArray> initialSnapshot = initialObjectRoot ? std::nullopt : _seed;
  quillary_vexa::QuillaryOpenOptions options;
  options.initialObjectRoot = initialObjectRoot;
  options.recoveryBranch = _branch.value_or(QString());
  options.requireLocalRecovery = recoverySwitch && recoverySwitch->restore;
  const QString watermark = talvoQuillaryWatermarkLabel();
  QCoro::Task<void> opening = controller->open(bytes, memberId, document.documentId(), watermark, _objects,
                                               initialSnapshot, legacyAdditions, options);
  co_await std::move(opening);
  resumeCheck(alive, this);
  _localNotesSetAside = controller->value().localNotesSetAside;

  // 10. Access: wait for the first confirmation; either side failing ends the wait.
  _document = document;
  _overlayShown = true;
  _rebuild();
  _openingPhase("access", text::kCheckingAccess);
  _status(QString::fromUtf8(text::kCheckingAccess), false);
  _openingCompleter.emplace();
  SharedTask<void> confirmed = _openingCompleter->future();
  SharedTask<void> started(_accessCheck->start());
  SharedTask<void> access = whenAllOrFirstFailure({confirmed, started});
  co_await access;
  resumeCheck(alive, this);
  if (!(_accessValidated && _accessCheck->active())) throw accessError("network_failed");

  // 11. Sync.
  _openingPhase("sync", text::kPreparingNotes);
  QCoro::Task<void> syncing = _initializeSync(controller, document);
  co_await std::move(syncing);
  resumeCheck(alive, this);

  // 12. Recovery switch. Notes set aside start the new branch empty: there is nothing of the
  // server's to compare, and a sync that cannot start yet leaves the book readable.
  if (recoverySwitch && setAside) {
    QCoro::Task<void> selecting = _recoverySelection->select(recoverySwitch->target, expectedBranch);
    co_await std::move(selecting);
    resumeCheck(alive, this);
    _switchApplied = true;
  } else if (recoverySwitch) {
    if (!_syncReady) throw StateError(QStringLiteral("Selected notes could not initialize sync"));
    QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller->checkpoint();
    const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
    resumeCheck(alive, this);
    if (!recoverySwitch->restore) {
      if (document.objectRoot) {
        const auto reference = quillary_vexa::QuillaryObjectCheckpoint::decode(checkpoint.bytes);
        if (!reference || !(reference->root == *document.objectRoot)) throw QuillarySyncConflict();
      } else {
        if (!document.snapshot) throw QuillarySyncConflict();
        QCoro::Task<bool> matching = checkpoint.matchesSeed(*document.snapshot);
        const bool matches = co_await std::move(matching);
        resumeCheck(alive, this);
        if (!matches) throw QuillarySyncConflict();
      }
      QCoro::Task<QuillaryRemoteHead> reading = repository->head(static_cast<int>(book.id));
      const QuillaryRemoteHead head = co_await std::move(reading);
      resumeCheck(alive, this);
      if (head.revision != document.revision || head.sourceSha256 != document.sourceSha256 ||
          head.legacySha256 != document.legacySha256 || head.snapshotSha256 != document.snapshotSha256)
        throw QuillarySyncConflict();
    }
    QCoro::Task<void> selecting = _recoverySelection->select(recoverySwitch->target, recoverySwitch->expected);
    co_await std::move(selecting);
    resumeCheck(alive, this);
    _switchApplied = true;
  }

  // 13. Position.
  _lastRevision = controller->value().revision;
  QCoro::Task<void> restoring = _restoreStudyPosition(controller, document);
  co_await std::move(restoring);
  resumeCheck(alive, this);

  // 14. Engine changes.
  _controllerListener = controller->addListener([this] { _changed(); });

  // 15. Note cover.
  if (kind == QuillaryDocumentKind::note) {
    if (std::shared_ptr<TalvoNoteCoverStore> store = TalvoNoteCoverStore::current()) {
      TalvoNoteCoverRecorder::Hooks hooks;
      hooks.state = [controller, alive] {
        return alive ? controller->value() : quillary_vexa::QuillaryState{};
      };
      hooks.capture = [controller] { return controller->pageThumbnail(); };
      const int noteId = static_cast<int>(book.id);
      hooks.store = [store, noteId](QByteArray png) { return store->write(noteId, std::move(png)); };
      hooks.enabled = [this, alive] {
        return alive && !_disposed && !_revoked && _sameIdentity() && _accessValidated && !_overlayShown;
      };
      hooks.timers = services.timers;
      _noteCoverRecorder = std::make_unique<TalvoNoteCoverRecorder>(std::move(hooks));
    }
  }

  // 16. Ready once access is confirmed; otherwise the next successful check lifts the overlay.
  if (_accessValidated && _accessCheck->active()) {
    _overlayShown = false;
    _rebuild();
    for (const QuillaryPresentationIssue issue : controller->value().presentationIssues) {
      detach(_failureReporter->reportPresentation(issue), QStringLiteral("TalvoQuillaryScreen.presentation"));
    }
    if (_noteCoverRecorder) _noteCoverRecorder->changed();
    _backgroundSync();
  }

  // 17. Finish. The sheet keeps the line about notes set aside; the page says it once, as the
  // book opens.
  _check();
  _loadingProgress->setValue(QuillaryLoadingProgress{QString::fromUtf8(text::kDisplaying)});
  if (_localNotesSetAside && !_setAsideNoticeShown && screen) {
    _setAsideNoticeShown = true;
    // A toast takes no input, so the dock under it stays in reach while it shows.
    vexa::ui::ToastOptions notice;
    notice.durationMs = kSetAsideNoticeMs;
    notice.key = QStringLiteral("quillary-notes-set-aside-notice");
    (void)vexa::ui::ToastHost::of(screen).showToast(_text(QString::fromUtf8(text::kLocalNotesSetAside)),
                                                    std::move(notice));
  }
}

QCoro::Task<std::optional<quillary_vexa::QuillaryObjectRef>> TalvoQuillaryScreenState::_prepareObjectStore(
    QuillaryController* controller, QuillaryRemoteDocument document, QByteArray bytes, bool fetchServerRoot) {
  const MountedToken alive = _mounted.token();
  QCoro::Task<std::shared_ptr<quillary_vexa::QuillaryControllerObjects>> preparing =
      quillary_vexa::QuillaryControllerObjectPreparation::prepareAnnotationObjects(
          *controller, bytes, document.documentId(), _openedCredentials->memberId, *document.objectScope,
          _branch);
  _objects = co_await std::move(preparing);
  resumeCheck(alive, this);
  // A tree already on the device (or a whole archive kept for recovery) is what the engine
  // opens; only a device without either fetches the server's root first.
  if (!fetchServerRoot || !document.objectRoot || _objects->root() || _objects->hasLegacyRecovery())
    co_return std::nullopt;
  const std::optional<TalvoPdfObjectCapabilities> capabilities =
      _repository->objectCapabilitiesForDocument(document);
  if (!capabilities) throw accessError("invalid_manifest");
  const std::shared_ptr<QuillaryRepository> repository = _repository;
  QCoro::Task<void> fetching = QuillaryRepository::downloadObjects(
      repository->objectTransport(*capabilities), capabilities->scope, _objects, *document.objectRoot);
  co_await std::move(fetching);
  resumeCheck(alive, this);
  co_return document.objectRoot;
}

QCoro::Task<void> TalvoQuillaryScreenState::_restoreStudyPosition(QuillaryController* controller,
                                                                  QuillaryRemoteDocument document) {
  if (kind != QuillaryDocumentKind::book) co_return;
  const MountedToken alive = _mounted.token();
  try {
    QCoro::Task<QList<StudyActivityEntry>> loading = StudyActivityStore::instance().load();
    const QList<StudyActivityEntry> entries = co_await std::move(loading);
    resumeCheck(alive, this);
    for (const StudyActivityEntry& entry : entries) {
      if (entry.book.id != book.id || entry.sourceSha256 != document.sourceSha256) continue;
      if (entry.page <= controller->value().pages) {
        QCoro::Task<void> going = ignoreFailure(controller->goToPage(entry.page));
        co_await std::move(going);
      }
      break;
    }
  } catch (...) {
  }
  if (!alive) co_return;
  _saveStudyActivity();
}

}  // namespace talvo
