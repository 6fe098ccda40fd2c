// The page navigator. Everything it shows follows the engine state, rebuilt at each change;
// bookmarks, insertion and removal are kept apart by `busy_`, searches are ordered by the
// query generation, and no tile is built outside the viewport.

#include "editor/page_navigator.h"

#include "chrome/chrome_style.h"
#include "chrome/page_paper.h"
#include "controller/controller.h"
#include "editor/app_foreground.h"
#include "model/page_paper.h"
#include "model/ux_preferences.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/text_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quillary_vexa {

// Reads the query as a page number, or gives nullopt when it is not one, which makes _queryChanged
// treat it as text to search. A sign and a hexadecimal form are accepted: "12" gives 12, "-3"
// gives -3 and "0x1F" gives 31, while "12a" gives nullopt. The range is not checked here;
// quillaryVisiblePages drops pages the document does not have.
std::optional<int64_t> quillaryParsePageNumber(const QString& text) {
  QString digits = text.trimmed();
  for (QChar& c : digits) {
    const char16_t u = c.unicode();
    // Arabic-Indic and Persian digits are rewritten in place as ASCII, so the checks below deal
    // with one digit set. The two ranges do not overlap and `u` keeps the original character, so
    // at most one of these lines changes it.
    if (u >= 0x0660 && u <= 0x0669) c = QChar(u'0' + (u - 0x0660));
    if (u >= 0x06F0 && u <= 0x06F9) c = QChar(u'0' + (u - 0x06F0));
  }
  if (digits.isEmpty()) return std::nullopt;
  qsizetype at = 0;
  bool negative = false;
  if (digits.at(0) == u'+' || digits.at(0) == u'-') {
    negative = digits.at(0) == u'-';
    ++at;
  }
  int base = 10;
  // The prefix is looked for after the sign, so "-0x10" is read as -16.
  if (digits.mid(at, 2).compare(QStringLiteral("0x"), Qt::CaseInsensitive) == 0) {
    base = 16;
    at += 2;
  }
  const QString body = digits.mid(at);
  // Nothing is left after a lone sign or a bare "0x", so neither counts as a number.
  if (body.isEmpty()) return std::nullopt;
  // Each character is checked before the conversion, so a second sign or a space in the middle
  // makes the query plain text whatever toLongLong would accept.
  for (const QChar c : body) {
    const bool ok = base == 16 ? (c.isDigit() && c.unicode() < 128) || QStringLiteral("abcdefABCDEF").contains(c)
                               : c.unicode() >= u'0' && c.unicode() <= u'9';
    if (!ok) return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = body.toLongLong(&ok, base);
  // The digits are valid by now, so this catches overflow: a number of twenty nines does not fit
  // 64 bits and is handled as text.
  if (!ok) return std::nullopt;
  return negative ? -value : value;
}

// Lists the page numbers to show, in ascending order, by intersecting the document's range 1 to
// `pages` with the bookmarks and the matches when those filters are on. With 10 pages and
// bookmarks {2, 5, 12}, the bookmark view gives 2 and 5. An unset `matches` means no query,
// whereas an empty set means that no page matches.
std::vector<int64_t> quillaryVisiblePages(int64_t pages, bool showingBookmarks, const std::set<int64_t>& bookmarks,
                                          const std::optional<std::set<int64_t>>& matches) {
  std::vector<int64_t> shown;
  // A page number filter holds one page: no need to walk every page for it.
  if (matches && matches->size() < static_cast<std::size_t>(std::max<int64_t>(pages, 0))) {
    for (int64_t page : *matches) {
      // The range check matters because the number comes straight from the user: "99" in a 20 page
      // document arrives here as {99} and yields an empty list.
      if (page >= 1 && page <= pages && (!showingBookmarks || bookmarks.count(page))) shown.push_back(page);
    }
    return shown;
  }
  if (showingBookmarks) {
    // Walks the bookmarks instead of the whole document. They come from a sorted set, so the order
    // is still ascending, and one left beyond the last page is skipped.
    for (int64_t page : bookmarks) {
      if (page >= 1 && page <= pages && (!matches || matches->count(page))) shown.push_back(page);
    }
    return shown;
  }
  // The clamp keeps a negative page count from turning into a huge unsigned size.
  shown.reserve(static_cast<std::size_t>(std::max<int64_t>(pages, 0)));
  for (int64_t page = 1; page <= pages; ++page) {
    if (!matches || matches->count(page)) shown.push_back(page);
  }
  return shown;
}

namespace {

// Style sheets get the colour as #AARRGGBB, so the alpha of faded colours survives: an alpha of 51
// is written as 33 in front. The plain name() form would drop it.
QString navigatorRgba(const QColor& color) { return color.name(QColor::HexArgb); }

// The bookmark ribbon of a tile when the host gives no symbol icons.
class BookmarkRibbon : public QWidget {
 public:
  BookmarkRibbon(QColor color, bool filled, QWidget* parent) : QWidget(parent), color_(color), filled_(filled) {
    setFixedSize(20, 28);
    // The ribbon lies inside the bookmark button, so clicks have to pass through it to reach that
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the fixed size of 20 by 28 the outline runs through (1,0), (19,0), (19,26), (10,20) and
    // (1,26): a band whose lower edge is notched 6 pixels upwards in the middle. The 1 pixel side
    // margins leave room for the pen of the outlined form.
    const double w = width();
    const double h = height();
    QPainterPath path;
    path.moveTo(1, 0);
    path.lineTo(w - 1, 0);
    path.lineTo(w - 1, h - 2);
    path.lineTo(w / 2, h - 8);
    path.lineTo(1, h - 2);
    path.closeSubpath();
    if (filled_) {
      painter.fillPath(path, color_);
    } else {
      painter.setPen(QPen(color_, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawPath(path);
    }
  }

 private:
  QColor color_;
  bool filled_;
};

}  // namespace

// Builds the fixed parts once: search box, title row, error row, body stack and footer. The title
// row, the footer and the tiles get their contents later from rebuildNow. The parameter has been
// moved from by the time timers_ is bound, so everything from there on reads inputs_.
QuillaryPageNavigator::QuillaryPageNavigator(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      timers_(inputs_.timers ? *inputs_.timers : talvo::systemTimerFactory()) {
  setObjectName(QStringLiteral("quillary-page-navigator"));
  setAttribute(Qt::WA_StyledBackground);
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, parent);
  const QColor surface = quillarySurface(configuration, parent);
  QColor background = surface;
  // The panel's background is the surface colour with 3.5 percent of the foreground mixed in,
  // which sets it slightly apart in light and dark themes alike. On a white surface with black
  // text each channel becomes 0.965.
  background = QColor::fromRgbF(surface.redF() * 0.965 + foreground.redF() * 0.035,
                                surface.greenF() * 0.965 + foreground.greenF() * 0.035,
                                surface.blueF() * 0.965 + foreground.blueF() * 0.035);
  setStyleSheet(QStringLiteral("#quillary-page-navigator { background: %1; }")
                    .arg(navigatorRgba(background)));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(6);

  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("quillary-pages-search-box"));
  box->setFixedHeight(44);
  box->setStyleSheet(
      QStringLiteral("#quillary-pages-search-box { border: 1px solid %1; border-radius: 12px; }")
          .arg(navigatorRgba(quillaryFaded(foreground, 0.2))));
  auto* boxRow = new QHBoxLayout(box);
  boxRow->setContentsMargins(12, 0, 4, 0);
  boxRow->addWidget(configuration.symbolIcon(QuillaryIconSymbol::search, foreground, 20, box));
  field_ = new vexa::ui::TextField(box);
  field_->setObjectName(QStringLiteral("quillary-pages-search"));
  field_->setFrame(false);
  field_->setPlaceholderText(configuration.pageSearchHintLabel());
  // The phrase is capped at the same length as in the search bar, as both kinds of query end up in
  // the controller's search.
  field_->addInputFilter(quillaryLengthCap(QuillarySearchBar::kMaxPhrase));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                            .arg(navigatorRgba(foreground)));
  // The filter reports focus changes of the field to eventFilter, which passes them on to
  // _focusSearch.
  field_->installEventFilter(this);
  boxRow->addWidget(field_, 1);
  clear_ = quillarySymbolButton(configuration, QuillaryIconSymbol::close, foreground, configuration.closeSearchLabel(), "quillary-pages-search-clear", box, 36, 18);
  boxRow->addWidget(clear_);
  auto* boxHolder = new QHBoxLayout();
  boxHolder->setContentsMargins(14, 0, 14, 0);
  boxHolder->addWidget(box);
  column->addLayout(boxHolder);
  // textEdited reports the user's own edits, not text set by code. Code that empties the field
  // therefore calls _queryChanged itself, as the clear button below and _lifecycleChanged do.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString&) { _queryChanged(field_->text()); });
  connect(clear_, &QPushButton::clicked, this, [this] {
    field_->setValue({});
    _queryChanged({});
  });

  titleRow_ = new QWidget(this);
  titleRow_->setObjectName(QStringLiteral("quillary-pages-title"));
  // The layout stays for the panel's lifetime; rebuildHeader empties and refills it. The footer's
  // layout is used the same way by rebuildFooter.
  new QHBoxLayout(titleRow_);
  titleRow_->layout()->setContentsMargins(14, 0, 14, 0);
  column->addWidget(titleRow_);

  beforeFirst_ = quillaryTextButton(QStringLiteral("+  ") + configuration.strings().text(QStringLiteral("Before first page")),
                            quillaryAccent(configuration), "quillary-pages-before-first", this);
  // Position 0 means before the first page. Dropping the returned task does not cancel the work: a
  // QCoro coroutine starts at once and runs on detached, which is why these coroutines check a
  // mounted token after each wait.
  connect(beforeFirst_, &QPushButton::clicked, this, [this] { QCoro::Task<void> inserted = _insertAfter(0); });
  column->addWidget(beforeFirst_, 0, Qt::AlignLeading);

  errorRow_ = new QWidget(this);
  errorRow_->setObjectName(QStringLiteral("quillary-pages-error"));
  auto* errorLine = new QHBoxLayout(errorRow_);
  errorLine->setContentsMargins(14, 0, 8, 0);
  errorText_ = new QLabel(errorRow_);
  errorText_->setObjectName(QStringLiteral("quillary-pages-error-text"));
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(navigatorRgba(foreground)));
  errorLine->addWidget(errorText_, 1);
  retry_ = quillarySymbolButton(configuration, QuillaryIconSymbol::refresh, foreground, configuration.retryBookmarksLabel(), "quillary-pages-retry", errorRow_, 40, 20);
  // Retry reloads the bookmarks rather than repeating the failed action. _load is also what clears
  // actionError_, and _editable refuses bookmark changes until that has happened.
  connect(retry_, &QPushButton::clicked, this, [this] { QCoro::Task<void> loaded = _load(); });
  errorLine->addWidget(retry_);
  column->addWidget(errorRow_);

  limited_ = new QLabel(configuration.pageSearchLimitedLabel(), this);
  limited_->setObjectName(QStringLiteral("quillary-pages-limited"));
  limited_->setContentsMargins(14, 0, 14, 0);
  limited_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                              .arg(navigatorRgba(quillaryFaded(foreground, 0.7))));
  column->addWidget(limited_);

  auto* bodyHolder = new QWidget(this);
  // The order in which pages are added is significant: rebuildNow picks them by index, 0 for the
  // spinner, 1 for the message and 2 for the grid.
  body_ = new QStackedLayout(bodyHolder);
  auto* spinnerPage = new QWidget(bodyHolder);
  auto* spinnerLayout = new QVBoxLayout(spinnerPage);
  spinner_ = new QuillaryProgressRing(quillaryAccent(configuration), 28, spinnerPage);
  spinner_->setObjectName(QStringLiteral("quillary-pages-spinner"));
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  body_->addWidget(spinnerPage);
  message_ = new QLabel(bodyHolder);
  message_->setObjectName(QStringLiteral("quillary-pages-message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;")
                              .arg(navigatorRgba(quillaryFaded(foreground, 0.7))));
  body_->addWidget(message_);
  grid_ = new vexa::ui::LazyListView(bodyHolder);
  grid_->setObjectName(QStringLiteral("quillary-pages-grid"));
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->viewport()->setAutoFillBackground(false);
  grid_->setColumns(2);
  grid_->setSpacing(20, 20);
  grid_->setPadding(QMargins(14, 8, 14, 12));
  // The grid asks for tiles by their index in visible_, not by page number. The captured `this` is
  // why the destructor takes the builder away again.
  grid_->setBuilder([this](int index, QWidget* holder) { return _tile(index, holder); });
  body_->addWidget(grid_);
  column->addWidget(bodyHolder, 1);

  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("quillary-pages-footer"));
  footer_->setFixedHeight(52);
  new QHBoxLayout(footer_);
  footer_->layout()->setContentsMargins(8, 0, 8, 0);
  column->addWidget(footer_);

  if (inputs_.controller) {
    // Each engine state change requests a rebuild. Requests are merged in rebuild(), so a burst of
    // changes costs one pass.
    stateListener_ = inputs_.controller->addListener([this] { rebuild(); });
  }
  connect(&vexa::ui::Environment::of(parent), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this](vexa::ui::AppLifecycleState) { _lifecycleChanged(); });
  // The first load also requests the first rebuild, so the panel starts with the spinner until the
  // bookmarks are known.
  QCoro::Task<void> loaded = _load();
}

