/*
 * Shows sticker packs with search, section chips and favourites, and reports the tapped sticker
 * through onSelected. Handlers change the section, the open pack or the query and call
 * scheduleRebuild(); rebuild() then derives what is visible from that state and the preferences.
 * It shows one of three pages: the list of packs, a grid of stickers or a message. Grid and list
 * fetch their entries by index through builders that read shown_ and packs_, so these are
 * refreshed before the views. Preference changes arrive through a listener and take the same path.
 */
#include "chrome/sticker_picker.h"

#include "chrome/chrome_style.h"
#include "chrome/icons.h"
#include "model/ux_preferences.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/toolkit_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quillary_vexa {
namespace {

// An upper bound: resizeEvent() picks the fewest columns whose cells do not exceed it.
constexpr int kCellMaxWidth = 112;
constexpr int kGridSpacing = 12;
constexpr int kGridMargin = 20;
constexpr int kThumbnailDecodeWidth = 256;
constexpr int kPackPreviewCount = 5;
// With the heading's height this makes the fixed extent of a list entry, 72 + 32 = 104, so what
// buildPackEntry() stacks up has to keep to these two heights.
constexpr int kPackRowHeight = 72;
constexpr int kPackHeaderHeight = 32;
constexpr int kPackGap = 18;
constexpr int kSearchMaxLength = 128;

// For style sheets. It keeps the alpha, which QColor::name() leaves out by default, so faded
// outlines and texts come through.
QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF());
}

// Scales the alpha the colour already has: 0.5 applied to an alpha of 0.8 gives 0.4.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// The back symbol turned to point forward (towards the reading end).
class ForwardSymbol : public QWidget {
 public:
  // The icon stays hidden and serves only as the source of the image that paintEvent() flips.
  ForwardSymbol(const QuillaryChromeConfiguration& configuration, const QColor& color, int size, QWidget* parent)
      : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = configuration.symbolIcon(QuillaryIconSymbol::back, color, size, this);
    icon_->setFixedSize(size, size);
    icon_->hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image;
    if (auto* symbol = qobject_cast<QuillarySymbolIcon*>(icon_)) {
      // The symbol gets this widget's reading direction before its image is read, so the flip
      // below starts from an image made for that direction.
      symbol->setLayoutDirection(layoutDirection());
      image = symbol->image();
    }
    // An icon of another type, or one without an image, is rendered through grab(), which works on
    // a hidden widget too.
    if (image.isNull()) image = icon_->grab().toImage();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, size_, size_), image.mirrored(true, false));
  }

 private:
  QWidget* icon_;
  int size_;
};

// One sticker's picture: decoded once, at most 256 pixels wide, and drawn to fit without
// cropping; the image-unavailable symbol when it does not decode.
class StickerImage : public QWidget {
 public:
  StickerImage(const QuillarySticker& sticker, const QuillaryChromeConfiguration& configuration,
               const QColor& foreground, QWidget* parent)
      : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    image_ = sticker.preview(kThumbnailDecodeWidth);
    if (image_.isNull()) {
      auto* column = new QVBoxLayout(this);
      column->setContentsMargins(0, 0, 0, 0);
      QWidget* symbol = configuration.symbolIcon(QuillaryIconSymbol::imageUnavailable, foreground, 28, this);
      symbol->setObjectName(QStringLiteral("sticker-image-unavailable"));
      column->addWidget(symbol, 0, Qt::AlignCenter);
    }
  }
  bool unavailable() const { return image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200 by 100 picture in an 80 by 80 widget is drawn 80 by 40, starting 20 pixels down.
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image_);
  }

 private:
  QImage image_;
};

