/*
 * Builds the book details page and runs its add-to-cart flow. BookViewScreen holds the state: it
 * listens to the cart cubit, and refresh() hands the cart count and the add action down to
 * BookDetailsContent, which lays out the widgets and reports taps through the callbacks in its
 * fields. Adding puts the book in the cart, opens BookAddedSheet and waits for its answer; a true
 * answer leads to the cart page. Layout choices that depend on width are made in relayout(), which
 * runs at the end of building and again on a resize.
 */
#include "screens/main_screen/book_view_screen/book_view_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "screens/main_screen/book_view_screen/book_description_view.h"
#include "screens/main_screen/book_view_screen/book_view_rules.h"
#include "screens/main_screen/book_view_screen/haptic_feedback.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

constexpr int kCartPage = 3;
constexpr int kDetailsMaxWidth = 1040;
const QColor kSuccessGreen = QColor::fromRgb(0x2E, 0x9E, 0x5B);

int sidePadding(const QWidget* context) { return TalvoResponsive::isCompact(context) ? 20 : 28; }

// The page's width rule: the child centred, at most 1040 wide, inside the side padding.
void applyDetailsWidth(QWidget* holder, int width) {
  const int pad = sidePadding(holder);
  // Past the cap, the spare width is split between both sides: at 1200 with 28 of padding, (1200 -
  // 56 - 1040) / 2 = 52 more on each side leaves 1040 for the child. Narrower widths give a
  // negative number, which max turns into 0.
  const int extra = std::max(0, (width - 2 * pad - kDetailsMaxWidth) / 2);
  // Left and right are replaced while the top and bottom margins set by the caller stay. The
  // holder must already have a layout.
  QMargins margins = holder->layout()->contentsMargins();
  margins.setLeft(pad + extra);
  margins.setRight(pad + extra);
  holder->layout()->setContentsMargins(margins);
}

QColor hairline(const QWidget* widget) {
  return QColor::fromRgba(Theme::isDark(widget) ? TalvoColors::lineDark : TalvoColors::line);
}

// A filled button at least 52 high across its space: icon, 10 apart, the label.
TalvoButton* detailsButton(const QString& label, const vexa::ui::IconEntry* icon,
                           std::function<void()> onPressed, QWidget* parent) {
  TalvoButton::Fields fields;
  fields.label = label;
  fields.icon = icon;
  fields.onPressed = std::move(onPressed);
  fields.variant = TalvoButtonVariant::primary;
  fields.expand = true;
  auto* button = new TalvoButton(fields, parent);
  button->setMinimumHeight(52);
  return button;
}

QWidget* metadataLine(const QString& icon, char32_t codePoint, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const QColor muted = study::mutedColor(parent);
  // A non-zero code point wins over the icon name, so callers pass 0 to use the name.
  row->addWidget(codePoint ? new vexa::ui::IconView(codePoint, 20, muted, line)
                           : new vexa::ui::IconView(icon, 20, muted, line));
  row->addWidget(study::label(text, 14, 500, muted, line, 2), 1);
  return line;
}

QWidget* roundedCard(QWidget* child, qreal radius, QWidget* parent) {
  TalvoSurface::Fields fields;
  fields.padding = {18, 18, 18, 18};
  fields.radius = TalvoBorderRadius::circular(radius);
  fields.border = TalvoBorder{1, hairline(parent)};
  return new TalvoSurface(child, fields, parent);
}

