/*
 * Shows downloaded books as a searchable, filterable list of cards made from JSON records.
 * setInputs() leads to rebuild(), which decodes the records, counts the usable ones and redraws
 * header and list; a search or filter change redraws from the decoded items without decoding
 * again. Cards only carry callbacks that forward to Actions, so opening, removing and downloading
 * happen outside this widget. Cover futures are cached by book, cover image and generation, so
 * cards rebuilt on a keystroke await the same load instead of starting another.
 */
#include "screens/pdf_viewer/offline_books/offline_books_content.h"

#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_fade_rise.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_surface.h"
#include "platform/quillary/talvo_quillary_strings.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/base64.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

// Counted in base64 characters, not picture bytes: 90112 / 4 * 3 gives at most 67584 decoded
// bytes.
constexpr qsizetype kStoredCoverTextLimit = 90112;
constexpr int kCoverWidth = 64;
constexpr int kCoverHeight = 88;
constexpr int kMaxWidth = 840;
const QColor kReadyGreen = QColor::fromRgb(0x23, 0x73, 0x4F);

QString said(const QWidget* context, const char* arabic) {
  return TalvoQuillaryStrings::of(context).text(QString::fromUtf8(arabic));
}

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // A layout owns its items but not the widgets they show, so deleting the item alone would
    // leave the widget on screen.
    if (QWidget* w = item->widget()) study::discard(w);
    // A nested layout is itself the item just taken, so it has to be emptied before the delete
    // below destroys it.
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

QWidget* labelled(QWidget* widget, const QString& key) {
  widget->setObjectName(key);
  return widget;
}

}  // namespace