// The label and any long press of a thumbnail; a hold swallows the click that ends it.
void connectPresses(QPushButton* button, std::function<void()> onTap, std::function<void()> onHold) {
  // The timer belongs to the button and goes with it. `held` is shared by the handlers below: a
  // press clears it, the timeout sets it, and the click, which Qt emits after released, reads it.
  auto* hold = new QTimer(button);
  hold->setSingleShot(true);
  hold->setInterval(QuillaryStickerPicker::kLongPressMs);
  auto held = std::make_shared<bool>(false);
  QObject::connect(button, &QPushButton::pressed, hold, [hold, held] {
    *held = false;
    hold->start();
  });
  QObject::connect(hold, &QTimer::timeout, button, [held, onHold] {
    *held = true;
    onHold();
  });
  // A release before the interval ends keeps the press a tap. QPushButton also emits released when
  // the pointer slides off it, which ends the wait for a hold too.
  QObject::connect(button, &QPushButton::released, hold, &QTimer::stop);
  QObject::connect(button, &QPushButton::clicked, button, [held, onTap] {
    if (!*held) onTap();
  });
}

}  // namespace

// Builds the lasting frame once: header, search row, chips and the three pages. Most texts,
// colours and symbols are left to rebuild(), which therefore comes last, when all these widgets
// exist.
QuillaryStickerPicker::QuillaryStickerPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-sticker-picker"));
  configuration_ = inputs_.configuration.resolve(this);
  packs_ = visiblePacks();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("sticker-picker-header"));
  header_->setFixedHeight(56);
  // Has to be a QHBoxLayout: rebuildHeader() casts the header's layout to that type and fills it.
  new QHBoxLayout(header_);
  column->addWidget(header_);

  // Search field with its symbol in front and the clear button after the text.
  auto* searchRow = new QWidget(this);
  searchRow->setObjectName(QStringLiteral("sticker-search-row"));
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(20, 4, 20, 8);
  auto* field = new QWidget(searchRow);
  field->setObjectName(QStringLiteral("sticker-search-box"));
  auto* fieldLine = new QHBoxLayout(field);
  fieldLine->setContentsMargins(12, 0, 6, 0);
  fieldLine->setSpacing(8);
  searchIcon_ = new QWidget(field);
  auto* iconHolder = new QVBoxLayout(searchIcon_);
  iconHolder->setContentsMargins(0, 0, 0, 0);
  searchIcon_->setFixedSize(20, 20);
  fieldLine->addWidget(searchIcon_);
  _search = new QLineEdit(field);
  _search->setObjectName(QStringLiteral("sticker-search"));
  _search->setMaxLength(kSearchMaxLength);
  _search->setFrame(false);
  _search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 15px; }"));
  // For the outline of the box around the field, which eventFilter() recolours as focus comes and
  // goes.
  _search->installEventFilter(this);
  fieldLine->addWidget(_search, 1);
  clear_ = new QToolButton(field);
  clear_->setObjectName(QStringLiteral("sticker-search-clear"));
  clear_->setAutoRaise(true);
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->setFixedSize(32, 32);
  // Holds the symbol that rebuild() replaces.
  new QVBoxLayout(clear_);
  clear_->layout()->setContentsMargins(6, 6, 6, 6);
  fieldLine->addWidget(clear_);
  searchLine->addWidget(field);
  column->addWidget(searchRow);
  connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Kept in the form displayedStickers() compares with: "  Cat " becomes "cat", and spaces alone
    // count as no search.
    _query = text.trimmed().toLower();
    scheduleRebuild();
  });
  connect(clear_, &QToolButton::clicked, this, [this] { setSearchText(QString()); });

  // Section chips in a row that scrolls sideways.
  auto* chipScroll = new QScrollArea(this);
  chipScroll->setObjectName(QStringLiteral("sticker-sections"));
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setWidgetResizable(true);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setFixedHeight(44);
  chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  chips_ = new QWidget(chipScroll);
  chips_->setAutoFillBackground(false);
  auto* chipLine = new QHBoxLayout(chips_);
  chipLine->setContentsMargins(20, 2, 20, 2);
  chipLine->setSpacing(8);
  for (const char* key : {kQuillaryStickerSectionAll, kQuillaryStickerSectionRecent, kQuillaryStickerSectionFavorites}) {
    auto* chip = new QPushButton(chips_);
    // rebuild() gets the section key back by cutting this prefix off the object name, so the two
    // must match.
    chip->setObjectName(QStringLiteral("sticker-section-") + QLatin1String(key));
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFixedHeight(34);
    const QString section = QString::fromLatin1(key);
    connect(chip, &QPushButton::clicked, this, [this, section] { chooseSection(section); });
    chipLine->addWidget(chip);
  }
  chipLine->addStretch(1);
  chipScroll->setWidget(chips_);
  chipScroll->viewport()->setAutoFillBackground(false);
  column->addWidget(chipScroll);
  column->addSpacing(12);

  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  empty_ = new QLabel(bodyHolder);
  empty_->setObjectName(QStringLiteral("sticker-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  body_->addWidget(empty_);
  grid_ = new vexa::ui::LazyListView(bodyHolder);
  grid_->setObjectName(QStringLiteral("sticker-grid"));
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setSpacing(kGridSpacing, kGridSpacing);
  grid_->setPadding(QMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin));
  grid_->setBuilder([this](int index, QWidget* parent) { return buildGridCell(index, parent); });
  body_->addWidget(grid_);
  list_ = new vexa::ui::LazyListView(bodyHolder);
  list_->setObjectName(QStringLiteral("sticker-packs"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSpacing(kPackGap, 0);
  list_->setPadding(QMargins(kGridMargin, 0, kGridMargin, 24));
  list_->setItemExtent(kPackHeaderHeight + kPackRowHeight);
  list_->setBuilder([this](int index, QWidget* parent) { return buildPackEntry(index, parent); });
  body_->addWidget(list_);
  column->addWidget(bodyHolder, 1);

  subscribe();
  rebuild();
}

// The views are children, deleted by QWidget's destructor after this body has run and the picker's
// own members are gone. A builder called then would read members that no longer exist, so both are
// emptied here.
QuillaryStickerPicker::~QuillaryStickerPicker() {
  listener_.cancel();
  // The lazy views call back into this picker while they are torn down.
  grid_->setBuilder({});
  list_->setBuilder({});
}

// The section, the open pack and the search text are not part of the inputs and stay as they are.
void QuillaryStickerPicker::setInputs(Inputs inputs) {
  // Compared before the old inputs are overwritten; only a different preferences object needs a
  // new listener.
  const bool moved = inputs.uxPreferences != inputs_.uxPreferences;
  inputs_ = std::move(inputs);
  if (moved) subscribe();
  scheduleRebuild();
}

void QuillaryStickerPicker::subscribe() {
  // The previous listener goes first, so the picker follows one preferences object at most, and
  // none when the inputs have none.
  listener_.cancel();
  if (inputs_.uxPreferences) listener_ = inputs_.uxPreferences->addListener([this] { scheduleRebuild(); });
}

void QuillaryStickerPicker::scheduleRebuild() {
  // Changes often come from a press inside the content, whose widgets a rebuild replaces: the
  // rebuild runs once the event that caused it has been handled, once however often asked.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // With the picker as its context, the call is dropped if the picker is deleted first.
  QTimer::singleShot(0, this, [this] {
    // A direct rebuild() in the meantime, as from showEvent(), has already cleared the flag and
    // leaves nothing to do.
    if (!rebuildPending_) return;
    rebuild();
  });
}

// An open pack is closed, or the header would go on showing its name over another section. The
// search text stays and filters the new section too.
void QuillaryStickerPicker::chooseSection(const QString& key) {
  _section = key;
  _openPack.reset();
  scheduleRebuild();
}

void QuillaryStickerPicker::openPack(const QString& packId) {
  _openPack = packId;
  scheduleRebuild();
}

void QuillaryStickerPicker::closePack() {
  _openPack.reset();
  scheduleRebuild();
}

// Text over 128 characters is cut by the field's limit. Setting the text already there emits no
// change and so rebuilds nothing.
void QuillaryStickerPicker::setSearchText(const QString& text) {
  // The field's change handler sets the query.
  _search->setText(text);
}

// Packs without stickers are left out, so a listed pack has at least one preview, and an empty
// result means there are no stickers to offer.
std::vector<QuillaryStickerPack> QuillaryStickerPicker::visiblePacks() const {
  std::vector<QuillaryStickerPack> packs;
  for (const QuillaryStickerPack& pack : quillaryBuiltInStickerPacks()) {
    if (!pack.stickers().empty()) packs.push_back(pack);
  }
  return packs;
}

QString QuillaryStickerPicker::displayedName(const QString& name) const {
  return configuration_.strings().text(name);
}

// A section other than All decides first, then a search, then the open pack. With none of these
// the result is empty, since the packs are listed instead.
std::vector<QuillarySticker> QuillaryStickerPicker::displayedStickers() const {
  std::vector<QuillarySticker> shown;
  if (_section != QLatin1String(kQuillaryStickerSectionAll)) {
    QStringList ids;
    if (inputs_.uxPreferences) {
      ids = _section == QLatin1String(kQuillaryStickerSectionRecent) ? inputs_.uxPreferences->recentStickers()
                                                                     : inputs_.uxPreferences->favoriteStickers();
    }
    // Looping over the ids first keeps the order the preferences give them in. An id that no
    // visible pack has is skipped, and one found in two packs appears twice.
    for (const QString& id : ids) {
      for (const QuillaryStickerPack& pack : packs_) {
        for (const QuillarySticker& sticker : pack.stickers()) {
          if (sticker.id() != id) continue;
          // In these sections only the sticker's own name is searched, not its pack's.
          if (_query.isEmpty() || displayedName(sticker.name()).toLower().contains(_query)) shown.push_back(sticker);
        }
      }
    }
    return shown;
  }
  // In the All section a search covers the visible packs together, even while one is open;
  // clearing it brings the open pack back.
  if (!_query.isEmpty()) {
    for (const QuillaryStickerPack& pack : packs_) {
      // The pack's name is searched along with the sticker's: "cats" finds every sticker of a pack
      // called Cats, and "cats sleepy" finds its sticker Sleepy.
      const QString packName = displayedName(pack.name()) + QLatin1Char(' ');
      for (const QuillarySticker& sticker : pack.stickers()) {
        if ((packName + displayedName(sticker.name())).toLower().contains(_query)) shown.push_back(sticker);
      }
    }
    return shown;
  }
  for (const QuillaryStickerPack& pack : packs_) {
    if (_openPack && pack.id() == *_openPack) return pack.stickers();
  }
  return shown;
}

// True as soon as a search, an open pack or a section narrows the choice; otherwise the list of
// packs is shown.
bool QuillaryStickerPicker::showsGrid() const {
  return !_query.isEmpty() || _openPack.has_value() || _section != QLatin1String(kQuillaryStickerSectionAll);
}

// Reads shown_, so displayedStickers() must have filled it for the current state. An empty result
// means the content is shown instead of a message. Having no packs comes before having no matches.
QString QuillaryStickerPicker::emptyText() const {
  if (packs_.empty()) return configuration_.emptyStickersLabel();
  if (!showsGrid() || !shown_.empty()) return QString();
  return configuration_.noMatchingStickersLabel();
}

vexa::ui::LazyListView* QuillaryStickerPicker::content() const { return contentIsGrid_ ? grid_ : list_; }

QColor QuillaryStickerPicker::foreground() const { return quillaryForeground(configuration_, this); }

QColor QuillaryStickerPicker::surface() const { return quillarySurface(configuration_, this); }

// The order matters: configuration and packs come first, because the stickers, the header and the
// cells are made from them, and the views are refreshed last.
void QuillaryStickerPicker::rebuild() {
  // Cleared at the start, so a change made during the rebuild can ask for another run.
  rebuildPending_ = false;
  configuration_ = inputs_.configuration.resolve(this);
  packs_ = visiblePacks();
  // The open pack is the first visible one with that id; an unknown id opens nothing.
  const QuillaryStickerPack* open = nullptr;
  // `open` points into packs_ and holds only until packs_ is assigned again.
  if (_openPack) {
    for (const QuillaryStickerPack& pack : packs_) {
      if (pack.id() == *_openPack) {
        open = &pack;
        break;
      }
    }
  }
  shown_ = displayedStickers();
  const QColor fg = foreground();

  rebuildHeader();
  updateHeaderVisibility();

  // Search field.
  _search->setPlaceholderText(configuration_.stickerSearchHintLabel());
  QPalette fieldPalette = _search->palette();
  fieldPalette.setColor(QPalette::Text, fg);
  fieldPalette.setColor(QPalette::PlaceholderText, withOpacity(fg, 0.5));
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  _search->setPalette(fieldPalette);
  if (QWidget* box = _search->parentWidget()) {
    // Has to agree with eventFilter(), which sets the same outline when only the focus changes.
    const QColor outline = _search->hasFocus() ? QColor::fromRgba(configuration_.accentColor()) : withOpacity(fg, 0.2);
    box->setStyleSheet(QStringLiteral("#sticker-search-box { border: 1px solid %1; border-radius: 12px; }").arg(rgba(outline)));
    box->setFixedHeight(44);
  }
  // Takes out the old symbol alone: the layout is not a widget and stays to hold the new one.
  qDeleteAll(searchIcon_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  QWidget* symbol = configuration_.symbolIcon(QuillaryIconSymbol::search, fg, 20, searchIcon_);
  searchIcon_->layout()->addWidget(symbol);
  qDeleteAll(clear_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  QWidget* clearSymbol = configuration_.symbolIcon(QuillaryIconSymbol::close, fg, 20, clear_);
  clearSymbol->setAttribute(Qt::WA_TransparentForMouseEvents);
  clear_->layout()->addWidget(clearSymbol);
  quillaryMark(clear_, configuration_.closeSearchLabel(), false);
  clear_->setVisible(!_query.isEmpty());

  // Chips: the mark follows the state only.
  const QuillaryStrings strings = configuration_.strings();
  for (auto* chip : chips_->findChildren<QPushButton*>()) {
    const QString key = chip->objectName().mid(QStringLiteral("sticker-section-").size());
    const bool selected = key == _section;
    const char* label = key == QLatin1String(kQuillaryStickerSectionRecent)      ? "Recent"
                        : key == QLatin1String(kQuillaryStickerSectionFavorites) ? "Favorites"
                                                                                 : "All stickers";
    chip->setText(strings.text(QString::fromLatin1(label)));
    quillaryMark(chip, chip->text(), selected);
    const QColor accent = QColor::fromRgba(configuration_.accentColor());
    chip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 0 14px; font-size: 14px; }")
            .arg(rgba(fg), selected ? rgba(withOpacity(accent, 0.16)) : QStringLiteral("transparent"),
                 selected ? rgba(accent) : rgba(withOpacity(fg, 0.2))));
  }

  // Content.
  const QString emptyLabel = emptyText();
  const bool grid = showsGrid();
  empty_->setText(emptyLabel);
  empty_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(rgba(withOpacity(fg, 0.7))));
  // Both views are emptied along with showing the message, and the cleared key makes the next grid
  // start at the top.
  if (!emptyLabel.isEmpty()) {
    body_->setCurrentWidget(empty_);
    grid_->setItemCount(0);
    list_->setItemCount(0);
    contentKey_.clear();
    contentIsGrid_ = grid;
    return;
  }
  contentIsGrid_ = grid;
  if (grid) {
    list_->setItemCount(0);
    // Identifies the grid's content by open pack and query. While the key stays the same, as when
    // a favourite is toggled, the scroll position is kept; a new key sends the grid back to the
    // top.
    const QString key = (open ? open->id() : QString()) + QLatin1Char('\n') + _query;
    const bool restart = key != contentKey_;
    contentKey_ = key;
    body_->setCurrentWidget(grid_);
    // Called without an event, to set the columns and cell size for the present width before the
    // cells are counted and built.
    resizeEvent(nullptr);
    grid_->setItemCount(static_cast<int>(shown_.size()));
    grid_->rebuild();
    if (restart) grid_->setScrollOffset(0);
  } else {
    grid_->setItemCount(0);
    // Without a key, a pack opened from the list starts at the top, even if it is the one that was
    // open last.
    contentKey_.clear();
    body_->setCurrentWidget(list_);
    list_->setItemCount(static_cast<int>(packs_.size()));
    list_->rebuild();
  }
}

// Empties the header and fills it again for the open pack or for the list. The old buttons are
// deleted at once, so this must not run while one of them handles its click; closePack() therefore
// only schedules a rebuild.
void QuillaryStickerPicker::rebuildHeader() {
  auto* line = static_cast<QHBoxLayout*>(header_->layout());
  while (QLayoutItem* item = line->takeAt(0)) {
    // Null for the spacing item, for which delete does nothing.
    delete item->widget();
    delete item;
  }
  line->setContentsMargins(4, 4, 4, 4);
  const QColor fg = foreground();
  auto button = [&](const char* key, QuillaryIconSymbol symbol, const QString& tooltip, std::function<void()> action) {
    QPushButton* made = quillaryFlatButton(header_, QSize(48, 48));
    made->setObjectName(QString::fromLatin1(key));
    quillaryMark(made, tooltip, false);
    auto* inner = new QHBoxLayout(made);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = configuration_.symbolIcon(symbol, fg, 24, made);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
    connect(made, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return made;
  };
  const QString closeText = vexa::ui::closeButtonTooltip(configuration_.strings().locale());
  // Reads onClose at the time of the click, so a handler replaced by setInputs() counts even
  // before the header is rebuilt.
  auto close = [this] {
    if (inputs_.onClose) inputs_.onClose();
  };
  const QuillaryStickerPack* open = nullptr;
  for (const QuillaryStickerPack& pack : packs_) {
    if (_openPack && pack.id() == *_openPack) {
      open = &pack;
      break;
    }
  }
  auto* title = new QLabel(open ? displayedName(open->name()) : configuration_.stickersLabel(), header_);
  title->setObjectName(QStringLiteral("sticker-picker-title"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 22pt; font-weight: bold;").arg(rgba(fg)));
  // With a pack open, back stands at the start and close at the end; otherwise close takes the
  // start.
  if (open) {
    line->addWidget(button("sticker-picker-back", QuillaryIconSymbol::back, configuration_.allStickerPacksLabel(),
                           [this] { closePack(); }));
    line->addWidget(title, 1);
    line->addWidget(button("sticker-picker-close", QuillaryIconSymbol::close, closeText, close));
  } else {
    line->addWidget(button("sticker-picker-close", QuillaryIconSymbol::close, closeText, close));
    line->addWidget(title, 1);
    // As wide as the close button opposite, so the title stays centred.
    line->addSpacing(48);
  }
}

// A low picker gives the header's space to the content. Both resizing and rebuilding come through
// here.
void QuillaryStickerPicker::updateHeaderVisibility() { header_->setVisible(height() >= kHeaderMinHeight); }

// Makes the sticker button for the grid and for the pack rows. In both, a tap selects and a long
// press toggles the favourite; only the grid's cells also carry a visible favourite button.
QWidget* QuillaryStickerPicker::buildThumbnail(const QuillarySticker& sticker, bool grid, QWidget* parent) {
  const QColor fg = foreground();
  auto* cell = new QPushButton(parent);
  cell->setObjectName(QStringLiteral("sticker-") + sticker.id());
  cell->setFocusPolicy(Qt::NoFocus);
  cell->setCursor(Qt::PointingHandCursor);
  cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  const QString name = displayedName(sticker.name());
  cell->setToolTip(name);
  cell->setAccessibleName(name);
  cell->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 12px; }"
                                     "QPushButton:pressed { background: %1; }")
                          .arg(rgba(withOpacity(fg, 0.08))));
  auto* stack = new QVBoxLayout(cell);
  stack->setContentsMargins(5, 5, 5, 5);
  auto* picture = new StickerImage(sticker, configuration_, fg, cell);
  cell->setProperty("imageUnavailable", picture->unavailable());
  stack->addWidget(picture);
  // Copies, because the handlers can run after shown_ or packs_ has been assigned anew, when a
  // reference to the sticker would dangle.
  const QuillarySticker chosen = sticker;
  const QString id = sticker.id();
  QPointer<QuillaryStickerPicker> self(this);
  connectPresses(
      cell,
      [self, chosen] {
        if (self && self->inputs_.onSelected) self->inputs_.onSelected(chosen);
      },
      [self, id] {
        if (self) self->toggleFavorite(id);
      });
  if (grid) {
    const bool favorite = inputs_.uxPreferences && inputs_.uxPreferences->favoriteStickers().contains(id);
    auto* mark = new QPushButton(cell);
    mark->setObjectName(QStringLiteral("sticker-favorite-") + id);
    mark->setFocusPolicy(Qt::NoFocus);
    mark->setFixedSize(30, 30);
    const QColor back = configuration_.surfaceColor() ? QColor::fromRgba(*configuration_.surfaceColor()) : QColor(Qt::white);
    mark->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 15px; }").arg(rgba(withOpacity(back, 0.92))));
    quillaryMark(mark, strings().text(favorite ? QStringLiteral("Remove favorite") : QStringLiteral("Add favorite")),
                 favorite);
    auto* inner = new QHBoxLayout(mark);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = configuration_.symbolIcon(favorite ? QuillaryIconSymbol::bookmark : QuillaryIconSymbol::bookmarkOutline,
                                              fg, 19, mark);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
    connect(mark, &QPushButton::clicked, this, [self, id] {
      if (self) self->toggleFavorite(id);
    });
    // The mark is in no layout: eventFilter() places it whenever the cell is resized.
    cell->installEventFilter(this);
    mark->raise();
  }
  return cell;
}

