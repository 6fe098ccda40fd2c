#pragma once

// The reader's page list: a lazy two-column grid of the document's pages, narrowed by a typed
// page number or a search of the PDF text, with bookmarks, paper page insertion and removal of
// added pages.

#include "chrome/editor_chrome.h"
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
#include <set>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace talvo {
class Timer;
class TimerFactory;
}  // namespace talvo
namespace vexa::ui {
class LazyListView;
class TextField;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryController;
struct QuillaryState;
class QuillaryUxPreferences;

// A typed page number: trimmed, Arabic-Indic and Extended Arabic-Indic digits read as ASCII,
// an optional sign, "0x" for hexadecimal. Nothing for any other text.
std::optional<int64_t> quillaryParsePageNumber(const QString& text);

// The pages a grid shows: 1..pages, kept when bookmarked (in the bookmarks view) and matched
// (while there is a query).
std::vector<int64_t> quillaryVisiblePages(int64_t pages, bool showingBookmarks, const std::set<int64_t>& bookmarks,
                                          const std::optional<std::set<int64_t>>& matches);

class QuillaryPageNavigator : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDebounce{280};
  static constexpr int kCompactHeight = 280;
  static constexpr std::chrono::milliseconds kLongPress{500};

  struct Inputs {
    QuillaryController* controller = nullptr;  // must outlive the panel
    QuillaryUxPreferences* uxPreferences = nullptr;
    bool docked = false;
    // The docked form hands a chosen page here; the sheet form closes its route with it.
    std::function<QCoro::Task<void>(int64_t page)> onPageChosen{};
    QuillaryChromeConfiguration configuration{};
    QuillaryErrorText describeError{};
    QuillaryTransientWrapper trackTransient{};
    talvo::TimerFactory* timers = nullptr;  // null: the system timers
  };

  explicit QuillaryPageNavigator(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryPageNavigator() override;

  // The height the panel takes of `available` (less the keyboard): whole when docked or
  // expanded, else 94 %.
  int preferredHeight(int available) const;

  QCoro::Task<void> _load();
  void _queryChanged(const QString& text, bool schedule = true);
  QCoro::Task<void> _setBookmarks(std::vector<int64_t> pages, bool enabled);
  QCoro::Task<void> _insertAfter(int64_t afterPage);
  QCoro::Task<void> _remove(int64_t page);
  QCoro::Task<void> _open(int64_t page);
  QCoro::Task<void> _choosePage(int64_t page);
  void _lifecycleChanged();

  bool _editable() const;
  bool _canInsert() const;
  bool _canRemove(int64_t page) const;

  // What the panel shows, for tests and the benchmark.
  std::vector<int64_t> visiblePages() const;
  bool compact() const { return compact_; }
  bool busy() const { return busy_; }
  bool searching() const { return searching_; }
  bool selecting() const { return selecting_; }
  bool expanded() const { return expanded_; }
  const std::set<int64_t>& bookmarks() const { return bookmarks_; }
  const std::set<int64_t>& selection() const { return selection_; }
  vexa::ui::TextField* field() const { return field_; }
  vexa::ui::LazyListView* grid() const { return grid_; }
  QString bodyText() const;
  // Selection mode, as "Select" or a long press starts it.
  void setSelecting(bool selecting, std::optional<int64_t> first = std::nullopt);
  void toggleSelected(int64_t page);
  void setShowingBookmarks(bool showing);
  // The bookmark button of the selection bar.
  void bookmarkSelection();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const QuillaryState& state() const;
  QuillaryChromeConfiguration config() const;
  QCoro::Task<void> _focusSearch();
  QCoro::Task<void> _clear(int64_t generation);
  QCoro::Task<void> _search(QString text, int64_t generation);
  QCoro::Task<void> _pageMenu(int64_t page, QWidget* anchor);
  QCoro::Task<void> _viewMenu(QWidget* anchor);
  QWidget* _tile(int index, QWidget* parent);
  QWidget* _track(QWidget* content);
  void rebuild();
  void rebuildNow();
  void rebuildHeader();
  void rebuildFooter();

  Inputs inputs_;
  talvo::TimerFactory& timers_;
  talvo::Mounted mounted_;
  talvo::Subscription stateListener_;

  vexa::ui::TextField* field_;
  QPushButton* clear_;
  QWidget* titleRow_;
  QPushButton* beforeFirst_;
  QWidget* errorRow_;
  QLabel* errorText_;
  QPushButton* retry_;
  QLabel* limited_;
  QStackedLayout* body_;
  QWidget* spinner_;
  QLabel* message_;
  vexa::ui::LazyListView* grid_;
  QWidget* footer_;
  std::vector<int64_t> visible_;

  int64_t focusGeneration_ = 0;
  std::set<int64_t> selection_;
  std::set<int64_t> bookmarks_;
  std::optional<std::set<int64_t>> matches_;
  std::unique_ptr<talvo::Timer> searchTimer_;
  std::unique_ptr<talvo::Timer> pressTimer_;
  int64_t queryGeneration_ = 0;
  bool showingBookmarks_ = false;
  bool loadingBookmarks_ = true;
  bool busy_ = false;
  bool searching_ = false;
  bool selecting_ = false;
  bool expanded_ = false;
  bool truncated_ = false;
  bool choosingPaper_ = false;
  bool compact_ = false;
  bool rebuildScheduled_ = false;
  std::exception_ptr actionError_;
  std::exception_ptr searchError_;
};

}  // namespace quillary_vexa
