#pragma once

#include "editor/editor.h"
#include "models/books.h"
#include "reader_errors/quillary_errors.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vexa::ui {
enum class AppLifecycleState;
}

namespace talvo {

class PreferencesStore;
class TalvoQuillaryUxStore;

// What the local reader runs on; each empty member means the process's own.
struct LocalBookReaderScreenServices {
  quillary_vexa::QuillaryEditorServices editor;
  // The preferences that may hold the book's older notes (SharedValueHelper's).
  std::function<std::shared_ptr<PreferencesStore>()> preferences;
};

// Reads a book the student keeps on this computer: the file is read here, its notes stay in
// the engine's annotation object store under a document id and scope of this device and
// member, with no server document, sync or history. When the member signs out or changes,
// the engine is suspended and a panel blocks the editor for good.
class LocalBookReaderScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit LocalBookReaderScreen(Books book, QWidget* parent = nullptr,
                                 LocalBookReaderScreenServices services = {});
  ~LocalBookReaderScreen() override;

  const Books& book() const { return book_; }
  bool accessEnded() const { return _accessEnded; }
  quillary_vexa::QuillaryEditor* editor() const { return editor_; }
  // The app's lifecycle as this screen follows it.
  void didChangeAppLifecycleState(vexa::ui::AppLifecycleState state);

 private:
  quillary_vexa::QuillaryEditorInputs _buildReader();
  QCoro::Task<void> _open(quillary_vexa::QuillaryController& controller);
  bool _authorized() const;
  void _check(const MountedToken& alive) const;
  QCoro::Task<void> _applyAccess(bool suspended);
  void endAccess();
  QWidget* accessEndedPanel(QWidget* parent) const;
  QWidget* noticesView(QWidget* parent) const;

  Books book_;
  LocalBookReaderScreenServices services_;
  std::shared_ptr<TalvoQuillaryUxStore> _uxStore;
  std::optional<QuillaryCredentials> openedCredentials_;
  quillary_vexa::QuillaryController* controller_ = nullptr;
  Subscription userSubscription_;
  bool _accessEnded = false;
  bool _disposed = false;
  bool _foreground = true;
  std::vector<QString> _notices;  // what the book opened without, shown under the reader
  quillary_vexa::QuillaryEditor* editor_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
