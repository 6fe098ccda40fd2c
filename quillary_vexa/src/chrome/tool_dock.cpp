/*
 * Builds the strip of tool buttons, the grid listing the tools it is given, and the icons and mode
 * buttons that go with them. The dock filters the configured tools, works out how many fit the
 * width, and splits them into shown and hidden ones. Its buttons are thrown away and built again
 * when the preferences or the available width change, so the highlight strengths live in a map
 * outside the buttons and fade on from there. Presses leave through the callbacks in the inputs;
 * nothing here changes the active tool itself. The grid is built once, and a resize only moves its
 * tiles.
 */
#include "chrome/tool_dock.h"

#include "chrome/chrome_style.h"
#include "model/localization.h"
#include "model/tool_preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <QShowEvent>

namespace quillary_vexa {
namespace {

// Side of a dock button and also the width of one slot in slotCount(), so the two must change
// together.
constexpr int kButton = 44;
constexpr int kTileHeight = 74;
constexpr int kGap = 8;

// Style sheets read the alpha from the #AARRGGBB form: red at half opacity gives "#80ff0000". A
// plain name() would drop the alpha and turn the faint highlights solid.
QString dockArgb(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

// The shape matters only for the shapes tool; the other tools ignore it.
QuillaryIconSymbol quillaryToolSymbol(QuillaryTool tool, QuillaryShape shape) {
  switch (tool) {
    case QuillaryTool::pen: return QuillaryIconSymbol::pen;
    case QuillaryTool::marker: return QuillaryIconSymbol::highlighter;
    case QuillaryTool::shapes:
      switch (shape) {
        case QuillaryShape::rectangle: return QuillaryIconSymbol::rectangle;
        case QuillaryShape::ellipse: return QuillaryIconSymbol::circle;
        case QuillaryShape::line: return QuillaryIconSymbol::line;
        case QuillaryShape::arrow: return QuillaryIconSymbol::arrow;
      }
      // A shape value outside the four cases leaves the inner switch here and ends at the pen
      // fallback below.
      break;
    case QuillaryTool::eraser: return QuillaryIconSymbol::eraser;
    case QuillaryTool::select: return QuillaryIconSymbol::selection;
    case QuillaryTool::hand: return QuillaryIconSymbol::hand;
    case QuillaryTool::textBox: return QuillaryIconSymbol::text;
    case QuillaryTool::tape: return QuillaryIconSymbol::tape;
    case QuillaryTool::stickyNote: return QuillaryIconSymbol::note;
  }
  return QuillaryIconSymbol::pen;
}

// Keeps the order of the configuration, not that of the supported list. No supported list means no
// restriction, while an empty one hides every tool.
QList<QuillaryTool> quillaryVisibleTools(const QuillaryChromeConfiguration& configuration,
                                         const std::optional<QList<QuillaryTool>>& supported) {
  QList<QuillaryTool> out;
  for (QuillaryTool tool : configuration.tools()) {
    if (!supported || supported->contains(tool)) out.push_back(tool);
  }
  return out;
}

// Picks the tools that stand beside the "more" button. When not all fit, one slot goes to that
// button: 9 tools in 5 slots leave the first 4. An active tool outside those takes the last place,
// so with the eighth active the row is 1, 2, 3, 8. One slot leaves no tool at all, and the early
// return keeps last() from being called on an empty list.
QList<QuillaryTool> quillaryDockTools(const QList<QuillaryTool>& tools, QuillaryTool active, int slotCount) {
  if (slotCount >= tools.size()) return tools;
  QList<QuillaryTool> out = tools.mid(0, std::max(slotCount - 1, 0));
  if (out.isEmpty()) return out;
  if (tools.contains(active) && !out.contains(active)) out.last() = active;
  return out;
}

// Sorts the slot count into three cases. Zero or less shows every tool in a scrolling row, a count
// that covers all tools shows them without scrolling, and anything between splits them into shown
// and hidden. Hidden tools keep their original order, including one pushed out by the active tool.
QuillaryDockRow QuillaryDockRow::of(const QList<QuillaryTool>& tools, QuillaryTool active, int slotCount) {
  QuillaryDockRow row;
  row.scrolls = slotCount <= 0;
  if (slotCount < 1 || slotCount >= tools.size()) {
    row.shown = tools;
    return row;
  }
  row.shown = quillaryDockTools(tools, active, slotCount);
  for (QuillaryTool tool : tools) {
    if (!row.shown.contains(tool)) row.hidden.push_back(tool);
  }
  return row;
}

// Counts the slots left for tools and the "more" button. One button width is taken off first for
// the favorites launcher, which is always in the row: 300 wide gives floor((300 - 44) / 44) = 5.
// Below 44 the result is negative, which of() treats like zero. Without a finite width every tool
// gets a slot.
int QuillaryDockRow::slotCount(std::optional<double> available, double windowWidth, int toolCount) {
  int count = toolCount;
  if (available && std::isfinite(*available)) {
    count = static_cast<int>(std::floor((*available - kButton) / kButton));
  }
  // A narrow window gets at most 6 slots even when more would fit, so 9 tools there become 5 tools
  // and the "more" button.
  if (windowWidth < 600) count = std::clamp(count, 0, 6);
  return count;
}

// Tool icon.

QuillaryToolIcon::QuillaryToolIcon(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), underline_(inputs_.selected ? 1 : 0) {
  // The symbol takes the top 26 pixels and the underline the bottom 3, from 29 to 32, which fills
  // this height exactly.
  setFixedSize(28, 32);
  // Lets clicks fall through the icon to the button it lies on; without it the middle of the
  // button would not react.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The symbol gets its colour once, here. setUnderline() changes only the bar, so a new selection
  // or ink colour needs a new icon, which the dock's rebuild() makes.
  QWidget* symbol = inputs_.configuration.symbolIcon(quillaryToolSymbol(inputs_.tool, inputs_.shape),
                                                     symbolColor(), 26, this);
  symbol->setObjectName(QStringLiteral("tool-symbol"));
  symbol->setGeometry(1, 0, 26, 26);
}

bool QuillaryToolIcon::usesInkColor(QuillaryTool tool) { return isQuillaryInkTool(tool); }

QColor QuillaryToolIcon::markColor() const {
  return usesInkColor(inputs_.tool) ? inputs_.inkColor : inputs_.accentColor;
}

QColor QuillaryToolIcon::symbolColor() const {
  if (inputs_.selected) return markColor();
  return inputs_.idleColor ? *inputs_.idleColor : palette().color(QPalette::WindowText);
}

void QuillaryToolIcon::setUnderline(double amount) {
  if (amount == underline_) return;
  underline_ = amount;
  update();
}

// The bar grows from the centre and gains opacity together. At 1 it is 18 wide, from x 5 to 23; at
// 0.5 it is 9 wide, from 9.5 to 18.5, with half the alpha.
void QuillaryToolIcon::paintEvent(QPaintEvent*) {
  if (underline_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor mark = markColor();
  mark.setAlphaF(mark.alphaF() * underline_);
  painter.setBrush(mark);
  const double width = 18 * underline_;
  painter.drawRoundedRect(QRectF(14 - width / 2, 29, width, 3), 1.5, 1.5);
}

// Mode button.

QuillaryModeButton::QuillaryModeButton(Inputs inputs, QWidget* parent)
    : QPushButton(parent), inputs_(std::move(inputs)), fade_(new QVariantAnimation(this)) {
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(48, 44);
  quillaryMark(this, inputs_.label, inputs_.selected);
  setEnabled(static_cast<bool>(inputs_.onPressed));
  const QuillaryChromeConfiguration& configuration = inputs_.configuration;
  const double to = inputs_.selected ? 1 : 0;
  const double from = inputs_.wasSelected ? (*inputs_.wasSelected ? 1 : 0) : to;
  // Lies outside the range 0 to 1, so the next setTint() cannot return early as unchanged and the
  // first style sheet is set even for an amount of 0.
  tint_ = -1;  // nothing drawn yet
  setTint(from);
  const std::chrono::milliseconds duration = QuillaryChromeConfiguration::motion.durationFor(
      parent ? parent : this, QuillaryChromeConfiguration::motion.shortDuration);
  // A duration of zero takes the other branch and jumps to the end state, so the button never
  // stays at its starting tint.
  if (from != to && duration.count() > 0) {
    fade_->setStartValue(from);
    fade_->setEndValue(to);
    fade_->setDuration(int(duration.count()));
    fade_->setEasingCurve(QuillaryChromeConfiguration::motion.curve);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setTint(value.toDouble()); });
    fade_->start();
  } else {
    setTint(to);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  const QColor tint = inputs_.selected ? quillaryAccent(configuration) : quillaryForeground(configuration, parent ? parent : this);
  QWidget* icon = configuration.symbolIcon(inputs_.symbol, tint, inputs_.iconSize, this);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon, 0, Qt::AlignCenter);
  connect(this, &QPushButton::clicked, this, [this] {
    if (inputs_.onPressed) inputs_.onPressed();
  });
}

// Scales the alpha of fill and border together: 0.5 gives 0.05 and 0.20. The untinted style keeps
// a transparent 1 pixel border, so the button's box does not shift when the tint appears or goes.
void QuillaryModeButton::setTint(double amount) {
  if (amount == tint_) return;
  tint_ = amount;
  const QuillaryChromeConfiguration& configuration = inputs_.configuration;
  setStyleSheet(
      amount > 0
          ? QStringLiteral(
                "QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(dockArgb(quillaryAccent(configuration, 0.10 * amount)),
                     dockArgb(quillaryAccent(configuration, 0.40 * amount)))
          : QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent;"
                           " border-radius: 12px; }"));
}

// Dock.

QuillaryToolDock::QuillaryToolDock(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      fade_(new QVariantAnimation(this)),
      shape_(new QuillaryShapeTransition(this, QuillaryChromeConfiguration::surfaceShapeDuration, [this] {
        return QuillaryShapeLook{quillarySurface(inputs_.configuration.resolve(this), this), Qt::transparent, 0};
      })) {
  setObjectName(QStringLiteral("quillary-tool-dock"));
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setEasingCurve(QuillaryChromeConfiguration::motion.curve);
  // One animation from 0 to 1 drives all tools, each from its own start in fadeFrom_. At t = 0.25
  // a tool losing the selection goes from 1 to 0.75 and the one gaining it from 0 to 0.25. Tools
  // already at their target are skipped, which saves setting their style sheets on each step.
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double t = value.toDouble();
    for (const auto& [tool, from] : fadeFrom_) {
      const double to = inputs_.preferences && inputs_.preferences->tool() == tool ? 1 : 0;
      if (from != to) emphasize(tool, from + (to - from) * t);
    }
  });
  // Must exist before the first rebuild(), which adds the row through layout().
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (inputs_.preferences) listener_ = inputs_.preferences->addListener([this] { rebuild(); });
  rebuild();
  // Comes after rebuild(), which sets a look itself; a dock handed an earlier look then starts
  // from that one and moves to its own.
  if (inputs_.drawnShape) shape_->continueFrom(*inputs_.drawnShape, shape_->look());
}