// Pending answers are made stale and callbacks are cut off before the members go. Finally the
// engine is told to drop its search, so that matches from this panel do not stay behind after it
// closes.
QuillaryPageNavigator::~QuillaryPageNavigator() {
  // Raising both generations makes unfinished _clear, _search and _focusSearch calls see a
  // mismatch and leave without touching the panel.
  ++focusGeneration_;
  ++queryGeneration_;
  searchTimer_.reset();
  pressTimer_.reset();
  stateListener_.cancel();
  // The field is a child and is deleted later, by the QWidget destructor. A focus change on the
  // way must not start _focusSearch on a half destroyed panel.
  field_->removeEventFilter(this);
  // The grid outlives this class's members for the same reason, so a builder left in place could
  // call _tile when visible_ and the other members are already gone.
  grid_->setBuilder({});
  // A disposed controller must not be called. The request runs on after the panel is gone, so its
  // failure is swallowed: nobody is left to show it to.
  if (inputs_.controller && !inputs_.controller->isDisposed() && state().supportsSearch) {
    QCoro::Task<void> cleared = quillaryIgnoreFailure(inputs_.controller->clearSearch());
  }
}

// Without a controller the panel reads a default state, so callers need no null check to look at
// flags. The reference leads to the live value, which is why coroutines call state() again after a
// wait instead of keeping what they read before.
const QuillaryState& QuillaryPageNavigator::state() const {
  static const QuillaryState none;
  return inputs_.controller ? inputs_.controller->value() : none;
}

