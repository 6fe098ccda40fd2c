/*
 * Builds the floating palette and places it, with the selection overlay, over the page area. Each
 * notification from the tool preferences runs rebuild(), which resolves the configuration again,
 * swaps the settings strip for the current tool and passes the panel's look to the shape
 * transition. The size change then reaches the floating widget as a layout request, and _layout()
 * offers a width, reads the size hint and sets both geometries. Edits made in a strip leave
 * through onStyleChanged; nothing here writes them to the preferences.
 */
#include "chrome/tool_palette.h"

#include "chrome/chrome_style.h"
#include "chrome/compact_settings.h"
#include "model/localization.h"
#include "model/tool_preferences.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <QShowEvent>

namespace quillary_vexa {
namespace {

constexpr int kPadding = 6;

}  // namespace

QuillaryToolPalette::QuillaryToolPalette(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      shape_(new QuillaryShapeTransition(this, QuillaryChromeConfiguration::surfaceShapeDuration,
                                         [this] { return panelLook(); })) {
  setObjectName(QStringLiteral("palette"));
  configuration_ = inputs_.configuration.resolve(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  transition_ = new QuillaryPaletteSettingsTransition(configuration_.animationDuration(parent ? parent : this), this);
  transition_->setObjectName(QStringLiteral("quillary-palette-settings"));
  column->addWidget(transition_);
  // Kept as a member because rebuild() shows and hides it with the strip; the divider under the
  // favourites bar stays for the palette's life.
  stripDivider_ = quillaryHorizontalDivider(configuration_, this);
  column->addWidget(stripDivider_);
  if (inputs_.favorites) {
    favorites_ = inputs_.favorites(this);
    column->addWidget(favorites_);
    column->addWidget(quillaryHorizontalDivider(configuration_, this));
  }
  QuillaryToolDock::Inputs dock;
  dock.preferences = inputs_.preferences;
  dock.onToolPressed = inputs_.onToolPressed;
  dock.enabled = inputs_.enabled;
  dock.configuration = inputs_.configuration;
  dock.tools = inputs_.tools;
  dock.onMoreTools = inputs_.onMoreTools;
  dock.onFavorites = inputs_.onFavorites;
  // The dock starts from the replaced palette's fill alone: a clear outline of width 0 keeps the
  // palette's border from appearing around the row.
  if (inputs_.drawnShape) dock.drawnShape = QuillaryShapeLook{inputs_.drawnShape->fill, Qt::transparent, 0};
  dock_ = new QuillaryToolDock(std::move(dock), this);
  dock_->setAvailableWidth(available_ - 2 * kPadding);
  column->addWidget(dock_, 0, Qt::AlignHCenter);
  // Without preferences nothing notifies, and the palette stays on the default tool and its
  // default style.
  if (inputs_.preferences) listener_ = inputs_.preferences->addListener([this] { rebuild(); });
  // Needs transition_ and stripDivider_, so it follows the building of the column.
  rebuild();
  // Comes after rebuild(), which has by then given shape_ this palette's own look to move towards.
  if (inputs_.drawnShape) shape_->continueFrom(*inputs_.drawnShape, shape_->look());
}

QuillaryToolPalette::~QuillaryToolPalette() = default;

QuillaryShapeLook QuillaryToolPalette::panelLook() const {
  QColor border = configuration_.outlineColor() ? QColor::fromRgba(*configuration_.outlineColor())
                                                : palette().color(QPalette::WindowText);
  // Only the fallback, the window text colour, is thinned to 6%; a configured outline keeps the
  // alpha it came with.
  if (!configuration_.outlineColor()) border.setAlphaF(0.06);
  return {quillarySurface(configuration_, this), border, 1};
}

QWidget* QuillaryToolPalette::strip() const { return transition_->child(); }

void QuillaryToolPalette::setAvailableWidth(double width) {
  // Needed to end the layout cycle: updateGeometry() below asks the floating widget for a new
  // pass, which calls this again with the same width.
  if (width == available_) return;
  available_ = width;
  // The dock gets what is left inside the padding: an offer of 800 is cut to 460 and gives 448, an
  // offer of 300 gives 288.
  dock_->setAvailableWidth(std::min<double>(available_, kMaxWidth) - 2 * kPadding);
  updateGeometry();
}

QSize QuillaryToolPalette::sizeHint() const {
  // The width follows the offer, not the contents, so the panel does not change width with the
  // tool; only the height comes from the layout.
  const int width = static_cast<int>(std::min<double>(std::max(available_, 0.0), kMaxWidth));
  return {width, layout()->sizeHint().height()};
}

// Leaves the dock alone, since it holds the same preferences and listens to them itself.
void QuillaryToolPalette::rebuild() {
  configuration_ = inputs_.configuration.resolve(this);
  const QuillaryTool tool = inputs_.preferences ? inputs_.preferences->tool() : QuillaryChromeConfiguration::defaultTool;
  transition_->setDuration(configuration_.animationDuration(this));
  // A choice of mode moves its tint only between two strips of the select tool.
  if (tool != QuillaryTool::select) shownMode_.reset();
  QWidget* strip = inputs_.showSettings && tool != QuillaryTool::stickyNote ? _strip(tool, transition_) : nullptr;
  transition_->setChild(strip);
  // The text box strip stands without a line under it, and a null strip needs none.
  const bool divided = strip && tool != QuillaryTool::textBox;
  stripDivider_->setVisible(divided);
  shape_->setLook(panelLook());
  updateGeometry();
  // The call above notifies the parent; this one passes the change a level further, to the
  // parent's own parent.
  if (parentWidget()) parentWidget()->updateGeometry();
}

QWidget* QuillaryToolPalette::_strip(QuillaryTool tool, QWidget* parent) {
  const QuillaryToolStyle style = inputs_.preferences ? inputs_.preferences->styleFor(tool) : quillaryDefaultToolStyle(tool);
  // Captures the tool by value, so an edit is reported for the tool the strip was built for, even
  // if the preferences have since moved to another. Disabled palettes drop it.
  const auto report = [this, tool](QuillaryToolStylePatch patch) {
    if (inputs_.enabled && inputs_.onStyleChanged) inputs_.onStyleChanged(tool, std::move(patch));
  };
  switch (tool) {
    case QuillaryTool::textBox:
      return inputs_.textModePicker ? inputs_.textModePicker(parent) : nullptr;
    case QuillaryTool::select: {
      auto* scroll = new QScrollArea(parent);
      scroll->setObjectName(QStringLiteral("quillary-select-modes"));
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setStyleSheet(QStringLiteral("background: transparent;"));
      // Lets the row widen to the viewport, where the stretches at both ends centre the buttons; a
      // narrower viewport scrolls, with no bars shown.
      scroll->setWidgetResizable(true);
      scroll->setFixedHeight(48);
      auto* row = new QWidget(scroll);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 2, 0, 2);
      line->setSpacing(4);
      line->addStretch(1);
      const QuillaryStrings strings = configuration_.strings();
      const struct {
        QuillarySelectionMode mode;
        const char* label;
        QuillaryIconSymbol symbol;
      } modes[] = {{QuillarySelectionMode::freeform, "Freeform", QuillaryIconSymbol::lasso},
                   {QuillarySelectionMode::box, "Boxed", QuillaryIconSymbol::selection}};
      for (const auto& mode : modes) {
        QuillaryModeButton::Inputs button;
        button.label = strings.text(QString::fromLatin1(mode.label));
        button.symbol = mode.symbol;
        button.iconSize = 18;
        button.selected = style.selectionMode == mode.mode;
        // Going from freeform to box, the freeform button gets wasSelected true and selected false
        // and the box button the reverse, so both tints move. With no earlier select strip it
        // stays unset and the buttons are drawn at once.
        if (shownMode_) button.wasSelected = *shownMode_ == mode.mode;
        button.configuration = configuration_;
        const QuillarySelectionMode value = mode.mode;
        if (inputs_.enabled) button.onPressed = [report, value] { report({.selectionMode = value}); };
        auto* made = new QuillaryModeButton(std::move(button), row);
        made->setObjectName(QStringLiteral("select-mode-") + quillaryName(value));
        line->addWidget(made);
      }
      line->addStretch(1);
      scroll->setWidget(row);
      // Stored only after the loop, which compares against the mode drawn before.
      shownMode_ = style.selectionMode;
      return scroll;
    }
    case QuillaryTool::eraser: {
      QuillaryCompactEraserSettings::Inputs eraser;
      eraser.style = style;
      eraser.configuration = inputs_.configuration;
      eraser.enabled = inputs_.enabled;
      eraser.onChanged = report;
      eraser.onBackToDrawing = inputs_.onDrawingTool;
      return new QuillaryCompactEraserSettings(std::move(eraser), parent);
    }
    case QuillaryTool::pen:
    case QuillaryTool::marker:
    case QuillaryTool::tape:
    case QuillaryTool::shapes: {
      QuillaryCompactToolSettings::Inputs ink;
      ink.tool = tool;
      ink.style = style;
      ink.configuration = inputs_.configuration;
      ink.enabled = inputs_.enabled;
      ink.onChanged = report;
      ink.trackTransient = inputs_.onTransientRoute;
      ink.storage = inputs_.storage;
      return new QuillaryCompactToolSettings(std::move(ink), parent);
    }
    default:
      return nullptr;
  }
}

void QuillaryToolPalette::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = QuillaryChromeConfiguration::surfaceRadius;
  // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole stroke inside the
  // widget: at 460 wide the right edge runs at 459.5 and covers 459 to 460.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QuillaryShapeLook& look = shape_->look();
  painter.setPen(QPen(look.outline, look.outlineWidth));
  painter.setBrush(look.fill);
  painter.drawRoundedRect(frame, radius, radius);
}

// Floating layout.

QuillaryFloatingTools::QuillaryFloatingTools(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), palette_(inputs_.palette), overlay_(inputs_.overlay) {
  setObjectName(QStringLiteral("quillary-floating-tools"));
  if (palette_) {
    palette_->setParent(this);
    palette_->setObjectName(QStringLiteral("palette"));
    // setParent() hides a widget, so it has to be shown again.
    palette_->show();
  }
  if (overlay_) {
    overlay_->setParent(this);
    overlay_->setObjectName(QStringLiteral("selection"));
    overlay_->show();
  }
  _layout();
}

void QuillaryFloatingTools::setInsets(double bottomInset, std::optional<double> topOffset) {
  if (bottomInset == inputs_.bottomInset && topOffset == inputs_.topOffset) return;
  inputs_.bottomInset = bottomInset;
  inputs_.topOffset = topOffset;
  _layout();
}

void QuillaryFloatingTools::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

// This widget has no QLayout to answer such requests, so it answers them here and still hands the
// event on.
bool QuillaryFloatingTools::event(QEvent* event) {
  // The palette asks for a new size when its strip changes with the tool.
  if (event->type() == QEvent::LayoutRequest) _layout();
  return QWidget::event(event);
}

// For 800 by 600, margin 12, no inset and a hint 120 high, the palette is 460 wide at x 170 and y
// 464, and the overlay is 456 high. A top offset of 50 puts the palette at y 50 and makes the
// overlay 592 high, whatever the palette's height.
void QuillaryFloatingTools::_layout() {
  const double w = width(), h = height(), bottom = inputs_.bottomInset;
  double y = 0;
  if (palette_) {
    const double maxWidth = std::max(w - 2 * inputs_.margin, 0.0);
    const double maxHeight = std::max(h - 16 - bottom, 0.0);
    // Must precede sizeHint(), whose width is this offer; activating the layout then brings its
    // height up to date with the current strip.
    palette_->setAvailableWidth(maxWidth);
    if (QLayout* inner = palette_->layout()) inner->activate();
    const QSize hint = palette_->sizeHint();
    const double pw = std::min<double>(hint.width(), maxWidth), ph = std::min<double>(hint.height(), maxHeight);
    y = inputs_.topOffset ? std::clamp(*inputs_.topOffset, 0.0, std::max(h - ph - bottom, 0.0))
                          : std::max(h - ph - 16 - bottom, 0.0);
    palette_->setGeometry(QRectF((w - pw) / 2, y, pw, ph).toRect());
    // Several passes before the timer fires give one report, and the height is read when it fires,
    // so it is the latest. The palette may be gone by then, hence the second check.
    if (inputs_.onMeasured && !reportPending_) {
      reportPending_ = true;
      // After the frame: the editor's inset change must not re-enter this layout pass.
      QTimer::singleShot(0, this, [this] {
        reportPending_ = false;
        if (palette_ && inputs_.onMeasured) inputs_.onMeasured(palette_->height());
      });
    }
  }
  if (overlay_) {
    const double oh = inputs_.topOffset ? std::max(h - bottom - 8, 0.0) : std::max(y - 8, 0.0);
    overlay_->setGeometry(QRectF(0, 0, w, oh).toRect());
  }
}

void QuillaryToolPalette::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Strip texts are fixed when the strip is built, so a different locale needs a full rebuild; an
  // equal one costs nothing more.
  if (configuration_.locale() != inputs_.configuration.resolve(this).locale()) rebuild();
}

}  // namespace quillary_vexa