QWidget* QuillaryStickerPicker::buildGridCell(int index, QWidget* parent) {
  // An index outside the current stickers gets a blank widget instead of reading past the end.
  if (index < 0 || index >= static_cast<int>(shown_.size())) return new QWidget(parent);
  return buildThumbnail(shown_[static_cast<size_t>(index)], true, parent);
}

// An entry is a heading with the pack's name and sticker count above a row of previews. Pressing
// the heading or the arrow at the row's end opens the pack, while a preview selects its sticker
// directly.
QWidget* QuillaryStickerPicker::buildPackEntry(int index, QWidget* parent) {
  if (index < 0 || index >= static_cast<int>(packs_.size())) return new QWidget(parent);
  // A reference into packs_, good for this call only; the handlers keep a copy of the id instead.
  const QuillaryStickerPack& pack = packs_[static_cast<size_t>(index)];
  const QColor fg = foreground();
  const QString packName = displayedName(pack.name());
  const QString packId = pack.id();
  QPointer<QuillaryStickerPicker> self(this);
  auto open = [self, packId] {
    if (self) self->openPack(packId);
  };

  auto* entry = new QWidget(parent);
  entry->setObjectName(QStringLiteral("sticker-pack-") + packId);
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  QPushButton* heading = quillaryFlatButton(entry, QSize());
  heading->setObjectName(QStringLiteral("sticker-pack-open-") + packId);
  heading->setFixedHeight(kPackHeaderHeight);
  heading->setCursor(Qt::PointingHandCursor);
  heading->setAccessibleName(packName);
  auto* headingLine = new QHBoxLayout(heading);
  headingLine->setContentsMargins(0, 0, 0, 0);
  headingLine->setSpacing(8);
  auto* title = new QLabel(packName, heading);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 18pt; font-weight: bold;").arg(rgba(fg)));
  // The labels lie on top of the heading button and let presses through to it.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  headingLine->addWidget(title);
  auto* count = new QLabel(QString::number(pack.stickers().size()), heading);
  count->setStyleSheet(QStringLiteral("color: %1; font-size: 13pt;").arg(rgba(withOpacity(fg, 0.5))));
  count->setAttribute(Qt::WA_TransparentForMouseEvents);
  headingLine->addWidget(count);
  headingLine->addStretch(1);
  headingLine->addWidget(new ForwardSymbol(configuration_, fg, 18, heading));
  connect(heading, &QPushButton::clicked, this, open);
  column->addWidget(heading);

  auto* row = new QWidget(entry);
  row->setFixedHeight(kPackRowHeight);
  auto* rowLine = new QHBoxLayout(row);
  rowLine->setContentsMargins(0, 0, 0, 0);
  rowLine->setSpacing(4);
  // Five previews at most. Equal stretch shares out the width beside the arrow button, so a pack
  // of three shows three wider cells.
  const size_t previews = std::min<size_t>(kPackPreviewCount, pack.stickers().size());
  for (size_t i = 0; i < previews; ++i) rowLine->addWidget(buildThumbnail(pack.stickers()[i], false, row), 1);
  QPushButton* more = quillaryFlatButton(row, QSize(48, 48));
  more->setObjectName(QStringLiteral("sticker-pack-more-") + packId);
  quillaryMark(more, packName, false);
  auto* moreLine = new QHBoxLayout(more);
  moreLine->setContentsMargins(0, 0, 0, 0);
  moreLine->addWidget(new ForwardSymbol(configuration_, withOpacity(fg, 0.6), 20, more), 0, Qt::AlignCenter);
  connect(more, &QPushButton::clicked, this, open);
  rowLine->addWidget(more);
  column->addWidget(row);
  return entry;
}

