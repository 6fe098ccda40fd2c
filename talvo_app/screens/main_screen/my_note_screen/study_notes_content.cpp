/*
 * Shows the notebooks page: breadcrumb, header, search, filters and the notebooks as a list or
 * grid. The owner supplies data through Inputs and receives taps through Actions, while the search
 * text, pinned filter, order and layout are kept here. The header, controls and body are three
 * slots in column_; a change builds a new widget for the slots it affects and swaps it in for the
 * old one. rebuildBody() picks between placeholders, a failure notice, cards and an empty state,
 * and carries unchanged cards over from the old body. The search field stays outside these slots,
 * so typing does not replace it.
 */
#include "screens/main_screen/my_note_screen/study_notes_content.h"

#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/my_note_screen/notebook_cards.h"
#include "screens/main_screen/widgets/shell_scroll.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

constexpr char32_t kEmptyNotesIcon = 15458;

QWidget* textButton(const QString& key, std::function<void()> onTap, const QString& objectName, QWidget* parent) {
  TalvoButton::Fields fields;
  fields.label = study::text(key);
  fields.variant = TalvoButtonVariant::ghost;
  fields.size = TalvoButtonSize::small;
  fields.onPressed = std::move(onTap);
  auto* button = new TalvoButton(fields, parent);
  button->setObjectName(objectName);
  return button;
}

// The list and grid switch: two icon buttons in one bordered box, the one in use filled.
QWidget* layoutSwitch(bool grid, const std::function<void(bool)>& choose, QWidget* parent) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const auto add = [&](bool value, const char* icon, const char* tooltip, const char* key) {
    TalvoIconButton::Fields fields;
    fields.icon = vexa::ui::findIcon(QString::fromLatin1(icon));
    fields.variant = value == grid ? TalvoIconButtonVariant::filled : TalvoIconButtonVariant::plain;
    fields.selected = value == grid;
    fields.size = 36;
    fields.tooltip = study::text(QString::fromLatin1(tooltip));
    // The button outlives this call, so it keeps its own copies of the callback and the value and
    // not the references the enclosing lambda uses.
    fields.onPressed = [choose, value] { choose(value); };
    auto* button = new TalvoIconButton(fields, box);
    button->setObjectName(QString::fromLatin1(key));
    button->setProperty("selected", value == grid);
    row->addWidget(button);
  };
  add(false, "notes.list", "notes_list_view", "notes-list-view");
  add(true, "notes.grid", "notes_grid_view", "notes-grid-view");
  TalvoSurface::Fields frame;
  frame.padding = {2, 2, 2, 2};
  frame.radius = TalvoBorderRadius::circular(12);
  frame.color = Qt::transparent;
  // The theme is asked of `parent` because `box` has no parent of its own yet.
  frame.border = TalvoBorder{1, QColor::fromRgba(Theme::isDark(parent) ? TalvoColors::lineDark : TalvoColors::line)};
  return new TalvoSurface(box, frame, parent);
}

// The sort sheet's content: a heading and one row per order, the current one checked; a row
// closes the sheet with its order's number.
QWidget* sortSheet(StudyNotesSort current, QWidget* parent) {
  auto* sheet = new QWidget(parent);
  sheet->setObjectName(QStringLiteral("notes-sort-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(6);
  column->addWidget(study::label(study::text(QStringLiteral("notes_sort")), 17, 700, study::strongColor(sheet), sheet));
  // The rows come from kStudyNotesSorts, so an order missing from that array cannot be chosen
  // here.
  for (StudyNotesSort sort : kStudyNotesSorts) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(study::label(study::text(studyNotesSortLabelKey(sort)), 15, 500, study::strongColor(sheet), content), 1);
    if (sort == current) {
      auto* check = new vexa::ui::IconView(u"check", 20, QColor::fromRgba(TalvoColors::accent), content);
      check->setObjectName(QStringLiteral("notes-sort-check"));
      row->addWidget(check);
    }
    // The order travels as its enum number and _chooseSort() casts it back, so both ends must use
    // the same enum.
    const int value = int(sort);
    auto* option = new StudySurface(content, {14, 12, 14, 12}, [sheet, value] {
      if (vexa::ui::Route* route = vexa::ui::Route::of(sheet)) route->close(value);
    }, {}, sheet);
    option->setObjectName(QStringLiteral("notes-sort-option"));
    option->setProperty("sort", value);
    column->addWidget(option);
  }
  return sheet;
}

std::function<QWidget*(QWidget*)> sortSheetBuilder(StudyNotesSort current) {
  // The order is captured by value, so the builder keeps no tie to the page.
  return [current](QWidget* parent) { return sortSheet(current, parent); };
}

}  // namespace