// The three study tools: tiles of one width that wrap into runs, spread evenly, 8 apart and
// 14 between runs.
class StudyTools final : public QWidget {
 public:
  explicit StudyTools(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("book-details-tools"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and wrapped runs would not
    // get the height they need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const std::pair<const char*, const char*> tiles[] = {{"book_details_highlight", "reader.highlighter"},
                                                        {"book_details_notes", "reader.note"},
                                                        {"book_details_offline", "downloads"}};
    for (const auto& [key, icon] : tiles) {
      auto* tile = new QWidget(this);
      tile->setObjectName(QStringLiteral("book-details-tool"));
      auto* column = new QVBoxLayout(tile);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(6);
      column->addWidget(new vexa::ui::IconView(QString::fromLatin1(icon), 24, study::strongColor(tile), tile),
                        0, Qt::AlignHCenter);
      column->addWidget(study::label(study::text(QString::fromLatin1(key)), 12, 500, study::mutedColor(tile), tile, 2),
                        0, Qt::AlignHCenter);
      tiles_.push_back(tile);
    }
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  // At 300 the tiles are 94 wide and all three fit in one run, so the hint is one tile high.
  QSize sizeHint() const override { return {300, heightForWidth(300)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Measuring and placing share this arithmetic so that they agree: with apply false it just
  // returns the height needed, with apply true it also moves the tiles. It can be const because it
  // changes the tiles, not this object's members.
  int place(int width, bool apply) const {
    const BookStudyToolsLayout layout = bookStudyToolsLayout(width, int(tiles_.size()));
    int tileHeight = 0;
    // The tallest hint becomes the height of all tiles, so one long label doesn't make a run
    // uneven.
    for (QWidget* tile : tiles_) tileHeight = std::max(tileHeight, tile->sizeHint().height());
    int y = 0;
    for (int run = 0, index = 0; index < int(tiles_.size()); ++run) {
      const int count = std::min(layout.perRun, int(tiles_.size()) - index);
      // The space left over is shared by the gaps between tiles and at both ends. At width 200,
      // two tiles of 76 leave 48, so 16 for each gap; the third tile is alone in the next run with
      // (200 - 76) / 2 = 62 on each side, which centres it.
      const int gap = std::max(0, (width - count * layout.tileWidth) / (count + 1));
      for (int i = 0; i < count; ++i, ++index) {
        // Skips just the placing: index still has to advance, or the outer loop would not end.
        if (!apply) continue;
        int x = gap + i * (layout.tileWidth + gap);
        // Mirrored for right to left: at width 300 with a gap of 4, the first tile moves from x 4
        // to 300 - 4 - 94 = 202.
        if (layoutDirection() == Qt::RightToLeft) x = width - x - layout.tileWidth;
        tiles_[size_t(index)]->setGeometry(x, y, layout.tileWidth, tileHeight);
      }
      // The 14 goes between runs, not below the last: two runs of height h need 2h + 14.
      y += tileHeight + (index < int(tiles_.size()) ? 14 : 0);
    }
    return y;
  }

  std::vector<QWidget*> tiles_;
};

}  // namespace

// Adds up quantities, not items: two items with quantities 2 and 3 give 5. An empty cart gives 0,
// which hides the badge.
int cartQuantityTotal() {
  int total = 0;
  for (const CartItem& item : AppBloc::cartCubit().items()) total += item.quantity;
  return total;
}

// --- BookDetailsContent ----------------------------------------------------------------------

BookDetailsContent::BookDetailsContent(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("BookDetailsContent"));
  const Books& book = fields_.book;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // Top bar.
  auto* top = new QWidget(this);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(20, 10, 20, 10);
  TalvoIconButton::Fields back;
  back.icon = vexa::ui::findIcon(u"back");
  back.size = 44;
  back.tooltip = study::text(QStringLiteral("back"));
  // The callback is looked up in fields_ at the tap, and one that was not given is skipped.
  back.onPressed = [this] { if (fields_.onBack) fields_.onBack(); };
  auto* backButton = new TalvoIconButton(back, top);
  backButton->setObjectName(QStringLiteral("book-details-back"));
  topRow->addWidget(backButton);
  auto* title = study::label(study::text(QStringLiteral("book_details_title")), 17, 700,
                             talvoBrandText(top), top);
  title->setObjectName(QStringLiteral("book-details-title"));
  topRow->addWidget(title, 1, Qt::AlignCenter);
  auto* cartBox = new QWidget(top);
  cartBox->setFixedSize(48, 44);
  TalvoIconButton::Fields cart;
  cart.icon = vexa::ui::findIcon(char32_t(18159));
  cart.size = 44;
  cart.variant = TalvoIconButtonVariant::plain;
  cart.tooltip = study::text(QStringLiteral("cart"));
  cart.onPressed = [this] { if (fields_.onCart) fields_.onCart(); };
  auto* cartButton = new TalvoIconButton(cart, cartBox);
  cartButton->setObjectName(QStringLiteral("book-details-cart"));
  cartButton->setGeometry(0, 0, 44, 44);
  // Made after the button so that it is stacked above it.
  badge_ = new QLabel(cartBox);
  badge_->setObjectName(QStringLiteral("book-details-cart-badge"));
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setGeometry(26, 0, 22, 18);
  badge_->setStyleSheet(QStringLiteral("background:#E75936;color:white;border-radius:9px;"
                                       "font-size:11px;font-weight:700;"));
  // The badge overlaps the button's corner, so clicks on it have to fall through to the button.
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  topRow->addWidget(cartBox);
  // Width 0 makes the extra part 0, leaving just the side padding.
  applyDetailsWidth(top, 0);
  page->addWidget(top);

  // Scrolling body.
  auto* scroll = new vexa::ui::ScrollView(this);
  scroll->setObjectName(QStringLiteral("book-details-scroll"));
  column_ = new QWidget;
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(20, 8, 20, 24);
  column->setSpacing(16);
  const QString trail = bookDetailsTrail(fields_.moduleName, fields_.subjectName);
  if (!trail.isEmpty()) {
    auto* trailLabel = study::label(trail, 13, 500, study::mutedColor(column_), column_);
    trailLabel->setObjectName(QStringLiteral("book-details-trail"));
    column->addWidget(trailLabel);
  }
  // A plain QBoxLayout, because relayout() switches its direction between column and row.
  split_ = new QBoxLayout(QBoxLayout::TopToBottom);
  split_->setSpacing(18);

  // Cover panel.
  const int windowHeight = vexa::ui::Environment::of(parent ? parent : this).windowSize().height();
  // Three tenths of the window's height, capped: a window 800 high gives a cover 240 high and 168
  // wide, and from 934 on it stays 280 by 196. The height is read once here; relayout() doesn't
  // change it.
  const int coverHeight = int(std::min(windowHeight * 0.3, 280.0));
  auto* coverHolder = new QWidget;
  auto* coverLayout = new QVBoxLayout(coverHolder);
  coverLayout->setContentsMargins(0, 0, 0, 0);
  auto* cover = new StudyBookCover(book, int(coverHeight * 0.7), coverHeight, coverHolder);
  cover->setObjectName(QStringLiteral("book-details-cover"));
  cover->setProperty("heroTag", fields_.heroTag);
  coverLayout->addWidget(cover, 0, Qt::AlignCenter);
  QWidget* coverPanel = roundedCard(coverHolder, 20, column_);
  coverPanel->setObjectName(QStringLiteral("book-details-cover-panel"));
  split_->addWidget(coverPanel, 4);

  // Information.
  auto* info = new QWidget(column_);
  info->setObjectName(QStringLiteral("book-details-information"));
  auto* infoColumn = new QVBoxLayout(info);
  infoColumn->setContentsMargins(0, 0, 0, 0);
  infoColumn->setSpacing(10);
  if (!fields_.moduleName.trimmed().isEmpty()) {
    TalvoSurface::Fields pill;
    pill.padding = {12, 6, 12, 6};
    pill.radius = TalvoBorderRadius::circular(24);
    pill.color = QColor::fromRgba(Theme::isDark(info) ? TalvoColors::tintDark : TalvoColors::tint);
    auto* moduleLabel = new TalvoSurface(study::label(fields_.moduleName, 12, 600, study::strongColor(info), nullptr),
                                         pill, info);
    moduleLabel->setObjectName(QStringLiteral("book-details-module"));
    infoColumn->addWidget(moduleLabel, 0, Qt::AlignLeading);
  }
  auto* name = study::label(book.name, 24, 700, talvoBrandText(info), info, 4);
  name->setObjectName(QStringLiteral("book-details-name"));
  infoColumn->addWidget(name);
  // The author is taken from the description itself, which is still shown in full further down.
  if (const std::optional<QString> author = bookAuthorLine(book.description)) {
    author_ = metadataLine(QStringLiteral("person"), 0, *author, info);
    author_->setObjectName(QStringLiteral("book-details-author"));
    infoColumn->addWidget(author_);
  }
  // Either condition is enough to show the book as available. This picks the icon and text of one
  // line; the add button doesn't depend on it.
  const bool opens = book.canOpen || book.annotationOwnership == BookAnnotationOwnership::local;
  QWidget* availability = opens ? metadataLine({}, 15460, study::text(QStringLiteral("books_available")), info)
                                : metadataLine({}, 17088, study::text(QStringLiteral("study_access_required")), info);
  availability->setObjectName(QStringLiteral("book-details-availability"));
  infoColumn->addWidget(availability);

  auto* about = new QWidget;
  auto* aboutColumn = new QVBoxLayout(about);
  aboutColumn->setContentsMargins(0, 0, 0, 0);
  aboutColumn->setSpacing(10);
  aboutColumn->addWidget(study::label(study::text(QStringLiteral("book_details_about")), 16, 700,
                                      study::strongColor(info), about));
  // Whitespace alone counts as no description, so the fallback text appears rather than a blank
  // view.
  if (!book.description.trimmed().isEmpty()) {
    description_ = new BookDescriptionView(book.description, talvoMutedText(info), about);
    aboutColumn->addWidget(description_);
  } else {
    auto* none = study::label(study::text(QStringLiteral("book_details_no_description")), 15, 400,
                              study::mutedColor(info), about);
    none->setObjectName(QStringLiteral("book-details-no-description"));
    aboutColumn->addWidget(none);
  }
  auto* divider = new QWidget(about);
  divider->setFixedHeight(1);
  // A plain child widget paints no background by default, so the line is visible because its
  // Window colour is filled in.
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, hairline(info));
  divider->setPalette(dividerPalette);
  aboutColumn->addWidget(divider);
  aboutColumn->addWidget(new StudyTools(about));
  QWidget* aboutCard = roundedCard(about, 18, info);
  aboutCard->setObjectName(QStringLiteral("book-details-about"));
  infoColumn->addWidget(aboutCard);
  split_->addWidget(info, 5);
  column->addLayout(split_);
  column->addStretch(1);
  scroll->setWidget(column_);
  // Lets the page's own background show through behind the scrolled content.
  scroll->viewport()->setAutoFillBackground(false);
  page->addWidget(scroll, 1);