QuillaryToolDock::~QuillaryToolDock() = default;

void QuillaryToolDock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(shape_->look().fill);
  // Limits the corner radius to half the height, so a low dock ends in half circles.
  const double radius = std::min<double>(QuillaryChromeConfiguration::surfaceRadius, height() / 2.0);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void QuillaryToolDock::setAvailableWidth(std::optional<double> width) {
  // A rebuild replaces every button, so an unchanged width must not cause one.
  if (width == available_) return;
  available_ = width;
  rebuild();
}

// For the shapes tool the current shape is added after a colon, so the label tells which shape a
// press will use.
QString QuillaryToolDock::_label(QuillaryTool tool) const {
  QString label = configuration_.label(tool);
  if (tool == QuillaryTool::shapes && inputs_.preferences) {
    label += QStringLiteral(": ") + configuration_.shapeLabel(inputs_.preferences->styleFor(tool).shape);
  }
  return label;
}

QuillaryToolIcon* QuillaryToolDock::_icon(QuillaryTool tool, QWidget* parent) const {
  const QuillaryToolStyle style = inputs_.preferences ? inputs_.preferences->styleFor(tool) : quillaryDefaultToolStyle(tool);
  QuillaryToolIcon::Inputs icon;
  icon.selected = inputs_.preferences && inputs_.preferences->tool() == tool;
  icon.idleColor = quillaryForeground(configuration_, parent);
  icon.accentColor = quillaryAccent(configuration_);
  icon.inkColor = QColor::fromRgba(style.color);
  icon.tool = tool;
  icon.shape = style.shape;
  icon.configuration = configuration_;
  return new QuillaryToolIcon(std::move(icon), parent);
}