// Nothing is redrawn from here: the mark changes when the preferences notify the listener from
// subscribe(), which schedules a rebuild.
void QuillaryStickerPicker::toggleFavorite(const QString& id) {
  // Refusals (a full list, an id out of bounds) change nothing visible.
  if (inputs_.uxPreferences) inputs_.uxPreferences->toggleStickerFavorite(id);
}

QuillaryStrings QuillaryStickerPicker::strings() const { return configuration_.strings(); }

// Watches the grid's cells for their size and the search field for its focus. The events still
// reach their widgets, as the base class holds none back.
bool QuillaryStickerPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // The grid's favourite button sits in the cell's bottom corner at the reading end.
    if (auto* cell = qobject_cast<QWidget*>(watched)) {
      for (auto* mark : cell->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        // In a cell 112 wide the 30-pixel mark lands at 112 − 30 − 2 = 80, or at 2 when reading
        // right to left.
        const int x = cell->layoutDirection() == Qt::RightToLeft ? 2 : cell->width() - mark->width() - 2;
        mark->move(x, cell->height() - mark->height() - 2);
      }
    }
  } else if (watched == _search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (QWidget* box = _search->parentWidget()) {
      // Only the outline is redone here, so moving the focus costs no full rebuild.
      const QColor outline = event->type() == QEvent::FocusIn ? QColor::fromRgba(configuration_.accentColor())
                                                              : withOpacity(foreground(), 0.2);
      box->setStyleSheet(QStringLiteral("#sticker-search-box { border: 1px solid %1; border-radius: 12px; }").arg(rgba(outline)));
    }
  }
  return QWidget::eventFilter(watched, event);
}

