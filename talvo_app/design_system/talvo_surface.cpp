/*
 * Paints a rounded, optionally bordered box around one child and makes it tappable when it has an
 * onTap. Every change of fields goes through rebuild, which brings the layout, tap area,
 * accessible role and press scaling in line with fields_. TalvoCard sits on top: it keeps its own
 * variant-based fields and turns them into surface fields again whenever themeChanged runs.
 */
#include "design_system/talvo_surface.h"

#include "design_system/talvo_painting.h"
#include "design_system/talvo_pressable_scale.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {

TalvoSurface::TalvoSurface(QWidget* child, Fields fields, QWidget* parent)
    : TalvoTapArea(parent), child_(child), fields_(std::move(fields)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(child_);
  rebuild();
}

void TalvoSurface::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

// Safe to repeat is the rule here: the constructor, setFields and the base themeChanged all run it
// on the same widget.
void TalvoSurface::rebuild() {
  layout()->setContentsMargins(fields_.padding);
  const bool tappable = bool(fields_.onTap);
  setTappable(tappable);
  setOnTap(fields_.onTap);
  setAccessibleRole(tappable ? QAccessible::Button : QAccessible::Client);
  // The press scaling is made the first time the surface is tappable and then kept. If onTap is
  // later removed it is only disabled, and a new onTap enables it again.
  if (tappable && !pressable_) pressable_ = new TalvoPressableScale(this, 0.97, true);
  if (pressable_) pressable_->setEnabled(tappable);
  // The callback goes through the virtual themeChanged, so a card recomputes its colours instead
  // of only rebuilding.
  Theme::of(this, this, [this] { themeChanged(); });
  update();
}

QColor TalvoSurface::fillColor() const {
  if (fields_.color) return *fields_.color;
  return QColor::fromRgba(Theme::isDark(this) ? TalvoColors::surfaceDark : TalvoColors::surface);
}

void TalvoSurface::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) themeChanged();
  TalvoTapArea::changeEvent(event);
}

void TalvoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  fillRounded(painter, box, fields_.radius, fillColor());
  if (fields_.border)
    strokeRounded(painter, box, fields_.radius, fields_.border->width, fields_.border->color);
  if (fields_.onTap) {
    const bool dark = Theme::isDark(this);
    paintHighlight(painter, roundedPath(box, fields_.radius),
                   QColor::fromRgba(dark ? TalvoColors::brandDarkText : TalvoColors::brand));
  }
}

QString toString(TalvoCardVariant variant) {
  // Indexed by the enum's value, so the order must match TalvoCardVariant: featured is 2 and gives
  // "TalvoCardVariant.featured".
  static const char* names[] = {"standard", "inset", "featured", "info"};
  return QStringLiteral("TalvoCardVariant.") + QLatin1String(names[int(variant)]);
}

TalvoSurface::Fields TalvoCard::surfaceFields(const Fields& fields, bool dark) {
  using namespace TalvoColors;
  auto c = [](QRgb v) { return QColor::fromRgba(v); };
  TalvoSurface::Fields out;
  out.onTap = fields.onTap;
  out.padding = fields.padding;
  out.radius = TalvoBorderRadius::circular(24);
  switch (fields.variant) {
    case TalvoCardVariant::standard:
      out.color = c(dark ? surfaceDark : surface);
      out.border = TalvoBorder{0.7, c(dark ? lineDark : line)};
      break;
    case TalvoCardVariant::inset:
      out.color = c(dark ? tintDark : tint);
      out.border = TalvoBorder{1, c(dark ? lineDark : line)};
      break;
    // No border is set, so paintEvent skips the stroke. This fill is the same in light and dark,
    // as are the info colours below.
    case TalvoCardVariant::featured:
      out.color = c(brand);
      break;
    case TalvoCardVariant::info: {
      out.color = c(infoBlueFill);
      QColor edge = c(infoBlue);
      edge.setAlphaF(0.25f);
      out.border = TalvoBorder{1, edge};
      break;
    }
  }
  return out;
}

// The base is built with the light colours first, since the theme is looked up from the widget
// itself. It reads `fields` before they are moved into cardFields_, and themeChanged then sets the
// colours for the actual theme.
TalvoCard::TalvoCard(QWidget* child, Fields fields, QWidget* parent)
    : TalvoSurface(child, surfaceFields(fields, false), parent), cardFields_(std::move(fields)) {
  themeChanged();
}

void TalvoCard::themeChanged() { setFields(surfaceFields(cardFields_, Theme::isDark(this))); }

}  // namespace talvo