// Resolves against the parent, falling back on the panel itself when it has none. The result is
// computed anew on each call, so a rebuild picks up a changed theme.
QuillaryChromeConfiguration QuillaryPageNavigator::config() const {
  return inputs_.configuration.resolve(parentWidget() ? static_cast<const QWidget*>(parentWidget()) : this);
}

// Takes the keyboard's height off first: of 800 pixels with a 300 pixel keyboard, 500 are usable.
// A docked or expanded panel takes all of that, otherwise the height factor is applied to it. The
// result does not go below 0.
int QuillaryPageNavigator::preferredHeight(int available) const {
  const int usable = std::max(0, available - vexa::ui::Environment::of(this).viewInsets().bottom());
  if (inputs_.docked || expanded_) return usable;
  return static_cast<int>(usable * QuillaryChromeConfiguration::pageNavigatorHeightFactor);
}

// Guards.

bool QuillaryPageNavigator::_editable() const {
  const QuillaryState& s = state();
  return s.supportsBookmarks && !busy_ && !loadingBookmarks_ && !actionError_ && !s.readOnlyPreview &&
         !s.textEditing && !s.imageCropping;
}

// Guards insertion. busy_ covers a running bookmark, insertion or removal, so two of them cannot
// overlap; a selection in the document or in this panel blocks it as well. Unlike _editable it
// does not look at actionError_.
bool QuillaryPageNavigator::_canInsert() const {
  const QuillaryState& s = state();
  return s.supportsPageInsertion && s.isOpen && !s.accessSuspended && !s.readOnlyPreview && !s.textEditing &&
         !s.imageCropping && !s.selectionBusy && s.selectionCount == 0 && !busy_ && !loadingBookmarks_ && !selecting_;
}

// Has the same conditions as _canInsert, and in addition the engine must list this very page as
// removable. _remove calls it twice, before and after asking the user.
bool QuillaryPageNavigator::_canRemove(int64_t page) const {
  const QuillaryState& s = state();
  const bool listed = std::find(s.removablePages.begin(), s.removablePages.end(), page) != s.removablePages.end();
  return s.supportsPageRemoval && listed && s.isOpen && !s.accessSuspended && !s.readOnlyPreview && !s.textEditing &&
         !s.imageCropping && !s.selectionBusy && s.selectionCount == 0 && !busy_ && !loadingBookmarks_ && !selecting_;
}

// Bookmarks.

QCoro::Task<void> QuillaryPageNavigator::_load() {
  // The token is taken before the first wait. Once it reads false the panel is gone and no member
  // may be touched, so it is tested right after each wait, also in the catch block.
  const talvo::MountedToken alive = mounted_.token();
  loadingBookmarks_ = true;
  actionError_ = nullptr;
  rebuild();
  try {
    std::vector<int64_t> pages;
    if (state().supportsBookmarks) {
      QCoro::Task<std::vector<int64_t>> asked = inputs_.controller->pageBookmarks();
      pages = co_await std::move(asked);
    }
    if (!alive) co_return;
    // The set sorts the pages and removes duplicates. It is assigned after the whole answer has
    // arrived, so a failed load leaves the earlier bookmarks in place.
    bookmarks_ = std::set<int64_t>(pages.begin(), pages.end());
  } catch (...) {
    if (!alive) co_return;
    actionError_ = std::current_exception();
  }
  loadingBookmarks_ = false;
  rebuild();
}

