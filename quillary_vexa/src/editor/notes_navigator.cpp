// The notes navigator. Each refresh starts a request epoch and asks the engine once, 220 ms
// later; at most one query is in flight, and a refresh made during it is served by one more
// query right after it. Answers of an older epoch, of another controller or arriving while the
// index is no longer allowed are dropped.

#include "editor/notes_navigator.h"

#include "chrome/chrome_style.h"
#include "controller/controller.h"
#include "utils/change_notifier.h"
#include "utils/clock.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/text_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quillary_vexa {
namespace {

// The list uses this one extent for its items, so a row can't grow with its text; _row() caps the
// excerpt's height for that reason.
constexpr int kRowHeight = 76;

// Gives #AARRGGBB, a form Qt style sheets accept, so faded colours keep their alpha: black with
// alpha 51 becomes #33000000. The plain name() form would drop it.
QString rgba(const QColor& color) { return color.name(QColor::HexArgb); }

// Comments and sticky notes share one symbol. The switch has no default, so a compiler that checks
// enum switches can point out a newly added kind.
QuillaryIconSymbol kindSymbol(QuillaryAnnotationKind kind) {
  switch (kind) {
    case QuillaryAnnotationKind::highlight: return QuillaryIconSymbol::highlighter;
    case QuillaryAnnotationKind::comment:
    case QuillaryAnnotationKind::sticky: return QuillaryIconSymbol::note;
    case QuillaryAnnotationKind::text: return QuillaryIconSymbol::text;
    case QuillaryAnnotationKind::bookmark: return QuillaryIconSymbol::bookmark;
    case QuillaryAnnotationKind::ink: return QuillaryIconSymbol::pen;
    case QuillaryAnnotationKind::image: return QuillaryIconSymbol::image;
    case QuillaryAnnotationKind::tape: return QuillaryIconSymbol::tape;
  }
  // Reached for a value that matches none of the cases, such as one produced by a cast.
  return QuillaryIconSymbol::note;
}

}  // namespace

