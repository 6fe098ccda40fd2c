/*
 * Draws sticky note papers and lets the user pick one. A single static paint routine serves both
 * the large preview and the template tiles, so the two cannot drift apart. The picker keeps the
 * current paper in `_paper_`; tiles and colour buttons go through `_choose`, which stores the
 * paper and rebuilds the whole body, while the confirm button alone hands it to `onSelected`. A
 * long press on a tile toggles a favourite in the preferences, whose listener triggers the same
 * rebuild. What should survive a rebuild, such as scroll offset and tile outlines, is read from
 * the old widgets first.
 */
#include "chrome/sticky_paper.h"

#include "chrome/chrome_style.h"
#include "chrome/color_picker.h"
#include "chrome/page_paper.h"
#include "chrome/paper_chrome.h"
#include "model/localization.h"
#include "model/ux_preferences.h"
#include "utils/json.h"
#include "vexa/ui/environment.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

constexpr double kBorder = 8;  // in the paper's own points, whatever the spacing
constexpr double kDotRadius = 2;

// Keeps the alpha channel in the name (#AARRGGBB), which a translucent accent in a style sheet
// needs.
QString stickyArgb(const QColor& color) { return color.name(QColor::HexArgb); }

// The serialised paper serves as an identity: rebuild() compares it with the previous one to
// decide whether the preview fades in.
QString preferenceKey(const QuillaryStickyPaper& paper) {
  return QString::fromStdString(talvo::writeJson(paper.toPreference()));
}

// Tiles of equal width in rows of `columns`, 8 apart, each 1.15 times as wide as high.
class PresetGrid : public QWidget {
 public:
  explicit PresetGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quillary-sticky-presets"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the enclosing layout would not ask heightForWidth(), and the rows would
    // not get the height that their tile width calls for.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Only records the tile. Placement happens in resizeEvent(), so tiles have to be added before
  // the grid gets its size.
  void add(QWidget* tile) { tiles_.push_back(tile); }
  int columns() const { return QuillaryStickyPaperPicker::columnsFor(width()); }

  bool hasHeightForWidth() const override { return true; }
  // Rounds the row count up. Nine tiles at width 320 give 4 columns and (9 + 3) / 4 = 3 rows; a
  // tile is 74 wide and 64 high, so the result is 3 * 64 + 2 * 8 = 208. No tiles give 0 instead of
  // a negative gap.
  int heightForWidth(int width) const override {
    const int columns = QuillaryStickyPaperPicker::columnsFor(width);
    const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
    return rows == 0 ? 0 : rows * tileHeight(width, columns) + (rows - 1) * 8;
  }
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int columns = this->columns();
    // Stays fractional and is rounded only per tile, so rounding errors do not add up along a row.
    const double tileWidth = (width() - (columns - 1) * 8.0) / columns;
    const int height = tileHeight(width(), columns);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const int row = static_cast<int>(i) / columns;
      int column = static_cast<int>(i) % columns;
      // Mirrors the column for right-to-left layouts: with 4 columns, the first tile of a row goes
      // to column 3.
      if (layoutDirection() == Qt::RightToLeft) column = columns - 1 - column;
      tiles_[i]->setGeometry(qRound(column * (tileWidth + 8)), row * (height + 8), qRound(tileWidth), height);
    }
  }

 private:
  // Shared by heightForWidth() and resizeEvent(), so the height asked for is exactly the height
  // the rows occupy.
  static int tileHeight(int width, int columns) {
    return qRound((width - (columns - 1) * 8.0) / columns / 1.15);
  }
  std::vector<QWidget*> tiles_;
};

// The confirm button: a check on the accent at 10 %.
QPushButton* confirmButton(const QuillaryChromeConfiguration& configuration, const QString& tooltip, QWidget* parent) {
  QPushButton* button = quillaryFlatButton(parent, QSize(48, 48));
  button->setObjectName(QStringLiteral("quillary-sticky-confirm"));
  quillaryMark(button, tooltip, false);
  // A radius of 24 is half the button's 48, which makes the background a circle.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: none; border-radius: 24px; }")
          .arg(stickyArgb(quillaryAccent(configuration, 0.1))));
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::check, quillaryAccent(configuration), 24, button);
  // Lets the press pass through the icon to the button below it.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  return button;
}

}  // namespace

// Preview.

QuillaryPaperPreview::QuillaryPaperPreview(QuillaryStickyPaper paper, QWidget* parent)
    : QWidget(parent), paper_(paper) {}