StudyNotesContent::StudyNotesContent(std::optional<QString> key, Inputs inputs, Actions actions, Clock& clock,
                                     QWidget* parent)
    : QWidget(parent), key_(std::move(key)), inputs_(std::move(inputs)), actions_(std::move(actions)), clock_(clock) {
  setObjectName(QStringLiteral("StudyNotesContent"));
  // From here on _grid is the layout in use; the rebuild methods read it and not inputs_.grid.
  _grid = inputs_.grid;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setObjectName(QStringLiteral("notes-content"));
  reportScrollToShell(scroll);
  refresh_ = new vexa::ui::RefreshIndicator(scroll, [this]() -> QCoro::Task<void> {
    // Without a refresh action the coroutine ends at once, and the pull is over.
    if (actions_.refresh) {
      QCoro::Task<void> refreshing = actions_.refresh();
      co_await std::move(refreshing);
    }
  }, this);
  outer->addWidget(refresh_);

  auto* body = new QWidget;
  // Measured from the parent where there is one, since this widget has not been laid out yet.
  const int gutter = int(TalvoResponsive::pageGutter(parent ? parent : this));
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(gutter, 12, gutter, 0);
  column_->setSpacing(14);

  auto* trail = new TalvoBreadcrumb(
      {{study::text(QStringLiteral("study_library")), [this] { if (actions_.library) actions_.library(); }},
       {study::text(QStringLiteral("My Notes")), {}}},
      body);
  trail->setObjectName(QStringLiteral("notes-breadcrumb"));
  column_->addWidget(trail);
  // header_, controls_ and body_ begin as empty widgets that only hold their places in the column:
  // the rebuild methods find their slot by replacing the previous widget, so these must be in
  // column_ before the first rebuild.
  header_ = new QWidget(body);
  column_->addWidget(header_);
  searchField_ = new StudySearchField(QStringLiteral("notes_search"), {}, body);
  searchField_->setObjectName(QStringLiteral("notes-search"));
  // Runs at each change of the text, typed or set by code, unless the field's signals are blocked
  // as in showAll().
  QObject::connect(searchField_->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
    search_ = text;
    rebuildBody();
  });
  column_->addWidget(searchField_);
  controls_ = new QWidget(body);
  column_->addWidget(controls_);
  body_ = new QWidget(body);
  column_->addWidget(body_);
  // Leaves 28 pixels below the cards plus the dock's clearance where there is one: a clearance of
  // 60 gives 88. It is read once, at construction.
  column_->addSpacing(28 + int(TalvoDockScope::maybeClearanceOf(parent ? parent : this).value_or(0)));
  column_->addStretch(1);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  rebuildHeader();
  rebuildControls();
  rebuildBody();
}

void StudyNotesContent::setInputs(Inputs inputs) {
  inputs.grid = inputs_.grid;  // the layout in use stays this content's own
  inputs_ = std::move(inputs);
  // The controls are left alone because they depend on the filter, order and layout, none of which
  // the inputs change.
  rebuildHeader();
  rebuildBody();
}

void StudyNotesContent::setPinnedOnly(bool pinnedOnly) {
  if (pinnedOnly_ == pinnedOnly) return;
  pinnedOnly_ = pinnedOnly;
  rebuildControls();
  rebuildBody();
}

void StudyNotesContent::chooseLayout(bool grid) {
  _grid = grid;
  rebuildControls();
  rebuildBody();
  // Told last, when the page already shows the new layout.
  if (actions_.layoutChanged) actions_.layoutChanged(grid);
}

void StudyNotesContent::setSort(StudyNotesSort sort) {
  if (sort_ == sort) return;
  sort_ = sort;
  rebuildControls();
  rebuildBody();
}

void StudyNotesContent::showAll() {
  pinnedOnly_ = false;
  search_.clear();
  // Clearing the field would otherwise send textChanged and rebuild the body an extra time. With
  // the signal blocked search_ does not follow the field, which is why it is cleared by hand
  // above.
  const QSignalBlocker quiet(searchField_->field());
  searchField_->field()->clear();
  rebuildControls();
  rebuildBody();
}

QCoro::Task<void> StudyNotesContent::_chooseSort() {
  // The page can be destroyed while the sheet is open; after the wait only `self` tells whether it
  // still exists.
  QPointer<StudyNotesContent> self(this);
  const StudyNotesSort current = sort_;
  QCoro::Task<QVariant> sheet = showStudySheet(this, sortSheetBuilder(current));
  const QVariant chosen = co_await std::move(sheet);
  // A sheet closed without a choice gives no value. It has to be caught before toInt(), which
  // would turn it into 0 and select StudyNotesSort::updated.
  if (!self || !chosen.isValid() || chosen.isNull()) co_return;
  self->setSort(StudyNotesSort(chosen.toInt()));
}

