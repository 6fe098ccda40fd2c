// The PDF text selection bar, its placement beside the selection, and the source comment
// dialog. The bar acts only through its callbacks, each given the selection's token, so an
// action on a selection that changed meanwhile is refused by the controller.

#include "editor/pdf_text_selection.h"

#include "chrome/chrome_style.h"
#include "controller/codec_values.h"
#include "controller/controller.h"
#include "editor/editor.h"
#include "model/tool_preferences.h"
#include "utils/exceptions.h"
#include "editor/search.h"
#include "model/localization.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/text_field.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quillary_vexa {

// Clamps the top inset so that kMinHeight stays free beneath it. In an area lower than kMinHeight
// the inset falls to 0; the inner max keeps the upper bound from going negative, since std::clamp
// needs its bounds in order.
double QuillarySourceSelectionLayout::topFor(double height) const {
  return std::clamp(top, 0.0, std::max(height - kMinHeight, 0.0));
}

// The top inset is served first and the bottom one gets what is left. In an area of kMinHeight +
// 100 with top 70 and bottom 50, topFor gives 70 and this gives 30, so a band of kMinHeight
// remains.
double QuillarySourceSelectionLayout::bottomFor(double height) const {
  return std::clamp(bottom, 0.0, std::max(height - topFor(height) - kMinHeight, 0.0));
}

// The 24 is the 12 margin that place() passes, on both sides: an area 300 wide allows a bar of
// 276, or kMaxWidth if that is less. Neither dimension goes below zero.
QSizeF QuillarySourceSelectionLayout::maxSize(QSizeF area) const {
  const double h = area.height();
  return {std::min(std::max(area.width() - 24, 0.0), kMaxWidth), std::max(h - topFor(h) - bottomFor(h), 0.0)};
}

// Centres the bar on the selection, or on the area when there is no rect, then pushes it inside
// the margins. In an area 400 wide with a bar of 200 and margin 12, a selection centred at 50 asks
// for x = -50 and gets 12; one centred at 390 asks for 290 and gets 188.
QPointF QuillarySourceSelectionLayout::position(QSizeF area, QSizeF bar) const {
  const double W = area.width();
  const double H = area.height();
  // The margin gives way to a wide bar: 390 in an area of 400 leaves 5 on each side instead of 12,
  // and a bar as wide as the area leaves 0.
  const double m = std::clamp(margin, 0.0, std::max((W - bar.width()) / 2, 0.0));
  const double centre = rect ? rect->center().x() : W / 2;
  const double x = std::clamp(centre - bar.width() / 2, m, std::max(m, W - m - bar.width()));
  const double highest = topFor(H);
  // A bar taller than the band would put this above highest; the max keeps the clamp bounds in
  // order and pins such a bar to the top of the band.
  const double lowest = std::max(highest, H - bottomFor(H) - bar.height());
  double y = lowest;
  if (rect) {
    // Above the selection is tried first. With highest at 50, a bar 40 high and a selection top at
    // 60, the bar would start at 20 - kGap, inside the top inset, so it goes below instead. The
    // final clamp then wins over both choices, so with no room on either side the bar overlaps the
    // selection.
    y = rect->top() - bar.height() - kGap;
    if (y < highest) y = rect->bottom() + kGap;
  }
  return {x, std::clamp(y, highest, lowest)};
}

// The margin is not compared, because place() passes the same 12 each time. A margin that varied
// would have to be added here, or place() would keep the old position.
bool QuillarySourceSelectionLayout::needsRelayout(const QuillarySourceSelectionLayout& previous) const {
  return rect != previous.rect || top != previous.top || bottom != previous.bottom;
}

// The bar.