// Sets or clears the bookmark of several pages, one request at a time. busy_ stays set for the
// whole run, so _editable turns away a second call made meanwhile.
QCoro::Task<void> QuillaryPageNavigator::_setBookmarks(std::vector<int64_t> pages, bool enabled) {
  if (!_editable()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  std::sort(pages.begin(), pages.end());
  busy_ = true;
  rebuild();
  try {
    for (int64_t page : pages) {
      QCoro::Task<void> sent = inputs_.controller->setPageBookmark(page, enabled);
      // The local set changes after the engine has accepted the page. If page 3 of {2, 3, 5}
      // fails, 2 keeps its new mark, 3 and 5 stay as they were, and the error row offers a reload.
      co_await std::move(sent);
      if (!alive) co_return;
      if (enabled) {
        bookmarks_.insert(page);
      } else {
        bookmarks_.erase(page);
      }
      rebuild();
    }
  } catch (...) {
    if (!alive) co_return;
    actionError_ = std::current_exception();
  }
  busy_ = false;
  rebuild();
}

// Clears the bookmarks when each selected page already has one, otherwise sets them on the whole
// selection. With pages 2 and 5 selected and just 2 marked, both end up marked; a second press
// then clears both.
void QuillaryPageNavigator::bookmarkSelection() {
  const bool all = std::all_of(selection_.begin(), selection_.end(), [this](int64_t page) { return bookmarks_.count(page) > 0; });
  QCoro::Task<void> sent = _setBookmarks(std::vector<int64_t>(selection_.begin(), selection_.end()), !all);
}

// Query.

void QuillaryPageNavigator::_queryChanged(const QString& text, bool schedule) {
  // The new number outdates searches and clears still under way: they compare it with their own
  // before writing. Resetting the timer drops a search that has not started yet.
  const int64_t generation = ++queryGeneration_;
  searchTimer_.reset();
  const QString trimmed = text.trimmed();
  const std::optional<int64_t> number = quillaryParsePageNumber(trimmed);
  const bool supportsSearch = state().supportsSearch;
  searchError_ = nullptr;
  truncated_ = false;
  if (trimmed.isEmpty()) {
    // No filter at all, so the full list returns.
    matches_.reset();
  } else if (number) {
    // A number selects its page directly and needs no text search: typing "12" shows page 12
    // straight away.
    matches_ = std::set<int64_t>{*number};
  } else {
    // An empty set, not an unset one: nothing matches until the engine has answered. If the engine
    // cannot search, it stays so and the body says that no page matches.
    matches_ = std::set<int64_t>{};
  }
  searching_ = schedule && !trimmed.isEmpty() && !number && supportsSearch;
  rebuild();
  // The engine is cleared even when a new search follows, so the old phrase's matches do not
  // linger during the delay. The generation goes along so that a late failure is ignored.
  if (supportsSearch) QCoro::Task<void> cleared = _clear(generation);
  if (!searching_) return;
  // The timer callback checks a guarded pointer, since it may fire after the panel was deleted.
  // The trimmed text is copied into it, as the field can change before then.
  QPointer<QuillaryPageNavigator> self(this);
  searchTimer_ = timers_.singleShot(kDebounce, [self, trimmed, generation] {
    if (self) QCoro::Task<void> searched = self->_search(trimmed, generation);
  });
}

// A successful clear changes nothing in the panel, because _queryChanged has already updated the
// filter. Just a failure is reported, and only while its query is still the current one.
QCoro::Task<void> QuillaryPageNavigator::_clear(int64_t generation) {
  const talvo::MountedToken alive = mounted_.token();
  try {
    QCoro::Task<void> clear = inputs_.controller->clearSearch();
    co_await std::move(clear);
  } catch (...) {
    if (!alive || queryGeneration_ != generation) co_return;
    searchError_ = std::current_exception();
    searching_ = false;
    rebuild();
  }
}

// Takes the text by value: the coroutine outlives the timer callback that started it, so a
// reference would dangle after the first wait.
QCoro::Task<void> QuillaryPageNavigator::_search(QString text, int64_t generation) {
  const talvo::MountedToken alive = mounted_.token();
  try {
    QCoro::Task<QuillarySearchResults> asked = inputs_.controller->search(text);
    const QuillarySearchResults results = co_await std::move(asked);
    // A slower answer to an earlier phrase must not overwrite the current one. Leaving without
    // resetting searching_ is right here, because that flag already belongs to the newer query.
    if (!alive || queryGeneration_ != generation) co_return;
    std::set<int64_t> pages;
    // Several hits on one page give one tile: matches on pages 3, 3 and 7 become {3, 7}.
    for (const QuillarySearchMatch& match : results.matches) pages.insert(match.page);
    matches_ = std::move(pages);
    truncated_ = results.truncated;
  } catch (...) {
    if (!alive || queryGeneration_ != generation) co_return;
    // matches_ is still the empty set from _queryChanged; bodyText looks at the error first, so
    // the error is shown instead of the no-match text.
    searchError_ = std::current_exception();
  }
  searching_ = false;
  rebuild();
}

// Leaving the foreground ends the search: the field is emptied, and _queryChanged drops the filter
// and clears the engine's matches. Coming back to the foreground changes nothing.
void QuillaryPageNavigator::_lifecycleChanged() {
  if (quillaryInForeground(vexa::ui::Environment::of(this).lifecycleState())) return;
  field_->setValue({});
  _queryChanged({}, false);
}

// Serves two kinds of watched object: the search field for its focus, and the tile faces for their
// size. The event is passed on in both cases, so the widgets still handle it themselves.
bool QuillaryPageNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Losing focus goes through the same call: it raises the focus generation, which outdates the
    // request made when focus was gained, and then returns because the field has no focus.
    QCoro::Task<void> focused = _focusSearch();
  } else if (watched != field_ && event->type() == QEvent::Resize) {
    // A tile's face: the bookmark marker at its top right, the page menu at its bottom left.
    auto* face = static_cast<QWidget*>(watched);
    // The marker and menu button are not in a layout, so they are placed on each resize. A face
    // without one has no such property; the lookup then gives null and that part is skipped.
    if (auto* marker = qobject_cast<QWidget*>(face->property("quillaryMarker").value<QObject*>())) {
      marker->move(face->width() - marker->width() - 3, 3);
    }
    if (auto* more = qobject_cast<QWidget*>(face->property("quillaryMore").value<QObject*>())) {
      more->move(6, face->height() - more->height() - 6);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Asks the engine to give up its focus in favour of the panel's field. Success needs no follow-up,
// so everything after the wait is about whether a failure is still worth showing.
QCoro::Task<void> QuillaryPageNavigator::_focusSearch() {
  const int64_t focusGeneration = ++focusGeneration_;
  if (!field_->hasFocus() || !inputs_.controller) co_return;
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* controller = inputs_.controller;
  const int64_t queryGeneration = queryGeneration_;
  try {
    QCoro::Task<void> focus = controller->focusChrome();
    co_await std::move(focus);
  } catch (...) {
    // The failure is dropped if the panel, the controller, the focus or the query has changed
    // since. An old focus error would otherwise replace the body of a newer query.
    if (!alive || inputs_.controller != controller || focusGeneration_ != focusGeneration ||
        queryGeneration_ != queryGeneration || !field_->hasFocus()) {
      co_return;
    }
    searchError_ = std::current_exception();
    rebuild();
  }
}

// Pages.

QCoro::Task<void> QuillaryPageNavigator::_open(int64_t page) {
  if (busy_) co_return;
  co_await _choosePage(page);
}

// Hands the page to the host's callback if there is one. Otherwise the panel was opened as a route
// and closes with the page number as its result; without a route nothing happens.
QCoro::Task<void> QuillaryPageNavigator::_choosePage(int64_t page) {
  if (inputs_.onPageChosen) {
    QCoro::Task<void> chosen = inputs_.onPageChosen(page);
    co_await std::move(chosen);
    co_return;
  }
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(QVariant(static_cast<qlonglong>(page)));
}

// Measures a neighbouring page, lets the user pick a paper, inserts the page and goes to it. busy_
// is held from start to end, including the time the sheet is open, so no other action can start in
// between.
QCoro::Task<void> QuillaryPageNavigator::_insertAfter(int64_t afterPage) {
  if (!_canInsert()) co_return;
  const talvo::MountedToken alive = mounted_.token();
  // Read before the first wait, so the engine receives the revision the user was looking at when
  // choosing the position, not the one in force once the paper has been picked.
  const int64_t expectedRevision = state().revision;
  busy_ = true;
  choosingPaper_ = true;
  rebuild();
  try {
    // Position 0 has no page before it, so page 1 provides the size offered by the picker.
    QCoro::Task<std::pair<double, double>> measured = inputs_.controller->pageSize(afterPage == 0 ? 1 : afterPage);
    const std::pair<double, double> size = co_await std::move(measured);
    if (!alive) co_return;

    // Carries the choice out of the sheet. It is shared because the picker's callback and this
    // coroutine both hold it, and it stays empty when the sheet is closed without a choice.
    auto chosen = std::make_shared<std::optional<QuillaryPagePaper>>();
    const QuillaryChromeConfiguration configuration = config();
    vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
    // The sheet takes 85 percent of the root navigator's height, for example 680 of 800 pixels, or
    // of the window's height if there is no navigator.
    const int height = static_cast<int>(0.85 * (navigator ? navigator->height() : window()->height()));
    QuillaryUxPreferences* ux = inputs_.uxPreferences;
    QuillaryTransientWrapper track = inputs_.trackTransient;
    // Captures copies and no `this`, since the sheet is built by the navigator and must not depend
    // on the panel still being there.
    auto builder = [chosen, configuration, size, ux, track, height](QWidget* parent) -> QWidget* {
      auto* sheet = new QWidget(parent);
      sheet->setObjectName(QStringLiteral("quillary-pages-paper-sheet"));
      sheet->setAttribute(Qt::WA_StyledBackground);
      sheet->setStyleSheet(
          QStringLiteral(
              "#quillary-pages-paper-sheet { background: %1; border-top-left-radius: 24px;"
              " border-top-right-radius: 24px; }")
              .arg(navigatorRgba(quillarySurface(configuration, parent))));
      sheet->setFixedHeight(height);
      auto* column = new QVBoxLayout(sheet);
      column->setContentsMargins(0, 8, 0, 0);
      QuillaryPagePaperPicker::Inputs picker;
      picker.configuration = configuration;
      picker.pageSize = QuillaryPaperSize{size.first, size.second};
      picker.uxPreferences = ux;
      picker.trackTransient = track;
      // The callbacks find their route through a guarded pointer, so a late call after the sheet
      // was deleted does nothing. The choice is stored before the route closes, as closing is what
      // lets the coroutine go on.
      QPointer<QWidget> where(sheet);
      picker.onSelected = [chosen, where](QuillaryPagePaper paper) {
        *chosen = paper;
        if (where) {
          if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close();
        }
      };
      picker.onCancel = [where] {
        if (where) {
          if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close();
        }
      };
      column->addWidget(new QuillaryPagePaperPicker(picker, sheet));
      return track ? track(sheet, false) : sheet;
    };
    QCoro::Task<QVariant> sheet =
        vexa::ui::showModalBottomSheet(this, std::move(builder), vexa::ui::BarrierOptions{}, vexa::ui::SheetLayout{640, 0.95});
    co_await std::move(sheet);
    if (!alive) co_return;
    // Cancelled or dismissed. The engine has not been asked to change anything yet, so releasing
    // the two flags is all there is to undo.
    if (!*chosen) {
      busy_ = false;
      choosingPaper_ = false;
      rebuild();
      co_return;
    }
    // The header hides its progress ring while the paper is being chosen. busy_ stays set, so from
    // this rebuild on the ring shows that the insertion is running.
    choosingPaper_ = false;
    rebuild();
    const QuillaryPagePaper paper = **chosen;
    QCoro::Task<void> inserted = inputs_.controller->insertPage(afterPage, expectedRevision, paper);
    co_await std::move(inserted);
    // The panel may have closed meanwhile; the preferences are the editor's and outlive it.
    if (ux) ux->rememberPaper(paper.toPreference());
    // The new page follows the chosen position: after page 4 it is page 5, and position 0 gives
    // page 1.
    if (alive) co_await _choosePage(afterPage + 1);
  } catch (...) {
    // Covers measuring, the sheet, the insertion and opening the new page alike; the common tail
    // below then releases the flags.
    if (alive) actionError_ = std::current_exception();
  }
  if (!alive) co_return;
  busy_ = false;
  choosingPaper_ = false;
  rebuild();
}

// Asks for confirmation, checks again that the removal is still allowed, then removes the page and
// goes to the engine's current one.
QCoro::Task<void> QuillaryPageNavigator::_remove(int64_t page) {
  if (!_canRemove(page)) co_return;
  const talvo::MountedToken alive = mounted_.token();
  QuillaryController* controller = inputs_.controller;
  // The revision and the removal epoch are taken before the question, so the request describes the
  // document the user was asked about. A changed epoch on return means the answer no longer
  // applies.
  const int64_t revision = state().revision;
  const int64_t epoch = state().pageRemovalEpoch;
  const QuillaryChromeConfiguration configuration = config();
  const QuillaryStrings strings = configuration.strings();
  QuillaryTransientWrapper track = inputs_.trackTransient;
  auto builder = [configuration, strings, track](QWidget* parent) -> QWidget* {
    auto* dialog = new QWidget(parent);
    dialog->setObjectName(QStringLiteral("quillary-pages-remove-dialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(
        QStringLiteral("#quillary-pages-remove-dialog { background: %1; border-radius: 20px; }")
            .arg(navigatorRgba(quillarySurface(configuration, parent))));
    const QColor foreground = quillaryForeground(configuration, parent);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(strings.text(QStringLiteral("Delete added page")), dialog);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;")
                             .arg(navigatorRgba(foreground)));
    column->addWidget(title);
    auto* content = new QLabel(strings.text(QStringLiteral("Delete this added page and its notes? Undo restores them.")), dialog);
    content->setWordWrap(true);
    content->setStyleSheet(QStringLiteral("color: %1;").arg(navigatorRgba(foreground)));
    column->addWidget(content);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPointer<QWidget> where(dialog);
    // Closes the dialog with true or false. Any other way of closing gives an invalid value, which
    // toBool reads as false, so a dismissal counts as Cancel.
    const auto answer = [where](bool value) {
      if (!where) return;
      if (vexa::ui::Route* route = vexa::ui::Route::of(where)) route->close(QVariant(value));
    };
    QPushButton* cancel = quillaryTextButton(strings.text(QStringLiteral("Cancel")), quillaryAccent(configuration),
                                     "quillary-pages-remove-cancel", dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [answer] { answer(false); });
    auto* confirm = new QPushButton(strings.text(QStringLiteral("Delete added page")), dialog);
    confirm->setObjectName(QStringLiteral("quillary-pages-remove-confirm"));
    confirm->setFocusPolicy(Qt::NoFocus);
    confirm->setMinimumHeight(40);
    confirm->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: white; background: %1; border: none; border-radius: 20px;"
            " padding: 0 18px; font-weight: 600; }")
            .arg(navigatorRgba(quillaryAccent(configuration))));
    QObject::connect(confirm, &QPushButton::clicked, dialog, [answer] { answer(true); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    return track ? track(dialog, false) : dialog;
  };
  QCoro::Task<QVariant> asked = vexa::ui::showDialog(this, std::move(builder));
  const QVariant answer = co_await std::move(asked);
  // The document may have changed while the dialog was open, so the controller, the epoch and the
  // full guard are checked again.
  if (!alive || !answer.toBool() || inputs_.controller != controller || state().pageRemovalEpoch != epoch ||
      !_canRemove(page)) {
    co_return;
  }
  // Set after the question and not before: _canRemove refuses while busy_ is set, so setting it
  // earlier would make the second check above fail each time.
  busy_ = true;
  rebuild();
  try {
    QCoro::Task<void> removed = controller->removePage(page, revision, epoch);
    co_await std::move(removed);
    // If the epoch has moved on during the removal, the panel does not navigate, and by the same
    // test below it does not show the error.
    if (alive && inputs_.controller == controller && state().pageRemovalEpoch == epoch) {
      // The removed page number can no longer be opened as such, so the page the engine now
      // reports is used.
      co_await _choosePage(state().page);
    }
  } catch (...) {
    if (alive && inputs_.controller == controller && state().pageRemovalEpoch == epoch) {
      actionError_ = std::current_exception();
    }
  }
  if (!alive) co_return;
  busy_ = false;
  rebuild();
}

// Selection mode and views.

void QuillaryPageNavigator::setSelecting(bool selecting, std::optional<int64_t> first) {
  selecting_ = selecting;
  selection_.clear();
  if (selecting && first) selection_.insert(*first);
  rebuild();
}

void QuillaryPageNavigator::toggleSelected(int64_t page) {
  // erase returns 0 when the page was not in the set, and that is the case in which it has to be
  // added.
  if (!selection_.erase(page)) selection_.insert(page);
  rebuild();
}

void QuillaryPageNavigator::setShowingBookmarks(bool showing) {
  showingBookmarks_ = showing;
  rebuild();
}

std::vector<int64_t> QuillaryPageNavigator::visiblePages() const {
  return quillaryVisiblePages(state().pages, showingBookmarks_, bookmarks_, matches_);
}

// The text for the message page of the body, empty when the spinner or the grid is shown instead.
// It tests loading, error and emptiness in the same order as rebuildNow; change them together.
QString QuillaryPageNavigator::bodyText() const {
  if (loadingBookmarks_ || searching_) return {};
  if (searchError_) return inputs_.describeError ? inputs_.describeError(searchError_) : QString();
  if (!visiblePages().empty()) return {};
  const QuillaryChromeConfiguration configuration = config();
  // With a query the query is blamed, even in the bookmark view; without one the list is empty for
  // lack of bookmarks.
  return matches_ ? configuration.noMatchingPagesLabel() : configuration.emptyBookmarksLabel();
}

void QuillaryPageNavigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Runs at once instead of queued, because the compact mode and the tile size depend on the new
  // size and would otherwise lag behind it.
  rebuildNow();
}

// Lets the host wrap the content of popups opened by the panel; without a wrapper the content is
// used as it is.
QWidget* QuillaryPageNavigator::_track(QWidget* content) {
  return inputs_.trackTransient ? inputs_.trackTransient(content, false) : content;
}

// Rebuilds wait for the event loop: a tile or footer button that changed the panel is never
// deleted inside its own click.
void QuillaryPageNavigator::rebuild() {
  // Requests made before the queued one has run are merged into it, so methods can call rebuild()
  // after each step without extra cost.
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] {
    // Lowered before the work, so a request made during rebuildNow queues another pass instead of
    // being lost.
    rebuildScheduled_ = false;
    rebuildNow();
  }, Qt::QueuedConnection);
}