// Builds the widget tree once; rebuild() later updates these same widgets in place. The
// initialisers of timers_ and frames_ read inputs_, so inputs_ must stay declared before them in
// the class. setInputs() does not choose either of them again.
QuillaryNotesNavigator::QuillaryNotesNavigator(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      timers_(inputs_.timers ? *inputs_.timers : talvo::systemTimerFactory()),
      frames_(inputs_.frames ? *inputs_.frames : vexa::ui::FrameScheduler::instance()) {
  setObjectName(QStringLiteral("quillary-notes-navigator"));
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, parent);
  const QColor accent = quillaryAccent(configuration);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  title_ = new QLabel(configuration.notesLabel(), this);
  title_->setObjectName(QStringLiteral("quillary-notes-title"));
  title_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(rgba(foreground)));
  header->addWidget(title_, 1);
  refresh_ = quillarySymbolButton(configuration, QuillaryIconSymbol::refresh, foreground,
                          configuration.strings().text(QStringLiteral("Refresh")), "quillary-notes-refresh", this);
  connect(refresh_, &QPushButton::clicked, this, [this] { _refresh(); });
  header->addWidget(refresh_);
  close_ = quillarySymbolButton(configuration, QuillaryIconSymbol::close, foreground,
                        configuration.strings().text(QStringLiteral("Close")), "quillary-notes-close", this);
  // The callback is looked up at click time, so one replaced through setInputs() takes effect
  // without reconnecting.
  connect(close_, &QPushButton::clicked, this, [this] {
    if (inputs_.onClose) inputs_.onClose();
  });
  header->addWidget(close_);
  column->addLayout(header);

  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("quillary-notes-search-box"));
  box->setFixedHeight(44);
  box->setStyleSheet(QStringLiteral("#quillary-notes-search-box { border: 1px solid %1; border-radius: 12px; }")
                         .arg(rgba(quillaryFaded(foreground, 0.2))));
  auto* boxRow = new QHBoxLayout(box);
  boxRow->setContentsMargins(12, 0, 4, 0);
  boxRow->addWidget(configuration.symbolIcon(QuillaryIconSymbol::search, foreground, 20, box));
  field_ = new vexa::ui::TextField(box);
  field_->setObjectName(QStringLiteral("quillary-notes-search"));
  field_->setFrame(false);
  field_->setPlaceholderText(configuration.strings().text(QStringLiteral("Search your notes")));
  field_->addInputFilter(quillaryRefuseLongOrNul(kMaxQuery));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(rgba(foreground)));
  // Focus changes of the field reach eventFilter(), which passes them on to _focusChrome(). The
  // destructor removes the filter again.
  field_->installEventFilter(this);
  boxRow->addWidget(field_, 1);
  clear_ = quillarySymbolButton(configuration, QuillaryIconSymbol::close, foreground,
                        configuration.strings().text(QStringLiteral("Clear search")), "quillary-notes-clear", box);
  connect(clear_, &QPushButton::clicked, this, [this] { _clearSearch(); });
  boxRow->addWidget(clear_);
  column->addWidget(box);
  // The edit has passed the field's rules when this runs; a refused edit changed nothing.
  connect(field_, &QLineEdit::textEdited, this, [this, last = std::make_shared<QString>()](const QString&) {
    if (field_->text() == *last) return;
    *last = field_->text();
    _refresh();
  });

  kindButton_ = new QPushButton(this);
  kindButton_->setObjectName(QStringLiteral("quillary-notes-kind"));
  // Clicking the button leaves the keyboard focus where it is, for example in the search field.
  kindButton_->setFocusPolicy(Qt::NoFocus);
  kindButton_->setMinimumHeight(44);
  // A QCoro task starts at once and goes on after its Task object is gone, so the menu outlives
  // this handler. That is why the coroutines here test a mounted token after each wait before they
  // touch members.
  connect(kindButton_, &QPushButton::clicked, this, [this] { QCoro::Task<void> menu = _kindMenu(kindButton_); });
  column->addWidget(kindButton_);

  progress_ = new QWidget(this);
  progress_->setObjectName(QStringLiteral("quillary-notes-progress"));
  progress_->setFixedHeight(2);
  progress_->setAttribute(Qt::WA_StyledBackground);
  progress_->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(accent)));
  column->addWidget(progress_);

  errorRow_ = new QWidget(this);
  errorRow_->setObjectName(QStringLiteral("quillary-notes-error"));
  auto* errorLine = new QHBoxLayout(errorRow_);
  errorLine->setContentsMargins(0, 0, 0, 0);
  errorText_ = new QLabel(errorRow_);
  errorText_->setObjectName(QStringLiteral("quillary-notes-error-text"));
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(foreground)));
  errorLine->addWidget(errorText_, 1);
  retry_ = quillaryTextButton(configuration.strings().text(QStringLiteral("Retry")), accent, "quillary-notes-retry", errorRow_);
  connect(retry_, &QPushButton::clicked, this, [this] { _refresh(); });
  errorLine->addWidget(retry_);
  column->addWidget(errorRow_);

  auto* bodyHolder = new QWidget(this);
  // Holds three pages, one shown at a time: unavailable, list and empty. rebuild() picks the page
  // from the current state.
  body_ = new QStackedLayout(bodyHolder);
  unavailable_ = new QLabel(configuration.strings().text(QStringLiteral("Notes are unavailable")), bodyHolder);
  unavailable_->setObjectName(QStringLiteral("quillary-notes-unavailable"));
  unavailable_->setAlignment(Qt::AlignCenter);
  unavailable_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(quillaryFaded(foreground, 0.7))));
  body_->addWidget(unavailable_);
  list_ = new vexa::ui::LazyListView(bodyHolder);
  list_->setObjectName(QStringLiteral("quillary-notes-list"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->viewport()->setAutoFillBackground(false);
  list_->setItemExtent(kRowHeight);
  list_->setSpacing(4, 0);
  // The list calls back with an index when it needs a row. The builder holds a bare this, so the
  // destructor has to take it away again.
  list_->setBuilder([this](int index, QWidget* holder) { return _row(index, holder); });
  body_->addWidget(list_);
  empty_ = new QWidget(bodyHolder);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(configuration.symbolIcon(QuillaryIconSymbol::note, quillaryFaded(foreground, 0.6), 32, empty_), 0,
                         Qt::AlignHCenter);
  emptyText_ = new QLabel(empty_);
  emptyText_->setObjectName(QStringLiteral("quillary-notes-empty"));
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyText_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(quillaryFaded(foreground, 0.7))));
  emptyColumn->addWidget(emptyText_);
  showAll_ = quillaryTextButton(configuration.strings().text(QStringLiteral("Show all notes")), accent, "quillary-notes-show-all", empty_);
  connect(showAll_, &QPushButton::clicked, this, [this] { _showAll(); });
  emptyColumn->addWidget(showAll_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  body_->addWidget(empty_);
  column->addWidget(bodyHolder, 1);

  truncated_ = new QLabel(this);
  truncated_->setObjectName(QStringLiteral("quillary-notes-truncated"));
  truncated_->setWordWrap(true);
  truncated_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(quillaryFaded(foreground, 0.7))));
  column->addWidget(truncated_);

  if (inputs_.controller) stateListener_ = inputs_.controller->addListener([this] { _stateChanged(); });
  if (inputs_.hostChanges) hostListener_ = inputs_.hostChanges->addListener([this] { _hostChanged(); });
  // Recorded before the first refresh, so a notification that changes none of these values does
  // not start a second one.
  identity_ = identity();
  rebuild();
  QPointer<QuillaryNotesNavigator> self(this);
  // The first query waits for the end of a frame. The panel may be destroyed before that, hence
  // the guarded pointer.
  frames_.addPostFrameCallback([self] {
    if (self) self->_refresh();
  });
}