QString QuillaryTextSelectionBar::statusText(const QuillaryTextSelectionState& state,
                                             const QuillaryChromeConfiguration& configuration, bool touchPlatform) {
  const QuillaryStrings strings = configuration.strings();
  // An error outranks the phase, and the user sees this fixed text, not the content of
  // state.error.
  if (!state.error.isEmpty()) return strings.text(QStringLiteral("Could not select or highlight text. Select it again to retry."));
  // The switch has no default, so a compiler can warn when a new phase is added without a text; a
  // value outside the cases yields an empty string.
  switch (state.phase) {
    case QuillaryTextSelectionPhase::idle:
      return strings.text(touchPlatform ? QStringLiteral("Touch a word and drag to select • use two fingers to move")
                                        : QStringLiteral("Drag to select • double-click a word • triple-click a line"));
    case QuillaryTextSelectionPhase::loading:
      return strings.text(QStringLiteral("Loading selectable text…"));
    case QuillaryTextSelectionPhase::selected:
      return strings.text(QStringLiteral("Text selected"));
    case QuillaryTextSelectionPhase::highlighting:
      return strings.text(QStringLiteral("Creating text highlight…"));
    case QuillaryTextSelectionPhase::empty:
      return strings.text(QStringLiteral("This page has no selectable text."));
  }
  return {};
}

// Builds the bar from one snapshot of the state. Nothing here updates it afterwards;
// QuillaryTextSelectionOverlay::setInputs replaces the whole bar when the state changes.
QuillaryTextSelectionBar::QuillaryTextSelectionBar(QuillaryTextSelectionState state,
                                                   QuillaryTextSelectionCallbacks callbacks, bool enabled,
                                                   QuillaryChromeConfiguration configuration, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("quillary-text-selection-bar"));
  configuration = configuration.resolve(parent);
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = quillaryForeground(configuration, parent);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#quillary-text-selection-bar { background: %1; border-radius: 20px; }")
                    .arg(quillarySurface(configuration, parent).name(QColor::HexArgb)));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  // The shadow reaches 6 pixels out plus 1 down, which fits in the 8 pixels that the overlay's
  // mask leaves around the bar. A larger blur needs a larger mask, or its edge is cut off.
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 60));
  setGraphicsEffect(shadow);

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(8, 4, 8, 4);
  column_->setSpacing(0);
  const vexa::ui::TargetPlatform platform = vexa::ui::Environment::of(parent).targetPlatform();
  const bool touch = platform == vexa::ui::TargetPlatform::android || platform == vexa::ui::TargetPlatform::iOS;
  auto* status = new QLabel(statusText(state, configuration, touch), this);
  status->setObjectName(QStringLiteral("quillary-text-selection-status"));
  status->setContentsMargins(8, 0, 8, 0);
  status->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
  items_.push_back(status);
  if (!state.isSettled()) {
    auto* ring = new QuillaryProgressRing(foreground, 16, this);
    ring->setObjectName(QStringLiteral("quillary-text-selection-progress"));
    items_.push_back(ring);
  }

  // While the selection is unsettled the four actions are shut, whatever their own flags say. The
  // done button depends on enabled alone, so the user can leave during loading or highlighting.
  const bool actionsOpen = enabled && state.isSettled();
  const QString token = state.token;
  struct Action {
    const char* label;
    QuillaryIconSymbol symbol;
    bool flag;
    const char* key;
    std::function<void()> press;
  };
  // Each press captures its own copies of the callbacks and the token, so it keeps naming the
  // selection this bar was built for. The callbacks are optional: calling an empty std::function
  // would throw, hence the tests.
  const Action actions[] = {
      {"Copy", QuillaryIconSymbol::copy, state.canCopy, "quillary-text-selection-copy",
       [callbacks, token] { if (callbacks.onAction) callbacks.onAction(QuillaryTextSelectionAction::copy, token); }},
      {"Highlight", QuillaryIconSymbol::highlighter, state.canHighlight, "quillary-text-selection-highlight",
       [callbacks, token] { if (callbacks.onAction) callbacks.onAction(QuillaryTextSelectionAction::highlight, token); }},
      {"Search phrase", QuillaryIconSymbol::search, state.canSearch, "quillary-text-selection-search",
       [callbacks, token] { if (callbacks.onSearch) callbacks.onSearch(token); }},
      {"Add comment", QuillaryIconSymbol::note, state.canComment, "quillary-text-selection-comment",
       [callbacks, token] { if (callbacks.onComment) callbacks.onComment(token); }},
  };
  for (const Action& action : actions) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(action.key));
    // A click must not move keyboard focus from the widget that holds it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(40);
    const QString label = strings.text(QString::fromLatin1(action.label));
    quillaryMark(button, label, false);
    // QPushButton's own size hint ignores a layout placed inside it, so arrange() measures this
    // inner row and sets the button's minimum width from it.
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(8, 0, 10, 0);
    inner->setSpacing(6);
    QWidget* icon = configuration.symbolIcon(action.symbol, foreground, 18, button);
    // Without this the icon, and likewise the label below, would take the press instead of the
    // button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon);
    auto* text = new QLabel(label, button);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(foreground.name(QColor::HexArgb)));
    inner->addWidget(text);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 20px; }"
                                         " QPushButton:disabled { background: transparent; }"));
    button->setEnabled(actionsOpen && action.flag);
    // The later color declaration overrides the earlier one in the same style sheet, so the weight
    // stays and the text turns grey.
    if (!button->isEnabled()) text->setStyleSheet(text->styleSheet() + QStringLiteral(" color: rgba(128,128,128,0.6);"));
    // connect stores a copy of press, so the connection does not depend on the local actions
    // array.
    connect(button, &QPushButton::clicked, this, action.press);
    items_.push_back(button);
  }
  QPushButton* done = quillaryFlatButton(this, QSize(44, 44));
  done->setObjectName(QStringLiteral("quillary-text-selection-done"));
  quillaryMark(done, strings.text(QStringLiteral("Done selecting text")), false);
  auto* inner = new QHBoxLayout(done);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::close, foreground, 22, done);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  done->setEnabled(enabled);
  connect(done, &QPushButton::clicked, this, [callbacks] {
    if (callbacks.onDone) callbacks.onDone();
  });
  items_.push_back(done);
  // With no real width known yet, this puts everything in one row; the overlay calls arrange()
  // again with the width it can give.
  arrange(QWIDGETSIZE_MAX);
}

