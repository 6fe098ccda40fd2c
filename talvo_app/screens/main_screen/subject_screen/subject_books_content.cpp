/*
 * Builds a subject's page of books: breadcrumb and header, search field, filter chips and a column
 * of cards, along with the card itself and the content of its options sheet. SubjectBooksContent
 * keeps the inputs and the chosen filter, and on a change it empties the affected layouts and
 * builds their widgets again. buildCard looks up each book's download, history and busy state and
 * wires the card's taps to the page's callbacks. New data comes in through setInputs, which leaves
 * the search text and the filter as they were.
 */
#include "screens/main_screen/subject_screen/subject_books_content.h"

#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_skeleton.h"
#include "design_system/talvo_surface.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/widgets/shell_scroll.h"
#include "screens/main_screen/widgets/study_page_header.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvo {
namespace {

// The same green serves the light and the dark theme.
const QColor kSuccessGreen = QColor::fromRgb(0x2E, 0x9E, 0x5B);
constexpr char32_t kLockIcon = 17088;
constexpr char32_t kBookIcon = 15460;

// Empties a layout, nested layouts included; the widgets leave the tree at once.
void clear(QLayout* layout) {
  // takeAt hands the item over to the caller, hence the delete. A nested layout is emptied first,
  // because deleting a layout does not delete the widgets it arranged.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) study::discard(w);
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

// A text button with an icon in the accent colour.
QWidget* textAction(char32_t icon, const QString& iconName, const QString& label,
                    std::function<void()> onTap, const QString& key, QWidget* parent) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const QColor accent = QColor::fromRgba(TalvoColors::accent);
  // An icon code of 0 means the icon is given by name: refresh passes a code and an empty name,
  // add passes 0 and "add".
  row->addWidget(icon ? new vexa::ui::IconView(icon, 18, accent, content)
                      : new vexa::ui::IconView(iconName, 18, accent, content));
  row->addWidget(study::label(label, 14, 600, accent, content));
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = {12, 8, 12, 8};
  fields.color = QColor(Qt::transparent);
  fields.radius = TalvoBorderRadius::circular(12);
  auto* button = new TalvoSurface(content, fields, parent);
  button->setObjectName(key);
  passTapsThrough(button);
  return button;
}

// A filter chip: filled dark while selected, outlined otherwise; no check mark.
QWidget* filterChip(const QString& label, bool selected, std::function<void()> onTap,
                    QWidget* parent) {
  // The theme is read from the parent because the chip does not exist yet.
  const bool dark = Theme::isDark(parent);
  const QColor text = selected ? QColor(Qt::white) : study::strongColor(parent);
  auto* content = study::label(label, 13, selected ? 600 : 500, text, nullptr);
  TalvoSurface::Fields fields;
  fields.onTap = std::move(onTap);
  fields.padding = {14, 8, 14, 8};
  fields.radius = TalvoBorderRadius::circular(18);
  if (selected) {
    fields.color = QColor::fromRgba(dark ? TalvoColors::brandDarkFill : TalvoColors::brand);
  } else {
    fields.color = QColor::fromRgba(dark ? TalvoColors::surfaceDark : TalvoColors::surface);
    fields.border = TalvoBorder{1, QColor::fromRgba(dark ? TalvoColors::lineDark : TalvoColors::line)};
  }
  auto* chip = new TalvoSurface(content, fields, parent);
  // The property makes the state readable from outside; otherwise only the colours, the border and
  // the text weight would tell it.
  chip->setProperty("selected", selected);
  chip->setAccessibleName(label);
  passTapsThrough(chip);
  return chip;
}

// The braces are part of the match, so replacing "page" leaves "{pages}" alone. The text is a
// copy, and every occurrence in it is replaced.
QString replaced(QString text, const QString& name, const QString& value) {
  return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

}  // namespace

// --- SubjectBookCard -------------------------------------------------------------------------

SubjectBookCard::SubjectBookCard(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("subject-book-card"));
  setProperty("bookId", fields_.book.id);
  const Books& book = fields_.book;
  const bool available = subjectBookAvailable(book);
  const bool local = book.annotationOwnership == BookAnnotationOwnership::local;
  const bool canDownload = subjectBookCanDownload(book, fields_.download);
  // A local book gets no check mark, because it is not an offline copy of a server book.
  const bool current = available && !local && fields_.download == SubjectBookDownload::current;
  // The layout is compact when text is scaled above 1.3 or the parent is narrower than 290; a
  // parent width of 0 is ignored. This is decided once, so a later resize has no effect until the
  // card is built again.
  const bool compact = vexa::ui::Environment::of(parent ? parent : this).textScaleFactor() > 1.3 ||
                       (parent && parent->width() > 0 && parent->width() < 290);

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new StudyBookCover(book, compact ? 48 : 72, compact ? 66 : 100, content),
                 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(4);
  auto* name = study::label(book.name, 15, 600, study::strongColor(content), content, 3);
  name->setObjectName(QStringLiteral("subject-book-name"));
  titleRow->addWidget(name, 1);
  TalvoIconButton::Fields options;
  options.icon = vexa::ui::findIcon(u"more");
  options.variant = TalvoIconButtonVariant::plain;
  options.size = 44;
  options.tooltip = replaced(study::text(QStringLiteral("books_options_for")),
                             QStringLiteral("book"), book.name);
  // The handler is always set and tests the callback when pressed, so the options button appears
  // even when no callback was given.
  options.onPressed = [this] {
    if (fields_.onOptions) fields_.onOptions();
  };
  auto* optionsButton = new TalvoIconButton(options, content);
  optionsButton->setObjectName(QStringLiteral("subject-book-options"));
  titleRow->addWidget(optionsButton, 0, Qt::AlignTop);
  column->addLayout(titleRow);
  // A description of nothing but spaces gets no label, which would otherwise leave a gap in the
  // column.
  if (!book.description.trimmed().isEmpty())
    column->addWidget(study::label(book.description, 13, 400, study::mutedColor(content), content, 2));