  // Purchase bar.
  auto* barSurface = new QWidget(this);
  barSurface->setObjectName(QStringLiteral("book-details-purchase"));
  barSurface->setAutoFillBackground(true);
  QPalette barPalette = barSurface->palette();
  barPalette.setColor(QPalette::Window,
                      QColor::fromRgba(Theme::isDark(this) ? TalvoColors::surfaceDark : TalvoColors::surface));
  barSurface->setPalette(barPalette);
  auto* barOuter = new QVBoxLayout(barSurface);
  barOuter->setContentsMargins(20, 12, 20, 12);
  bar_ = barSurface;
  purchase_ = new QBoxLayout(QBoxLayout::LeftToRight);
  purchase_->setSpacing(16);
  auto* price = new QWidget(barSurface);
  auto* priceColumn = new QVBoxLayout(price);
  priceColumn->setContentsMargins(0, 0, 0, 0);
  priceColumn->setSpacing(2);
  priceColumn->addWidget(study::label(study::text(QStringLiteral("book_details_price")), 12, 500,
                                      study::mutedColor(price), price));
  auto* priceText = study::label(book.price, 22, 700, talvoBrandText(price), price);
  priceText->setObjectName(QStringLiteral("book-details-price"));
  priceColumn->addWidget(priceText);
  purchase_->addWidget(price, 2);
  // Starts without an action; setOnAdd() below puts in the one from fields_.
  add_ = detailsButton(study::text(QStringLiteral("add_to_cart")), vexa::ui::findIcon(u"cartAdd"), {},
                       barSurface);
  add_->setObjectName(QStringLiteral("book-details-add"));
  purchase_->addWidget(add_, 3);
  barOuter->addLayout(purchase_);
  page->addWidget(barSurface);