// Can be called repeatedly: deleting a row layout frees the layout items but not the widgets,
// which stay children of the bar and are put into new rows in the order of items_.
void QuillaryTextSelectionBar::arrange(int maxWidth) {
  // One centred row while it fits, else as many rows as the items need.
  while (QLayoutItem* item = column_->takeAt(0)) delete item;
  // Takes off the left and right content margins of column_, 8 each; the two must change together.
  const int usable = maxWidth - 16;
  QHBoxLayout* row = nullptr;
  int used = 0;
  for (QWidget* item : items_) {
    // Measured with the style applied: a button's face is its inner row of icon and label.
    item->ensurePolished();
    for (QWidget* child : item->findChildren<QWidget*>()) child->ensurePolished();
    if (QLayout* inner = item->layout()) {
      // Drops the size cached before the labels were polished; otherwise the old font metrics
      // could set the width.
      inner->invalidate();
      item->setMinimumWidth(inner->sizeHint().width());
    }
    const int wanted = std::max(item->sizeHint().width(), item->minimumWidth());
    // Greedy wrapping with a gap of 4. With 300 usable, items of 120, 100 and 90 give 120, then
    // 224, then 318, so the third starts a new row. The used > 0 test lets an item wider than the
    // limit stand in a row of its own instead of leaving an empty row before it.
    if (!row || (used > 0 && used + 4 + wanted > usable)) {
      // The closing stretch balances the opening one, which centres the row.
      if (row) row->addStretch(1);
      row = new QHBoxLayout();
      row->setSpacing(4);
      row->addStretch(1);
      column_->addLayout(row);
      used = 0;
    }
    row->addWidget(item);
    used += (used > 0 ? 4 : 0) + wanted;
  }
  if (row) row->addStretch(1);
}

// The overlay.

QuillaryTextSelectionOverlay::QuillaryTextSelectionOverlay(Inputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("quillary-text-selection-overlay"));
  setAttribute(Qt::WA_TranslucentBackground);
  setInputs(std::move(inputs));
}

// Replaces the bar and forgets the last layout. Without the reset, place() would find the same
// rect, insets and size and return before giving the new bar its geometry.
void QuillaryTextSelectionOverlay::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  delete bar_;
  bar_ = new QuillaryTextSelectionBar(inputs_.state, inputs_.callbacks, inputs_.enabled, inputs_.configuration, this);
  bar_->show();
  laidOut_.reset();
  place();
}

void QuillaryTextSelectionOverlay::resizeEvent(QResizeEvent*) { place(); }

