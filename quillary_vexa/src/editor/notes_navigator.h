#pragma once

// The notes navigator: the student's highlights, comments, sticky notes and other notes as the
// engine's notes index lists them, searched and filtered by kind, each shown in the document
// with a tap.

#include "chrome/editor_chrome.h"
#include "controller/search_results.h"
#include "editor/search.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace talvo {
class ChangeNotifier;
class Timer;
class TimerFactory;
}  // namespace talvo
namespace vexa::ui {
class FrameScheduler;
class LazyListView;
class TextField;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryController;
struct QuillaryState;

class QuillaryNotesNavigator : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPause{220};
  static constexpr qsizetype kMaxQuery = 256;

  struct Inputs {
    QuillaryController* controller = nullptr;  // must outlive the panel
    QuillaryChromeConfiguration configuration{};
    QuillaryErrorText describeError{};
    std::function<void()> onClose{};
    std::function<void()> onNoteShown{};
    talvo::ChangeNotifier* hostChanges = nullptr;
    std::function<std::optional<QuillaryChromeConfiguration>()> configurationProvider{};
    talvo::TimerFactory* timers = nullptr;       // null: the system timers
    vexa::ui::FrameScheduler* frames = nullptr;  // null: the process's scheduler
  };

  // The values whose change refreshes the list.
  struct Identity {
    const QuillaryController* controller = nullptr;
    int64_t pageRemovalEpoch = 0;
    int64_t revision = 0;
    bool isOpen = false;
    bool supportsAnnotationIndex = false;
    bool supportsAnnotationEditing = false;
    bool readOnlyPreview = false;
    bool accessSuspended = false;
    bool operator==(const Identity&) const = default;
  };

  struct EntryKey {
    QString pageId;
    std::optional<QString> objectId;
    QuillaryAnnotationKind kind = QuillaryAnnotationKind::highlight;
    bool operator==(const EntryKey&) const = default;
  };

  explicit QuillaryNotesNavigator(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryNotesNavigator() override;

  // A host rebuild: new inputs for the same panel.
  void setInputs(Inputs inputs);
  QuillaryChromeConfiguration effectiveConfiguration() const;

  void _refresh();
  QCoro::Task<void> _load(int64_t epoch);
  QCoro::Task<void> _open(int64_t index, bool edit = false);
  // Applies `update` and rebuilds, never inside a frame's layout pass: there the rebuild
  // waits for the end of the frame.
  void _change(const std::function<void()>& update);
  void _showAll();
  void _clearSearch();
  void _setKind(std::optional<QuillaryAnnotationKind> kind);

  bool _available() const;
  bool _canEdit(const QuillaryAnnotationEntry& entry) const;

  // What the panel shows.
  const std::optional<QuillaryAnnotationResults>& results() const { return results_; }
  bool loading() const { return loading_; }
  const std::optional<QuillaryAnnotationKind>& kindFilter() const { return kind_; }
  const std::optional<EntryKey>& lastShown() const { return lastShown_; }
  vexa::ui::TextField* field() const { return field_; }
  vexa::ui::LazyListView* list() const { return list_; }
  QString bodyText() const;
  int rebuildCount() const { return rebuilds_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const QuillaryState& state() const;
  QuillaryChromeConfiguration config() const;
  Identity identity() const;
  void _stateChanged();
  void _hostChanged();
  QCoro::Task<void> _focusChrome();
  QCoro::Task<void> _kindMenu(QWidget* anchor);
  QWidget* _row(int index, QWidget* parent);
  void rebuild();

  Inputs inputs_;
  talvo::TimerFactory& timers_;
  vexa::ui::FrameScheduler& frames_;
  talvo::Mounted mounted_;
  talvo::Subscription stateListener_;
  talvo::Subscription hostListener_;

  QPushButton* refresh_;
  QPushButton* close_;
  QLabel* title_;
  vexa::ui::TextField* field_;
  QPushButton* clear_;
  QPushButton* kindButton_;
  QWidget* progress_;
  QWidget* errorRow_;
  QLabel* errorText_;
  QPushButton* retry_;
  QStackedLayout* body_;
  QLabel* unavailable_;
  vexa::ui::LazyListView* list_;
  QWidget* empty_;
  QLabel* emptyText_;
  QPushButton* showAll_;
  QLabel* truncated_;

  std::unique_ptr<talvo::Timer> loadTimer_;
  std::optional<QuillaryAnnotationKind> kind_;
  std::optional<QuillaryAnnotationResults> results_;
  std::exception_ptr error_;
  bool loading_ = false;
  bool inFlight_ = false;
  bool opening_ = false;
  int64_t requestEpoch_ = 0;
  int64_t focusGeneration_ = 0;
  Identity identity_;
  std::optional<EntryKey> lastShown_;
  bool rebuildScheduled_ = false;
  int rebuilds_ = 0;
};

}  // namespace quillary_vexa