  // These calls come last because they use badge_, add_ and the layouts built above.
  setCartCount(fields_.cartCount);
  setOnAdd(fields_.onAdd);
  relayout();
}

void BookDetailsContent::setCartCount(int count) {
  fields_.cartCount = count;
  badge_->setText(QString::number(count));
  badge_->setVisible(count > 0);
}

// isVisible() is also false while the page itself isn't shown, so until then the result is empty
// whatever the count.
QString BookDetailsContent::badgeText() const { return badge_->isVisible() ? badge_->text() : QString(); }

void BookDetailsContent::setOnAdd(std::function<void()> onAdd) {
  fields_.onAdd = onAdd;
  // The current fields are copied and one is changed, so the button keeps its label, icon and
  // look.
  TalvoButton::Fields button = add_->fields();
  button.onPressed = std::move(onAdd);
  add_->setFields(std::move(button));
}

void BookDetailsContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void BookDetailsContent::relayout() {
  const int width = this->width();
  applyDetailsWidth(column_, width);
  applyDetailsWidth(bar_, width);
  // Read back after applyDetailsWidth() has set them, because the available width is what remains
  // between these margins.
  const QMargins margins = column_->layout()->contentsMargins();
  available_ = std::max(0, width - margins.left() - margins.right());
  // With 28 on each side, a page 776 wide leaves 720 and puts cover and information in a row; at
  // 775 they are stacked.
  sideBySide_ = bookDetailsSideBySide(available_);
  split_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  split_->setSpacing(sideBySide_ ? 28 : 18);
  // In a row, cover and information share the width 4 to 5. Stacked, a stretch would act on the
  // height instead, so it goes to 0.
  split_->setStretch(0, sideBySide_ ? 4 : 0);
  split_->setStretch(1, sideBySide_ ? 5 : 0);
  const QMargins barMargins = bar_->layout()->contentsMargins();
  const int barWidth = std::max(0, width - barMargins.left() - barMargins.right());
  // Text scale counts as well as width: 1.5 gives 14 * 1.5 = 21 and stacks even a wide bar, while
  // 1.4 gives 19.6 and does not.
  purchaseStacked_ = bookPurchaseStacked(barWidth, vexa::ui::Environment::of(this).textScaleFactor());
  purchase_->setDirection(purchaseStacked_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  purchase_->setSpacing(purchaseStacked_ ? 10 : 16);
  purchase_->setStretch(0, purchaseStacked_ ? 0 : 2);
  purchase_->setStretch(1, purchaseStacked_ ? 0 : 3);
}

// --- BookAddedSheet --------------------------------------------------------------------------

BookAddedSheet::BookAddedSheet(const Books& book, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BookAddedSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 12);
  column->setSpacing(12);
  column->addWidget(new vexa::ui::IconView(u"checkCircle", 40, kSuccessGreen, this), 0, Qt::AlignHCenter);
  auto* title = study::label(study::text(QStringLiteral("book_details_added")), 18, 700,
                             talvoBrandText(this), this);
  title->setObjectName(QStringLiteral("book-added-title"));
  // Announced when it appears, as a live region would be.
  title->setAccessibleDescription(QStringLiteral("live"));
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(new StudyBookCover(book, 44, 64, this));
  auto* texts = new QVBoxLayout;
  texts->addWidget(study::label(book.name, 15, 600, study::strongColor(this), this, 2));
  texts->addWidget(study::label(book.price, 14, 600, study::strongColor(this), this));
  row->addLayout(texts, 1);
  column->addLayout(row);
  auto* goCart = detailsButton(study::text(QStringLiteral("book_details_go_cart")),
                               vexa::ui::findIcon(u"forwardArrow"), [this] {
                                 // Closes the sheet's route with true, the answer _addToCart()
                                 // waits for; outside a route the tap does nothing.
                                 if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(true);
                               }, this);
  goCart->setObjectName(QStringLiteral("book-added-go-cart"));
  column->addWidget(goCart);
  TalvoButton::Fields keep;
  keep.label = study::text(QStringLiteral("book_details_keep_browsing"));
  keep.variant = TalvoButtonVariant::ghost;
  keep.expand = true;
  keep.onPressed = [this] {
    if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close(false);
  };
  auto* keepButton = new TalvoButton(keep, this);
  keepButton->setObjectName(QStringLiteral("book-added-keep"));
  keepButton->setMinimumHeight(44);
  column->addWidget(keepButton);
  // The event can live on the stack because updateAccessibility() doesn't take ownership of it. It
  // is sent last, when the title has its text and description.
  QAccessibleEvent shown(title, QAccessible::Alert);
  QAccessible::updateAccessibility(&shown);
}

