// Engine changes, the reading position and sync set-up.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/study_activity_store.h"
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

QCoro::Task<void> TalvoQuillaryScreenState::_initializeSync(quillary_vexa::QuillaryController*,
                                                            QuillaryRemoteDocument) {
  // The reader sync is not part of this build: set-up takes its failure path, so the book
  // opens and the status says that sync could not be prepared.
  _check();
  _syncReady = false;
  _syncFailed = true;
  _syncError = std::make_exception_ptr(StateError(QStringLiteral("Sync is not open")));
  _statusError(_syncError);
  co_return;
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
  // Sync passes run over the reader sync once it is open; its set-up never succeeds in this
  // build, so nothing reaches here yet.
}

}  // namespace talvo
