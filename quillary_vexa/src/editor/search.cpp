// The PDF text search bar: a debounced query, a result token from the engine, and stepping
// through the matches. Every wait re-checks that the bar still exists and that its query has
// not moved on; a late answer is dropped, never shown.

#include "editor/search.h"

#include "chrome/chrome_style.h"
#include "controller/codec_values.h"
#include "controller/controller.h"
#include "editor/app_foreground.h"
#include "editor/editor.h"
#include "model/tool_preferences.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillary_vexa {

vexa::ui::InputFilter quillaryLengthCap(qsizetype max) {
  return [max](const QString& proposed) -> std::optional<QString> {
    if (codeUnits(proposed) <= max) return proposed;
    qsizetype end = max;
    // A character outside the basic plane takes two units, and cutting between them would leave
    // half of it. With max 5, four letters and one such character make 6 units; the unit at index
    // 4 is a high surrogate, so only the four letters stay.
    if (end > 0 && proposed.at(end - 1).isHighSurrogate()) --end;
    return proposed.left(end);
  };
}

// Unlike the cap above, this returns no value instead of a shortened text. With max 3, "abcd"
// gives nothing here, while the cap gives "abc". A text of exactly max units passes both.
vexa::ui::InputFilter quillaryRefuseLongOrNul(qsizetype max) {
  return [max](const QString& proposed) -> std::optional<QString> {
    if (codeUnits(proposed) > max || proposed.contains(QChar(u'\0'))) return std::nullopt;
    return proposed;
  };
}

QuillaryProgressRing::QuillaryProgressRing(QColor color, int size, QWidget* parent)
    : QWidget(parent), color_(color) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuillaryProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: from the top
  // through three quarters, leaving the upper left quarter open. The inset of 1 is half the pen's
  // width, so the stroke is not clipped at the edge.
  painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
}

QPushButton* quillarySymbolButton(const QuillaryChromeConfiguration& configuration, QuillaryIconSymbol symbol,
                                  const QColor& color, const QString& tooltip, const char* key, QWidget* parent,
                                  int size, int iconSize) {
  QPushButton* button = quillaryFlatButton(parent, QSize(size, size));
  button->setObjectName(QString::fromLatin1(key));
  quillaryMark(button, tooltip, false);
  // The preview's tintFit casts this layout to QHBoxLayout when it swaps the icon, so the type has
  // to stay the same.
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(symbol, color, iconSize, button);
  // The icon lies over the button and would otherwise take the clicks meant for it.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  return button;
}

// Works on its own copy and replaces the alpha instead of multiplying it: a colour at 0.5 faded
// with 0.38 ends at 0.38.
QColor quillaryFaded(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

QPushButton* quillaryTextButton(const QString& text, const QColor& color, const char* key, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(key));
  // A click leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setMinimumHeight(40);
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 12px;"
                                       " font-weight: 600; } QPushButton:disabled { color: %2; }")
                            .arg(color.name(QColor::HexArgb), quillaryFaded(color, 0.38).name(QColor::HexArgb)));
  return button;
}

// The task is moved into this coroutine's frame, so a caller can drop the handle and the work
// still runs to its end. Meant for clean-up whose failure nobody could act on.
QCoro::Task<void> quillaryIgnoreFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