// The child widgets are deleted by the QWidget destructor, after this class's members are gone.
// Whatever could call back into this object, namely the listeners, the timer, the event filter and
// the row builder, is therefore detached here first.
QuillaryNotesNavigator::~QuillaryNotesNavigator() {
  ++requestEpoch_;
  ++focusGeneration_;
  stateListener_.cancel();
  hostListener_.cancel();
  loadTimer_.reset();
  field_->removeEventFilter(this);
  list_->setBuilder({});
  // The engine is told to drop the query this panel left behind, and nothing waits for the result.
  // The controller pointer must be null or still valid at this point, since isDisposed() is called
  // on it.
  if (inputs_.controller && !inputs_.controller->isDisposed()) {
    QCoro::Task<void> cleared = quillaryIgnoreFailure(inputs_.controller->clearAnnotationQuery());
  }
}

// Both comparisons must come before the move, which overwrites the old inputs. With the same
// controller the results stay and the panel is just redrawn; another controller means a new
// subscription, a new identity and a full refresh.
void QuillaryNotesNavigator::setInputs(Inputs inputs) {
  const bool sameController = inputs.controller == inputs_.controller;
  const bool otherHost = inputs.hostChanges != inputs_.hostChanges;
  inputs_ = std::move(inputs);
  if (otherHost) {
    hostListener_.cancel();
    if (inputs_.hostChanges) hostListener_ = inputs_.hostChanges->addListener([this] { _hostChanged(); });
  }
  // The shown notes still belong to this controller, so it is enough to recheck the chosen kind
  // and rebuild.
  if (sameController) {
    _hostChanged();
    return;
  }
  stateListener_.cancel();
  if (inputs_.controller) stateListener_ = inputs_.controller->addListener([this] { _stateChanged(); });
  // Taken before _refresh(), so a later notification is compared with the new controller and not
  // with the old one.
  identity_ = identity();
  _refresh();
}

// The provider is asked on every call, so a host can change the configuration without calling
// setInputs(). When it returns nothing, the fixed configuration applies.
QuillaryChromeConfiguration QuillaryNotesNavigator::effectiveConfiguration() const {
  if (inputs_.configurationProvider) {
    if (std::optional<QuillaryChromeConfiguration> provided = inputs_.configurationProvider()) return *provided;
  }
  return inputs_.configuration;
}

