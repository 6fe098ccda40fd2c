// Access checks, engine suspension, revocation, the app lifecycle and connectivity.

#include "screens/pdf_viewer/talvo_quillary_screen_state.h"

#include "controller/controller.h"
#include "controller/source_memory.h"
#include "monitoring/quillary_failure_reporter.h"
#include "platform/quillary/quillary_foreground_check.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_quillary_prefetch.h"
#include "platform/quillary/talvo_source_memory.h"
#include "utils/error_reporting.h"
#include "widgets/connectivity_indicator.h"

#include "vexa/ui/environment.h"

#include <algorithm>

namespace talvo {

using vexa::ui::AppLifecycleState;
namespace text = quillary_screen_text;

namespace {

enum class AccessFailure { none, denied, other };

AccessFailure classify(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const QuillaryAccessException& access) {
    if (access.code() == QLatin1String("access_denied") ||
        access.code() == QLatin1String("authentication_changed"))
      return AccessFailure::denied;
  } catch (...) {
  }
  return AccessFailure::other;
}

QCoro::Task<void> suspendQuietly(QCoro::Task<bool> suspending) { co_await std::move(suspending); }

}  // namespace

QCoro::Task<void> TalvoQuillaryScreenState::_reauthorize() {
  // A disposed check (revoked or released screen) completes at once.
  return _accessCheck->run();
}