// The object name set here is the key by which emphasize() finds the button again, so the two must
// be built alike.
QWidget* QuillaryToolDock::_button(QuillaryTool tool, QWidget* parent) {
  const bool active = inputs_.preferences && inputs_.preferences->tool() == tool;
  QPushButton* button = quillaryFlatButton(parent, QSize(kButton, kButton));
  button->setObjectName(QStringLiteral("quillary-tool-") + quillaryName(tool));
  quillaryMark(button, _label(tool), active);
  button->setEnabled(inputs_.enabled && inputs_.onToolPressed);
  auto* inner = new QHBoxLayout(button);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(_icon(tool, button), 0, Qt::AlignCenter);
  connect(button, &QPushButton::clicked, this, [this, tool] {
    if (inputs_.enabled && inputs_.onToolPressed) inputs_.onToolPressed(tool);
  });
  return button;
}

// Replaces the whole row from the current inputs. The order matters: the new row must be in
// content_ before emphasize() looks for its buttons, and the old highlight strengths must be read
// before emphasis_ is cleared.
void QuillaryToolDock::rebuild() {
  configuration_ = inputs_.configuration.resolve(this);
  const QList<QuillaryTool> visible = quillaryVisibleTools(configuration_, inputs_.tools);
  const QuillaryTool active = inputs_.preferences ? inputs_.preferences->tool() : QuillaryChromeConfiguration::defaultTool;
  const QWidget* top = window();
  // A dock without a parent is its own window, and its width says nothing about the real one. The
  // huge value then keeps the narrow-window limit from applying.
  const double windowWidth = top && top != this ? top->width() : 1e9;
  row_ = QuillaryDockRow::of(visible, active,
                             QuillaryDockRow::slotCount(available_, windowWidth, static_cast<int>(visible.size())));
  if (content_) {
    // Out of the tree at once (lookups and layouts see only the new one); deleted later, as
    // the press that caused this rebuild may still be running inside it.
    content_->hide();
    // Losing its parent also takes the old row out of the dock's layout, so the new one does not
    // end up beside it.
    content_->setParent(nullptr);
    content_->deleteLater();
  }

  auto* buttons = new QWidget;
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  for (QuillaryTool tool : row_.shown) line->addWidget(_button(tool, buttons));
  const QColor foreground = quillaryForeground(configuration_, this);
  if (!row_.hidden.isEmpty()) {
    QPushButton* more = quillaryFlatButton(buttons, QSize(kButton, kButton));
    more->setObjectName(QStringLiteral("quillary-more-tools"));
    // True only when there is a single slot, since with more slots quillaryDockTools() gives the
    // active tool a place in the row. The highlight then moves to this button.
    const bool selected = row_.hidden.contains(active);
    quillaryMark(more, configuration_.moreToolsLabel(), selected);
    if (selected) {
      more->setStyleSheet(
          QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
              .arg(dockArgb(quillaryAccent(configuration_, 0.08))));
    }
    more->setEnabled(inputs_.enabled && inputs_.onMoreTools);
    auto* inner = new QHBoxLayout(more);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = configuration_.symbolIcon(QuillaryIconSymbol::tools,
                                              selected ? quillaryAccent(configuration_) : foreground, 26, more);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
    connect(more, &QPushButton::clicked, this, [this] {
      if (inputs_.enabled && inputs_.onMoreTools) inputs_.onMoreTools();
    });
    line->addWidget(more);
  }
  QPushButton* favorites = quillaryFlatButton(buttons, QSize(kButton, kButton));
  favorites->setObjectName(QStringLiteral("quillary-favorites-launcher"));
  quillaryMark(favorites, configuration_.strings().text(QStringLiteral("Favorite tools")), false);
  favorites->setEnabled(inputs_.enabled && inputs_.onFavorites);
  auto* inner = new QHBoxLayout(favorites);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* star = configuration_.symbolIcon(QuillaryIconSymbol::favorite, foreground, 23, favorites);
  star->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(star, 0, Qt::AlignCenter);
  connect(favorites, &QPushButton::clicked, this, [this] {
    if (inputs_.enabled && inputs_.onFavorites) inputs_.onFavorites();
  });
  line->addWidget(favorites);

  if (row_.scrolls) {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("quillary-dock-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setFixedHeight(kButton);
    // The scroll area takes ownership of the row and sizes it from its hint, so the buttons must
    // already be in it.
    scroll->setWidget(buttons);
    // Holds the scroll area to the given width, so that the row moves inside it instead of
    // widening the dock.
    if (available_) scroll->setFixedWidth(std::max(0, static_cast<int>(*available_)));
    content_ = scroll;
  } else {
    buttons->setParent(this);
    // Fixes the row at its natural size, so the outer layout can neither stretch nor squeeze the
    // buttons.
    buttons->setFixedSize(buttons->sizeHint());
    content_ = buttons;
  }
  layout()->addWidget(content_);
  layout()->setAlignment(content_, Qt::AlignCenter);
  // The highlight starts where it was drawn before this rebuild and moves to the active tool.
  std::map<QuillaryTool, double> from;
  bool moves = false;
  for (QuillaryTool tool : row_.shown) {
    const double to = tool == active ? 1 : 0;
    const auto drawn = emphasis_.find(tool);
    // A fade cut short goes on from where it stood, say 0.6. On the first build, or for a tool
    // that was not in the row before, there is nothing to move from and the target is used at
    // once.
    from[tool] = built_ && drawn != emphasis_.end() ? drawn->second : to;
    moves = moves || from[tool] != to;
  }
  emphasis_.clear();
  fade_->stop();
  const std::chrono::milliseconds duration =
      QuillaryChromeConfiguration::motion.durationFor(this, QuillaryChromeConfiguration::motion.shortDuration);
  // A hidden dock, or a duration of zero, skips the fade and sets the final strengths directly.
  if (moves && isVisible() && duration.count() > 0) {
    // Filled before start(), which can report a value at once and would otherwise work on the
    // starts of the previous fade.
    fadeFrom_ = from;
    for (const auto& [tool, amount] : from) emphasize(tool, amount);
    fade_->setDuration(int(duration.count()));
    fade_->start();
  } else {
    fadeFrom_.clear();
    for (QuillaryTool tool : row_.shown) emphasize(tool, tool == active ? 1 : 0);
  }
  built_ = true;
  shape_->setLook({quillarySurface(configuration_, this), Qt::transparent, 0});
  updateGeometry();
}

// Records the strength before looking for the button, so emphasis() answers even for a tool
// without one. Background and underline are set from the same amount and stay in step; the
// background reaches an alpha of 0.08 at most.
void QuillaryToolDock::emphasize(QuillaryTool tool, double amount) {
  emphasis_[tool] = amount;
  auto* button = content_ ? content_->findChild<QPushButton*>(QStringLiteral("quillary-tool-") + quillaryName(tool))
                          : nullptr;
  if (!button) return;
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
          .arg(amount > 0 ? dockArgb(quillaryAccent(configuration_, 0.08 * amount))
                          : QStringLiteral("transparent")));
  if (auto* icon = button->findChild<QuillaryToolIcon*>()) icon->setUnderline(amount);
}

