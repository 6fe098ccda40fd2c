#pragma once

#include "models/books.h"
#include "models/note_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class PathProtectionPlatformService;
class PdfAnnotationRemoteSaver;
class PdfAnnotationStore;
class PdfPlatformService;
class SecurePdfStorageService;
class TimerFactory;
struct PdfAnnotationIdentity;

// What the basic viewer works with; `production()` reads the installed platform capabilities
// and the preferences opened at start-up.
struct PdfViewerDependencies {
  std::shared_ptr<const PdfPlatformService> pdfService;
  std::shared_ptr<PathProtectionPlatformService> pathProtection;
  std::shared_ptr<SecurePdfStorageService> documentCache;
  std::shared_ptr<PdfAnnotationStore> annotationStore;
  std::shared_ptr<PdfAnnotationRemoteSaver> annotationSaver;
  std::function<PdfAnnotationIdentity()> identityProvider;
  // Called after a server book was saved; its failures are ignored.
  std::function<QCoro::Task<void>()> refreshRemoteBooks;
  bool annotationsEnabled = false;
  std::chrono::milliseconds debounceDelay{3000};
  std::chrono::milliseconds safetySaveInterval{5000};
  TimerFactory* timers = nullptr;  // the system's when null

  // StateError "PlatformCapabilitiesRegistry is not installed" before start-up installed the
  // capabilities, "Local storage is not initialized." before the preferences were opened.
  static PdfViewerDependencies production();
};

enum class PdfSaveStatus { dirty, saving, saved, failed };

namespace pdf_viewer_detail {
class PdfViewerState;
}

// The basic viewer: a private copy of the PDF shown through the platform's PDF service, its
// annotations kept as one XFDF text (on the server for a server book, in the preferences
// otherwise), saved every few seconds, on request and once more on leaving. The state outlives
// the widget so that a viewer closed while it opens or saves still stores and releases
// everything.
class PdfViewer : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    // Held, not copied: a server save replaces the record's pdfData in place.
    std::shared_ptr<Books> book;
    std::optional<NoteModel> note;
  };

  // Exactly one of book and note (ArgumentError "PdfViewer requires exactly one book or
  // note."); the production dependencies and the signed-in member's identity are read here
  // and fail with their state errors.
  explicit PdfViewer(Fields fields, QWidget* parent = nullptr);
  PdfViewer(Fields fields, PdfViewerDependencies dependencies, QWidget* parent = nullptr);
  ~PdfViewer() override;

  // The back button and a refused back navigation; concurrent requests share one close.
  QCoro::Task<void> requestClose();

  // What the screen shows, for tests and the save control.
  PdfSaveStatus saveStatus() const;
  std::optional<QString> errorMessage() const;
  bool isLoaded() const;
  bool leavingAllowed() const;
  QWidget* sessionView() const;

  // Rebuilds the widgets from the state.
  void rebuild();
  // Pops this viewer's route once leaving is allowed.
  void closeRoute();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void attachRoute();
  void showFrameBody();
  void showViewArea();

  std::shared_ptr<pdf_viewer_detail::PdfViewerState> state_;
  QWidget* content_ = nullptr;
  QWidget* frame_ = nullptr;
  QWidget* frameBody_ = nullptr;
  QWidget* frameBodyChild_ = nullptr;
  std::optional<QString> shownFrameMessage_;
  QWidget* viewArea_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* saveControl_ = nullptr;
  QWidget* corner_ = nullptr;
  bool routeAttached_ = false;
};

}  // namespace talvo