QuillaryChromeConfiguration QuillaryNotesNavigator::config() const {
  // The cast gives both branches a common type: this is const here, while parentWidget() returns a
  // non-const pointer.
  return effectiveConfiguration().resolve(parentWidget() ? static_cast<const QWidget*>(parentWidget()) : this);
}

// Without a controller a default state stands in, so callers can read fields without a null check.
// _available() still tests the controller itself.
const QuillaryState& QuillaryNotesNavigator::state() const {
  static const QuillaryState none;
  return inputs_.controller ? inputs_.controller->value() : none;
}

// These eight values decide whether the loaded notes are still valid. If the revision goes from 7
// to 8, _stateChanged() refreshes; a notification that leaves all eight equal is ignored.
QuillaryNotesNavigator::Identity QuillaryNotesNavigator::identity() const {
  const QuillaryState& s = state();
  return {inputs_.controller, s.pageRemovalEpoch,       s.revision,        s.isOpen, s.supportsAnnotationIndex,
          s.supportsAnnotationEditing, s.readOnlyPreview, s.accessSuspended};
}

// The gate for querying, opening and choosing a kind. It is evaluated again after each wait,
// because the state can change in the meantime. A read-only preview still passes; it blocks just
// the editing.
bool QuillaryNotesNavigator::_available() const {
  const QuillaryState& s = state();
  return inputs_.controller && s.isOpen && s.supportsAnnotationIndex && !s.accessSuspended;
}

// Editing is limited to unlocked comments. Other entries can still be opened for showing.
bool QuillaryNotesNavigator::_canEdit(const QuillaryAnnotationEntry& entry) const {
  const QuillaryState& s = state();
  return _available() && s.supportsAnnotationEditing && !s.readOnlyPreview &&
         entry.kind == QuillaryAnnotationKind::comment && !entry.locked;
}

// The update runs at once, but the rebuild is deferred and shared: three changes made before it
// runs lead to one rebuild, which sees all three. Code after a call must therefore not expect the
// widgets to match the members yet. Once the panel is no longer mounted, the update is skipped as
// well.
void QuillaryNotesNavigator::_change(const std::function<void()>& update) {
  if (!mounted_.token()) return;
  update();
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  QPointer<QuillaryNotesNavigator> self(this);
  const auto rebuildLater = [self] {
    if (!self) return;
    // Cleared before rebuild(), so a change made during the rebuild schedules another one instead
    // of being lost.
    self->rebuildScheduled_ = false;
    self->rebuild();
  };
  // Inside a frame the rebuild waits for its end; otherwise for the next turn of the event
  // loop, so a row is never deleted inside its own click.
  if (frames_.inFrame()) {
    frames_.addPostFrameCallback(rebuildLater);
  } else {
    QMetaObject::invokeMethod(this, rebuildLater, Qt::QueuedConnection);
  }
}

// Raising the epoch makes earlier answers stale, and dropping the timer cancels a query still
// waiting out its pause. Two keystrokes 100 ms apart give epochs 5 and 6: the timer of 5 is gone
// before it fires, and the engine is asked once, for 6.
void QuillaryNotesNavigator::_refresh() {
  const int64_t epoch = ++requestEpoch_;
  loadTimer_.reset();
  _change([this] {
    results_.reset();
    lastShown_.reset();
    error_ = nullptr;
    // An _open() from the older epoch will not reset this flag, because its last line checks the
    // epoch. Without the reset here the rows would stay disabled.
    opening_ = false;
    // Set before the pause begins, so the progress line shows from the start. _load() also needs
    // it to be true.
    loading_ = _available();
  });
  if (inputs_.controller && !inputs_.controller->isDisposed()) {
    QCoro::Task<void> cleared = quillaryIgnoreFailure(inputs_.controller->clearAnnotationQuery());
  }
  // Nothing is scheduled while the index is unavailable. When that changes, _stateChanged() sees a
  // new identity and refreshes again.
  if (!_available()) return;
  QPointer<QuillaryNotesNavigator> self(this);
  loadTimer_ = timers_.singleShot(kPause, [self, epoch] {
    if (self) QCoro::Task<void> loaded = self->_load(epoch);
  });
}

