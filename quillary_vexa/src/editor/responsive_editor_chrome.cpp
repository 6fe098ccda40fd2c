/*
 * Works out where a panel goes in the editor window and draws the framed panel and its heading.
 * The panel measures its current content at the width it would get, hands that height to the
 * placement function, and returns the resulting frame without moving itself. Content is replaced
 * whole on each refresh, so a placement obtained earlier may no longer fit and has to be asked for
 * again.
 */
#include "editor/responsive_editor_chrome.h"

#include "chrome/tool_dock.h"

#include "utils/change_notifier.h"
#include "vexa/ui/toolkit_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillary_vexa {

bool QuillaryEditorLayout::bottomSheet() const {
  using vexa::ui::TargetPlatform;
  // Desktop platforms keep the floating panel however narrow the window gets.
  const bool desktop = platform == TargetPlatform::macOS || platform == TargetPlatform::windows ||
                       platform == TargetPlatform::linux_;
  return compact() && !desktop;
}

QList<QuillaryTool> QuillaryEditorLayout::dockTools(const QList<QuillaryTool>& tools, QuillaryTool active,
                                                    int slotCount) {
  return quillaryDockTools(tools, active, slotCount);
}

QuillaryPanelPlacement quillaryPlacePanel(const QuillaryPanelSpace& space, std::optional<QRectF> anchor,
                                          double width, double preferredHeight) {
  const double W = space.window.width(), H = space.window.height();
  const double bottomInset = space.keyboard + space.safeArea.bottom();
  const double top = space.safeArea.top();
  QuillaryPanelPlacement out;
  // The 24 is a gap of 12 above and 12 below. It is floored at 0, so a tall keyboard in a low
  // window gives an empty panel, not a negative height.
  out.maxHeight = std::max(0.0, H - bottomInset - top - 24);
  const double height = std::min(std::max(preferredHeight, 0.0), out.maxHeight);
  out.bottomSheet = QuillaryEditorLayout{space.window, space.platform}.bottomSheet();
  if (out.bottomSheet) {
    // A sheet stands 8 above the bottom inset and grows upwards. With H 800, top 40, bottom inset
    // 20 and a height of 300, boxBottom is 772 and the sheet starts at 472.
    const double boxTop = top + 12, boxBottom = H - (bottomInset + 8);
    const double shown = std::min(height, std::max(0.0, boxBottom - boxTop));
    out.frame = QRectF(8, boxBottom - shown, std::max(0.0, W - 16), shown);
    return out;
  }
  const double panelWidth = std::min(std::max(0.0, W - 24), width);
  const double anchorX = anchor ? anchor->center().x() : W / 2;
  // Centres the panel on the anchor, then keeps it 12 from the sides: with W 1000, width 360 and
  // an anchor centred at 950, 770 becomes 628. The inner max keeps the upper bound from falling
  // below 12, which std::clamp requires.
  const double left = std::clamp(anchorX - panelWidth / 2, 12.0, std::max(12.0, W - panelWidth - 12));
  const double boxTop = top + 12, boxBottom = H - (12 + bottomInset);
  // Caps how far the anchor may push the panel, so at least three quarters of maxHeight stays
  // usable even for an anchor near the middle.
  const double quarter = out.maxHeight * 0.25;
  // An anchor in the upper half gets the panel below it. With H 800 and no insets, an anchor
  // ending at 60 puts the top at 72, while one ending at 300 is capped by the quarter, 194, giving
  // 206.
  if (anchor && anchor->center().y() < H / 2) {
    const double y = boxTop + std::min(anchor->bottom(), quarter);
    out.frame = QRectF(left, y, panelWidth, std::max(0.0, std::min(height, boxBottom - y)));
  } else {
    // Otherwise the panel's bottom edge is lifted above the anchor: with H 800 and no insets, an
    // anchor top of 700 lifts it by 100, from 788 to 688. Without an anchor it rests at the
    // bottom.
    const double lift = anchor ? std::min(std::max(0.0, H - anchor->top() - bottomInset), quarter) : 0;
    const double bottom = boxBottom - lift;
    const double shown = std::max(0.0, std::min(height, bottom - boxTop));
    out.frame = QRectF(left, bottom - shown, panelWidth, shown);
  }
  return out;
}

QuillaryAdaptivePanel::QuillaryAdaptivePanel(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      shape_(new QuillaryShapeTransition(this, QuillaryChromeConfiguration::surfaceShapeDuration,
                                         [this] { return frameLook(); })) {
  setObjectName(QStringLiteral("quillary-adaptive-panel"));
  shape_->jumpTo(frameLook());
  setAttribute(Qt::WA_StyledBackground, false);
  auto* column = new QVBoxLayout(this);
  // The content lies 16 inside the frame, and the frame lies kShadowMargin inside the widget to
  // leave room for the shadow.
  const int inner = 16 + kShadowMargin;
  column->setContentsMargins(inner, inner, inner, inner);
  holder_ = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  if (inputs_.scrollable) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The holder already has its layout here, as QScrollArea needs in order to size the widget it
    // is given.
    scroll_->setWidget(holder_);
    column->addWidget(scroll_);
  } else {
    column->addWidget(holder_);
  }
  if (inputs_.refresh) refreshListener_ = inputs_.refresh->addListener([this] { rebuildContent(); });
  rebuildContent();
}