void QuillaryPaperPreview::setPaper(const QuillaryStickyPaper& paper) {
  if (paper == paper_) return;
  paper_ = paper;
  update();
}

void QuillaryPaperPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QSizeF(size()), paper_);
}

// Paints from the painter's origin, so a caller that wants another place or a rounded shape
// translates and clips beforehand. The paper colour is forced opaque.
void QuillaryPaperPreview::paint(QPainter& painter, QSizeF area, const QuillaryStickyPaper& paper) {
  const QColor color = QColor::fromRgba(paper.color | 0xFF000000);
  painter.fillRect(QRectF(QPointF(0, 0), area), color);
  // Written as !(x > 0) so that NaN is refused along with zero and negatives; the code below
  // divides by all three values. Such papers show their plain colour.
  if (paper.kind == QuillaryPaperKind::blank || !(paper.width > 0) || !(paper.height > 0) ||
      !(paper.spacing > 0)) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are the paper's own points. The axes scale separately, so an area of
  // other proportions stretches the pattern instead of cropping it.
  painter.scale(area.width() / paper.width, area.height() / paper.height);
  // The ink is the paper colour with each channel at 76 %, so a channel of 255 becomes about 194
  // and the lines follow the chosen colour.
  const QColor ink = QColor::fromRgbF(color.redF() * 0.76, color.greenF() * 0.76, color.blueF() * 0.76, 1);
  if (paper.kind == QuillaryPaperKind::dots) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
  } else {
    painter.setPen(QPen(ink, 0.65, Qt::SolidLine, Qt::FlatCap));
  }
  // Returns the index of the last line, not the number of lines, hence the <= in the loops. An
  // extent of 200 with spacing 20 gives floor(184 / 20) = 9, ten lines from 8 to 188. An extent
  // below 16 has no room between the borders and gives -1, so nothing is drawn. The 1e-9 keeps a
  // last line that fits exactly but whose quotient rounds to just under a whole number.
  const auto count = [&paper](double extent) {
    return extent - kBorder < kBorder ? -1
                                      : static_cast<int>(std::floor((extent - 2 * kBorder) / paper.spacing + 1e-9));
  };
  const int rows = count(paper.height);
  const int columns = count(paper.width);
  for (int row = 0; row <= rows; ++row) {
    const double y = kBorder + row * paper.spacing;
    if (paper.kind == QuillaryPaperKind::dots) {
      for (int column = 0; column <= columns; ++column) {
        painter.drawEllipse(QPointF(kBorder + column * paper.spacing, y), kDotRadius, kDotRadius);
      }
    } else {
      painter.drawLine(QPointF(kBorder, y), QPointF(paper.width - kBorder, y));
    }
  }
  // The row loop has already drawn the horizontal lines; a grid adds the vertical ones.
  if (paper.kind == QuillaryPaperKind::grid) {
    for (int column = 0; column <= columns; ++column) {
      const double x = kBorder + column * paper.spacing;
      painter.drawLine(QPointF(x, kBorder), QPointF(x, paper.height - kBorder));
    }
  }
  painter.restore();
}

// The height is fixed at 100 and the width follows the paper's proportions within 80 to 240: a 200
// by 100 paper gives 200, a 100 by 200 paper gives 50, raised to 80. A paper without height takes
// the full 240.
QSizeF QuillaryPaperPreview::previewSize(const QuillaryStickyPaper& paper) {
  const double width = paper.height > 0 ? paper.width * 100 / paper.height : 240;
  return QSizeF(std::clamp(width, 80.0, 240.0), 100);
}

// Template tile.

QuillaryStickyTemplateTile::QuillaryStickyTemplateTile(QuillaryStickyPaper candidate, bool selected, QString name,
                                                       QColor accent, QColor outline, std::function<void()> onTap,
                                                       std::function<void()> onHold, QWidget* parent)
    : QAbstractButton(parent),
      candidate_(candidate),
      selected_(selected),
      accent_(accent),
      outline_(outline),
      frame_(new QuillaryShapeTransition(this, QuillaryChromeConfiguration::motion.shortDuration)) {
  frame_->jumpTo(restingLook());
  setFocusPolicy(Qt::NoFocus);
  quillaryMark(this, name, selected);
  setText(name);
  auto* hold = new QTimer(this);
  hold->setSingleShot(true);
  hold->setInterval(kLongPressMs);
  // Each press starts afresh, so a long press affects only the click that ends it.
  connect(this, &QAbstractButton::pressed, hold, [this, hold] {
    held_ = false;
    hold->start();
  });
  connect(this, &QAbstractButton::released, hold, &QTimer::stop);
  connect(hold, &QTimer::timeout, this, [this, onHold] {
    // Set before the callback, because toggling a favourite can rebuild the picker and replace
    // this very tile.
    held_ = true;
    if (onHold) onHold();
  });
  // The click that ends a long press does not choose.
  connect(this, &QAbstractButton::clicked, this, [this, onTap] {
    if (!held_ && onTap) onTap();
  });
}

