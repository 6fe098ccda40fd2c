// The basic viewer's steps: opening, the save chain and its triggers, closing, failures and
// releasing. Everything runs on the GUI thread; every step checks again after each wait
// whether the viewer was disposed or a close has started.

#include "helper/secure_pdf_storage.h"
#include "platform/path_protection_platform_service.h"
#include "platform/pdf/pdf_platform_service.h"
#include "screens/pdf_viewer/pdf_viewer_screen_state.h"
#include "utils/error_reporting.h"

namespace talvo::pdf_viewer_detail {

namespace {

QString unableToOpen() { return QStringLiteral("Unable to open document."); }
QString couldNotSecure() { return QStringLiteral("Could not secure the document cache. Try again."); }
QString openingCancelled() { return QStringLiteral("Opening the PDF was cancelled."); }
QString documentFailed() { return QStringLiteral("The PDF document could not be opened."); }
QString eventsFailed() { return QStringLiteral("Unable to continue displaying the PDF."); }
QString closeFailed() { return QStringLiteral("Could not save annotations. Try closing again."); }
QString context(const char* step) { return QStringLiteral("pdf viewer ") + QLatin1String(step); }

// The operation after the chain; the chain never fails (its runs are swallowed).
QCoro::Task<void> runAfter(SharedTask<void> previous,
                           std::function<QCoro::Task<void>()> operation) {
  co_await previous;
  auto running = operation();
  co_await std::move(running);
}

// Makes a link for the save chain that ends together with the run but never throws, so one failed
// save does not fail those queued behind it.
QCoro::Task<void> swallow(SharedTask<void> run) {
  try {
    co_await run;
  } catch (...) {
  }
}

// A new single flight: `slot` holds its future until the caller drops it.
Completer<void> beginFlight(std::optional<SharedTask<void>>& slot) {
  Completer<void> completer;
  slot = completer.future();
  return completer;
}

QCoro::Task<void> ignoringFailure(std::function<QCoro::Task<void>()> call) {
  try {
    // The call itself stands inside the try as well, since it may throw before it returns a task.
    auto running = call();
    co_await std::move(running);
  } catch (...) {
  }
}

PdfDocumentRequest requestFor(const QString& path) { return PdfDocumentRequest{path}; }

// Of the two operations for the save queue, this one exports from the session first, while the
// snapshot one stores the text already held. Both keep the state alive until their run is over.
std::function<QCoro::Task<void>()> captureOperation(const PdfViewerState::Self& self) {
  return [self] { return PdfViewerState::captureAndPersist(self); };
}

std::function<QCoro::Task<void>()> snapshotOperation(const PdfViewerState::Self& self) {
  return [self] { return PdfViewerState::persistSnapshot(self); };
}

// Listens to the new session's events and builds its view.
void adoptSession(const PdfViewerState::Self& self) {
  // The state owns the session and the session keeps these callbacks, so a strong capture would
  // close a cycle and neither would be freed.
  const std::weak_ptr<PdfViewerState> weak = self;
  self->subscription = self->session->listen(
      [weak](const PdfSessionEvent& event) {
        if (auto state = weak.lock()) {
          PdfViewerState::onSessionEvent(state, std::holds_alternative<PdfDocumentLoaded>(event));
        }
      },
      {},
      [weak](std::exception_ptr) {
        if (auto state = weak.lock()) {
          detach(PdfViewerState::handleSessionFailure(state, eventsFailed()), context("events"));
        }
      });
  self->view = self->session->buildView(self->mounted() ? self->widget.data() : nullptr);
  self->rebuild();
}

// A save started by a timer or the button: its failure shows on the save control.
QCoro::Task<void> saveReportingFailure(PdfViewerState::Self self) {
  bool failed = false;
  try {
    auto saving = PdfViewerState::queueSaveOperation(self, captureOperation(self));
    co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  // When storing failed, savedRevision is still behind revision, so the next safety save tries
  // again.
  if (failed) self->setSaveStatus(PdfSaveStatus::failed);
}

// An exported text together with the revision it belongs to. Callers take the text over only if
// the state still has that revision; otherwise a newer change arrived during the export.
struct Export {
  qint64 revision = 0;
  QString xfdf;
};

// Finishes the tool in use and exports; the revision is taken before either wait.
QCoro::Task<Export> exportCurrent(PdfViewerState::Self self) {
  Export result;
  result.revision = self->revision;
  // This copy keeps the session object alive through both waits, even if a release takes it out of
  // the state meanwhile.
  std::shared_ptr<PdfSession> session = self->session;
  auto committing = session->commitActiveTool();
  co_await std::move(committing);
  auto exporting = session->exportXfdf();
  result.xfdf = co_await std::move(exporting);
  co_return result;
}

}  // namespace

PdfViewerState::PdfViewerState(PdfViewerDependencies dependencies_, PdfAnnotationIdentity identity_,
                               PdfViewerDocument document_, std::shared_ptr<Books> book_)
    : dependencies(std::move(dependencies_)),
      identity(std::move(identity_)),
      document(std::move(document_)),
      book(std::move(book_)) {}

TimerFactory& PdfViewerState::timers() const {
  return dependencies.timers ? *dependencies.timers : systemTimerFactory();
}

void PdfViewerState::rebuild() {
  if (mounted()) widget->rebuild();
}

void PdfViewerState::cancelTimers() {
  debounceTimer.reset();
  safetyTimer.reset();
  hideTimer.reset();
}

// Needs the session to unlisten, so it has to run before the session is taken out of the state.
void PdfViewerState::cancelSubscription() {
  if (subscription && session) session->unlisten(*subscription);
  subscription.reset();
}

// The view is deleted later, so that handlers of it still on the call stack can finish.
void PdfViewerState::dropView() {
  if (view) view->deleteLater();
  view = nullptr;
}

// The task is kept so that a close or a disposal can wait for the opening to end before it
// releases anything.
void PdfViewerState::start(const Self& self) { self->initialization = SharedTask<void>(initialize(self)); }

// Copies the PDF, protects the copy, loads the annotation text, opens the session and adopts it.
// After each wait a disposed viewer releases what it has so far, while a closing one just returns,
// because runClose() waits for this task and releases afterwards.
QCoro::Task<void> PdfViewerState::initialize(Self self) {
  std::optional<QString> failure;
  try {
    auto copying = self->dependencies.documentCache->copyToSecureStorage(self->document.documentKey,
                                                                          self->document.source);
    const QString path = co_await std::move(copying);
    // Recorded before the checks below, because the release finds the file to delete only through
    // this field.
    self->cachedPath = path;
    // If the viewer was disposed during the copy, dispose() saw neither session nor path and
    // started no release, so it has to happen here.
    if (self->disposed) {
      auto releasing = releaseResources(self);
      co_await std::move(releasing);
      co_return;
    }
    if (self->closing()) co_return;

    auto protecting = self->dependencies.pathProtection->protect(path);
    const PlatformVoidResult protection = co_await std::move(protecting);
    // An unprotected copy is not opened; the failure handler below deletes it.
    if (!protection.isSuccess()) {
      failure = couldNotSecure();
    } else {
      if (self->disposed) {
        auto releasing = releaseResources(self);
        co_await std::move(releasing);
        co_return;
      }
      if (self->closing()) co_return;

      auto loading = loadInitialXfdf(self);
      const QString xfdf = co_await std::move(loading);
      self->currentXfdf = xfdf;
      if (self->disposed) {
        auto releasing = releaseResources(self);
        co_await std::move(releasing);
        co_return;
      }
      if (self->closing()) co_return;

      auto opening = self->dependencies.pdfService->open(requestFor(path));
      const PlatformResult<std::shared_ptr<PdfSession>> opened = co_await std::move(opening);
      if (const auto* success = opened.asSuccess()) {
        // Stored before the checks, so that a release can close the session even if the viewer has
        // gone.
        self->session = success->value;
        if (self->disposed) {
          auto releasing = releaseResources(self);
          co_await std::move(releasing);
          co_return;
        }
        if (self->closing()) co_return;
        adoptSession(self);
        self->rebuild();
      } else if (const auto* refused = opened.asFailure()) {
        // A refusal shows the service's own message, whereas an exception shows a fixed text.
        failure = refused->message;
      } else {
        failure = openingCancelled();
      }
    }
  } catch (...) {
    failure = unableToOpen();
  }
  // Handled out here because co_await is not allowed inside a catch block.
  if (failure) {
    auto failing = handleInitializationFailure(self, *failure);
    co_await std::move(failing);
  }
}

// Gives the text that later exports are compared with. A server book takes it from the record in
// memory, other documents from the annotation store, where a missing entry counts as empty.
QCoro::Task<QString> PdfViewerState::loadInitialXfdf(Self self) {
  if (!self->dependencies.annotationsEnabled) co_return QString();
  if (self->document.kind == PdfDocumentKind::remoteBook) co_return QString(self->book->pdfData);
  auto loading = self->dependencies.annotationStore->load(
      self->document.documentKey, self->document.legacyId, self->identity.memberId);
  const std::optional<QString> stored = co_await std::move(loading);
  co_return stored.value_or(QString());
}

// The loaded event opens the way for saving, since captures are skipped until then. Any other
// event is treated as a failure that ends the session.
void PdfViewerState::onSessionEvent(const Self& self, bool documentLoaded) {
  if (documentLoaded) {
    self->loaded = true;
    if (self->dependencies.annotationsEnabled) startSafetySave(self);
    return;
  }
  // The session's own text is not shown.
  detach(handleSessionFailure(self, documentFailed()), context("document"));
}

// Takes over a new text and counts the revision up; the text is unsaved as long as savedRevision
// is below revision. With both at 3, a changed text gives revision 4 and the status dirty, while
// an equal text changes nothing unless forced.
void PdfViewerState::markChanged(const QString& xfdf, bool force) {
  if (!force && xfdf == currentXfdf) return;
  currentXfdf = xfdf;
  revision += 1;
  errorMessage.reset();
  setSaveStatus(PdfSaveStatus::dirty);
}

void PdfViewerState::setSaveStatus(PdfSaveStatus status) {
  // A repeated status returns here, so a safety save that finds nothing new neither restarts the
  // hide timer nor brings the control back.
  if (saveStatus == status) return;
  saveStatus = status;
  if (status == PdfSaveStatus::saved) {
    scheduleSaveControlHide();
  } else {
    hideTimer.reset();
    saveControlVisible = true;
  }
  rebuild();
}

void PdfViewerState::scheduleSaveControlHide() {
  hideTimer.reset();
  const std::weak_ptr<PdfViewerState> weak = weak_from_this();
  hideTimer = timers().singleShot(std::chrono::milliseconds(2000), [weak] {
    auto self = weak.lock();
    // The status is checked again so that only a save control still showing saved is hidden.
    if (!self || self->saveStatus != PdfSaveStatus::saved) return;
    self->saveControlVisible = false;
    self->rebuild();
  });
}

// Runs saves strictly one after another. If A is running, B waits for A and C for B; when A
// throws, only A's caller sees it and B still runs.
QCoro::Task<void> PdfViewerState::queueSaveOperation(Self self,
                                                     std::function<QCoro::Task<void>()> operation) {
  SharedTask<void> run(runAfter(self->saveChain, std::move(operation)));
  // The chain moves on before the wait below, so a save requested during this run lines up behind
  // it.
  self->saveChain = SharedTask<void>(swallow(run));
  co_await run;
}

QCoro::Task<void> PdfViewerState::captureAndPersist(Self self) {
  if (!self->session || !self->loaded) co_return;
  auto exporting = exportCurrent(self);
  const Export exported = co_await std::move(exporting);
  // If the revision moved during the export, the held text is newer than the exported one and is
  // kept.
  if (exported.revision == self->revision) self->markChanged(exported.xfdf);
  if (self->savedRevision < self->revision) {
    self->setSaveStatus(PdfSaveStatus::saving);
    auto persisting = persistSnapshot(self);
    co_await std::move(persisting);
    // A change made while storing leaves the status dirty: revision 5 is stored, the change makes
    // it 6, and 5 is below 6.
    self->setSaveStatus(self->savedRevision < self->revision ? PdfSaveStatus::dirty
                                                             : PdfSaveStatus::saved);
  } else {
    // Needed after saveNow(), which has already set saving: with nothing new to store the status
    // must still return to saved.
    self->setSaveStatus(PdfSaveStatus::saved);
  }
}

QCoro::Task<void> PdfViewerState::persistSnapshot(Self self) {
  if (self->savedRevision >= self->revision) co_return;
  // Revision and text are taken together before the wait, so that savedRevision later names
  // exactly the text that was stored.
  const qint64 taken = self->revision;
  const QString xfdf = self->currentXfdf;
  const bool server = self->document.kind == PdfDocumentKind::remoteBook;
  if (server) {
    // The id is set whenever the kind is remoteBook, so it can be read without a check.
    auto saving = self->dependencies.annotationSaver->saveBook(*self->document.serverBookId, xfdf);
    co_await std::move(saving);
    // Replaced only once the server save has succeeded; a failure throws above and leaves the
    // record as it was.
    self->book->pdfData = xfdf;
  } else {
    auto saving = self->dependencies.annotationStore->save(self->document.documentKey,
                                                           self->identity.memberId, xfdf);
    co_await std::move(saving);
  }
  if (taken > self->savedRevision) self->savedRevision = taken;
  if (server) refreshRemoteBooks(self);
}

// Stores until no revision is left unsaved, waiting for other queued saves before it looks again.
// A failed run throws out of the loop, so a store that keeps failing cannot make it spin.
QCoro::Task<void> PdfViewerState::persistCurrent(Self self) {
  while (self->savedRevision < self->revision) {
    auto persisting = queueSaveOperation(self, snapshotOperation(self));
    co_await std::move(persisting);
    SharedTask<void> chain = self->saveChain;
    co_await chain;
  }
}

void PdfViewerState::refreshRemoteBooks(const Self& self) {
  const auto& refresh = self->dependencies.refreshRemoteBooks;
  if (!refresh) return;
  detach(ignoringFailure(refresh), context("refresh"));
}

void PdfViewerState::startSafetySave(const Self& self) {
  // One periodic timer is enough, so a second call, as after a failed close, changes nothing if it
  // still runs.
  if (self->safetyTimer) return;
  const std::weak_ptr<PdfViewerState> weak = self;
  self->safetyTimer = self->timers().periodic(self->dependencies.safetySaveInterval, [weak] {
    if (auto state = weak.lock()) runSafetySave(state);
  });
}

void PdfViewerState::runSafetySave(const Self& self) {
  // A close makes its own final save, so the timer adds none beside it.
  if (self->closing() || self->disposed) return;
  detach(saveReportingFailure(self), context("safety save"));
}

void PdfViewerState::saveNow(const Self& self) {
  if (self->closing() || self->disposed || !self->loaded) return;
  self->debounceTimer.reset();
  // Set before the run is queued, so the control is disabled at once even if an earlier save is
  // still running.
  self->setSaveStatus(PdfSaveStatus::saving);
  detach(saveReportingFailure(self), context("save"));
}

void PdfViewerState::scheduleDebouncedSave(const Self& self) {
  if (!self->loaded || self->closing()) return;
  // Each call starts the delay again, so the save comes one full delay, 3 seconds by default,
  // after the last call.
  self->debounceTimer.reset();
  const std::weak_ptr<PdfViewerState> weak = self;
  self->debounceTimer = self->timers().singleShot(self->dependencies.debounceDelay, [weak] {
    if (auto state = weak.lock()) detach(saveInBackground(state), context("debounced save"));
  });
}

QCoro::Task<void> PdfViewerState::saveInBackground(Self self) { return saveReportingFailure(self); }

// Saves, releases and leaves, once for all concurrent requests. After a success the slot stays
// filled and later requests end at once; after a failure it is emptied so that closing can be
// tried again.
QCoro::Task<void> PdfViewerState::requestClose(Self self) {
  if (self->close) {
    SharedTask<void> running = *self->close;
    co_await running;
    co_return;
  }
  // The close future is held before the close runs, so a request made while it runs shares it.
  Completer<void> completer = beginFlight(self->close);
  const SharedTask<void> mine = completer.future();
  // Carries the failure out of the catch block, where the waits that follow would not be allowed.
  bool failed = false;
  try {
    auto closing = runClose(self);
    co_await std::move(closing);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    // Must come before the calls below, because scheduleDebouncedSave() does nothing while a close
    // is under way.
    if (self->close && self->close->sameAs(mine)) self->close.reset();
    // With the widget gone nobody can try again, so one last attempt to store is made and
    // everything is released.
    if (self->disposed) {
      auto releasing = persistDirtyAndRelease(self);
      co_await std::move(releasing);
    } else {
      // runClose() cancelled the timers, so saving in the background has to be started again.
      startSafetySave(self);
      scheduleDebouncedSave(self);
      self->showRecoverableSaveError();
    }
  }
  // Completed after a failure too, so requests sharing this close end without an exception.
  completer.complete();
}

// The order matters: no new timed saves, then the end of the opening, then the end of queued
// saves. Only then are session and text settled enough for the final export.
QCoro::Task<void> PdfViewerState::runClose(Self self) {
  self->cancelTimers();
  SharedTask<void> opening = self->initialization;
  if (opening.isValid()) co_await opening;
  SharedTask<void> chain = self->saveChain;
  co_await chain;
  if (self->dependencies.annotationsEnabled && self->session && self->loaded) {
    self->setSaveStatus(PdfSaveStatus::saving);
    auto exporting = exportCurrent(self);
    const Export exported = co_await std::move(exporting);
    // Forced: leaving stores the current text once more even when nothing changed.
    if (exported.revision == self->revision) self->markChanged(exported.xfdf, true);
    // A failure leaves from here before anything is released, so the document stays open for
    // another attempt.
    auto persisting = persistCurrent(self);
    co_await std::move(persisting);
    self->setSaveStatus(PdfSaveStatus::saved);
  }
  auto releasing = releaseResources(self);
  co_await std::move(releasing);
  // Set before the rebuild, which passes it on to the route, and before the route is closed.
  self->leavingAllowed = true;
  if (self->mounted()) {
    self->rebuild();
    self->widget->closeRoute();
  }
}

void PdfViewerState::showRecoverableSaveError() {
  if (!mounted()) return;
  // The fields are set directly and followed by one rebuild, because setSaveStatus() would skip it
  // if the status were already failed, and the message would not appear.
  saveStatus = PdfSaveStatus::failed;
  saveControlVisible = true;
  errorMessage = closeFailed();
  rebuild();
}

QCoro::Task<void> PdfViewerState::handleInitializationFailure(Self self, QString message) {
  auto releasing = releaseResources(self);
  co_await std::move(releasing);
  // Releasing happens even without a widget; the rest only concerns the screen.
  if (!self->mounted()) co_return;
  self->leavingAllowed = true;
  self->errorMessage = message;
  self->dropView();
  self->rebuild();
}

// Unlike a failed opening, a failed session may hold unsaved annotations, so these are stored
// before the release.
QCoro::Task<void> PdfViewerState::handleSessionFailure(Self self, QString message) {
  auto releasing = persistDirtyAndRelease(self);
  co_await std::move(releasing);
  if (!self->mounted()) co_return;
  self->leavingAllowed = true;
  self->errorMessage = message;
  self->dropView();
  self->rebuild();
}

// Stores what it can and releases in any case. A failed export still leaves the held text to be
// stored, and a failed store does not stop the release.
QCoro::Task<void> PdfViewerState::persistDirtyAndRelease(Self self) {
  self->cancelTimers();
  const bool enabled = self->dependencies.annotationsEnabled;
  if (enabled) {
    SharedTask<void> chain = self->saveChain;
    co_await chain;  // never fails
    if (self->session && self->loaded) {
      std::optional<Export> exported;
      try {
        auto exporting = exportCurrent(self);
        exported = co_await std::move(exporting);
      } catch (...) {
      }
      // An export overtaken by a newer change is dropped. One that is taken over is forced, so it
      // is stored even when equal to the held text.
      if (exported && exported->revision == self->revision) {
        self->markChanged(exported->xfdf, true);
      }
    }
    try {
      auto persisting = persistCurrent(self);
      co_await std::move(persisting);
    } catch (...) {
    }
  }
  auto releasing = releaseResources(self);
  co_await std::move(releasing);
}

// Concurrent callers share one release. The slot is emptied at the end because a retry opens a new
// session and a new copy, which need a release of their own.
QCoro::Task<void> PdfViewerState::releaseResources(Self self) {
  if (self->release) {
    SharedTask<void> running = *self->release;
    co_await running;
    co_return;
  }
  Completer<void> completer = beginFlight(self->release);
  const SharedTask<void> mine = completer.future();
  auto releasing = releaseResourcesOnce(self);
  co_await std::move(releasing);  // never fails
  // Emptied before the completer wakes the waiting callers, so none of them finds a finished
  // release in the slot.
  if (self->release && self->release->sameAs(mine)) self->release.reset();
  completer.complete();
}

QCoro::Task<void> PdfViewerState::releaseResourcesOnce(Self self) {
  self->debounceTimer.reset();
  self->safetyTimer.reset();
  self->cancelSubscription();
  // Taken out of the state before the wait, so that other steps running meanwhile no longer find a
  // session that is closing.
  if (std::shared_ptr<PdfSession> session = std::exchange(self->session, nullptr)) {
    try {
      auto closing = session->close();
      co_await std::move(closing);
    } catch (...) {
    }
  }
  // The copy is deleted only after the session reading it was closed; a failure to close does not
  // keep the file from being deleted.
  if (std::optional<QString> path = std::exchange(self->cachedPath, std::nullopt)) {
    try {
      auto deleting = self->dependencies.documentCache->deleteSecurePdf(*path);
      co_await std::move(deleting);
    } catch (...) {
    }
  }
}

QCoro::Task<void> PdfViewerState::releaseAfterInitialization(Self self) {
  SharedTask<void> opening = self->initialization;
  if (opening.isValid()) co_await opening;
  // A close begun during the wait does its own saving and releasing.
  if (self->closing()) co_return;
  auto releasing = persistDirtyAndRelease(self);
  co_await std::move(releasing);
}

// Returns the state to that of a fresh viewer and opens again. The rebuild before start() replaces
// the error with the indicator, and leaving once more goes through the close.
void PdfViewerState::retryInitialization(const Self& self) {
  if (self->disposed || self->closing()) return;
  self->leavingAllowed = false;
  self->errorMessage.reset();
  self->dropView();
  self->loaded = false;
  self->rebuild();
  start(self);
}

void PdfViewerState::dispose(const Self& self) {
  self->disposed = true;
  self->cancelTimers();
  self->cancelSubscription();
  // A running close finishes the work itself. Without session or path there is nothing to release
  // yet, and an opening still copying cleans up when it sees disposed.
  if (!self->closing() && (self->session || self->cachedPath)) {
    detach(releaseAfterInitialization(self), context("dispose"));
  }
}

}  // namespace talvo::pdf_viewer_detail