double QuillaryToolDock::emphasis(QuillaryTool tool) const {
  const auto found = emphasis_.find(tool);
  return found == emphasis_.end() ? 0 : found->second;
}

// All tools.

int QuillaryAllTools::columnsFor(std::optional<double> width) { return !width || *width >= 250 ? 3 : 2; }

QuillaryAllTools::QuillaryAllTools(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-all-tools"));
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  const QColor foreground = quillaryForeground(configuration, parent ? parent : this);
  const QColor outline = quillaryOutline(configuration, parent ? parent : this);
  for (QuillaryTool tool : inputs_.tools) {
    const bool active = tool == inputs_.tool;
    auto* tile = new QPushButton(this);
    tile->setFocusPolicy(Qt::NoFocus);
    tile->setObjectName(QStringLiteral("quillary-all-tools-") + quillaryName(tool));
    quillaryMark(tile, configuration.label(tool), active);
    tile->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(active ? dockArgb(quillaryAccent(configuration, 0.09))
                        : QStringLiteral("transparent"),
                 dockArgb(active ? quillaryAccent(configuration) : outline)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(4, 12, 4, 12);
    column->setSpacing(kGap);
    QWidget* icon = configuration.symbolIcon(quillaryToolSymbol(tool), foreground, 26, tile);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* label = new QLabel(configuration.label(tool), tile);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;")
            .arg(dockArgb(foreground)));
    column->addWidget(label);
    connect(tile, &QPushButton::clicked, this, [this, tool] {
      if (inputs_.onSelected) inputs_.onSelected(tool);
    });
    tiles_.push_back(tile);
  }
  // Room for two columns of 60 and the gap between them, 128 in all.
  setMinimumWidth(2 * 60 + kGap);
}