QuillarySearchBar::QuillarySearchBar(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      configuration_(inputs_.configuration.resolve(parent)),
      timers_(inputs_.timers ? *inputs_.timers : talvo::systemTimerFactory()) {
  setObjectName(QStringLiteral("quillary-search-bar"));
  const QColor foreground = quillaryForeground(configuration_, parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 4, 4);
  column->setSpacing(0);

  auto* first = new QHBoxLayout();
  first->setContentsMargins(12, 0, 0, 0);
  first->setSpacing(0);
  first->addWidget(configuration_.symbolIcon(QuillaryIconSymbol::search, foreground, 22, this));
  first->addSpacing(8);
  field_ = new vexa::ui::TextField(this);
  field_->setObjectName(QStringLiteral("quillary-search-field"));
  field_->setPlaceholderText(configuration_.searchLabel());
  field_->setFrame(false);
  // Typed or pasted text beyond kMaxPhrase is cut. The initial query is tested separately below
  // and refused instead of cut.
  field_->addInputFilter(quillaryLengthCap(kMaxPhrase));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; font-size: 15px; }")
                            .arg(foreground.name(QColor::HexArgb)));
  // Focus changes of the field arrive through this filter and lead to _focusChrome.
  field_->installEventFilter(this);
  first->addWidget(field_, 1);
  QPushButton* close = quillarySymbolButton(configuration_, QuillaryIconSymbol::close, foreground,
                                    configuration_.closeSearchLabel(), "quillary-search-close", this);
  // The bar does not remove itself; closing is left to the host's function.
  connect(close, &QPushButton::clicked, this, [this] {
    if (inputs_.onClose) inputs_.onClose();
  });
  first->addWidget(close);
  column->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setContentsMargins(12, 0, 0, 0);
  second->setSpacing(0);
  ring_ = new QuillaryProgressRing(foreground, 16, this);
  ring_->setObjectName(QStringLiteral("quillary-search-progress"));
  second->addWidget(ring_);
  second->addSpacing(8);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("quillary-search-status"));
  status_->setWordWrap(true);
  // The counter is laid out left to right; it still starts at the bar's leading edge.
  const bool rightToLeft = vexa::ui::Environment::of(parent).isRightToLeft();
  // Qt mirrors left and right in a right-to-left layout unless AlignAbsolute is set. The side is
  // chosen by hand here, and mirroring would turn it round again.
  status_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  // Room for two lines: a line spacing of 15 gives 2 * 15 + 2 = 32, so a long error message cannot
  // stretch the bar further.
  status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing() + 2);
  status_->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt;").arg(foreground.name(QColor::HexArgb)));
  second->addWidget(status_, 1);
  previous_ = quillarySymbolButton(configuration_, QuillaryIconSymbol::previous, foreground,
                           configuration_.previousSearchLabel(), "quillary-search-previous", this);
  next_ = quillarySymbolButton(configuration_, QuillaryIconSymbol::next, foreground, configuration_.nextSearchLabel(),
                       "quillary-search-next", this);
  // No range test is needed here, because _show refuses an index outside the matches.
  connect(previous_, &QPushButton::clicked, this, [this] { QCoro::Task<void> shown = _show(_current - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { QCoro::Task<void> shown = _show(_current + 1); });
  second->addWidget(previous_);
  second->addWidget(next_);
  column->addLayout(second);

  // The edit has passed the field's rules when this runs (the field's own slot comes first).
  connect(field_, &QLineEdit::textEdited, this, [this](const QString&) { _queryChanged(field_->text()); });
  connect(field_, &vexa::ui::TextField::submitted, this, [this](const QString&) { _submit(); });
  connect(&vexa::ui::Environment::of(parent), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this](vexa::ui::AppLifecycleState) { _lifecycleChanged(); });

  const QString initial = inputs_.initialQuery;
  if (codeUnits(initial) <= kMaxPhrase && !initial.contains(QChar(u'\0'))) {
    // A blank query is not an error; the field stays empty and the hint is shown.
    if (!initial.trimmed().isEmpty()) {
      field_->setValue(initial);
      vexa::ui::FrameScheduler& frames =
          inputs_.frames ? *inputs_.frames : vexa::ui::FrameScheduler::instance();
      // The bar may be destroyed before the frame ends, so the callback holds a guarded pointer.
      // The first query then takes the same debounced path as typed text.
      QPointer<QuillarySearchBar> self(this);
      frames.addPostFrameCallback([self, phrase = initial.trimmed()] {
        if (self) self->_queryChanged(phrase);
      });
    }
  } else {
    _error = std::make_exception_ptr(talvo::ArgumentError(QStringLiteral("Invalid initial search phrase")));
  }
  _refresh();
  // Comes after the event filter was installed, so the focus gained here reaches _focusChrome too.
  field_->setFocus();
}

QuillarySearchBar::~QuillarySearchBar() {
  ++_focusGeneration;
  ++_generation;
  _debounce.reset();
  // The field is a child and lives until the QWidget base is destroyed, after this class's members
  // are gone. Its last focus events must not come back here.
  field_->removeEventFilter(this);
  // The engine outlives the bar and may still hold the search, so it is cleared unless it has been
  // disposed of. No one is left to show a failure to.
  if (inputs_.controller && !inputs_.controller->isDisposed()) {
    QCoro::Task<void> cleared = quillaryIgnoreFailure(inputs_.controller->clearSearch());
  }
}