OfflineDownload OfflineDownload::fromRecord(const Json& record) {
  OfflineDownload item;
  const auto id = record.find("book_id");
  // An id that is missing, not an integer or not above 0 leaves bookId empty; rebuildList() then
  // offers no removal for a damaged record without a book.
  if (id != record.end() && isJsonInteger(*id) && id->get<qint64>() > 0) item.bookId = id->get<qint64>();
  const auto damaged = record.find("damaged");
  item.damaged = damaged != record.end() && damaged->is_boolean() && damaged->get<bool>();
  // Holds just the id and the damaged flag. If anything below throws, this copy is returned, so a
  // cover or size already filled in does not survive beside a missing book.
  const OfflineDownload unavailable = item;
  try {
    const auto book = record.find("book");
    if (book == record.end() || !book->is_object()) return item;
    Json map = *book;
    // Set on a copy, so the stored record keeps its own value while the decoded book always gets
    // true.
    map["can_open"] = true;
    Books decoded = Books::fromJson(map, BookAnnotationOwnership::remote, BookPdfTransport::remote);
    const auto cover = record.find("cover_base64");
    if (cover != record.end() && cover->is_string()) {
      const std::string& text = cover->get_ref<const std::string&>();
      // A longer cover is skipped, not treated as an error; the book still decodes and its card
      // falls back to the loaded cover or the icon.
      if (qsizetype(text.size()) <= kStoredCoverTextLimit)
        item.cover = decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    const auto size = record.find("source_bytes");
    // A negative size is let through here; the card leaves out the size line for it.
    if (size != record.end() && size->is_number()) item.sourceBytes = size->get<qint64>();
    const auto blocked = record.find("blocked");
    item.blocked = blocked != record.end() && blocked->is_boolean() && blocked->get<bool>();
    // Assigned last, so an item that has a book is one whose record decoded without an exception.
    item.book = std::move(decoded);
  } catch (...) {
    return unavailable;
  }
  return item;
}

QString offlineSizeText(qint64 bytes) {
  if (bytes < 1048576) {
    // Rounds to the nearest kilobyte: 1536 bytes give (1536 + 512) / 1024 = 2, and 1535 give 1. A
    // file of 100 bytes would round to 0 and is raised to 1, so 0 KB appears only for sizes of
    // zero or less.
    const qint64 kilobytes = bytes <= 0 ? 0 : std::max<qint64>(1, (bytes + 512) / 1024);
    return QString::number(kilobytes) + QStringLiteral(" KB");
  }
  // From 1048576 bytes up, one decimal is shown: 1572864 becomes "1.5 MiB".
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

QString offlineDownloadTitle(const OfflineDownload& item, const QWidget* context) {
  return item.book ? item.book->name : said(context, "تنزيل غير متاح");
}

bool offlineDownloadShown(const OfflineDownload& item, const QString& title, const QString& query,
                          OfflineCatalogFilter filter) {
  // Only the title is lowered here, so the query must arrive in lower case, as rebuildList() sends
  // it; "ALG" would miss "Algebra". An empty query matches any title.
  if (!title.toLower().contains(query)) return false;
  switch (filter) {
    case OfflineCatalogFilter::all:
      return true;
    case OfflineCatalogFilter::ready:
      return item.usable();
    case OfflineCatalogFilter::attention:
      return !item.usable();
  }
  return true;
}

// --- OfflineBookCover ------------------------------------------------------------------------

OfflineBookCover::OfflineBookCover(std::optional<QByteArray> stored,
                                   std::optional<OfflineCoverFuture> loading, QWidget* parent)
    : QWidget(parent), stored_(std::move(stored)) {
  setObjectName(QStringLiteral("offline-card-cover"));
  setFixedSize(kCoverWidth, kCoverHeight);
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
  icon_ = new vexa::ui::IconView(u"book", 28, QColor::fromRgba(TalvoColors::accent), this);
  icon_->setObjectName(QStringLiteral("offline-cover-icon"));
  // Centres the 28 pixel icon in the 64 by 88 box, at x 18 and y 30.
  icon_->move((kCoverWidth - 28) / 2, (kCoverHeight - 28) / 2);
  if (loading && loading->isDone() && !loading->hasError()) {
    // Already answered: no frame with the icon first.
    SharedTask<std::optional<QByteArray>> done = *loading;
    detach(await(done), QStringLiteral("offline cover"));
  } else if (loading) {
    // The stored picture, or the icon, fills the wait; await() replaces it when the load ends.
    show(stored_);
    detach(await(*loading), QStringLiteral("offline cover"));
  } else {
    show(stored_);
  }
}

OfflineBookCover::~OfflineBookCover() { *alive_ = false; }

QCoro::Task<void> OfflineBookCover::await(OfflineCoverFuture loading) {
  // Copied into the coroutine frame so the flag outlives the widget: the destructor sets it to
  // false, and the test after the await reads it without touching this.
  const std::shared_ptr<bool> alive = alive_;
  std::optional<QByteArray> loaded;
  try {
    loaded = co_await loading;
  } catch (...) {
    loaded.reset();  // every failure shows what is stored, else the icon
  }
  if (!*alive) co_return;
  // An empty answer counts as none, so it does not push out a stored picture.
  show(loaded && !loaded->isEmpty() ? loaded : stored_);
}

void OfflineBookCover::show(const std::optional<QByteArray>& bytes) {
  // Bytes that are no readable image give a null QImage, so a corrupt cover ends with the icon
  // just as a missing one does.
  picture_ = bytes && !bytes->isEmpty() ? QImage::fromData(*bytes) : QImage();
  icon_->setVisible(picture_.isNull());
  update();
}

void OfflineBookCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 12, 12);
  // Set before anything is drawn, so the picture's corners are cut to the rounded box along with
  // the fill.
  painter.setClipPath(box);
  painter.fillPath(box, QColor::fromRgba(TalvoColors::accent).lighter(185));
  if (!picture_.isNull()) {
    // The whole picture is fitted, never cropped, and the tint shows beside it: one of 300 by 600
    // becomes 44 by 88 and is drawn at x = (64 - 44) / 2 = 10.
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, picture_);
    return;
  }
}

// --- TalvoOfflineBookCard ----------------------------------------------------------------------