QuillaryAdaptivePanel::~QuillaryAdaptivePanel() = default;

void QuillaryAdaptivePanel::rebuildContent() {
  // Deleted at once, which also takes it out of the layout, so old and new content never share the
  // holder.
  if (content_) delete content_.data();
  ++builds_;
  QWidget* made = inputs_.owner && inputs_.build ? inputs_.build(holder_) : nullptr;
  // An empty widget stands in when nothing was built, so content_ is set after each rebuild.
  content_ = made ? made : new QWidget(holder_);
  if (content_->parentWidget() != holder_) content_->setParent(holder_);
  holder_->layout()->addWidget(content_);
  // A widget added to a parent that is already visible stays hidden until shown, and setParent
  // hides it too.
  content_->show();
}

QuillaryPanelPlacement QuillaryAdaptivePanel::placement(QSizeF window) const {
  const vexa::ui::Environment& environment = vexa::ui::Environment::of(this);
  const QMargins safe = environment.safeAreaInsets();
  const QuillaryPanelSpace space{window, environment.targetPlatform(), QMarginsF(safe),
                                 static_cast<double>(environment.viewInsets().bottom())};
  const QuillaryEditorLayout layout{window, space.platform};
  // Must match the width quillaryPlacePanel picks, or wrapped text would be measured for the wrong
  // width. A floating panel of 360 leaves 328 for the content after 16 of padding on both sides.
  const double width = layout.bottomSheet() ? std::max(0.0, window.width() - 16)
                                            : std::min(std::max(0.0, window.width() - 24), inputs_.width);
  const int inner = std::max(0, static_cast<int>(width) - 32);
  QWidget* measured = content_ ? content_.data() : holder_;
  int contentHeight = measured->hasHeightForWidth() ? measured->heightForWidth(inner) : -1;
  // heightForWidth answers -1 when the height does not depend on the width; the size hint is used
  // then.
  if (contentHeight < 0) contentHeight = measured->sizeHint().height();
  // A box layout's height for a width can fall below its rows' minimum heights.
  contentHeight = std::max(contentHeight, measured->minimumSizeHint().height());
  // The 32 puts the vertical padding back; the shadow margin is not part of the returned frame.
  return quillaryPlacePanel(space, inputs_.anchor, inputs_.width, contentHeight + 32);
}

// Configured colours win over the palette, and fromRgba keeps their alpha.
QuillaryShapeLook QuillaryAdaptivePanel::frameLook() const {
  const QuillaryChromeConfiguration& configuration = inputs_.configuration;
  const QColor surface = configuration.surfaceColor() ? QColor::fromRgba(*configuration.surfaceColor())
                                                      : palette().color(QPalette::Window);
  const QColor outline = configuration.outlineColor() ? QColor::fromRgba(*configuration.outlineColor())
                                                      : palette().color(QPalette::Mid);
  return {surface, outline, 1};
}

void QuillaryAdaptivePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  // A soft shadow, black at 16 % where it is deepest, a little below the frame.
  painter.setPen(Qt::NoPen);
  // Stacks translucent rounded boxes from the widest inwards, so the overlaps darken towards the
  // frame. Halfway in, fade is 0.5 and that layer's alpha is 0.01. The shift of 4 down would pass
  // the widget's lower edge, hence the intersection.
  for (int step = kShadowMargin; step > 0; --step) {
    const double fade = 1.0 - double(step) / kShadowMargin;
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.16 * fade * fade / 4));
    painter.drawRoundedRect(box.adjusted(-step, -step + 4, step, step + 4).intersected(QRectF(rect())),
                            20 + step, 20 + step);
  }
  QPainterPath frame;
  // The half pixel inset lets an outline 1 wide cover whole pixels instead of straddling two.
  frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
  const QuillaryShapeLook& look = shape_->look();
  painter.fillPath(frame, look.fill);
  painter.setPen(QPen(look.outline, look.outlineWidth));
  painter.drawPath(frame);
}

QuillaryPanelHeading::QuillaryPanelHeading(const QString& title, const QuillaryChromeConfiguration& configuration,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("quillary-panel-heading"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(title, this);
  text->setObjectName(QStringLiteral("quillary-panel-title"));
  QFont font = text->font();
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  text->setFont(font);
  // A long title wraps, so the heading's height depends on its width.
  text->setWordWrap(true);
  if (configuration.foregroundColor()) {
    text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(*configuration.foregroundColor()).name()));
  }
  row->addWidget(text, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("quillary-panel-close"));
  close->setAutoRaise(true);
  close->setFixedSize(40, 40);
  const QLocale locale = configuration.locale().value_or(QLocale(QLocale::English));
  close->setToolTip(vexa::ui::closeButtonTooltip(locale));
  close->setAccessibleName(close->toolTip());
  auto* inner = new QHBoxLayout(close);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::close, std::nullopt, 24, close);
  // Lets clicks on the icon reach the button beneath it.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  connect(close, &QToolButton::clicked, this, [onClose] {
    // Calling an empty std::function would throw, so a heading without a handler ignores the
    // click.
    if (onClose) onClose();
  });
  row->addWidget(close);
  column->addLayout(row);
}

}  // namespace quillary_vexa