  auto* status = new QHBoxLayout;
  status->setSpacing(6);
  if (!available) {
    status->addWidget(new vexa::ui::IconView(kLockIcon, 16, study::mutedColor(content), content));
  } else if (current) {
    auto* check = new vexa::ui::IconView(u"checkCircle", 16, kSuccessGreen, content);
    check->setObjectName(QStringLiteral("subject-book-ready"));
    status->addWidget(check);
  }
  // The text comes from the same rule as statusKey() reports, and it turns green together with the
  // check mark.
  auto* statusText = study::label(study::text(statusKey()), 12, 500,
                                  current ? kSuccessGreen : study::mutedColor(content), content);
  statusText->setObjectName(QStringLiteral("subject-book-status"));
  status->addWidget(statusText, 1);
  column->addLayout(status);
  // Reading progress is left out for a book that cannot be opened, even if a history entry is
  // present.
  if (available && fields_.history) {
    QString last = study::text(QStringLiteral("books_last_page"));
    last = replaced(last, QStringLiteral("page"), QString::number(fields_.history->page));
    last = replaced(last, QStringLiteral("pages"), QString::number(fields_.history->pages));
    auto* lastLabel = study::label(last, 12, 500, study::mutedColor(content), content);
    lastLabel->setObjectName(QStringLiteral("subject-book-last-page"));
    column->addWidget(lastLabel);
  }

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  TalvoButton::Fields main;
  // While busy the button has neither label nor handler. The card's surface can still be tapped
  // then, so tap() makes its own busy test.
  main.label = fields_.busy ? QString() : study::text(mainLabelKey());
  main.busy = fields_.busy;
  main.variant = available ? TalvoButtonVariant::primary : TalvoButtonVariant::tonal;
  main.size = TalvoButtonSize::medium;
  main.expand = true;
  if (!fields_.busy) main.onPressed = [this] { tap(); };
  main_ = new TalvoButton(main, content);
  main_->setObjectName(QStringLiteral("subject-book-main"));
  actions->addWidget(main_, 1);
  // Without a download action (none offered yet) the card has no download button.
  if ((canDownload || fields_.downloading) && fields_.onDownload) {
    TalvoButton::Fields download;
    download.icon = vexa::ui::findIcon(u"download");
    download.variant = TalvoButtonVariant::outline;
    download.size = TalvoButtonSize::medium;
    download.busy = fields_.downloading;
    // Without a handler, a second press cannot ask for the same download again while one is
    // running.
    if (!fields_.downloading)
      download.onPressed = [this] {
        if (fields_.onDownload) fields_.onDownload();
      };
    download_ = new TalvoButton(download, content);
    download_->setObjectName(QStringLiteral("subject-book-download"));
    download_->setFixedSize(44, 44);
    // The order of the tests matters. Once downloading is ruled out, a state present here can only
    // be blocked, since a current copy offers no download; that is why it reads as renewing. No
    // state means a first download.
    download_->setToolTip(study::text(fields_.downloading ? QStringLiteral("study_downloading")
                                      : fields_.download ? QStringLiteral("books_renew_offline")
                                                         : QStringLiteral("books_download_offline")));
    // The button shows only an icon, so the tooltip's text also serves as its accessible name.
    download_->setAccessibleName(download_->toolTip());
    actions->addWidget(download_);
  }
  column->addLayout(actions);
  row->addLayout(column, 1);