TalvoOfflineBookCard::TalvoOfflineBookCard(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  const OfflineDownload& item = fields_.item;
  setObjectName(item.book ? QStringLiteral("offline-card-") + QString::number(item.book->id)
                          : QStringLiteral("offline-card-unavailable"));
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  cover_ = new OfflineBookCover(item.cover, fields_.cover, content);
  row->addWidget(cover_, 0, Qt::AlignTop);

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  const QColor strong = study::strongColor(this);
  const QColor muted = study::mutedColor(this);
  text->addWidget(labelled(study::label(offlineDownloadTitle(item, this), 16, 700, strong, content, 2),
                           QStringLiteral("offline-card-title")));
  // Damage outranks a block: an item with both flags shows only the damage text, and one with
  // neither has no status line.
  if (item.damaged)
    text->addWidget(labelled(study::label(said(this, kOfflineDamagedText), 13, 500,
                                          QColor::fromRgba(TalvoColors::error), content),
                             QStringLiteral("offline-card-status")));
  else if (item.blocked)
    text->addWidget(labelled(study::label(said(this, "يلزم التحقق من الوصول عبر الإنترنت"), 13, 500,
                                          QColor::fromRgba(TalvoColors::accent), content),
                             QStringLiteral("offline-card-status")));
  if (item.sourceBytes && *item.sourceBytes >= 0) {
    // Isolated left to right, so "1.5 MiB" reads the same in a right-to-left line.
    QWidget* size = study::label(QChar(0x2066) + offlineSizeText(*item.sourceBytes) + QChar(0x2069), 13,
                                 500, muted, content);
    text->addWidget(labelled(size, QStringLiteral("offline-card-size")));
  }
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  auto* chip = new TalvoChip({item.usable() ? said(this, "جاهز دون إنترنت") : said(this, "يحتاج اتصالًا"),
                              item.usable(), {}, vexa::ui::findIcon(item.usable() ? u"checkCircle" : u"cloudOff")},
                             content);
  chip->setObjectName(QStringLiteral("offline-card-chip"));
  actions->addWidget(chip);
  actions->addStretch(1);
  // The button is there for unusable items too, only worded differently. onOpen is empty when the
  // item has no book, since rebuildList() sets it only for one that has.
  auto* open = new TalvoStyledButton(item.usable() ? said(this, "ابدأ المذاكرة") : said(this, "فتح الكتاب"),
                                     talvoLinkStyle(this), fields_.onOpen, content);
  open->setObjectName(QStringLiteral("offline-card-open"));
  actions->addWidget(open);
  text->addLayout(actions);
  row->addLayout(text, 1);

  // An item with neither action gets no menu button; showOptions() makes the same test before it
  // builds its entries.
  if (fields_.onRemove || fields_.onDownloadAgain) {
    TalvoIconButton::Fields menu;
    menu.icon = vexa::ui::findIcon(u"more");
    menu.tooltip = said(this, "خيارات التنزيل");
    menu.size = 40;
    menu.onPressed = [this] { detach(showOptions(), QStringLiteral("offline card options")); };
    auto* button = new TalvoIconButton(menu, content);
    button->setObjectName(QStringLiteral("offline-card-menu"));
    menuButton_ = button;
    row->addWidget(button, 0, Qt::AlignTop);
  }

  TalvoSurface::Fields surface;
  surface.radius = TalvoBorderRadius::circular(20);
  surface.padding = {14, 14, 14, 14};
  surface.border = TalvoBorder{1, QColor(0, 0, 0, 20)};
  auto* card = new TalvoSurface(content, surface, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);
}

QCoro::Task<void> TalvoOfflineBookCard::showOptions() {
  if (!fields_.onRemove && !fields_.onDownloadAgain) co_return;
  std::vector<vexa::ui::PopupMenuEntry> entries;
  if (fields_.onDownloadAgain) {
    vexa::ui::PopupMenuEntry again;
    again.key = QStringLiteral("offline-card-download-again");
    again.text = said(this, kOfflineDownloadAgainText);
    again.value = QStringLiteral("downloadAgain");
    entries.push_back(std::move(again));
  }
  if (fields_.onRemove) {
    vexa::ui::PopupMenuEntry remove;
    remove.key = QStringLiteral("offline-card-remove");
    remove.text = said(this, "حذف التنزيل");
    remove.value = QStringLiteral("remove");
    entries.push_back(std::move(remove));
  }
  // Copied to locals because rebuildList() may discard this card while the menu is open. After the
  // await, neither this nor fields_ is used.
  const std::function<void()> onRemove = fields_.onRemove;
  const std::function<void()> onDownloadAgain = fields_.onDownloadAgain;
  QCoro::Task<QVariant> menu = vexa::ui::showMenu(menuButton_ ? menuButton_ : this, std::move(entries));
  const QVariant chosen = co_await std::move(menu);
  // The answer is matched against the values given to the entries above; an invalid QVariant has
  // an empty text, matches neither and runs nothing.
  if (chosen.toString() == QLatin1String("remove") && onRemove) onRemove();
  if (chosen.toString() == QLatin1String("downloadAgain") && onDownloadAgain) onDownloadAgain();
}

