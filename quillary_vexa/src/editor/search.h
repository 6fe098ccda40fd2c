#pragma once

// The PDF text search bar that takes the header's place while the student finds printed text,
// and the small pieces the reader's search and navigator panels share: the field rules and the
// progress ring.

#include "chrome/editor_chrome.h"
#include "controller/search_results.h"
#include "utils/mounted.h"
#include "vexa/ui/text_field.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace talvo {
class Timer;
class TimerFactory;
}  // namespace talvo
namespace vexa::ui {
class FrameScheduler;
}

namespace quillary_vexa {

class QuillaryController;

// Turns a caught failure into the text shown to the student (the editor's `_message`).
using QuillaryErrorText = std::function<QString(const std::exception_ptr&)>;

// Field rules, counted in the UTF-16 units the controller's checks count, so a text a field
// keeps is never refused for its length. The cap cuts a longer edit (as a paste is cut) without
// splitting a surrogate pair; the refusal keeps the previous text.
vexa::ui::InputFilter quillaryLengthCap(qsizetype max);
vexa::ui::InputFilter quillaryRefuseLongOrNul(qsizetype max);

// A flat button holding the symbol's icon, its tooltip the accessible name too.
QPushButton* quillarySymbolButton(const QuillaryChromeConfiguration& configuration, QuillaryIconSymbol symbol,
                                  const QColor& color, const QString& tooltip, const char* key, QWidget* parent,
                                  int size = 40, int iconSize = 22);
// A text button in `color` that never takes the keyboard focus, faded while disabled.
QPushButton* quillaryTextButton(const QString& text, const QColor& color, const char* key, QWidget* parent);
// `color` at `alpha`.
QColor quillaryFaded(QColor color, double alpha);
// Runs a clean-up command whose failure changes nothing.
QCoro::Task<void> quillaryIgnoreFailure(QCoro::Task<void> task);

// The 16-pixel progress indicator of the reader's bars and panels (stroke 2).
class QuillaryProgressRing : public QWidget {
 public:
  QuillaryProgressRing(QColor color, int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// Finds text in the PDF underneath the open document. Typing searches 280 ms after the last
// change; every query change, leaving the foreground and disposal clear the engine's search,
// and answers of an older query are dropped by their generation.
class QuillarySearchBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDebounce{280};
  static constexpr qsizetype kMaxPhrase = 256;

  struct Inputs {
    QuillaryController* controller = nullptr;  // must outlive the bar
    QuillaryChromeConfiguration configuration{};
    QuillaryErrorText message{};
    std::function<void()> onClose{};
    QString initialQuery{};
    talvo::TimerFactory* timers = nullptr;       // null: the system timers
    vexa::ui::FrameScheduler* frames = nullptr;  // null: the process's scheduler
  };

  explicit QuillarySearchBar(Inputs inputs, QWidget* parent = nullptr);
  ~QuillarySearchBar() override;

  void _queryChanged(const QString& text, bool schedule = true);
  QCoro::Task<void> _show(int64_t index);
  void _lifecycleChanged();

  // What the bar shows.
  QString statusText() const;
  const std::optional<QuillarySearchResults>& results() const { return _results; }
  int64_t current() const { return _current; }
  bool searchPending() const { return _searchPending; }
  vexa::ui::TextField* field() const { return field_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> _search(QString phrase, int64_t generation);
  QCoro::Task<void> _clear(int64_t generation);
  QCoro::Task<void> _focusChrome();
  void _submit();
  void _refresh();

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  talvo::TimerFactory& timers_;
  talvo::Mounted mounted_;
  vexa::ui::TextField* field_;
  QWidget* ring_;
  QLabel* status_;
  QPushButton* previous_;
  QPushButton* next_;

  int64_t _focusGeneration = 0;
  std::unique_ptr<talvo::Timer> _debounce;
  std::optional<QuillarySearchResults> _results;
  int64_t _generation = 0;
  int64_t _current = -1;
  bool _searchPending = false;
  bool _navigating = false;
  bool _resumed = true;
  std::exception_ptr _error;
};

}  // namespace quillary_vexa