// --- BookViewScreen --------------------------------------------------------------------------

BookViewScreen::BookViewScreen(QString heroTag, Books book, QString moduleName, QString subjectName,
                               QWidget* parent)
    : QWidget(parent), book_(std::move(book)) {
  setObjectName(QStringLiteral("BookViewScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  setPalette(palette);
  BookDetailsContent::Fields fields;
  fields.book = book_;
  fields.heroTag = std::move(heroTag);
  fields.cartCount = cartQuantityTotal();
  fields.onBack = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  fields.onCart = [this] { _goToCart(); };
  fields.moduleName = std::move(moduleName);
  fields.subjectName = std::move(subjectName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  content_ = new BookDetailsContent(std::move(fields), this);
  layout->addWidget(content_);
  // content_ must exist before listening starts, since a cart change runs refresh() on it.
  cart_ = AppBloc::cartCubit().listen([this](const CartState&) { refresh(); });
  // Also supplies the add action, which the fields above left empty.
  refresh();
}

// A suspended _addToCart() may resume after this object is gone: unmount() lets its token tell it
// to stop, and cancel() keeps the cart from calling refresh() here.
BookViewScreen::~BookViewScreen() {
  mounted_.unmount();
  cart_.cancel();
}

void BookViewScreen::refresh() {
  content_->setCartCount(cartQuantityTotal());
  if (adding_) {
    // While an add is running the button has no action, and a cart change in that time can't bring
    // it back.
    content_->setOnAdd({});
  } else {
    content_->setOnAdd([this] { detach(_addToCart(), QStringLiteral("book details add")); });
  }
}

QCoro::Task<void> BookViewScreen::_addToCart() {
  if (adding_) co_return;
  // Taken before the wait, because afterwards no member may be used until the token shows that the
  // screen still exists.
  MountedToken mounted = mounted_.token();
  // Set before the cart changes, because the listener's refresh() would otherwise hand the button
  // its action again.
  adding_ = true;
  refresh();
  HapticFeedback::mediumImpact();
  AppBloc::cartCubit().addItem(book_);
  // The sheet is built from its own copy, so it doesn't depend on this screen's book_.
  const Books book = book_;
  QCoro::Task<QVariant> sheet = showStudySheet(this, [book](QWidget* parent) -> QWidget* {
    return new BookAddedSheet(book, parent);
  });
  const QVariant answer = co_await std::move(sheet);
  if (!mounted) co_return;
  adding_ = false;
  refresh();
  // An invalid answer, from a sheet closed without a choice, is treated like false: the user stays
  // on the book page.
  if (answer.isValid() && answer.toBool()) _goToCart();
}

void BookViewScreen::_goToCart() {
  // The shell's page is chosen first; close() comes last, so this method does nothing more once
  // its own route is closing.
  selectShellPage(kCartPage);
  if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close();
}

}  // namespace talvo