QuillaryShapeLook QuillaryStickyTemplateTile::restingLook() const {
  return selected_ ? QuillaryShapeLook{Qt::transparent, accent_, 2} : QuillaryShapeLook{Qt::transparent, outline_, 1};
}

// Lets rebuild() pass on the outline that the replaced tile was showing, so a change of selection
// moves on from there to this tile's resting look.
void QuillaryStickyTemplateTile::continueFrom(const QuillaryShapeLook& drawn) { frame_->continueFrom(drawn, restingLook()); }

void QuillaryStickyTemplateTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QuillaryShapeLook& look = frame_->look();
  const double line = look.outlineWidth;
  // A stroke is centred on its path, so the frame moves in by half the line width to keep the
  // whole outline inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
  painter.setPen(QPen(look.outline, line));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame, 10, 10);
  const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
  QPainterPath clip;
  clip.addRoundedRect(inner, 6, 6);
  painter.setClipPath(clip);
  // The clip is set in widget coordinates first; the shift then puts the paper's origin at the
  // inner corner.
  painter.translate(inner.topLeft());
  QuillaryPaperPreview::paint(painter, inner.size(), candidate_);
}

// Picker.

int QuillaryStickyPaperPicker::columnsFor(double width) { return width >= 280 ? 4 : 3; }

// Leaves 56 of the view free and stays within 120 to 600: a view of 800 gives 600, 400 with a
// bottom inset of 200 gives 144, and 300 with the same inset gives 120.
double QuillaryStickyPaperPicker::panelHeight(double viewHeight, double bottomInset) {
  const double safeTop = 0, safeBottom = 0;  // the desktop window has no safe-area insets
  return std::clamp(viewHeight - bottomInset - safeTop - safeBottom - 56, 120.0, 600.0);
}

QuillaryStickyPaperPicker::QuillaryStickyPaperPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      configuration_(inputs_.configuration.resolve(parent ? parent : this)),
      _paper_(inputs_.initial ? *inputs_.initial
                              : quillaryStickyPresets().front().withColor(QuillaryChromeConfiguration::stickyNoteColor)) {
  setObjectName(QStringLiteral("quillary-sticky-paper-picker"));
  // A kept paper wins over `initial`, which wins over the first preset. _choose() writes through
  // this pointer too, so its target has to live as long as the picker.
  if (inputs_.kept && *inputs_.kept) _paper_ = **inputs_.kept;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // The long press of a tile only changes the preferences; this listener is what brings the change
  // into the strip of stored papers.
  if (inputs_.uxPreferences) listener_ = inputs_.uxPreferences->addListener([this] { rebuild(); });
  rebuild();
}

QuillaryStickyPaperPicker::~QuillaryStickyPaperPicker() = default;

QSize QuillaryStickyPaperPicker::sizeHint() const {
  const vexa::ui::Environment& environment = vexa::ui::Environment::of(this);
  const double height = panelHeight(environment.windowSize().height(), environment.viewInsets().bottom());
  return QSize(348, static_cast<int>(height));
}

void QuillaryStickyPaperPicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor resolved the configuration against the parent; the surroundings may differ
  // once the picker is shown. Comparing the objects avoids a rebuild on every show.
  const QuillaryChromeConfiguration resolved = inputs_.configuration.resolve(this);
  if (!resolved.isSameObject(configuration_)) {
    configuration_ = resolved;
    rebuild();
  }
}

// Takes its copy before rebuilding, since `paper` may live in the callback of a tile that the
// rebuild replaces. It does not call `onSelected`.
void QuillaryStickyPaperPicker::_choose(const QuillaryStickyPaper& paper) {
  _paper_ = paper;
  if (inputs_.kept) *inputs_.kept = paper;
  rebuild();
}