  // A tap anywhere else on the card does the same as the main button, as both go through tap().
  auto* surface = new StudySurface(content, {12, 12, 12, 12}, [this] { tap(); }, {}, this);
  // The options and download buttons do their own thing, not the card's opening.
  surface->keepOwnTaps(optionsButton);
  if (download_) surface->keepOwnTaps(download_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface);
}

QString SubjectBookCard::statusKey() const {
  return subjectBookStatusKey(fields_.book, fields_.download);
}

// The access test comes before history, matching tap(): an unavailable book leads to its details,
// so its label must not promise to continue reading.
QString SubjectBookCard::mainLabelKey() const {
  if (fields_.busy) return QString();
  if (!subjectBookAvailable(fields_.book)) return QStringLiteral("study_view_details");
  return fields_.history ? QStringLiteral("study_continue") : QStringLiteral("study_open");
}

void SubjectBookCard::tap() {
  // This stops taps on the card's surface as well as on the main button, so a busy book is not
  // opened twice.
  if (fields_.busy) return;
  if (subjectBookAvailable(fields_.book)) {
    if (fields_.onOpen) fields_.onOpen();
  } else if (fields_.onDetails) {
    fields_.onDetails();
  }
}

// --- SubjectBooksContent ---------------------------------------------------------------------