QCoro::Task<void> QuillaryNotesNavigator::_load(int64_t epoch) {
  const talvo::MountedToken alive = mounted_.token();
  // A timer of an older epoch ends here.
  if (!alive || epoch != requestEpoch_) co_return;
  // When another query is in flight this call just leaves; the running one starts the follow-up at
  // its end.
  if (!_available() || !loading_ || inFlight_) co_return;
  inFlight_ = true;
  QuillaryController* controller = inputs_.controller;
  // The token is tested first, so no member is read after the panel has gone. The controller is
  // compared too, since setInputs() may have replaced it during the wait.
  const auto current = [&] { return alive && epoch == requestEpoch_ && _available() && inputs_.controller == controller; };
  try {
    // Kind and text are read now, after the pause, so the query uses the latest input. Outer
    // spaces are cut off: "  tax " is searched as "tax".
    QCoro::Task<QuillaryAnnotationResults> asked = controller->annotations(kind_, field_->text().trimmed());
    QuillaryAnnotationResults answer = co_await std::move(asked);
    if (current()) {
      _change([&] {
        results_ = std::move(answer);
        loading_ = false;
      });
    }
  } catch (...) {
    // A failure is dropped under the same conditions as an answer, so an outdated query can't put
    // an error over a newer one.
    if (current()) {
      const std::exception_ptr failure = std::current_exception();
      _change([&] {
        error_ = failure;
        loading_ = false;
      });
    }
  }
  if (!alive) co_return;
  // Reset for stale answers and failures as well; otherwise no later query could start.
  inFlight_ = false;
  // Serves a refresh whose timer fired during the query. Epoch 1 is waiting, a refresh makes 2,
  // and its timer leaves _load() because of inFlight_; when 1 returns, 2 is asked from here. If
  // the timer of 2 is still running, it will ask by itself, and asking here too would double the
  // query.
  if (requestEpoch_ != epoch && _available() && loading_ && !(loadTimer_ && loadTimer_->isActive())) {
    co_await _load(requestEpoch_);
  }
}

void QuillaryNotesNavigator::_stateChanged() {
  const Identity now = identity();
  if (now == identity_) return;
  // Stored before _refresh(), so a notification raised while refreshing finds no difference and
  // does not start another round.
  identity_ = now;
  _refresh();
}

// When the host no longer offers the chosen kind, the results filtered by it are useless, so the
// choice falls back to all kinds and a new query starts. Otherwise the results stay.
void QuillaryNotesNavigator::_hostChanged() {
  if (kind_) {
    const QList<QuillaryAnnotationKind>& offered = effectiveConfiguration().annotationKinds();
    if (!offered.contains(*kind_)) {
      kind_.reset();
      _refresh();
      return;
    }
  }
  // Changes no member; the call is made for the rebuild it schedules, which picks up new labels,
  // colours and callbacks.
  _change([] {});
}

bool QuillaryNotesNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    QCoro::Task<void> focused = _focusChrome();
  }
  // The event is passed on after being noticed, so the field still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> QuillaryNotesNavigator::_focusChrome() {
  // Raised before the early return, so losing focus also outdates a call in progress, and its late
  // failure is not reported.
  const int64_t generation = ++focusGeneration_;
  if (!field_->hasFocus() || !_available()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* controller = inputs_.controller;
  try {
    QCoro::Task<void> focus = controller->focusChrome();
    co_await std::move(focus);
  } catch (...) {
    // The error is shown just when it still concerns the present focus: same panel, same
    // controller, no focus change since, and the index still available.
    if (!alive || inputs_.controller != controller || focusGeneration_ != generation || !field_->hasFocus() ||
        !_available()) {
      co_return;
    }
    const std::exception_ptr failure = std::current_exception();
    _change([&] { error_ = failure; });
  }
}