void QuillarySearchBar::_queryChanged(const QString& text, bool schedule) {
  // The new number outdates each search, clear and step that is still waiting; they compare it
  // after their wait and drop their result.
  const int64_t generation = ++_generation;
  _debounce.reset();
  const QString phrase = text.trimmed();
  _results.reset();
  _current = -1;
  // A step that was interrupted returns without resetting this flag, so it has to be done here or
  // the arrow buttons would stay disabled.
  _navigating = false;
  _error = nullptr;
  // Nothing is searched for a blank phrase or in the background. The old results are cleared in
  // those cases as well.
  _searchPending = schedule && _resumed && !phrase.isEmpty();
  _refresh();
  QCoro::Task<void> cleared = _clear(generation);
  if (!_searchPending) return;
  QPointer<QuillarySearchBar> self(this);
  // Each edit drops the previous timer, so typing "a" and then "ab" within the delay searches only
  // for "ab".
  _debounce = timers_.singleShot(kDebounce, [self, phrase, generation] {
    if (self) QCoro::Task<void> searched = self->_search(phrase, generation);
  });
}

QCoro::Task<void> QuillarySearchBar::_clear(int64_t generation) {
  const talvo::MountedToken alive = mounted_.token();
  try {
    QCoro::Task<void> clear = inputs_.controller->clearSearch();
    co_await std::move(clear);
  } catch (...) {
    // A failed clear is reported only while its query is still the current one; otherwise it would
    // put an error over a newer search.
    if (!alive || _generation != generation) co_return;
    _error = std::current_exception();
    _searchPending = false;
    _refresh();
  }
}

// The phrase is taken by value because the coroutine goes on after the timer's callback, which
// held it, has returned.
QCoro::Task<void> QuillarySearchBar::_search(QString phrase, int64_t generation) {
  const talvo::MountedToken alive = mounted_.token();
  try {
    QCoro::Task<QuillarySearchResults> asked = inputs_.controller->search(phrase);
    QuillarySearchResults answer = co_await std::move(asked);
    if (!alive || _generation != generation) co_return;
    _results = std::move(answer);
    _searchPending = false;
    _refresh();
  } catch (...) {
    // The same test as for an answer: the failure of an old search must not end the waiting state
    // of a newer one.
    if (!alive || _generation != generation) co_return;
    _searchPending = false;
    _error = std::current_exception();
    _refresh();
    co_return;
  }
  // No wait lies between the test of the generation and this line, so _results is still the answer
  // just stored. Without matches _current stays -1.
  if (!_results->matches.empty()) co_await _show(0);
}

QCoro::Task<void> QuillarySearchBar::_show(int64_t index) {
  // The range test also makes the ends firm: stepping back from match 0 asks for -1 and is
  // refused, so there is no wrapping round. A second step during a running one is ignored.
  if (!_results || _navigating || index < 0 || index >= static_cast<int64_t>(_results->matches.size())) co_return;
  const talvo::MountedToken alive = mounted_.token();
  const int64_t generation = _generation;
  _navigating = true;
  _refresh();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> shown = inputs_.controller->showSearchResult(*_results, index);
    co_await std::move(shown);
  } catch (...) {
    failure = std::current_exception();
  }
  // Leaves _navigating alone, because _queryChanged has already reset it and it may now belong to
  // a newer step.
  if (!alive || _generation != generation) co_return;
  // A failed step keeps _current, so the arrows still count from the last match that was shown.
  if (failure) {
    _error = failure;
  } else {
    _current = index;
    _error = nullptr;
  }
  _navigating = false;
  _refresh();
}

void QuillarySearchBar::_submit() {
  // Enter starts the query afresh, even with the text unchanged, and goes through the debounce
  // like an edit.
  _queryChanged(field_->text());
  field_->clearFocus();
}

void QuillarySearchBar::_lifecycleChanged() {
  const bool resumed = quillaryInForeground(vexa::ui::Environment::of(this).lifecycleState());
  if (resumed == _resumed) return;
  // Stored before the call, because _queryChanged reads it to decide whether to search. Going to
  // the background drops the results, and coming back searches again for the text in the field.
  _resumed = resumed;
  _queryChanged(field_->text(), _resumed);
}