QuillaryStickyTemplateTile* QuillaryStickyPaperPicker::tile(const QuillaryStickyPaper& paper, bool retainColor,
                                                           QWidget* parent) {
  QuillaryStickyPaper candidate = paper;
  // Presets take on the current colour, while stored papers keep their own.
  candidate.color = retainColor ? paper.color : _paper_.color;
  // With an initial paper its size overrides the template's, so choosing a template changes the
  // pattern but not the dimensions.
  if (inputs_.initial) {
    candidate.width = inputs_.initial->width;
    candidate.height = inputs_.initial->height;
  }
  // Exact comparison of the doubles works because a chosen candidate is copied unchanged into
  // `_paper_`. Colour counts only for stored papers; a preset has just been given the current one.
  const bool selected = candidate.kind == _paper_.kind && candidate.spacing == _paper_.spacing &&
                        candidate.width == _paper_.width && candidate.height == _paper_.height &&
                        (!retainColor || paper.color == _paper_.color);
  QString name = configuration_.strings().text(quillaryPaperKindKey(paper.kind));
  if (paper.kind != QuillaryPaperKind::blank) {
    name += QStringLiteral(" · ") + QString::number(std::lround(paper.spacing));
  }
  QPointer<QuillaryStickyPaperPicker> self(this);
  return new QuillaryStickyTemplateTile(
      candidate, selected, name, quillaryAccent(configuration_), quillaryOutline(configuration_, this),
      [self, candidate] {
        if (self) self->_choose(candidate);
      },
      [self, candidate] {
        // Stores the candidate, not the bare template, so a preset held down becomes a favourite
        // with the current colour.
        if (self && self->inputs_.uxPreferences) self->inputs_.uxPreferences->togglePaperFavorite(candidate.toPreference());
      },
      parent);
}