// Brings each part in line with the engine state and the panel's own flags. It keeps no record of
// what changed, so a new flag just needs a rebuild() after it is set.
void QuillaryPageNavigator::rebuildNow() {
  const QuillaryState& s = state();
  const QuillaryChromeConfiguration configuration = config();
  // The bottom safe area does not count as usable height. In compact mode the title row, the
  // insertion button and the footer give their space to the grid.
  compact_ = height() - vexa::ui::Environment::of(this).safeAreaInsets().bottom() < kCompactHeight;
  const bool hasQuery = !field_->text().trimmed().isEmpty();
  clear_->setVisible(!field_->text().isEmpty());

  rebuildHeader();
  titleRow_->setVisible(!compact_);
  // The button is hidden in a filtered view, where the first tile need not be page 1 and "before
  // first" would mislead.
  beforeFirst_->setVisible(!compact_ && s.supportsPageInsertion && !showingBookmarks_ && !hasQuery);
  beforeFirst_->setEnabled(_canInsert());

  errorRow_->setVisible(static_cast<bool>(actionError_));
  if (actionError_) errorText_->setText(inputs_.describeError ? inputs_.describeError(actionError_) : QString());
  retry_->setEnabled(!busy_);
  limited_->setVisible(truncated_);

  // Has to be set before the grid rebuilds, because _tile turns its index into a page through this
  // list.
  visible_ = visiblePages();
  if (loadingBookmarks_ || searching_) {
    body_->setCurrentIndex(0);
  } else if (searchError_ || visible_.empty()) {
    message_->setText(bodyText());
    body_->setCurrentIndex(1);
  } else {
    body_->setCurrentIndex(2);
  }
  const int tileWidth = std::max(1, (grid_->viewport()->width() > 0 ? width() : width()) - 48) / 2;
  const double textScale = vexa::ui::Environment::of(this).textScaleFactor();
  // Adds up what _tile stacks: a face of width to height 0.76, the caption of 18 scaled pixels
  // plus 5, and 44 for the insertion button, which is its height of 40 and a gap of 4. A tile 160
  // wide at scale 1 gives 233, or 277 with the button. Change it together with _tile.
  const int extent = static_cast<int>(tileWidth / 0.76 + 18 * textScale + 5 + (s.supportsPageInsertion ? 44 : 0));
  grid_->setItemExtent(std::max(1, extent));
  if (grid_->itemCount() != static_cast<int>(visible_.size())) {
    grid_->setItemCount(static_cast<int>(visible_.size()));
  }
  // Needed even when the count is unchanged, since the bookmarks, the highlight or the pages
  // behind the indexes may differ.
  grid_->rebuild();

  footer_->setVisible(!compact_);
  rebuildFooter();
  (void)configuration;
}