SubjectBooksContent::SubjectBooksContent(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("SubjectBooksContent"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setObjectName(QStringLiteral("subject-books"));
  reportScrollToShell(scroll);
  // Pulling down waits for the page's refresh callback; without one the coroutine ends at once.
  auto* refresh = new vexa::ui::RefreshIndicator(scroll, [this]() -> QCoro::Task<void> {
    if (callbacks_.onRefresh) {
      QCoro::Task<void> refreshing = callbacks_.onRefresh();
      co_await std::move(refreshing);
    }
  }, this);
  (void)refresh;
  outer->addWidget(scroll);

  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  const int gutter = int(TalvoResponsive::pageGutter(this));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(gutter, 12, gutter, 0);
  column->setSpacing(0);
  // The header, the chips and the body each get a host widget with its own layout, so one part can
  // be emptied and filled again without disturbing the others or their order in the column.
  headerHost_ = new QWidget(body);
  header_ = new QVBoxLayout(headerHost_);
  header_->setContentsMargins(0, 0, 0, 0);
  header_->setSpacing(12);
  column->addWidget(headerHost_);
  column->addSpacing(14);
  // The search field stands outside the rebuilt hosts. Each edit rebuilds the body, and a field
  // inside it would be thrown away while the student types.
  search_ = new StudySearchField(study::text(QStringLiteral("books_find")),
                                 [this](const QString&) { rebuildBody(); }, body);
  search_->setObjectName(QStringLiteral("subject-books-search"));
  column->addWidget(search_);
  column->addSpacing(12);
  chipsHost_ = new QWidget(body);
  chips_ = new QVBoxLayout(chipsHost_);
  chips_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chipsHost_);
  column->addSpacing(14);
  bodyHost_ = new QWidget(body);
  body_ = new QVBoxLayout(bodyHost_);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(12);
  column->addWidget(bodyHost_);
  // The space at the end lets the last card scroll clear of a dock; without a dock scope it is
  // just 28.
  column->addSpacing(28 + int(TalvoDockScope::maybeClearanceOf(this).value_or(0)));
  column->addStretch(1);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  // These come last because they fill the layouts made above, and rebuildBody reads the search
  // field.
  rebuildHeader();
  rebuildBody();
}

void SubjectBooksContent::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  rebuildHeader();
  rebuildBody();
}

// The header is left alone, since its count does not depend on the filter. The tap comes from a
// chip that rebuildBody then discards and makes again with the new selection.
void SubjectBooksContent::selectFilter(SubjectBooksFilter filter) {
  filter_ = filter;
  rebuildBody();
}

// The cards are read from the layout in the order shown. The body may also hold a notice,
// placeholders or the empty message, which the cast leaves out.
QList<SubjectBookCard*> SubjectBooksContent::cards() const {
  QList<SubjectBookCard*> found;
  for (int i = 0; i < body_->count(); ++i)
    if (auto* card = qobject_cast<SubjectBookCard*>(body_->itemAt(i)->widget())) found.append(card);
  return found;
}

QString SubjectBooksContent::countText() const { return countText_; }

void SubjectBooksContent::rebuildHeader() {
  clear(header_);
  // The last crumb has no callback because it names the page already on screen.
  auto* trail = new TalvoBreadcrumb({{inputs_.rootLabel, callbacks_.onRootCrumb},
                                     {inputs_.moduleLabel, callbacks_.onModuleCrumb},
                                     {inputs_.title, {}}},
                                    headerHost_);
  trail->setObjectName(QStringLiteral("subject-breadcrumb"));
  header_->addWidget(trail);

  // While loading, the expected count stands in for the real one. Afterwards every book of the
  // subject is counted, whatever the search and the filter hide.
  countText_ = studyBookCount(inputs_.loading ? inputs_.loadingCount : int(inputs_.books.size()));
  StudyPageHeaderFields fields;
  fields.title = inputs_.title;
  fields.subtitle = countText_;
  fields.onBack = callbacks_.onBack;
  fields.actionIcon = vexa::ui::findIcon(u"add");
  fields.actionTooltip = study::text(QStringLiteral("add_files"));
  fields.onAction = callbacks_.onAddFiles;
  fields.backKey = QStringLiteral("subject-back");
  fields.titleKey = QStringLiteral("subject-title");
  fields.subtitleKey = QStringLiteral("subject-count");
  fields.actionKey = QStringLiteral("subject-add-files");
  QHBoxLayout* row = studyPageHeaderRow(fields, headerHost_);
  header_->addLayout(row);
}