// --- TalvoOfflineBooksContent ------------------------------------------------------------------

TalvoOfflineBooksContent::TalvoOfflineBooksContent(Inputs inputs, Actions actions, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("offline-books-content"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setObjectName(QStringLiteral("offline-books-scroll"));
  auto* pull = new vexa::ui::RefreshIndicator(scroll, [this]() -> QCoro::Task<void> {
    QCoro::Task<void> running = refresh();
    co_await std::move(running);
  }, this);
  pull->setObjectName(QStringLiteral("offline-books-pull"));
  outer->addWidget(scroll);

  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(16, 12, 16, 28);
  auto* column = new QWidget(page);
  column->setMaximumWidth(kMaxWidth);
  centre->addWidget(column, 1);
  auto* body = new QVBoxLayout(column);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(14);
  auto* topHost = new QWidget(column);
  top_ = new QVBoxLayout(topHost);
  top_->setContentsMargins(0, 0, 0, 0);
  top_->setSpacing(12);
  body->addWidget(topHost);

  auto* searchRow = new QHBoxLayout;
  // The callback uses clear_, which is created further down, so the field's text must not be
  // changed before then.
  search_ = new StudySearchField(said(this, "ابحث في تنزيلاتك"), [this](const QString&) {
    clear_->setVisible(!search_->text().isEmpty());
    rebuildList();
  }, column);
  search_->setObjectName(QStringLiteral("offline-search"));
  search_->field()->setInputMethodHints(Qt::ImhNoPredictiveText);
  searchRow->addWidget(search_, 1);
  TalvoIconButton::Fields clearFields;
  clearFields.icon = vexa::ui::findIcon(u"close");
  clearFields.tooltip = said(this, "مسح البحث");
  clearFields.size = 40;
  clearFields.onPressed = [this] { setSearchText(QString()); };
  clear_ = new TalvoIconButton(clearFields, column);
  clear_->setObjectName(QStringLiteral("offline-search-clear"));
  clear_->setVisible(false);
  searchRow->addWidget(clear_);
  body->addLayout(searchRow);

  auto* chipsHost = new QWidget(column);
  chips_ = new QVBoxLayout(chipsHost);
  chips_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(chipsHost);
  auto* listHost = new QWidget(column);
  list_ = new QVBoxLayout(listHost);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(12);
  body->addWidget(listHost);

  auto* footnote = new QHBoxLayout;
  footnote->setSpacing(8);
  const QColor muted = study::mutedColor(this);
  footnote->addWidget(new vexa::ui::IconView(u"info", 18, muted, column));
  footnote->addWidget(labelled(study::label(said(this, "إزالة التنزيل لا تحذف ملاحظاتك أو رسوماتك."), 13,
                                            500, muted, column),
                               QStringLiteral("offline-footnote")),
                      1);
  body->addLayout(footnote);
  body->addStretch(1);
  scroll->setWidget(page);
  scroll->viewport()->setAutoFillBackground(false);
  // Comes last because rebuild() fills top_, chips_ and list_ and reads the search field, all of
  // which must exist by now.
  rebuild();
}

void TalvoOfflineBooksContent::setInputs(Inputs inputs) {
  // The search text and the filter are not part of the inputs, so they stay in force when new
  // records arrive.
  inputs_ = std::move(inputs);
  rebuild();
}

void TalvoOfflineBooksContent::selectFilter(OfflineCatalogFilter filter) {
  filter_ = filter;
  // The filter chips get their selected state when they are built, so the header has to be made
  // again along with the list.
  rebuildHeader();
  rebuildList();
}

void TalvoOfflineBooksContent::setSearchText(const QString& text) {
  search_->field()->setText(text);
  // The button and the list are updated here directly, so the result is right whether or not
  // setting the text from code also fires the field's callback.
  clear_->setVisible(!text.isEmpty());
  rebuildList();
}

QCoro::Task<void> TalvoOfflineBooksContent::refresh() {
  // The pull gesture and the retry link both come through here; without a refresh action the task
  // finishes at once.
  if (!actions_.refresh) co_return;
  QCoro::Task<void> running = actions_.refresh();
  co_await std::move(running);
}

QList<TalvoOfflineBookCard*> TalvoOfflineBooksContent::cards() const {
  QList<TalvoOfflineBookCard*> found;
  for (int i = 0; i < list_->count(); ++i)
    if (auto* card = qobject_cast<TalvoOfflineBookCard*>(list_->itemAt(i)->widget())) found.append(card);
  return found;
}

void TalvoOfflineBooksContent::rebuild() {
  items_.clear();
  usable_ = 0;
  for (const Json& record : inputs_.records) {
    items_.push_back(OfflineDownload::fromRecord(record));
    // Adds 0 or 1 per item, over the complete set and before search or filter, so the header's
    // counts stay the same while the list narrows.
    usable_ += items_.back().usable();
  }
  // Futures of older generations are not asked again.
  for (auto it = covers_.begin(); it != covers_.end();)
    it = std::get<2>(it->first) == inputs_.coverGeneration ? std::next(it) : covers_.erase(it);
  // Needs the final usable_ and items_, as the header prints both counts.
  rebuildHeader();
  rebuildList();
}

void TalvoOfflineBooksContent::rebuildHeader() {
  clear(top_);
  clear(chips_);
  if (inputs_.refreshing) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("offline-refresh-bar"));
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator with no
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    top_->addWidget(bar);
  }
  // Tested apart from refreshing, so the bar and this notice can stand together when the inputs
  // set both.
  if (inputs_.refreshFailed) {
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(study::label(said(this, "تعذّر التحديث. تنزيلاتك السابقة ما زالت هنا."), 14, 500,
                                study::strongColor(this), panel),
                   1);
    auto* retry = new TalvoStyledButton(said(this, "إعادة المحاولة"), talvoLinkStyle(this), [this] {
      detach(refresh(), QStringLiteral("offline retry"));
    }, panel);
    retry->setObjectName(QStringLiteral("offline-refresh-retry"));
    row->addWidget(retry);
    TalvoSurface::Fields fields;
    fields.radius = TalvoBorderRadius::circular(16);
    fields.padding = {14, 10, 8, 10};
    fields.color = QColor::fromRgba(TalvoColors::accent).lighter(190);
    auto* box = new TalvoSurface(panel, fields);
    box->setObjectName(QStringLiteral("offline-refresh-failed"));
    top_->addWidget(box);
  }

  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  titleRow->addWidget(new vexa::ui::IconView(u"downloads", 24, QColor::fromRgba(TalvoColors::accent), header));
  titleRow->addWidget(study::label(said(this, "مذاكرتك معك أينما كنت"), 18, 700, study::strongColor(this), header), 1);
  column->addLayout(titleRow);
  auto* counts = new QHBoxLayout;
  counts->setSpacing(8);
  const QString separator = QStringLiteral(" · ");
  auto* ready = new TalvoChip({said(this, "جاهز دون إنترنت") + separator + QString::number(usable_), false, {},
                               vexa::ui::findIcon(u"checkCircle")},
                              header);
  ready->setObjectName(QStringLiteral("offline-ready-count"));
  // What is not usable needs attention, the same split the filters use: 5 items with 3 usable show
  // 3 and 2.
  auto* attention = new TalvoChip({said(this, "يحتاج اتصالًا") + separator +
                                       QString::number(int(items_.size()) - usable_),
                                   false, {}, vexa::ui::findIcon(u"cloudOff")},
                                  header);
  attention->setObjectName(QStringLiteral("offline-attention-count"));
  counts->addWidget(ready);
  counts->addWidget(attention);
  counts->addStretch(1);
  column->addLayout(counts);
  TalvoSurface::Fields fields;
  fields.radius = TalvoBorderRadius::circular(20);
  auto* surface = new TalvoSurface(header, fields);
  auto* rise = new TalvoFadeRise(surface, {std::chrono::milliseconds(0), std::chrono::milliseconds(300), 8});
  rise->setObjectName(QStringLiteral("offline-header"));
  top_->addWidget(rise);

  auto* filterRow = new QWidget;
  auto* filters = new QHBoxLayout(filterRow);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(8);
  const std::pair<OfflineCatalogFilter, QString> options[] = {
      {OfflineCatalogFilter::all, said(this, "الكل")},
      {OfflineCatalogFilter::ready, said(this, "جاهز")},
      {OfflineCatalogFilter::attention, said(this, "يحتاج اتصالًا")}};
  // Matched to the options by position through index, so both arrays must keep the same order and
  // length.
  const char* keys[] = {"offline-filter-all", "offline-filter-ready", "offline-filter-attention"};
  int index = 0;
  for (const auto& [filter, label] : options) {
    const OfflineCatalogFilter chosen = filter;
    auto* chip = new TalvoChip({label, filter_ == filter, [this, chosen](bool) {
                                  // Pressing the chip already chosen changes nothing, so there is
                                  // no way to switch all the filters off; showing everything is a
                                  // filter of its own.
                                  if (filter_ != chosen) selectFilter(chosen);
                                }},
                               filterRow);
    chip->setObjectName(QString::fromLatin1(keys[index++]));
    filters->addWidget(chip);
  }
  filters->addStretch(1);
  chips_->addWidget(filterRow);
}