void QuillaryPageNavigator::rebuildHeader() {
  const QuillaryState& s = state();
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, this);
  // Deletes the direct children; their own children go with them. A recursive search would list
  // nested widgets that their parent has already deleted.
  qDeleteAll(titleRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  auto* row = static_cast<QHBoxLayout*>(titleRow_->layout());
  while (row->count() > 0) delete row->takeAt(0);
  if (s.supportsBookmarks) {
    const QString label = showingBookmarks_ ? configuration.bookmarksLabel() : configuration.allPagesLabel();
    auto* menu = new QPushButton(titleRow_);
    menu->setObjectName(QStringLiteral("quillary-pages-view"));
    menu->setFocusPolicy(Qt::NoFocus);
    quillaryMark(menu, label, false);
    menu->setText(label + QStringLiteral("  ▾"));
    menu->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: transparent; border: none; font-weight: 700;"
            " font-size: 16px; text-align: left; }")
            .arg(navigatorRgba(foreground)));
    connect(menu, &QPushButton::clicked, this, [this, menu] { QCoro::Task<void> shown = _viewMenu(menu); });
    row->addWidget(menu);
  } else {
    auto* title = new QLabel(configuration.pagesLabel(), titleRow_);
    title->setObjectName(QStringLiteral("quillary-pages-view"));
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 16px;")
                             .arg(navigatorRgba(foreground)));
    row->addWidget(title);
  }
  row->addStretch(1);
  // No ring while the paper sheet is open: the panel is waiting for the user then, not for the
  // engine.
  if (busy_ && !choosingPaper_) {
    auto* spinner = new QuillaryProgressRing(foreground, 18, titleRow_);
    spinner->setObjectName(QStringLiteral("quillary-pages-busy"));
    row->addWidget(spinner);
  }
}