QCoro::Task<void> TalvoQuillaryScreenState::_validateAccess(std::function<bool()> current) {
  // 1-2.
  if (_disposed || _revoked || _switching || _closing || !_document) co_return;
  if (!_sameIdentity()) {
    _revoke();
    co_return;
  }
  const MountedToken alive = _mounted.token();
  // 3. Begin.
  const CancelToken token;
  const int64_t request = ++_accessRequest;
  _accessCancelToken = token;
  _checkingAccess = true;
  if (_overlayShown) {
    _overlayMessage = QString::fromUtf8(text::kCheckingAccess);
    _status(QString::fromUtf8(text::kCheckingAccess), false);
  }
  _rebuild();

  std::exception_ptr failure;
  try {
    // 4. The head; a book kept offline is answered from its record.
    std::shared_ptr<QuillaryRepository> repository = _repository;
    QCoro::Task<QuillaryRemoteHead> reading = repository->accessHead(static_cast<int>(book.id), token);
    const QuillaryRemoteHead head = co_await std::move(reading);
    if (!alive) co_return;
    // 5-6.
    if (current()) {
      _check();
      if (head.sourceSha256 == _document->sourceSha256 && head.legacySha256 == _document->legacySha256) {
        // 7. Confirmed: resume the engine. An engine already running under a confirmed check is
        // left alone: resuming moves its session, which would fail the commands a sync pass
        // has in flight.
        bool resumed = !_switching;
        if (resumed && (!_accessValidated || !_controller || _controller->value().accessSuspended)) {
          QCoro::Task<bool> resuming = _suspend(false);
          resumed = co_await std::move(resuming);
          if (!alive) co_return;
        }
        if (resumed) {
          if (!current() || !_sameIdentity()) {
            QCoro::Task<bool> suspending = _suspend(true);
            co_await std::move(suspending);
            if (!alive) co_return;
          } else {
            _accessValidated = true;
            if (_openingCompleter && !_openingCompleter->isCompleted()) _openingCompleter->complete();
            if (!alive || _disposed) co_return;
            if (!_recordedOpening && kind == QuillaryDocumentKind::book) {
              _recordedOpening = true;
              TalvoQuillaryPrefetch::instance().recordOpened(book.id);
            }
            if (_overlayShown && (!recoverySwitch || _switchApplied) && (_syncReady || _syncFailed)) {
              _overlayShown = false;
              _rebuild();
            }
            if (_syncFailed) _statusError(_syncError);
            _backgroundSync();
          }
        }
      } else {
        // 8. The book file or its older notes changed on the server.
        QCoro::Task<bool> suspending = _suspend(true);
        co_await std::move(suspending);
        if (!alive) co_return;
        _overlayMessage = QString::fromUtf8(text::kVersionChanged);
        _status(_overlayMessage, true);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;

  // 9. The check could not confirm access.
  if (failure && current()) {
    QCoro::Task<bool> suspending = _suspend(true);
    co_await std::move(suspending);
    if (!alive) co_return;
    if (current()) {
      if (classify(failure) == AccessFailure::denied) {
        _revoke();
      } else {
        _overlayMessage = QString::fromUtf8(text::kAccessUnconfirmed);
        _status(_overlayMessage, true);
        if (_openingCompleter && !_openingCompleter->isCompleted()) _openingCompleter->completeError(failure);
        if (!alive) co_return;
      }
    }
  }

  // 10. Finish.
  if (request == _accessRequest) _accessCancelToken.reset();
  if (current() && mounted() && !_revoked) {
    _checkingAccess = false;
    _rebuild();
  }
}

QCoro::Task<bool> TalvoQuillaryScreenState::_suspend(bool suspended) {
  if (!suspended && _switching) co_return false;
  if (suspended) {
    _accessValidated = false;
    if (mounted() && !_revoked) {
      _overlayShown = true;
      _rebuild();
    }
  }
  if (!_controller) co_return true;
  const MountedToken alive = _mounted.token();
  bool failed = false;
  try {
    QCoro::Task<void> sending = _controller->setAccessSuspended(suspended);
    co_await std::move(sending);
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return false;
  if (!failed) co_return true;
  if (mounted() && !_revoked) {
    _overlayShown = true;
    _overlayMessage = QString::fromUtf8(text::kSuspendFailed);
    _status(_overlayMessage, true);
    _rebuild();
  }
  co_return false;
}

void TalvoQuillaryScreenState::_revoke() {
  if (_revoked || _disposed) return;
  _revoked = true;
  _statusErrorValue = nullptr;
  _statusMessage = QString::fromUtf8(text::kRevoked);
  _statusNeedsAttention = true;
  _accessNotifier.setValue(false);
  // No copy of the book file stays in memory.
  if (auto memory = TalvoQuillarySourceMemory::instance().memory()) memory->clear();
  if (_accessCheck) _accessCheck->dispose();
  _syncTimer.reset();
  _syncDeadline.reset();
  if (_failureReporter) _failureReporter->dispose();
  if (_repository) _repository->dispose();
  _rebuild();
  detach(suspendQuietly(_suspend(true)), QStringLiteral("TalvoQuillaryScreen.revoke"));
  // Last: the pending opening resumes inside this call and sees the revoked state.
  if (_openingCompleter && !_openingCompleter->isCompleted()) {
    _openingCompleter->completeError(
        std::make_exception_ptr(QuillaryAccessException(QStringLiteral("authentication_changed"))));
  }
}

void TalvoQuillaryScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (_disposed || !_accessCheck) return;
  const bool foreground = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  if (foreground == _accessCheck->active()) return;
  // The generation moves first, so the cancelled request finds its check overtaken.
  std::optional<CancelToken> running = _accessCancelToken;
  _accessCheck->setActive(foreground);
  if (!foreground && running) running->cancel(QStringLiteral("Reader backgrounded"));
}

void TalvoQuillaryScreenState::connectionChanged(const std::vector<ConnectivityResult>& results) {
  if (_disposed) return;
  _offline = std::find(results.begin(), results.end(), ConnectivityResult::none) != results.end();
  if (_offline && _repository) _repository->cancelNetworkRequests();
  if (_closing) return;
  if (!_offline) detach(_reauthorize(), QStringLiteral("TalvoQuillaryScreen.online"));
  _backgroundSync();
}

// The server answered, so it is reachable whatever the system says of the network (a missing
// default route, a reading that never updates): notes left on the device go up now rather than
// at the next connectivity change. A pass's own replies start nothing.
void TalvoQuillaryScreenState::_serverAnswered() {
  if (_disposed || _revoked || _closing) return;
  _offline = false;
  const auto passRunning = [this] { return _syncInFlight && !_syncInFlight->isDone(); };
  if (!_notesWaiting || passRunning()) return;
  // After the reply's own call chain has unwound.
  const MountedToken alive = _mounted.token();
  QMetaObject::invokeMethod(
      screen,
      [this, alive, passRunning] {
        if (alive && !_disposed && _notesWaiting && !passRunning()) _backgroundSync();
      },
      Qt::QueuedConnection);
}

}  // namespace talvo