// Shows the note at the index, or edits it when edit is set. The index comes from a row built
// earlier, so it is checked against the current results. While one note is opening, further calls
// return at once; this covers the time until the deferred rebuild has disabled the rows.
QCoro::Task<void> QuillaryNotesNavigator::_open(int64_t index, bool edit) {
  if (!results_ || !_available() || opening_) co_return;
  if (index < 0 || index >= static_cast<int64_t>(results_->entries.size())) co_return;
  // A copy, because a refresh during the wait resets results_ while this call still needs the list
  // and its entry.
  const QuillaryAnnotationResults results = *results_;
  const int64_t epoch = requestEpoch_;
  const QuillaryAnnotationEntry entry = results.entries[static_cast<std::size_t>(index)];
  // Checked again although the row offers the edit button just for editable notes: the state may
  // have changed since the row was built.
  if (edit && !_canEdit(entry)) co_return;
  const talvo::MountedToken alive = mounted_.token();
  _change([this] {
    opening_ = true;
    error_ = nullptr;
  });
  try {
    if (edit) {
      QCoro::Task<void> edited = inputs_.controller->editAnnotation(results, index);
      co_await std::move(edited);
    } else {
      QCoro::Task<void> shown = inputs_.controller->showAnnotation(results, index);
      co_await std::move(shown);
      if (alive && requestEpoch_ == epoch && _available()) {
        // The note is remembered by page, object and kind and not by its index, so the highlight
        // is tied to the note itself.
        _change([&] { lastShown_ = EntryKey{entry.pageId, entry.objectId, entry.kind}; });
        if (inputs_.onNoteShown) inputs_.onNoteShown();
      }
    }
  } catch (...) {
    if (alive && requestEpoch_ == epoch && _available()) {
      const std::exception_ptr failure = std::current_exception();
      _change([&] { error_ = failure; });
    }
  }
  // With a newer epoch the flag was already cleared by _refresh(), and another _open() may have
  // set it since. Clearing it here would enable the rows in the middle of that one.
  if (alive && requestEpoch_ == epoch) _change([this] { opening_ = false; });
}

void QuillaryNotesNavigator::_showAll() {
  field_->setValue({});
  kind_.reset();
  _refresh();
}

// Clears the text but keeps the chosen kind, then puts the focus back in the field so typing can
// go on.
void QuillaryNotesNavigator::_clearSearch() {
  field_->setValue({});
  _refresh();
  field_->setFocus();
}

// An empty kind means all kinds. Both checks are needed because the menu can stay open while the
// document closes or the host changes the offered kinds.
void QuillaryNotesNavigator::_setKind(std::optional<QuillaryAnnotationKind> kind) {
  if (!_available()) return;
  if (kind && !effectiveConfiguration().annotationKinds().contains(*kind)) return;
  kind_ = kind;
  _refresh();
}

QCoro::Task<void> QuillaryNotesNavigator::_kindMenu(QWidget* anchor) {
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, this);
  const talvo::MountedToken alive = mounted_.token();
  std::vector<vexa::ui::PopupMenuEntry> entries;
  const auto add = [&](std::optional<QuillaryAnnotationKind> kind) {
    vexa::ui::PopupMenuEntry entry;
    entry.key = QStringLiteral("quillary-notes-kind-") + (kind ? QString::fromLatin1(quillaryName(*kind)) : QStringLiteral("all"));
    entry.text = kind ? configuration.annotationKindLabel(*kind) : configuration.strings().text(QStringLiteral("All"));
    // Kinds travel through the menu as their integer value, so -1 is left to stand for "All" and
    // is turned back into an empty kind below.
    entry.value = kind ? static_cast<int>(*kind) : -1;
    const bool current = kind == kind_;
    const QString text = entry.text;
    // The menu builds this content later, so everything it uses is captured by value.
    entry.content = [configuration, foreground, kind, current, text](QWidget* parent) -> QWidget* {
      auto* face = new QWidget(parent);
      auto* row = new QHBoxLayout(face);
      row->setContentsMargins(12, 0, 12, 0);
      row->setSpacing(12);
      if (kind) row->addWidget(configuration.symbolIcon(kindSymbol(*kind), foreground, 20, face));
      auto* label = new QLabel(text, face);
      label->setWordWrap(true);
      // Room for two lines plus two pixels: with a line spacing of 16 the label is at most 34
      // high.
      label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
      label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(foreground)));
      row->addWidget(label, 1);
      if (current) {
        row->addWidget(configuration.symbolIcon(QuillaryIconSymbol::check, foreground, 24, face));
      } else {
        // Takes up the 24 pixels of the check mark on entries that are not chosen.
        row->addSpacing(24);
      }
      return face;
    };
    entries.push_back(std::move(entry));
  };
  add(std::nullopt);
  for (QuillaryAnnotationKind kind : effectiveConfiguration().annotationKinds()) add(kind);
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  options.minWidth = anchor->width();
  // The menu is at least as wide as its button. A button of 200 gives a range of 200 to 280; one
  // of 400 fixes the width at 400.
  options.maxWidth = std::max(280, anchor->width());
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // Closing the menu without a choice leaves the current kind as it is.
  if (!alive || !chosen.isValid() || chosen.isNull()) co_return;
  const int value = chosen.toInt();
  _setKind(value < 0 ? std::nullopt : std::optional<QuillaryAnnotationKind>(static_cast<QuillaryAnnotationKind>(value)));
}