void QuillaryPageNavigator::rebuildFooter() {
  const QuillaryState& s = state();
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, this);
  qDeleteAll(footer_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  auto* row = static_cast<QHBoxLayout*>(footer_->layout());
  while (row->count() > 0) delete row->takeAt(0);
  const bool selectable = s.supportsBookmarks && !s.readOnlyPreview;
  // Where pages can be selected the button switches the mode on and off. Otherwise it reads as
  // done and closes the panel's route, which a docked panel does not do.
  const QString label = selectable && !selecting_ ? configuration.selectPagesLabel() : configuration.doneSelectingPagesLabel();
  QPushButton* main = quillaryTextButton(label, quillaryAccent(configuration), "quillary-pages-select", footer_);
  main->setEnabled(!busy_);
  connect(main, &QPushButton::clicked, this, [this, selectable] {
    if (selectable) {
      setSelecting(!selecting_);
    } else if (!inputs_.docked) {
      if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close();
    }
  });
  row->addWidget(main);
  if (selecting_) {
    auto* count = new QLabel(configuration.selectedPagesLabel(static_cast<int>(selection_.size())), footer_);
    count->setObjectName(QStringLiteral("quillary-pages-selected"));
    count->setStyleSheet(QStringLiteral("color: %1;").arg(navigatorRgba(foreground)));
    row->addWidget(count);
    // With an empty selection there is nothing to mark, and all_of on an empty set is true, which
    // would offer the removal of bookmarks.
    if (!selection_.empty()) {
      const bool all = std::all_of(selection_.begin(), selection_.end(), [this](int64_t page) { return bookmarks_.count(page) > 0; });
      QPushButton* bookmark = quillarySymbolButton(configuration, all ? QuillaryIconSymbol::bookmark : QuillaryIconSymbol::bookmarkOutline,
                                         foreground, all ? configuration.removeBookmarkLabel() : configuration.addBookmarkLabel(), "quillary-pages-bookmark-selection", footer_, 40, 22);
      bookmark->setEnabled(_editable());
      connect(bookmark, &QPushButton::clicked, this, [this] { bookmarkSelection(); });
      row->addWidget(bookmark);
    }
  }
  row->addStretch(1);
  QPushButton* expand = quillarySymbolButton(configuration, QuillaryIconSymbol::fitWidth, foreground,
                                   expanded_ ? configuration.collapsePagesLabel() : configuration.expandPagesLabel(), "quillary-pages-expand", footer_, 40, 22);
  connect(expand, &QPushButton::clicked, this, [this] {
    // Focus is given up before the height changes, so an on-screen keyboard opened for the search
    // field does not keep taking room. preferredHeight reads expanded_.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    expanded_ = !expanded_;
    rebuild();
  });
  row->addWidget(expand);
}

// Lets the user switch between all pages and bookmarks. The values are booleans that go straight
// to setShowingBookmarks.
QCoro::Task<void> QuillaryPageNavigator::_viewMenu(QWidget* anchor) {
  const QuillaryChromeConfiguration configuration = config();
  const talvo::MountedToken alive = mounted_.token();
  std::vector<vexa::ui::PopupMenuEntry> entries;
  vexa::ui::PopupMenuEntry all;
  all.key = QStringLiteral("quillary-pages-view-all");
  all.text = configuration.allPagesLabel();
  all.value = false;
  vexa::ui::PopupMenuEntry marked;
  marked.key = QStringLiteral("quillary-pages-view-bookmarks");
  marked.text = configuration.bookmarksLabel();
  marked.value = true;
  QPointer<QuillaryPageNavigator> self(this);
  for (vexa::ui::PopupMenuEntry* entry : {&all, &marked}) {
    const QString text = entry->text;
    // The content is built by the menu, possibly once the panel has gone, so it falls back on the
    // plain label when the guarded pointer is null.
    entry->content = [self, text](QWidget* parent) -> QWidget* {
      auto* label = new QLabel(text, parent);
      label->setContentsMargins(12, 0, 12, 0);
      return self ? self->_track(label) : label;
    };
    entries.push_back(*entry);
  }
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  options.initialValue = showingBookmarks_;
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // A dismissed menu gives an invalid value. It has to be told apart from false, which is the
  // valid choice of all pages.
  if (!alive || !chosen.isValid() || chosen.isNull()) co_return;
  setShowingBookmarks(chosen.toBool());
}

QCoro::Task<void> QuillaryPageNavigator::_pageMenu(int64_t page, QWidget* anchor) {
  const QuillaryState& s = state();
  const QuillaryChromeConfiguration configuration = config();
  const talvo::MountedToken alive = mounted_.token();
  const QColor foreground = quillaryForeground(configuration, this);
  const bool bookmarked = bookmarks_.count(page) > 0;
  struct Item {
    const char* value;
    QString text;
    QuillaryIconSymbol symbol;
    bool enabled;
  };
  std::vector<Item> items{{"open", configuration.openPageLabel(), QuillaryIconSymbol::pages, true}};
  // The removal entry is listed for pages the engine names as removable, and is greyed out when
  // _canRemove refuses for the moment, for example during another action.
  if (s.supportsPageRemoval &&
      std::find(s.removablePages.begin(), s.removablePages.end(), page) != s.removablePages.end()) {
    items.push_back({"remove", configuration.strings().text(QStringLiteral("Delete added page")), QuillaryIconSymbol::delete_,
                     _canRemove(page)});
  }
  if (s.supportsBookmarks) {
    items.push_back({"bookmark", bookmarked ? configuration.removeBookmarkLabel() : configuration.addBookmarkLabel(),
                     bookmarked ? QuillaryIconSymbol::bookmark : QuillaryIconSymbol::bookmarkOutline, _editable()});
  }
  std::vector<vexa::ui::PopupMenuEntry> entries;
  QPointer<QuillaryPageNavigator> self(this);
  for (const Item& item : items) {
    vexa::ui::PopupMenuEntry entry;
    entry.key = QStringLiteral("quillary-page-menu-") + QLatin1String(item.value);
    entry.text = item.text;
    entry.value = QString::fromLatin1(item.value);
    entry.enabled = item.enabled;
    entry.content = [self, item, configuration, foreground](QWidget* parent) -> QWidget* {
      auto* face = new QWidget(parent);
      auto* row = new QHBoxLayout(face);
      row->setContentsMargins(12, 0, 12, 0);
      row->setSpacing(12);
      row->addWidget(configuration.symbolIcon(item.symbol, foreground, 20, face));
      auto* text = new QLabel(item.text, face);
      text->setStyleSheet(QStringLiteral("color: %1;").arg(navigatorRgba(foreground)));
      row->addWidget(text, 1);
      return self ? self->_track(face) : face;
    };
    entries.push_back(std::move(entry));
  }
  vexa::ui::PopupMenuOptions options;
  options.background = quillarySurface(configuration, this);
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor, std::move(entries), options);
  // Dismissing the menu gives an empty string, which matches none of the branches below.
  const QString chosen = (co_await std::move(shown)).toString();
  if (!alive) co_return;
  if (chosen == QLatin1String("open")) {
    co_await _open(page);
  } else if (chosen == QLatin1String("remove")) {
    co_await _remove(page);
  } else if (chosen == QLatin1String("bookmark")) {
    std::vector<int64_t> pages(1, page);
    // The bookmark is looked up again rather than taken from `bookmarked`, as it may have changed
    // while the menu was open.
    QCoro::Task<void> sent = _setBookmarks(std::move(pages), !bookmarks_.count(page));
    co_await std::move(sent);
  }
}