QWidget* QuillaryStickyPaperPicker::colors(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("quillary-sticky-colors"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(2);
  line->addStretch(1);
  for (const QuillaryNamedColor& named : QuillaryChromeConfiguration::stickyNoteColors()) {
    // Alpha is ignored, so the same colour stored with and without an opaque alpha byte still
    // marks its swatch.
    const bool current = (named.argb | 0xFF000000) == (_paper_.color | 0xFF000000);
    QPushButton* button = quillaryFlatButton(row, QSize(28, 28));
    button->setObjectName(QStringLiteral("quillary-sticky-color-") + QString::fromLatin1(named.name).toLower());
    quillaryMark(button, configuration_.colorLabel(named.argb), current);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* swatch = new QuillaryColorSwatch(named.argb, current, 26, button);
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(swatch, 0, Qt::AlignCenter);
    const quint32 color = named.argb;
    connect(button, &QPushButton::clicked, this, [this, color] { _choose(_paper_.withColor(color)); });
    line->addWidget(button);
  }
  // The custom colour callback is not tied to the picker's lifetime as a connection is, so it
  // checks that the picker still exists.
  QPointer<QuillaryStickyPaperPicker> self(this);
  QuillaryCustomColorOptions options;
  options.tool = QuillaryTool::stickyNote;
  options.key = QStringLiteral("custom-stickyNote");
  QuillaryCustomColorButton* custom = configuration_.customColorButton(
      _paper_.color,
      [self](quint32 color) {
        if (self) self->_choose(self->_paper_.withColor(color));
      },
      inputs_.trackTransient, options, row);
  line->addWidget(custom);
  line->addStretch(1);
  return row;
}

void QuillaryStickyPaperPicker::rebuild() {
  // Has to be read before the body is renewed below, as do the tile outlines.
  const int offset = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  std::vector<std::optional<QuillaryShapeLook>> drawn;
  for (const QPointer<QuillaryStickyTemplateTile>& old : tiles_) {
    // A hidden or deleted tile leaves an empty entry, which keeps the later slots aligned.
    drawn.push_back(old && old->isVisible() ? std::optional(old->outlineLook()) : std::nullopt);
  }
  tiles_.clear();
  // Matches new tiles to old ones by position. Presets are placed first, so a longer or shorter
  // strip of stored papers does not shift their slots.
  const auto placed = [this, &drawn](QuillaryStickyTemplateTile* made) {
    const std::size_t slot = tiles_.size();
    if (slot < drawn.size() && drawn[slot]) made->continueFrom(*drawn[slot]);
    tiles_.emplace_back(made);
    return made;
  };
  QVBoxLayout* layout = quillaryRenewPaperBody(this, column_, body_);
  const QuillaryStrings strings = configuration_.strings();
  layout->addWidget(quillaryHeading(configuration_, configuration_.stickyNotesTitle(), inputs_.onClose, body_));

  QScrollArea* scroll = quillaryPaperScroll(body_, false);
  scroll_ = scroll;
  scroll->setObjectName(QStringLiteral("quillary-sticky-body"));
  auto* content = new QWidget(scroll);
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(14);

  // Preview, fading in whenever the paper changed.
  const QSizeF previewSize = QuillaryPaperPreview::previewSize(_paper_);
  auto* preview = new QuillaryPaperPreview(_paper_, content);
  preview->setObjectName(QStringLiteral("quillary-sticky-preview"));
  preview->setFixedSize(previewSize.toSize());
  const QString key = preferenceKey(_paper_);
  const std::chrono::milliseconds duration = configuration_.animationDuration(this);
  // No fade on the first build, nor when a rebuild leaves the paper as it was, for instance after
  // a favourite was toggled, nor when the animation duration is zero.
  if (shownKey_ && *shownKey_ != key && duration.count() > 0) {
    auto* effect = new QGraphicsOpacityEffect(preview);
    effect->setOpacity(0);
    preview->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", preview);
    fade->setDuration(static_cast<int>(duration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Drops the effect when done, so the preview is painted directly again instead of through an
    // offscreen image.
    connect(fade, &QPropertyAnimation::finished, preview, [preview] { preview->setGraphicsEffect(nullptr); });
    fade->start();
  }
  shownKey_ = key;
  auto* rounded = new QWidget(content);
  auto* previewRow = new QHBoxLayout(rounded);
  previewRow->setContentsMargins(0, 0, 0, 0);
  previewRow->addWidget(preview, 0, Qt::AlignCenter);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(QPointF(0, 0), previewSize), 8, 8);
  // The preview fills its whole rectangle, so the rounded corners come from the widget's mask.
  preview->setMask(QRegion(corners.toFillPolygon().toPolygon()));
  rows->addWidget(rounded);

  rows->addWidget(colors(content));

  auto* grid = new PresetGrid(content);
  for (const QuillaryStickyPaper& preset : quillaryStickyPresets()) grid->add(placed(tile(preset, false, grid)));
  rows->addWidget(grid);

  // Favourite then recent sticky papers, in their own colours.
  std::vector<QuillaryStickyPaper> stored;
  if (inputs_.uxPreferences) {
    for (const auto& list : {inputs_.uxPreferences->favoritePapers(), inputs_.uxPreferences->recentPapers()}) {
      for (const talvo::Json& entry : list) {
        // Entries that do not parse as a sticky paper are skipped.
        if (std::optional<QuillaryStickyPaper> paper = QuillaryStickyPaper::fromPreference(entry)) stored.push_back(*paper);
      }
    }
  }
  if (!stored.empty()) {
    QScrollArea* strip = quillaryPaperScroll(content, true);
    strip->setObjectName(QStringLiteral("quillary-sticky-stored"));
    strip->setFixedHeight(64);
    // The strip is exactly as high as its tiles; a scroll bar would take space from them.
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(strip);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const QuillaryStickyPaper& paper : stored) {
      QuillaryStickyTemplateTile* made = placed(tile(paper, true, holder));
      made->setFixedSize(64, 64);
      line->addWidget(made);
    }
    line->addStretch(1);
    strip->setWidget(holder);
    rows->addWidget(strip);
  }
  rows->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  const QString tooltip = strings.text(inputs_.initial ? QStringLiteral("Done") : QStringLiteral("Insert"));
  QPushButton* confirm = confirmButton(configuration_, tooltip, body_);
  connect(confirm, &QPushButton::clicked, this, [this] {
    if (inputs_.onSelected) inputs_.onSelected(_paper_);
  });
  layout->addWidget(confirm, 0, Qt::AlignTrailing);
  // The new content has no layout yet, so its scroll range would clamp the offset now. The zero
  // timer waits for the event loop, and is dropped if another rebuild destroys this scroll area
  // first.
  if (offset > 0) {
    QPointer<QScrollArea> kept(scroll);
    QTimer::singleShot(0, scroll, [kept, offset] {
      if (kept) kept->verticalScrollBar()->setValue(offset);
    });
  }
}

}  // namespace quillary_vexa