// Follows the same conditions as rebuild() does for the page: empty while loading, after an error
// or when notes are listed. The wording of the empty page is the one set by the last rebuild.
QString QuillaryNotesNavigator::bodyText() const {
  if (!_available()) return unavailable_->text();
  if (loading_ || error_ || (results_ && !results_->entries.empty())) return {};
  return emptyText_->text();
}

QWidget* QuillaryNotesNavigator::_row(int index, QWidget* parent) {
  // The list may ask for a row after results_ was reset but before the deferred rebuild has
  // lowered its count. A blank widget fills that gap.
  if (!results_ || index < 0 || index >= static_cast<int>(results_->entries.size())) return new QWidget(parent);
  const QuillaryAnnotationEntry& entry = results_->entries[static_cast<std::size_t>(index)];
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, this);
  const QColor accent = quillaryAccent(configuration);
  const bool selected = lastShown_ && *lastShown_ == EntryKey{entry.pageId, entry.objectId, entry.kind};
  const QColor ink = selected ? accent : foreground;

  auto* row = new QPushButton(parent);
  row->setObjectName(QStringLiteral("quillary-note-%1").arg(index));
  row->setFocusPolicy(Qt::NoFocus);
  // All rows are locked while a note is opening; the rebuild after _open() enables them again.
  row->setEnabled(!opening_);
  const QString kindLabel = configuration.annotationKindLabel(entry.kind);
  quillaryMark(row, entry.excerpt.isEmpty() ? kindLabel : entry.excerpt, selected);
  row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
                         .arg(selected ? rgba(quillaryAccent(configuration, 0.1)) : QStringLiteral("transparent")));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 6, 8, 6);
  line->setSpacing(12);
  QWidget* symbol = configuration.symbolIcon(kindSymbol(entry.kind), ink, 22, row);
  // Lets clicks pass through to the row button beneath. Without it, the icon and labels would be
  // dead spots in the row.
  symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(symbol);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* excerpt = new QLabel(row);
  excerpt->setAttribute(Qt::WA_TransparentForMouseEvents);
  excerpt->setWordWrap(true);
  const QString shown = entry.excerpt.isEmpty() ? kindLabel : entry.excerpt;
  // Cuts the text at 660 pixels, about three lines of 220, so a long note ends in an ellipsis. The
  // height limit below then holds even where the wrapped lines turn out narrower.
  excerpt->setText(excerpt->fontMetrics().elidedText(shown, Qt::ElideRight, 3 * 220));
  excerpt->setMaximumHeight(3 * excerpt->fontMetrics().lineSpacing() + 2);
  excerpt->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ink)));
  texts->addWidget(excerpt);
  auto* where = new QLabel(configuration.pageLabel(static_cast<int>(entry.page)) + QStringLiteral(" · ") + kindLabel, row);
  where->setAttribute(Qt::WA_TransparentForMouseEvents);
  where->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(quillaryFaded(foreground, 0.65))));
  texts->addWidget(where);
  line->addLayout(texts, 1);
  if (entry.locked) {
    QWidget* lock = configuration.symbolIcon(QuillaryIconSymbol::lock, foreground, 16, row);
    lock->setObjectName(QStringLiteral("quillary-note-locked-%1").arg(index));
    lock->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(lock);
  } else if (_canEdit(entry)) {
    QPushButton* edit = quillarySymbolButton(configuration, QuillaryIconSymbol::pen, foreground,
                                     configuration.strings().text(QStringLiteral("Edit note")), "", row);
    edit->setObjectName(QStringLiteral("quillary-note-edit-%1").arg(index));
    edit->setEnabled(!opening_);
    connect(edit, &QPushButton::clicked, this, [this, index] { QCoro::Task<void> opened = _open(index, true); });
    line->addWidget(edit);
  }
  // The handlers keep the index and not the entry, which is a reference into results_ and may be
  // gone by the time of the click. _open() looks it up again.
  connect(row, &QPushButton::clicked, this, [this, index] { QCoro::Task<void> opened = _open(index); });
  return row;
}