void SubjectBooksContent::rebuildBody() {
  clear(chips_);
  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  const std::pair<SubjectBooksFilter, const char*> chips[] = {
      {SubjectBooksFilter::all, "books_all"},
      {SubjectBooksFilter::mine, "study_my_books"},
      {SubjectBooksFilter::downloaded, "study_downloaded"}};
  for (const auto& [filter, key] : chips) {
    // A plain copy is needed because a structured binding cannot be captured by a lambda in C++17.
    const SubjectBooksFilter chosen = filter;
    QWidget* chip = filterChip(study::text(QString::fromLatin1(key)), filter_ == filter,
                               [this, chosen] { selectFilter(chosen); }, chipsHost_);
    chip->setObjectName(QStringLiteral("subject-filter-") + QString::fromLatin1(key));
    chipRow->addWidget(chip);
  }
  chipRow->addStretch(1);
  chips_->addLayout(chipRow);

  clear(body_);
  const QList<Books> shown =
      filterSubjectBooks(inputs_.books, search_ ? search_->text() : QString(), filter_, inputs_.downloads);
  // The failure notice goes above the cards and does not replace them, so books that are already
  // known stay usable.
  if (inputs_.failed) {
    auto* notice = new QWidget;
    auto* column = new QVBoxLayout(notice);
    column->setSpacing(8);
    column->addWidget(study::label(study::text(QStringLiteral("books_load_failed")), 14, 500,
                                   study::strongColor(bodyHost_), notice), 0, Qt::AlignHCenter);
    column->addWidget(textAction(15223, {}, study::text(QStringLiteral("refresh")), [this] {
                        // A tap handler cannot await, so the refresh task is detached and runs on
                        // by itself.
                        if (callbacks_.onRefresh) detach(callbacks_.onRefresh(), QStringLiteral("subject refresh"));
                      }, QStringLiteral("subject-refresh"), notice),
                      0, Qt::AlignHCenter);
    auto* surface = new StudySurface(notice, {16, 16, 16, 16}, {}, {}, bodyHost_);
    surface->setObjectName(QStringLiteral("subject-load-failed"));
    body_->addWidget(surface);
  }
  // Placeholders appear only when there is nothing to show. Books already at hand stay visible
  // during a reload, but a search that matches none of them brings the placeholders back until
  // loading ends.
  if (inputs_.loading && shown.isEmpty()) {
    for (int i = 0; i < 3; ++i) {
      auto* block = new TalvoSkeleton({std::nullopt, 160, TalvoBorderRadius::circular(24)}, bodyHost_);
      block->setObjectName(QStringLiteral("subject-placeholder"));
      body_->addWidget(block);
    }
  } else if (!shown.isEmpty() || inputs_.failed) {
    // After a failure with no books this loop adds nothing, and the notice stands alone without
    // the empty message.
    for (const Books& book : shown) body_->addWidget(buildCard(book, bodyHost_));
  } else {
    auto* empty = new QWidget;
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(10);
    column->addWidget(new vexa::ui::IconView(kBookIcon, 36, study::mutedColor(bodyHost_), empty), 0,
                      Qt::AlignHCenter);
    // Tells an empty subject from one whose books are all hidden. With five books and none
    // downloaded, the downloaded filter gives the "study_no_filtered_books" text and no add
    // button.
    const bool none = inputs_.books.isEmpty();
    column->addWidget(study::label(study::text(none ? QStringLiteral("no_files_yet")
                                                    : QStringLiteral("study_no_filtered_books")),
                                   14, 500, study::mutedColor(bodyHost_), empty),
                      0, Qt::AlignHCenter);
    if (none)
      column->addWidget(textAction(0, QStringLiteral("add"), study::text(QStringLiteral("add_files")),
                                   callbacks_.onAddFiles, QStringLiteral("subject-empty-add"), empty),
                        0, Qt::AlignHCenter);
    auto* surface = new StudySurface(empty, {16, 24, 16, 24}, {}, {}, bodyHost_);
    surface->setObjectName(QStringLiteral("subject-empty"));
    body_->addWidget(surface);
  }
  // Tells the surrounding layout that the height wanted by the body may have changed.
  bodyHost_->updateGeometry();
}

