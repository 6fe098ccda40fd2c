/*
 * Draws a round button whose look and behaviour are both derived from its fields. Each change of
 * fields, theme or parent goes through rebuild(), which picks the variant's two colours, hands
 * them to the colour animator and renews the tap handler, texts and size. Painting then reads the
 * animated colours, index 0 for the fill and index 1 for the icon.
 */
#include "design_system/talvo_icon_button.h"

#include "design_system/talvo_material_colors.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_pressable_scale.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/icons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace talvo {

QString toString(TalvoIconButtonVariant variant) {
  // The names are indexed by the enum's value, so their order must match its declaration.
  static const char* names[] = {"soft", "filled", "plain"};
  return QStringLiteral("TalvoIconButtonVariant.") + QLatin1String(names[int(variant)]);
}

TalvoIconButton::TalvoIconButton(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  pressable_ = new TalvoPressableScale(this, 0.97, true);
  colors_ = new TalvoMaterialColors(this);
  setAccessibleRole(QAccessible::Button);
  rebuild();
}

void TalvoIconButton::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

// Safe to repeat, and it must run after pressable_ and colors_ are created, since the colours go
// straight to the animator.
void TalvoIconButton::rebuild() {
  using namespace TalvoColors;
  const bool dark = Theme::isDark(this);
  auto c = [](QRgb v) { return QColor::fromRgba(v); };
  QColor fill, icon;
  switch (fields_.variant) {
    case TalvoIconButtonVariant::soft:
      fill = c(dark ? tintDark : tint);
      icon = c(dark ? brandDarkText : brand);
      break;
    case TalvoIconButtonVariant::filled:
      fill = c(dark ? brandDarkFill : brand);
      icon = c(white);
      break;
    case TalvoIconButtonVariant::plain:
      fill = QColor(Qt::transparent);
      icon = c(dark ? brandDarkText : brand);
      break;
  }
  colors_->setTargets({fill, icon});
  // Without a callback the button is not tappable, though the press feedback stays.
  setTappable(bool(fields_.onPressed));
  setOnTap(fields_.onPressed);
  setToolTip(fields_.tooltip);
  setAccessibleName(fields_.tooltip);
  setFixedSize(qRound(fields_.size), qRound(fields_.size));
  // Registers for theme changes, so the colours are chosen again when the brightness switches.
  Theme::of(this, this, [this] { rebuild(); });
  update();
}

QColor TalvoIconButton::iconColor() const { return colors_->at(1); }

QSize TalvoIconButton::sizeHint() const { return {qRound(fields_.size), qRound(fields_.size)}; }

void TalvoIconButton::mousePressEvent(QMouseEvent* event) {
  // Taken even when there is nothing to do, so the press does not fall through to a surface
  // below; the press feedback has seen it already.
  TalvoTapArea::mousePressEvent(event);
  event->accept();
}

void TalvoIconButton::changeEvent(QEvent* event) {
  // The new parent may carry another theme.
  if (event->type() == QEvent::ParentChange) rebuild();
  TalvoTapArea::changeEvent(event);
}

void TalvoIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath circle;
  circle.addEllipse(box);
  // The plain variant has a fully transparent fill, so this step is skipped once any fade to it
  // has ended.
  if (colors_->at(0).alpha() > 0) painter.fillPath(circle, colors_->at(0));
  paintHighlight(painter, circle, colors_->at(1));
  if (!fields_.icon) return;
  // With no icon registry the circle and highlight are still drawn, just without the icon.
  if (const auto* icons = vexa::ui::IconRegistry::instance()) {
    const QImage image =
        icons->render(*fields_.icon, 22, colors_->at(1), layoutDirection(), devicePixelRatioF());
    // Half of the icon's 22 pixels is 11, so in a 44 pixel button it starts at (11, 11).
    if (!image.isNull())
      painter.drawImage(QPointF(box.center().x() - 11, box.center().y() - 11), image);
  }
}

}  // namespace talvo
