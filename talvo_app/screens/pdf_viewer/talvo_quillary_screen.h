#pragma once

#include "controller/xfdf_ink_migration.h"
#include "models/books.h"
#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_prepared_book.h"
#include "platform/quillary/talvo_recovery_selection.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillary_vexa {
class QuillaryControllerObjects;
}

namespace vexa::ui {
class Environment;
class FrameScheduler;
}  // namespace vexa::ui

namespace talvo {

class ConnectivitySource;
class QuillaryRepository;
class TimerFactory;
class TalvoQuillaryScreenState;

// What the reader screen runs on besides the app's own services. Every member may stay empty:
// the process's timers, connectivity, environment and reader client are used then. A retried
// opening and a branch switch hand the same services to the screen that replaces this one.
struct TalvoQuillaryScreenServices {
  TimerFactory* timers = nullptr;                 // access check, cover flush, debounces
  ConnectivitySource* connectivity = nullptr;     // the system's reachability when null
  vexa::ui::Environment* environment = nullptr;   // lifecycle and locale; Environment::of when null
  vexa::ui::FrameScheduler* frames = nullptr;     // the editor's frames
  std::function<std::unique_ptr<QuillaryRepository>(QuillaryDocumentKind)> repository;
  // Stores the opened book (its document, its record as JSON and the annotation objects) for
  // offline study; without it the screen's repository stores it (`downloadOffline`).
  std::function<QCoro::Task<void>(QuillaryRemoteDocument, Json,
                                  std::shared_ptr<quillary_vexa::QuillaryControllerObjects>)>
      offlineDownload;
};

// The study reader for one server book or note: readies the document for the engine, keeps
// it bound to the signed-in account and the server's permission, hosts the editor and saves
// on leaving. Pushed as a page route on the root navigator; object name "TalvoQuillaryScreen".
class TalvoQuillaryScreen : public QWidget {
 public:
  // `prepared`: a document the caller already opened (with its older-notes migration);
  // none makes the screen open it. `recoverySwitch`: only when reopening on another branch.
  TalvoQuillaryScreen(Books book, QuillaryDocumentKind kind,
                      std::optional<QuillaryPreparedBook> prepared = std::nullopt,
                      quillary_vexa::QuillaryLegacyImportPolicy legacyImportPolicy =
                          quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                      std::optional<TalvoRecoverySwitch> recoverySwitch = std::nullopt,
                      QWidget* parent = nullptr, TalvoQuillaryScreenServices services = {});
  ~TalvoQuillaryScreen() override;

  const Books& book() const;
  QuillaryDocumentKind kind() const;
  const std::optional<TalvoRecoverySwitch>& recoverySwitch() const;
  const TalvoQuillaryScreenServices& services() const;

  // The screen's state (tests and the screens built on it read it).
  TalvoQuillaryScreenState& state() const { return *state_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::unique_ptr<TalvoQuillaryScreenState> state_;
};

}  // namespace talvo