void QuillaryTextSelectionOverlay::place() {
  const QuillarySourceSelectionLayout layout{inputs_.state.rect, inputs_.top, inputs_.bottom, 12};
  // Skips the work when neither the layout inputs nor the overlay's size has changed since the
  // last placement.
  if (laidOut_ && !layout.needsRelayout(*laidOut_) && laidOutIn_ == size()) return;
  laidOut_ = layout;
  laidOutIn_ = size();
  const QSizeF area(width(), height());
  const QSizeF largest = layout.maxSize(area);
  // Wrapping comes before measuring, because the number of rows decides the height that sizeHint()
  // reports.
  bar_->arrange(static_cast<int>(largest.width()));
  const QSize wanted = bar_->sizeHint();
  const QSizeF barSize(std::min<double>(wanted.width(), largest.width()), std::min<double>(wanted.height(), largest.height()));
  const QPointF at = layout.position(area, barSize);
  QRect placed(qRound(at.x()), qRound(at.y()), qRound(barSize.width()), qRound(barSize.height()));
  bar_->setGeometry(placed);
  // Only the bar takes the pointer; the selection below stays draggable.
  setMask(QRegion(placed.adjusted(-8, -8, 8, 8)));
}

// The comment dialog.

QuillarySourceCommentDialog::QuillarySourceCommentDialog(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), configuration_(inputs_.configuration.resolve(parent)) {
  setObjectName(QStringLiteral("quillary-source-comment"));
  const QuillaryStrings strings = configuration_.strings();
  const QColor foreground = quillaryForeground(configuration_, parent);
  const QColor accent = quillaryAccent(configuration_);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#quillary-source-comment { background: %1; border-radius: 20px; }")
                    .arg(quillarySurface(configuration_, parent).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* title = new QLabel(strings.text(QStringLiteral("Add comment")), this);
  title->setObjectName(QStringLiteral("quillary-source-comment-title"));
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(foreground.name()));
  column->addWidget(title);
  field_ = new vexa::ui::TextArea(this);
  field_->setObjectName(QStringLiteral("quillary-source-comment-field"));
  field_->setPlaceholderText(strings.text(QStringLiteral("Write your comment")));
  field_->setLineRange(3, 8);
  field_->setFixedWidth(420);
  // Yields no text for an edit that would pass kMaxComment. The length is measured by codeUnits,
  // as in the counter and _validDraft(), so the three agree at the limit.
  field_->addInputFilter([](const QString& proposed) -> std::optional<QString> {
    if (codeUnits(proposed) > kMaxComment) return std::nullopt;
    return proposed;
  });
  // Focus changes of the field arrive in eventFilter(), which starts _handoff().
  field_->installEventFilter(this);
  column->addWidget(field_);
  auto* notes = new QHBoxLayout();
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("quillary-source-comment-error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 12px;"));
  notes->addWidget(error_, 1);
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("quillary-source-comment-counter"));
  counter_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(foreground.name()));
  notes->addWidget(counter_, 0, Qt::AlignTop);
  column->addLayout(notes);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(strings.text(QStringLiteral("Cancel")), this);
  cancel_->setObjectName(QStringLiteral("quillary-source-comment-cancel"));
  // Neither button takes focus, so clicking one does not in itself send the field a FocusOut and
  // make a pending _handoff() stale.
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->setMinimumHeight(40);
  cancel_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 12px;"
                                        " font-weight: 600; }").arg(accent.name()));
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("quillary-source-comment-save"));
  save_->setFocusPolicy(Qt::NoFocus);
  save_->setMinimumHeight(40);
  save_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 20px;"
                                      " padding: 0 18px; font-weight: 600; } QPushButton:disabled { background: %2; }")
                           .arg(accent.name(), quillaryAccent(configuration_, 0.35).name(QColor::HexArgb)));
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  column->addLayout(buttons);
  QPointer<QWidget> where(this);
  connect(cancel_, &QPushButton::clicked, this, [where] {
    if (!where) return;
    if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close();
  });
  // The task is dropped at once, but a QCoro coroutine starts on the call and runs on without its
  // Task. It may therefore outlast the dialog, which is why _save() checks its mounted token.
  connect(save_, &QPushButton::clicked, this, [this] { QCoro::Task<void> saved = _save(); });
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { _refresh(); });
  _refresh();
}

// field_ is a child and is destroyed later, by the QWidget destructor. Removing the filter first
// keeps its last focus events from reaching a dialog that is already partly destroyed.
QuillarySourceCommentDialog::~QuillarySourceCommentDialog() {
  ++_focusGeneration;
  field_->removeEventFilter(this);
}