// Uses the same column rule as place(), so height and tiles agree. Nine tools at width 304 make 3
// rows, 3 * 74 + 2 * 8 = 238; at 200 they make 5 rows, 402. Without tiles the height is 0, not a
// negative gap.
int QuillaryAllTools::heightForWidth(int width) const {
  const int columns = columnsFor(width);
  const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
  return rows > 0 ? rows * kTileHeight + (rows - 1) * kGap : 0;
}

QSize QuillaryAllTools::sizeHint() const { return {3 * 96 + 2 * kGap, heightForWidth(3 * 96 + 2 * kGap)}; }

void QuillaryAllTools::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(event->size().width());
}

// Positions are rounded from the exact tile width, so rounding errors do not add up along a row.
// At width 300 a tile is 94.67 wide, drawn as 95, and the columns start at 0, 103 and 205. Right
// to left mirrors them, so the first tile starts at 300 - 0 - 95 = 205.
void QuillaryAllTools::place(int width) {
  const int columns = columnsFor(width);
  const double tileWidth = (width - (columns - 1) * kGap) / double(columns);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < tiles_.size(); ++i) {
    const int column = i % columns, row = i / columns;
    const int x = static_cast<int>(std::lround(column * (tileWidth + kGap)));
    const int w = static_cast<int>(std::lround(tileWidth));
    tiles_[i]->setGeometry(rtl ? width - x - w : x, row * (kTileHeight + kGap), w, kTileHeight);
  }
}

// The labels were made with the configuration resolved at the last rebuild. If resolving it now
// gives another locale, the row is built again; other differences do not trigger that here.
void QuillaryToolDock::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (configuration_.locale() != inputs_.configuration.resolve(this).locale()) rebuild();
}

}  // namespace quillary_vexa