// Builds one tile from the current state. Nothing in it is updated later: a change reaches the
// tile through a rebuild of the grid, which is why the handlers capture the page number and not
// the index.
QWidget* QuillaryPageNavigator::_tile(int index, QWidget* parent) {
  // The grid may ask for an index outside the current list; it gets an empty widget instead of an
  // access past the end.
  if (index < 0 || index >= static_cast<int>(visible_.size())) return new QWidget(parent);
  const int64_t page = visible_[static_cast<std::size_t>(index)];
  const QuillaryState& s = state();
  const QuillaryChromeConfiguration configuration = config();
  const QColor foreground = quillaryForeground(configuration, this);
  const QColor accent = quillaryAccent(configuration);
  // In selection mode the border marks the selected pages, otherwise the engine's current page.
  const bool highlighted = selecting_ ? selection_.count(page) > 0 : s.page == page;
  const bool bookmarked = bookmarks_.count(page) > 0;

  auto* cell = new QWidget(parent);
  cell->setObjectName(QStringLiteral("quillary-page-tile-%1").arg(page));
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* face = new QPushButton(cell);
  face->setObjectName(QStringLiteral("quillary-page-face-%1").arg(page));
  face->setFocusPolicy(Qt::NoFocus);
  quillaryMark(face, configuration.pageLabel(static_cast<int>(page)), highlighted);
  face->setEnabled(!busy_);
  face->setStyleSheet(
      QStringLiteral(
          "QPushButton { background: %1; border: %2px solid %3; border-radius: 7px; color: %4;"
          " font-size: 28pt; }")
          .arg(navigatorRgba(quillarySurface(configuration, this)),
               highlighted ? QStringLiteral("3") : QStringLiteral("1"),
               navigatorRgba(highlighted ? accent : quillaryFaded(foreground, 0.3)),
               navigatorRgba(foreground)));
  // Without previews the number stands large on the face and the caption stays empty; with
  // previews it moves to the caption. The caption keeps its height in both cases, so the tile size
  // is the same.
  if (!s.supportsPagePreviews) face->setText(QString::number(page));
  face->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // A long press starts selection mode with this page.
  connect(face, &QPushButton::pressed, this, [this, page] {
    if (!_editable() || selecting_) return;
    QPointer<QuillaryPageNavigator> self(this);
    // _editable is checked again when the timer fires, because a bookmark change or text editing
    // may have begun during the press.
    pressTimer_ = timers_.singleShot(kLongPress, [self, page] {
      if (self && self->_editable()) self->setSelecting(true, page);
    });
  });
  // Letting go before the time is up cancels the long press and leaves an ordinary click.
  connect(face, &QPushButton::released, this, [this] { pressTimer_.reset(); });
  connect(face, &QPushButton::clicked, this, [this, page] {
    if (selecting_) {
      toggleSelected(page);
    } else {
      QCoro::Task<void> opened = _open(page);
    }
  });
  face->installEventFilter(this);
  column->addWidget(face, 1);
  auto* caption = new QLabel(s.supportsPagePreviews ? QString::number(page) : QString(), cell);
  caption->setAlignment(Qt::AlignCenter);
  // The same formula as in rebuildNow's tile extent, so the caption grows with the text scale and
  // still fits.
  caption->setFixedHeight(static_cast<int>(18 * vexa::ui::Environment::of(this).textScaleFactor() + 5));
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 13pt;")
                             .arg(navigatorRgba(quillaryFaded(foreground, 0.65))));
  column->addWidget(caption);

  if (s.supportsBookmarks) {
    const QString label = configuration.bookmarkActionLabel(static_cast<int>(page), bookmarked);
    QPushButton* marker = quillaryFlatButton(face, QSize(44, 44));
    marker->setObjectName(QStringLiteral("quillary-page-bookmark-%1").arg(page));
    quillaryMark(marker, label, bookmarked);
    marker->setCheckable(false);
    auto* inner = new QHBoxLayout(marker);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* mark = configuration.symbolIconBuilder()
                        ? configuration.symbolIcon(bookmarked ? QuillaryIconSymbol::bookmark : QuillaryIconSymbol::bookmarkOutline,
                                                   bookmarked ? accent : foreground, 28, marker)
                        : new BookmarkRibbon(bookmarked ? accent : foreground, bookmarked, marker);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(mark, 0, Qt::AlignTop | Qt::AlignRight);
    marker->setEnabled(_editable());
    connect(marker, &QPushButton::clicked, this, [this, page] {
      QCoro::Task<void> sent = _setBookmarks({page}, !bookmarks_.count(page));
    });
    // The face carries a pointer to its marker so that eventFilter can place it without searching
    // the children. Both have the same lifetime, as the marker is a child of the face.
    face->setProperty("quillaryMarker", QVariant::fromValue(static_cast<QObject*>(marker)));
  }
  if (selecting_ && selection_.count(page)) {
    auto* badge = new QLabel(QStringLiteral("✓"), face);
    badge->setObjectName(QStringLiteral("quillary-page-selected-%1").arg(page));
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 12px; font-size: 14px;")
            .arg(navigatorRgba(accent)));
    // The badge sits at the top left, where its position does not depend on the face's size, so it
    // needs no help from eventFilter.
    badge->move(8, 8);
  }
  // The page menu is left out in selection mode, where a tap on the tile means selecting it.
  if (!selecting_) {
    QPushButton* more = quillarySymbolButton(configuration, QuillaryIconSymbol::more, foreground,
                                             configuration.pageMenuLabel(static_cast<int>(page)), "", face, 44, 20);
    more->setObjectName(QStringLiteral("quillary-page-menu-%1").arg(page));
    more->setEnabled(!busy_);
    connect(more, &QPushButton::clicked, this, [this, page, more] { QCoro::Task<void> menu = _pageMenu(page, more); });
    face->setProperty("quillaryMore", QVariant::fromValue(static_cast<QObject*>(more)));
  }
  if (s.supportsPageInsertion) {
    column->addSpacing(4);
    auto* add = new QPushButton(cell);
    add->setObjectName(QStringLiteral("quillary-page-add-%1").arg(page));
    add->setFocusPolicy(Qt::NoFocus);
    add->setFixedHeight(40);
    add->setText(QStringLiteral("+  ") + configuration.strings().text(QStringLiteral("Add page")));
    add->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                      "border-radius: 10px; font-size: 12pt; }"
                                      " QPushButton:disabled { color: %3; }")
                           .arg(navigatorRgba(accent),
                                navigatorRgba(quillaryAccent(configuration, 0.07)),
                                navigatorRgba(quillaryFaded(accent, 0.4))));
    // _insertAfter repeats this check, since the state can change between this rebuild and the
    // click.
    add->setEnabled(_canInsert());
    connect(add, &QPushButton::clicked, this, [this, page] { QCoro::Task<void> inserted = _insertAfter(page); });
    column->addWidget(add);
  }
  return cell;
}

}  // namespace quillary_vexa