QWidget* SubjectBooksContent::buildCard(const Books& book, QWidget* parent) {
  const bool remote = book.annotationOwnership == BookAnnotationOwnership::remote;
  SubjectBookCard::Fields fields;
  fields.book = book;
  // Only server books take a download state. A local book's id is made from the clock, so a match
  // with a stored record would mean nothing.
  if (remote && inputs_.downloads.contains(book.id)) fields.download = inputs_.downloads.value(book.id);
  // History is looked up by book id, and an entry recorded under another subject is ignored.
  if (remote && inputs_.history.contains(book.id) &&
      inputs_.history.value(book.id).book.subjectId == book.subjectId)
    fields.history = inputs_.history.value(book.id);
  fields.downloading = inputs_.downloading.contains(book.id);
  fields.busy = inputs_.busyBookId == book.id;
  // The book is captured by value, so the handler still holds it after the inputs have been
  // replaced.
  fields.onOpen = [this, book] { if (callbacks_.onOpen) callbacks_.onOpen(book); };
  fields.onDetails = [this, book] { if (callbacks_.onDetails) callbacks_.onDetails(book); };
  fields.onOptions = [this, book] { if (callbacks_.onOptions) callbacks_.onOptions(book); };
  // Unlike the handlers above, this one stays empty when the page has no download callback, and
  // the card then leaves out its download button.
  if (callbacks_.onDownload)
    fields.onDownload = [this, book] { callbacks_.onDownload(book); };
  return new SubjectBookCard(std::move(fields), parent);
}

// --- SubjectBookOptions ----------------------------------------------------------------------

SubjectBookOptions::SubjectBookOptions(const Books& book, std::optional<SubjectBookDownload> download,
                                       bool downloading, bool offersDownload, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("SubjectBookOptions"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(new StudyBookCover(book, 42, 58, this));
  auto* texts = new QVBoxLayout;
  texts->addWidget(study::label(book.name, 16, 600, study::strongColor(this), this, 2));
  texts->addWidget(study::label(study::text(QStringLiteral("books_options")), 13, 400,
                                study::mutedColor(this), this));
  top->addLayout(texts, 1);
  column->addLayout(top);

  // The actions are listed in the order shown. Details is always there, so the sheet has at least
  // one option even for a book that cannot be opened.
  if (subjectBookAvailable(book)) actions_.append(SubjectBookAction::open);
  // A running download hides the option, as does a sheet that offers no downloads or a copy that
  // is current.
  if (offersDownload && !downloading && subjectBookCanDownload(book, download)) actions_.append(SubjectBookAction::download);
  actions_.append(SubjectBookAction::details);
  for (SubjectBookAction action : actions_) {
    QString key;
    QString iconName;
    QString objectKey;
    switch (action) {
      case SubjectBookAction::open:
        key = QStringLiteral("books_open");
        iconName = QString::fromLatin1(vexa::ui::findIcon(kBookIcon)->name);
        objectKey = QStringLiteral("subject-option-open");
        break;
      case SubjectBookAction::download:
        // A state present here can only be blocked, since a current copy did not get the option;
        // hence the wording for renewing.
        key = download ? QStringLiteral("books_renew_offline") : QStringLiteral("books_download_offline");
        iconName = QStringLiteral("download");
        objectKey = QStringLiteral("subject-option-download");
        break;
      case SubjectBookAction::details:
        key = QStringLiteral("study_view_details");
        iconName = QStringLiteral("info");
        objectKey = QStringLiteral("subject-option-details");
        break;
    }
    // The row carries its action as a number: open 0, download 1, details 2. Reordering the enum
    // changes these values.
    QWidget* row = studySheetOption(iconName, study::text(key), study::strongColor(this), int(action), this);
    row->setObjectName(objectKey);
    column->addWidget(row);
  }
  // Cancel is not one of the actions, so actions_ holds only real choices.
  QWidget* cancelButton = studySheetCancel(this);
  cancelButton->setObjectName(QStringLiteral("subject-option-cancel"));
  column->addWidget(cancelButton);
}

}  // namespace talvo