QList<NoteCardWidget*> StudyNotesContent::cards() const {
  QList<NoteCardWidget*> found;
  // Placeholders are cards too, but have no notebook and are left out.
  for (NoteCardWidget* card : body_->findChildren<NoteCardWidget*>())
    if (card->fields().notebook) found.append(card);
  // Sorted by the position that rebuildBody() set, so the result does not rest on the order of the
  // child widgets.
  std::sort(found.begin(), found.end(),
            [](NoteCardWidget* a, NoteCardWidget* b) { return a->property("position").toInt() < b->property("position").toInt(); });
  return found;
}

QList<qint64> StudyNotesContent::shownIds() const {
  QList<qint64> ids;
  for (NoteCardWidget* card : cards()) ids.append(card->noteId());
  return ids;
}

int StudyNotesContent::placeholderCount() const {
  // Counts by object name, so it depends on placeholder cards carrying exactly this one.
  return int(body_->findChildren<NoteCardWidget*>(QStringLiteral("notes-card-placeholder")).size());
}

int StudyNotesContent::columnsNow(int* tileHeight) const {
  const qreal scale = vexa::ui::Environment::of(this).textScaleFactor();
  // Tiles grow with the text: scale 1.5 gives 310. Scales of 1 or less stay at 260 and those of 3
  // or more stop at 460.
  if (tileHeight) *tileHeight = int(260 + 100 * std::clamp(scale - 1, 0.0, 2.0));
  // Above a text scale of 1.3 the width passed for a column rises from 160 to 240, to leave room
  // for larger titles.
  return TalvoResponsive::gridColumnsFor(this, 5, scale > 1.3 ? 240 : 160);
}

void StudyNotesContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // columns_ is 0 unless a grid of cards is on screen, so the other states are not rebuilt by a
  // resize. With a grid, only a changed column count is worth the work; the layout stretches the
  // tiles by itself.
  if (_grid && columns_ != 0 && columnsNow() != columns_) rebuildBody();
}

void StudyNotesContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only once in the window is the environment the window's own.
  if (followsTextScale_) return;
  // Set on the first show so that later shows do not add another connection, each of which would
  // rebuild the body again.
  followsTextScale_ = true;
  connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::textScaleFactorChanged, this, [this] {
    // Only grid tiles take their height and column count from the text scale here.
    if (_grid) rebuildBody();
  });
}

void StudyNotesContent::rebuildHeader() {
  auto* next = new QWidget;
  auto* row = new QHBoxLayout(next);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = study::label(study::text(QStringLiteral("My Notes")), 24, 700, study::strongColor(next), next);
  title->setObjectName(QStringLiteral("notes-title"));
  texts->addWidget(title);
  // Counts all notebooks, not just those that pass the filter and search.
  const int count = int(inputs_.notebooks.size());
  // The loading text appears only while there is nothing to count; a reload over an existing list
  // keeps its number.
  subtitle_ = inputs_.loading && count == 0
                  ? study::text(QStringLiteral("notes_loading"))
                  : study::count(QStringLiteral("study_notebook_count"), count);
  auto* subtitle = study::label(subtitle_, 13, 500, study::mutedColor(next), next);
  subtitle->setObjectName(QStringLiteral("notes-subtitle"));
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  TalvoButton::Fields create;
  create.label = study::text(QStringLiteral("New note"));
  create.icon = vexa::ui::findIcon(u"add");
  create.size = TalvoButtonSize::medium;
  create.busy = inputs_.creating;
  create.onPressed = [this] { if (actions_.create) actions_.create(); };
  auto* button = new TalvoButton(create, next);
  button->setObjectName(QStringLiteral("notes-new-note"));
  row->addWidget(button, 0, Qt::AlignVCenter);
  // The new header takes over the old one's slot, so the order of the column stays as it was.
  column_->replaceWidget(header_, next);
  study::discard(header_);
  header_ = next;
}