// Gives the saved text, or nothing when the dialog ends without a saved comment. The route
// receives a text only after onSave has succeeded, so a caller can take a value as proof that the
// comment is stored.
QCoro::Task<std::optional<QString>> QuillarySourceCommentDialog::show(QWidget* context, Inputs inputs,
                                                                      std::function<QWidget*(QWidget*)> wrap) {
  // The builder holds copies of inputs and wrap, so it does not refer to this function's
  // parameters when it is run.
  auto builder = [inputs, wrap](QWidget* parent) -> QWidget* {
    auto* dialog = new QuillarySourceCommentDialog(inputs, parent);
    dialog->field()->setFocus();
    return wrap ? wrap(dialog) : dialog;
  };
  QCoro::Task<QVariant> shown = vexa::ui::showDialog(context, std::move(builder));
  const QVariant answer = co_await std::move(shown);
  if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
  co_return answer.toString();
}

// Spaces alone are refused, but surrounding spaces are not removed: " a " is valid and _save()
// passes it on unchanged. A NUL character also makes the draft invalid.
bool QuillarySourceCommentDialog::_validDraft() const {
  const QString text = field_->text();
  return !text.trimmed().isEmpty() && codeUnits(text) <= kMaxComment && !text.contains(QChar(u'\0'));
}

QCoro::Task<void> QuillarySourceCommentDialog::_save() {
  // A second call during a save does nothing, and the draft is checked here too, so the rule does
  // not rest on the button's state.
  if (_saving || !_validDraft()) co_return;
  // Taken before the first suspension. After each co_await the dialog may be gone, so the token is
  // tested before any member is touched.
  const talvo::MountedToken alive = mounted_.token();
  const QString text = field_->text();
  _saving = true;
  _saveFailed = false;
  _refresh();
  try {
    QCoro::Task<void> saved = inputs_.onSave(text);
    co_await std::move(saved);
  } catch (...) {
    if (!alive) co_return;
    // A failed save unlocks the dialog with the draft still in the field, so the user can retry or
    // cancel.
    _saving = false;
    _saveFailed = true;
    _refresh();
    co_return;
  }
  // On success _saving stays true, which keeps the buttons disabled until the route closes. It
  // also means the route is still locked by _refresh(), so that lock has to be lifted before
  // close().
  if (!alive) co_return;
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) {
    // The route closes on a later turn; the dialog may be dismissed again by then.
    route->setCanPop(true);
    route->close(QVariant(text));
  }
}

bool QuillarySourceCommentDialog::eventFilter(QObject* watched, QEvent* event) {
  // FocusOut matters as well as FocusIn: it starts no hand-off, but it advances the generation.
  // The event itself still goes on to the field.
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    QCoro::Task<void> handed = _handoff();
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> QuillarySourceCommentDialog::_handoff() {
  // Counted before the early return, so each focus change outdates the calls before it. Focus in,
  // out and in again gives 1, 2 and 3; a late answer to 1 is then ignored although the field has
  // focus.
  const int64_t generation = ++_focusGeneration;
  if (!field_->hasFocus() || !inputs_.onFocus) co_return;
  const talvo::MountedToken alive = mounted_.token();
  bool failed = false;
  try {
    QCoro::Task<void> focus = inputs_.onFocus();
    co_await std::move(focus);
  } catch (...) {
    failed = true;
  }
  if (!alive || !field_->hasFocus() || _focusGeneration != generation) co_return;
  // Success clears an earlier failure, so the message disappears once a later hand-off works.
  _focusFailed = failed;
  _refresh();
}

QString QuillarySourceCommentDialog::errorText() const {
  const QuillaryStrings strings = configuration_.strings();
  // A save failure hides a focus failure, since there is one line for both.
  if (_saveFailed) return strings.text(QStringLiteral("Could not save comment. Your draft is kept; retry or cancel."));
  if (_focusFailed) return strings.text(QStringLiteral("Could not focus input. Close and try again."));
  return {};
}

// Derives the widgets and the route's locks from _saving, _saveFailed, _focusFailed and the draft.
// Code that changes one of these flags must call it afterwards, or the screen keeps the old state.
void QuillarySourceCommentDialog::_refresh() {
  const QuillaryStrings strings = configuration_.strings();
  error_->setText(errorText());
  error_->setVisible(!error_->text().isEmpty());
  counter_->setText(QStringLiteral("%1/%2").arg(codeUnits(field_->text())).arg(kMaxComment));
  field_->setEnabled(!_saving);
  cancel_->setEnabled(!_saving);
  save_->setText(strings.text(_saving ? QStringLiteral("Saving comment…") : QStringLiteral("Save comment")));
  save_->setEnabled(!_saving && _validDraft());
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) {
    // During a save neither a pop nor a click on the barrier may dismiss the dialog, as the
    // outcome would then have nowhere to show. The barrier setting exists on modal routes alone,
    // hence the cast.
    route->setCanPop(!_saving);
    if (auto* modal = qobject_cast<vexa::ui::ModalRoute*>(route)) modal->setBarrierDismissible(!_saving);
  }
}

