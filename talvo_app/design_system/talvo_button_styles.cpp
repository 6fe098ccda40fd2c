/*
 * Provides two ready style records and a text button that draws itself from such a record. The
 * constructor and the setters store their value and call rebuild, which refreshes tap handling,
 * colour targets and size policy before requesting layout and paint. Measuring and painting go
 * through labelBlock, so both see the same font, text scale and direction.
 */
#include "design_system/talvo_button_styles.h"

#include "design_system/talvo_material_colors.h"
#include "design_system/talvo_painting.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"

#include <QPainter>

#include <cmath>

namespace talvo {

// Colours and font are resolved from the context at the time of the call. The record does not
// follow a later theme change; a fresh one has to be passed to setButtonStyle.
TalvoButtonStyle talvoPrimaryStyle(const QWidget* context) {
  const bool dark = Theme::isDark(context);
  const TalvoTextStyle label = Theme::of(context).textTheme.bodyMedium.withWeight(600).withColor(
      QColor::fromRgba(TalvoColors::white));
  return {QColor::fromRgba(dark ? TalvoColors::brandDarkFill : TalvoColors::brand),
          QColor::fromRgba(TalvoColors::white),
          label,
          QSize(-1, 52),
          QMargins(18, 14, 18, 14),
          14,
          0,
          QColor(),
          0};
}

TalvoButtonStyle talvoLinkStyle(const QWidget* context) {
  const bool dark = Theme::isDark(context);
  const QColor brand = QColor::fromRgba(dark ? TalvoColors::brandDarkText : TalvoColors::brand);
  const TalvoTextStyle label =
      Theme::of(context).textTheme.bodySmall.withWeight(600).withColor(brand);
  return {QColor(Qt::transparent),
          brand,
          label,
          QSize(44, 44),
          QMargins(12, 8, 12, 8),
          10,
          0,
          QColor(),
          0};
}

TalvoStyledButton::TalvoStyledButton(QString label, TalvoButtonStyle style,
                                     std::function<void()> onPressed, QWidget* parent)
    : TalvoTapArea(parent),
      label_(std::move(label)),
      style_(std::move(style)),
      onPressed_(std::move(onPressed)) {
  colors_ = new TalvoMaterialColors(this);
  setAccessibleRole(QAccessible::Button);
  rebuild();
}

void TalvoStyledButton::setButtonStyle(TalvoButtonStyle style) {
  style_ = std::move(style);
  rebuild();
}

void TalvoStyledButton::setLabel(const QString& label) {
  label_ = label;
  rebuild();
}

void TalvoStyledButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  rebuild();
}

// Needs colors_ to exist, so the constructor creates it first. An empty onPressed_ both clears the
// handler and makes the button untappable.
void TalvoStyledButton::rebuild() {
  setTappable(bool(onPressed_));
  setOnTap(onPressed_);
  setAccessibleName(label_);
  // paintEvent reads these by position: background, foreground, border. A zero border width gives
  // a transparent target whatever the border colour is.
  colors_->setTargets({style_.background, style_.foreground,
                       style_.borderWidth > 0 ? style_.borderColor : QColor(Qt::transparent)});
  QSizePolicy policy(style_.minimumSize.width() < 0 ? QSizePolicy::Expanding : QSizePolicy::Maximum,
                     QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

namespace {
TalvoTextBlock labelBlock(const QString& label, const TalvoButtonStyle& style, const QWidget* w,
                          const QColor& color) {
  return {label,
          style.label.withColor(color),
          Qt::AlignHCenter,
          vexa::ui::Environment::of(w).textScaleFactor(),
          w->layoutDirection(),
          0,
          true};
}
}  // namespace

QSize TalvoStyledButton::sizeHint() const {
  const qreal text = labelBlock(label_, style_, this, Qt::black).naturalWidth() + 1;
  // The style's width acts as a floor: with the link style, text 10 wide needs 11 + 24 = 35 and
  // gets 44. The primary style's -1 never wins here.
  const int w = qMax(style_.minimumSize.width(),
                     int(std::ceil(text + style_.padding.left() + style_.padding.right())));
  return {w, heightForWidth(w)};
}

QSize TalvoStyledButton::minimumSizeHint() const {
  return {qMax(0, style_.minimumSize.width()), style_.minimumSize.height()};
}

int TalvoStyledButton::heightForWidth(int width) const {
  const qreal inner = width - style_.padding.left() - style_.padding.right();
  const qreal text = labelBlock(label_, style_, this, Qt::black).heightFor(inner);
  // With the primary style, text 20 high needs 20 + 28 = 48 and gets 52; text 40 high gives 68.
  return qMax(style_.minimumSize.height(),
              int(std::ceil(text + style_.padding.top() + style_.padding.bottom())));
}

void TalvoStyledButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call, so fill, border, highlight and label fade together.
  if (!onPressed_) painter.setOpacity(0.38);
  const QRectF box = rect();
  const TalvoBorderRadius radius = TalvoBorderRadius::circular(style_.radius);
  fillRounded(painter, box, radius, colors_->at(0));
  strokeRounded(painter, box, radius, style_.borderWidth, colors_->at(2));
  paintHighlight(painter, roundedPath(box, radius), colors_->at(1));
  const QRectF inner = box.marginsRemoved(QMarginsF(style_.padding));
  TalvoTextBlock block = labelBlock(label_, style_, this, colors_->at(1));
  // The box can be higher than the text needs because of the minimum height, so the label is
  // centred vertically as well.
  block.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
  block.paint(painter, inner);
}

}  // namespace talvo