// rebuild() passes null, and then there is no event to hand to the base class.
void QuillaryStickerPicker::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  updateHeaderVisibility();
  // Square cells at most 112 wide across the width inside the margins.
  const int inner = std::max(1, grid_->viewport()->width() - 2 * kGridMargin);
  // Divides rounding up, with one spacing added because the last column has none after it. An
  // inner width of 360 gives 495 / 124 = 3 columns of 112; at 361 it is 496 / 124 = 4 columns of
  // 81.
  const int columns = std::max(1, (inner + kGridSpacing + kCellMaxWidth + kGridSpacing - 1) / (kCellMaxWidth + kGridSpacing));
  // The division can leave a few pixels over at the end of a row. The lower bound of 1 covers a
  // view still too narrow for its margins.
  const int cell = std::max(1, (inner - (columns - 1) * kGridSpacing) / columns);
  // Set only when different, so a resize that keeps the arrangement leaves the view alone.
  if (grid_->columns() != columns) grid_->setColumns(columns);
  if (grid_->itemExtent() != cell) grid_->setItemExtent(cell);
}

void QuillaryStickerPicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Built before it was placed, it may have read another locale; the view's holds.
  if (localeChanged()) rebuild();
}

// Compares the locale the picker resolves to in its present place with the one the last rebuild
// stored in configuration_.
bool QuillaryStickerPicker::localeChanged() const {
  return inputs_.configuration.resolve(this).locale() != configuration_.locale();
}

void QuillaryStickerPicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LocaleChange) {
    // Either event can arrive while the resolved locale stays the same, and then nothing is
    // rebuilt. Otherwise the rebuild runs at once and also settles one already scheduled.
    if (localeChanged()) rebuild();
  }
}

// The search field and the chip row have transparent backgrounds, so this fill is what shows
// behind them.
void QuillaryStickerPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), surface());
}

}  // namespace quillary_vexa