// The editor's side: the selected phrase to the search bar, and a comment on the selection.

QCoro::Task<void> QuillaryEditor::_searchSelectedText(QString token) {
  if (_blocked()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  // Shared between this coroutine and the command. It stays empty when the command stops early,
  // and that is how the code after _run() knows not to search.
  auto phrase = std::make_shared<std::optional<QString>>();
  QPointer<QuillaryEditor> self(this);
  // The captures live in the lambda object, not in the coroutine frame, and are read after
  // suspensions, so the Command must stay alive until its coroutine ends.
  Command command = [self, token, phrase](QuillaryController& controller) -> QCoro::Task<void> {
    QCoro::Task<QString> asked = controller.selectedPdfTextForSearch(token);
    QString selected = co_await std::move(asked);
    if (!self || self->_blocked()) co_return;
    // The phrase is fetched before text selection is switched off, while the token still names a
    // current selection.
    QCoro::Task<void> ended = controller.selectPdfText(false);
    co_await std::move(ended);
    *phrase = std::move(selected);
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
  // Blocking is tested again because the editor may have changed during the awaits; alive comes
  // first, as _blocked() needs a living editor.
  if (!alive || !*phrase || _blocked()) co_return;
  QCoro::Task<void> search = _startSearch(**phrase);
  co_await std::move(search);
}

QCoro::Task<void> QuillaryEditor::_commentSelectedText(QString token) {
  if (!_ready || _blocked() || _busy || !_controller) co_return;
  const talvo::MountedToken alive = mounted_.token();
  // Remembered so that the save and the steps after it can be dropped if the editor has moved to
  // another controller while the dialog was open.
  QuillaryController* controller = _controller;
  QPointer<QuillaryEditor> self(this);
  QuillarySourceCommentDialog::Inputs inputs;
  inputs.configuration = _configuration();
  inputs.onFocus = [controller]() { return controller->focusChrome(); };
  inputs.onSave = [self, controller, token](QString text) -> QCoro::Task<void> {
    // Throwing, rather than returning, makes the dialog's _save() treat this as a failure: it
    // keeps the draft and shows the error instead of closing as if saved.
    if (!self || self->_blocked() || self->_leaving || self->_closed || self->_controller != controller) {
      throw talvo::StateError(QStringLiteral("Comment unavailable"));
    }
    // Nothing captured is read after the await below. The closure belongs to the dialog's inputs
    // and can be destroyed with the dialog while the save is still running.
    QCoro::Task<void> saved = controller->addPdfTextComment(text, token);
    co_await std::move(saved);
  };
  QCoro::Task<std::optional<QString>> shown = QuillarySourceCommentDialog::show(
      this, std::move(inputs), [self](QWidget* content) { return self ? self->_trackTransient(content) : content; });
  const std::optional<QString> saved = co_await std::move(shown);
  // Without a saved comment the selection and the tool are left as they were.
  if (!saved || !alive || _blocked() || _closed || _controller != controller) co_return;
  Command command = [self](QuillaryController& current) -> QCoro::Task<void> {
    QCoro::Task<void> ended = current.selectPdfText(false);
    co_await std::move(ended);
    if (!self) co_return;
    // Selects again the tool the preferences already hold, once text selection has ended.
    talvo::SharedTask<void> select = self->_preferences->select(self->_preferences->tool());
    co_await select;
  };
  QCoro::Task<void> run = _run(std::move(command));
  co_await std::move(run);
}

}  // namespace quillary_vexa