void StudyNotesContent::rebuildControls() {
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* filters = new QHBoxLayout;
  filters->setSpacing(8);
  const auto chip = [&](const char* key, bool selected, bool value, const char* name) {
    TalvoChip::Fields fields;
    fields.label = study::text(QString::fromLatin1(key));
    fields.selected = selected;
    // The chip's own bool is ignored: each chip stands for a fixed filter value, so tapping the
    // selected one cannot switch it off.
    fields.onSelected = [this, value](bool) { setPinnedOnly(value); };
    auto* widget = new TalvoChip(fields, next);
    widget->setObjectName(QString::fromLatin1(name));
    filters->addWidget(widget);
  };
  chip("notes_all", !pinnedOnly_, false, "notes-filter-all");
  chip("notes_pinned", pinnedOnly_, true, "notes-filter-pinned");
  filters->addStretch(1);
  filters->addWidget(layoutSwitch(_grid, [this](bool grid) { chooseLayout(grid); }, next));
  column->addLayout(filters);

  auto* sortRow = new QHBoxLayout;
  auto* label = study::label(study::text(studyNotesSortLabelKey(sort_)), 13, 600, study::mutedColor(next), next);
  label->setObjectName(QStringLiteral("notes-sort-label"));
  sortRow->addWidget(label, 1, Qt::AlignVCenter);
  TalvoIconButton::Fields sort;
  sort.icon = vexa::ui::findIcon(u"notes.sort");
  sort.variant = TalvoIconButtonVariant::plain;
  sort.size = 36;
  sort.tooltip = study::text(QStringLiteral("notes_sort"));
  sort.onPressed = [this] { detach(_chooseSort(), QStringLiteral("notes sort")); };
  auto* sortButton = new TalvoIconButton(sort, next);
  sortButton->setObjectName(QStringLiteral("notes-sort"));
  sortRow->addWidget(sortButton);
  column->addLayout(sortRow);

  column_->replaceWidget(controls_, next);
  // A tap on a chip or layout button arrives here from inside controls_, while that widget's
  // callback is still running. The old widget therefore has to go through study::discard and not a
  // plain delete.
  study::discard(controls_);
  controls_ = next;
}

QWidget* StudyNotesContent::buildCard(const NoteModel& note, int tileHeight, QHash<qint64, NoteCardWidget*>& shown,
                                      QWidget* parent) {
  NoteCardWidget::Fields fields;
  fields.notebook = note;
  fields.title = notebookTitle(note);
  // The label depends on the clock, so a card can need replacing although its notebook is the
  // same, as when "today" turns into "yesterday".
  fields.editedLabel = notebookEditedLabel(
      note, {clock_.now(), vexa::ui::Environment::of(this).locale(), platformUses24HourClock()});
  fields.grid = _grid;
  fields.tileHeight = tileHeight;
  fields.busy = inputs_.busyIds.contains(note.id);
  // take() removes the card from the map, so one old card cannot fill two places even if an id
  // occurs twice.
  if (NoteCardWidget* held = shown.take(note.id)) {
    const NoteCardWidget::Fields& was = held->fields();
    // The callbacks are not compared, as std::function has no equality. The old ones still fit:
    // they captured this page and a notebook equal to the new one.
    if (was.notebook == fields.notebook && was.title == fields.title && was.editedLabel == fields.editedLabel &&
        was.grid == fields.grid && was.tileHeight == fields.tileHeight && was.busy == fields.busy) {
      // Moves the card out of the old body, which would otherwise take it along when it is
      // discarded.
      held->setParent(parent);
      return held;
    }
  }
  fields.onOpen = [this, note] { if (actions_.open) actions_.open(note); };
  fields.onOptions = [this, note] { if (actions_.options) actions_.options(note); };
  auto* card = new NoteCardWidget(std::move(fields), parent);
  // A reused card returned earlier and already has this height, because its layout and tile height
  // had to match.
  if (_grid) card->setFixedHeight(tileHeight);
  return card;
}

QWidget* StudyNotesContent::buildEmptyState(QWidget* parent) {
  const bool searching = !search_.trimmed().isEmpty();
  // A search takes precedence over the pinned filter: with both on, the text speaks of no results.
  emptyKey_ = searching ? QStringLiteral("notes_no_results")
              : pinnedOnly_ ? QStringLiteral("notes_no_pinned")
                            : QStringLiteral("Your notes folder is empty");
  const QString hint = searching ? QStringLiteral("notes_search_hint")
                       : pinnedOnly_ ? QStringLiteral("notes_pin_hint")
                                     : QStringLiteral("Create your first note to get started");
  auto* empty = new QWidget;
  auto* column = new QVBoxLayout(empty);
  column->setSpacing(10);
  auto* icon = pinnedOnly_ ? new vexa::ui::IconView(u"notes.pin", 36, study::mutedColor(parent), empty)
                           : new vexa::ui::IconView(kEmptyNotesIcon, 36, study::mutedColor(parent), empty);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* heading = study::label(study::text(emptyKey_), 16, 700, study::strongColor(parent), empty);
  heading->setObjectName(QStringLiteral("notes-empty-heading"));
  column->addWidget(heading, 0, Qt::AlignHCenter);
  column->addWidget(study::label(study::text(hint), 13, 400, study::mutedColor(parent), empty), 0, Qt::AlignHCenter);
  // The search is deliberately untrimmed here: a field holding only spaces filters nothing out,
  // yet still has text that the button can clear.
  if (pinnedOnly_ || !search_.isEmpty())
    column->addWidget(textButton(QStringLiteral("notes_all"), [this] { showAll(); }, QStringLiteral("notes-show-all"), empty),
                      0, Qt::AlignHCenter);
  auto* surface = new StudySurface(empty, {16, 24, 16, 24}, {}, {}, parent);
  surface->setObjectName(QStringLiteral("notes-empty"));
  return surface;
}