std::optional<OfflineCoverFuture> TalvoOfflineBooksContent::coverFor(const OfflineDownload& item) {
  // Without a book, a cover image or a loader there is nothing to fetch, and the card relies on
  // its stored cover alone.
  if (!item.book || item.book->coverImage.isEmpty() || !actions_.coverLoader) return std::nullopt;
  // The generation is part of the key, so new inputs with another coverGeneration load the covers
  // again even when book and image are unchanged.
  const auto key = std::make_tuple(item.book->id, item.book->coverImage, inputs_.coverGeneration);
  auto found = covers_.find(key);
  // The loader runs only on a miss. A future that failed stays cached as well, so that cover is
  // not asked for again within the same generation.
  if (found == covers_.end())
    found = covers_.emplace(key, OfflineCoverFuture(actions_.coverLoader(item.book->id, item.book->coverImage))).first;
  return found->second;
}

void TalvoOfflineBooksContent::rebuildList() {
  clear(list_);
  // Spaces around the query are dropped and its case lowered, the form offlineDownloadShown()
  // expects.
  const QString query = search_->text().trimmed().toLower();
  int shown = 0;
  for (const OfflineDownload& item : items_) {
    if (!offlineDownloadShown(item, offlineDownloadTitle(item, this), query, filter_)) continue;
    ++shown;
    TalvoOfflineBookCard::Fields fields;
    fields.item = item;
    if (item.book) {
      // The callbacks keep their own copy, since the next rebuild() clears items_ while an open
      // menu may still hold them.
      const Books book = *item.book;
      fields.onOpen = [this, book] {
        if (actions_.open) detach(actions_.open(book), QStringLiteral("offline open"));
      };
      fields.onRemove = [this, book] {
        if (actions_.remove) actions_.remove(book);
      };
      // Offered only for a damaged item whose book was decoded, because the action takes the whole
      // record and not just an id.
      if (item.damaged) {
        fields.onDownloadAgain = [this, book] {
          if (actions_.downloadAgain) actions_.downloadAgain(book);
        };
      }
    } else if (item.damaged && item.bookId) {
      // Nothing of it can be read but its name: it can still be removed.
      Books book;
      // The id is the only field filled in from the record, so the remove action has to find the
      // download by it.
      book.id = *item.bookId;
      fields.onRemove = [this, book] {
        if (actions_.remove) actions_.remove(book);
      };
    }
    // Asked for after the search and filter test, so the cover of a hidden book is not loaded
    // until its card is first shown.
    fields.cover = coverFor(item);
    list_->addWidget(new TalvoOfflineBookCard(std::move(fields), list_->parentWidget()));
  }
  // Also reached when there are no records at all, so an empty catalogue shows the same panel as a
  // search without a match.
  if (shown == 0) {
    TalvoEmptyState::Fields empty;
    empty.icon = vexa::ui::findIcon(u"search");
    empty.title = said(this, "لا توجد كتب مطابقة");
    empty.message = said(this, "جرّب اسمًا آخر أو غيّر الفلتر.");
    empty.illustrationHeight = 120;
    auto* state = new TalvoEmptyState(empty, list_->parentWidget());
    state->setObjectName(QStringLiteral("offline-no-match"));
    list_->addWidget(state);
  }
}

}  // namespace talvo
