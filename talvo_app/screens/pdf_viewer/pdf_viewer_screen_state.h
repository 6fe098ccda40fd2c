#pragma once

// The basic viewer's state, shared by the widget (pdf_viewer_screen.cpp) and the opening,
// save and close steps (pdf_viewer_screen_flow.cpp). Private to this folder.

#include "helper/pdf_annotation_persistence.h"
#include "screens/pdf_viewer/pdf_viewer_document.h"
#include "screens/pdf_viewer/pdf_viewer_screen.h"
#include "utils/clock.h"
#include "utils/shared_task.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {
class PdfSession;
}

namespace talvo::pdf_viewer_detail {

// Lives as long as the widget or any running step: steps hold it by shared handle, and after
// the widget is gone they still store what is unsaved and release the copy and the session.
class PdfViewerState : public std::enable_shared_from_this<PdfViewerState> {
 public:
  using Self = std::shared_ptr<PdfViewerState>;

  PdfViewerState(PdfViewerDependencies dependencies, PdfAnnotationIdentity identity,
                 PdfViewerDocument document, std::shared_ptr<Books> book);

  // Set once.
  const PdfViewerDependencies dependencies;
  const PdfAnnotationIdentity identity;
  const PdfViewerDocument document;
  const std::shared_ptr<Books> book;  // the caller's record; null for a note

  std::shared_ptr<PdfSession> session;
  std::optional<int> subscription;
  std::optional<QString> cachedPath;
  QPointer<QWidget> view;

  std::unique_ptr<Timer> debounceTimer;
  std::unique_ptr<Timer> safetyTimer;
  std::unique_ptr<Timer> hideTimer;

  SharedTask<void> initialization;
  SharedTask<void> saveChain = SharedTask<void>::completed();
  std::optional<SharedTask<void>> close;
  std::optional<SharedTask<void>> release;

  QString currentXfdf;
  std::optional<QString> errorMessage;

  PdfSaveStatus saveStatus = PdfSaveStatus::saved;
  bool saveControlVisible = false;

  qint64 revision = 0;
  qint64 savedRevision = 0;

  bool loaded = false;
  bool leavingAllowed = false;
  bool disposed = false;

  QPointer<PdfViewer> widget;

  bool closing() const { return close.has_value(); }
  bool mounted() const { return widget && !disposed; }
  TimerFactory& timers() const;

  // The steps; each takes the state by shared handle so it outlives the widget.
  static void start(const Self& self);
  static QCoro::Task<void> initialize(Self self);
  static QCoro::Task<QString> loadInitialXfdf(Self self);
  static void onSessionEvent(const Self& self, bool loaded);
  void markChanged(const QString& xfdf, bool force = false);
  void setSaveStatus(PdfSaveStatus status);
  void scheduleSaveControlHide();
  static QCoro::Task<void> queueSaveOperation(Self self,
                                              std::function<QCoro::Task<void>()> operation);
  static QCoro::Task<void> captureAndPersist(Self self);
  static QCoro::Task<void> persistSnapshot(Self self);
  static QCoro::Task<void> persistCurrent(Self self);
  static void refreshRemoteBooks(const Self& self);
  static void startSafetySave(const Self& self);
  static void runSafetySave(const Self& self);
  static void saveNow(const Self& self);
  static void scheduleDebouncedSave(const Self& self);
  static QCoro::Task<void> saveInBackground(Self self);
  static QCoro::Task<void> requestClose(Self self);
  static QCoro::Task<void> runClose(Self self);
  void showRecoverableSaveError();
  static QCoro::Task<void> handleInitializationFailure(Self self, QString message);
  static QCoro::Task<void> handleSessionFailure(Self self, QString message);
  static QCoro::Task<void> persistDirtyAndRelease(Self self);
  static QCoro::Task<void> releaseResources(Self self);
  static QCoro::Task<void> releaseResourcesOnce(Self self);
  static QCoro::Task<void> releaseAfterInitialization(Self self);
  static void retryInitialization(const Self& self);
  static void dispose(const Self& self);

  void rebuild();
  void cancelTimers();
  void cancelSubscription();
  void dropView();
};

}  // namespace talvo::pdf_viewer_detail