void StudyNotesContent::rebuildBody() {
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Reset first, because each branch below sets only the values that belong to its own state.
  emptyKey_.clear();
  showsFailure_ = false;
  columns_ = 0;
  const bool nothing = inputs_.notebooks.isEmpty();
  const QList<NoteModel> visible =
      visibleNotebooks(inputs_.notebooks, pinnedOnly_, search_, sort_, [](const NoteModel& note) { return notebookTitle(note); });

  // Loading and failure take over the body only when there are no notebooks; a reload that is
  // running or has failed leaves the present cards on screen.
  if (inputs_.loading && nothing) {
    column->setSpacing(12);
    for (int i = 0; i < 4; ++i) column->addWidget(new NoteCardWidget({}, next));
  } else if (inputs_.failed && nothing) {
    showsFailure_ = true;
    auto* notice = new QWidget;
    auto* noticeColumn = new QVBoxLayout(notice);
    noticeColumn->setSpacing(10);
    noticeColumn->addWidget(new vexa::ui::IconView(kEmptyNotesIcon, 36, study::mutedColor(next), notice), 0, Qt::AlignHCenter);
    noticeColumn->addWidget(study::label(study::text(QStringLiteral("Couldn't load your notes")), 15, 600,
                                         study::strongColor(next), notice), 0, Qt::AlignHCenter);
    noticeColumn->addWidget(textButton(QStringLiteral("Try again"), [this] {
      // The same action as the pull to refresh, detached because a tap has nothing to await it.
      if (actions_.refresh) detach(actions_.refresh(), QStringLiteral("notes retry"));
    }, QStringLiteral("notes-retry"), notice), 0, Qt::AlignHCenter);
    auto* surface = new StudySurface(notice, {16, 24, 16, 24}, {}, {}, next);
    surface->setObjectName(QStringLiteral("notes-failed"));
    column->addWidget(surface);
  } else if (!visible.isEmpty()) {
    QHash<qint64, NoteCardWidget*> shown;
    // Collected while body_ is still the old body, so that buildCard() can move matching cards
    // into the new one.
    for (NoteCardWidget* card : body_->findChildren<NoteCardWidget*>())
      if (card->fields().notebook) shown.insert(card->noteId(), card);
    int tileHeight = 260;
    if (_grid) {
      // The count must be at least 1, since the placement below divides by it.
      columns_ = columnsNow(&tileHeight);
      auto* grid = new QGridLayout;
      grid->setContentsMargins(0, 0, 0, 0);
      grid->setSpacing(12);
      for (int i = 0; i < visible.size(); ++i) {
        QWidget* card = buildCard(visible[i], tileHeight, shown, next);
        card->setProperty("position", i);
        // Fills row by row: with 3 columns, card 4 lands in row 1, column 1, both counted from 0.
        grid->addWidget(card, i / columns_, i % columns_);
      }
      // Equal stretch is given to empty columns too, so a single notebook takes one column's width
      // and not the whole row.
      for (int c = 0; c < columns_; ++c) grid->setColumnStretch(c, 1);
      column->addLayout(grid);
    } else {
      column->setSpacing(10);
      for (int i = 0; i < visible.size(); ++i) {
        QWidget* card = buildCard(visible[i], tileHeight, shown, next);
        card->setProperty("position", i);
        column->addWidget(card);
      }
    }
  } else {
    // Covers both an account without notebooks and a filter or search that matches none.
    column->addWidget(buildEmptyState(next));
  }

  // The swap comes last: cards that buildCard() did not move are still in the old body and go with
  // it.
  column_->replaceWidget(body_, next);
  study::discard(body_);
  body_ = next;
}

}  // namespace talvo