// Brings every part of the panel in line with the members. Apart from the constructor's direct
// call it runs through _change(), so it is not entered from inside a row's click.
void QuillaryNotesNavigator::rebuild() {
  ++rebuilds_;
  const QuillaryChromeConfiguration configuration = config();
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = quillaryForeground(configuration, this);
  const bool available = _available();
  refresh_->setEnabled(available && !loading_);
  close_->setEnabled(static_cast<bool>(inputs_.onClose));
  field_->setEnabled(available);
  clear_->setVisible(!field_->text().isEmpty());
  clear_->setEnabled(available);

  kindButton_->setEnabled(available);
  const QString kindText = kind_ ? configuration.annotationKindLabel(*kind_) : strings.text(QStringLiteral("All"));
  const QString noteType = strings.text(QStringLiteral("Note type"));
  quillaryMark(kindButton_, noteType, false);
  kindButton_->setText(noteType + QStringLiteral(": ") + kindText + QStringLiteral("  ›"));
  kindButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                            " border-radius: 12px; text-align: left; padding: 0 12px; }")
                                 .arg(rgba(foreground), rgba(quillaryFaded(foreground, 0.2))));

  progress_->setVisible(loading_);
  errorRow_->setVisible(static_cast<bool>(error_));
  // Without a describeError callback the text is empty, but the row with its Retry button still
  // appears.
  if (error_) errorText_->setText(inputs_.describeError ? inputs_.describeError(error_) : QString());
  retry_->setEnabled(available);

  // Decides between the two empty texts and whether "Show all notes" is offered. Any text counts
  // here, even spaces, although the query itself is trimmed.
  const bool filtered = !field_->text().isEmpty() || kind_.has_value();
  emptyText_->setText(strings.text(filtered ? QStringLiteral("No matching notes") : QStringLiteral("Your notes will appear here")));
  showAll_->setVisible(filtered);
  const int count = results_ ? static_cast<int>(results_->entries.size()) : 0;
  if (!available) {
    body_->setCurrentWidget(unavailable_);
  } else if (loading_ || error_ || count > 0) {
    // The list is also chosen while loading or after an error, when it may have no rows. That way
    // "No matching notes" is not claimed before an answer has arrived.
    body_->setCurrentWidget(list_);
  } else {
    body_->setCurrentWidget(empty_);
  }
  list_->setItemCount(count);
  // Needed besides the count: a new answer may hold as many notes as the last one, and the
  // highlight or the opening lock can change with the count unchanged.
  list_->rebuild();

  const bool truncated = results_ && results_->truncated;
  truncated_->setVisible(truncated);
  if (truncated) {
    // With 200 entries out of a total of 1350, the English text reads "Showing 200 of 1350. Narrow
    // your search."
    truncated_->setText(strings.text(QStringLiteral("Showing {shown} of {total}. Narrow your search."),
                                     {{QStringLiteral("shown"), count}, {QStringLiteral("total"), QVariant::fromValue<qlonglong>(results_->total)}}));
  }
}

}  // namespace quillary_vexa