bool QuillarySearchBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    QCoro::Task<void> focused = _focusChrome();
  }
  // The event is only observed and goes on to the field, which needs it for its own focus
  // handling.
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> QuillarySearchBar::_focusChrome() {
  // Counted for a loss of focus too, which then returns at once. That is enough to outdate a
  // request still waiting from the earlier gain.
  const int64_t focusGeneration = ++_focusGeneration;
  if (!field_->hasFocus()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* controller = inputs_.controller;
  const int64_t generation = _generation;
  try {
    QCoro::Task<void> focus = controller->focusChrome();
    co_await std::move(focus);
  } catch (...) {
    // The error is shown only if nothing has moved on: the same controller, focus change and
    // query, and the field still focused.
    if (!alive || inputs_.controller != controller || _focusGeneration != focusGeneration ||
        _generation != generation || !field_->hasFocus()) {
      co_return;
    }
    _error = std::current_exception();
    _refresh();
  }
}

QString QuillarySearchBar::statusText() const {
  // The order of the tests sets the priority: an error hides everything else, then comes a running
  // search, then the hint when there is no answer yet.
  if (_error) return inputs_.message ? inputs_.message(_error) : configuration_.strings().text(QStringLiteral("The editor could not finish this action."));
  if (_searchPending) return configuration_.searchingLabel();
  if (!_results) return configuration_.searchHintLabel();
  if (!_results->matches.empty()) {
    // _current counts from 0 and the label from 1: index 2 of 7 is passed as 3 and 7. Until the
    // first match has been shown, _current is -1 and the label gets 0.
    return configuration_.searchResultLabel(static_cast<int>(_current + 1),
                                            static_cast<int>(_results->matches.size()), _results->truncated);
  }
  return configuration_.noSearchResultsLabel();
}

void QuillarySearchBar::_refresh() {
  const int64_t count = _results ? static_cast<int64_t>(_results->matches.size()) : 0;
  ring_->setVisible(_searchPending);
  status_->setText(statusText());
  // With 3 matches, index 0 disables Previous and index 2 disables Next, since 2 + 1 is not below
  // 3. If the first jump failed, _current is -1 and Next leads to match 0.
  previous_->setEnabled(!_navigating && _current >= 1);
  next_->setEnabled(!_navigating && _current + 1 < count);
}

// The editor's side: opening the bar in reading mode, and closing it.

QCoro::Task<void> QuillaryEditor::_startSearch(QString initialQuery) {
  if (!_ready || _blocked() || _busy || _state.textEditing || _state.imageCropping || _preferences->toggling()) {
    co_return;
  }
  QPointer<QuillaryEditor> self(this);
  Command command = [self, initialQuery](QuillaryController& controller) -> QCoro::Task<void> {
    // Remembers whether this command itself switched to reading mode, so that closing the search
    // undoes only its own switch.
    bool entered = false;
    if (!self->_state.readOnlyPreview && !self->_preferences->reading()) {
      talvo::SharedTask<void> toggled = self->_preferences->toggleReading();
      co_await toggled;
      entered = true;
    }
    // The editor may have been destroyed while the mode was being switched.
    if (!self) co_return;
    // A search opened again over an open one keeps the mode the first one found.
    if (!self->_searching) self->_searchEnteredReading = entered;
    // Asked again because the answer may have changed during that wait.
    if (self->_blocked()) co_return;
    self->_searching = true;
    self->_initialQuery = initialQuery;
    ++self->_searchGeneration;
    self->_rebuild();
    QCoro::Task<void> insets = self->_updateViewportInsets(controller);
    co_await std::move(insets);
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
}

QCoro::Task<void> QuillaryEditor::_closeSearch() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // Takes effect at once, before the queued command runs, so the rebuild already shows the editor
  // without the search.
  _searching = false;
  _rebuild();
  QPointer<QuillaryEditor> self(this);
  Command command = [self](QuillaryController& controller) -> QCoro::Task<void> {
    // The mode goes back first and the insets follow, so they are worked out for the mode the
    // editor ends in.
    QCoro::Task<void> restored = self->_restoreModeAfterSearch();
    co_await std::move(restored);
    if (!self) co_return;
    QCoro::Task<void> insets = self->_updateViewportInsets(controller);
    co_await std::move(insets);
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
}

QCoro::Task<void> QuillaryEditor::_restoreModeAfterSearch() {
  if (!_searchEnteredReading) co_return;
  // Cleared before the wait, so a second close cannot switch the mode again.
  _searchEnteredReading = false;
  // If reading mode was already left while the search was open, toggling would turn it on again
  // instead of off.
  if (_state.readOnlyPreview || !_preferences->reading()) co_return;
  talvo::SharedTask<void> toggled = _preferences->toggleReading();
  co_await toggled;
}

}  // namespace quillary_vexa
