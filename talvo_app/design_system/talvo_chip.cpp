/*
 * Implements a selectable chip and a small status pill, both painted by hand around a single text
 * block. The chip's rebuild derives colours, role, tap handler and accessible state from its
 * fields, and runs again on new fields, a new parent or a theme change. A tap only reports the
 * wanted state to the owner; the look changes when the owner calls setFields. The pill has no such
 * cycle: its fields are fixed at construction.
 */
#include "design_system/talvo_chip.h"

#include "design_system/talvo_material_colors.h"
#include "design_system/talvo_painting.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace talvo {
namespace {

constexpr qreal kChipPadH = 14, kChipPadV = 10, kChipIcon = 18, kIconGap = 7, kMinHeight = 44;
const TalvoBorderRadius kChipRadius = TalvoBorderRadius::circular(12);

TalvoTextBlock chipLabel(const QWidget* chip, const TalvoChip::Fields& fields,
                         const QColor& color) {
  const TalvoTextStyle style =
      Theme::of(chip).textTheme.bodySmall.withWeight(fields.selected ? 600 : 500).withColor(color);
  return {fields.label,
          style,
          Qt::AlignLeading,
          vexa::ui::Environment::of(chip).textScaleFactor(),
          chip->layoutDirection(),
          1,
          true};
}

}  // namespace

TalvoChip::TalvoChip(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  colors_ = new TalvoMaterialColors(this);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  rebuild();
}

void TalvoChip::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

void TalvoChip::rebuild() {
  using namespace TalvoColors;
  const bool dark = Theme::isDark(this);
  auto c = [](QRgb v) { return QColor::fromRgba(v); };
  const QColor fill =
      fields_.selected ? c(dark ? tintDark : tint) : c(dark ? surfaceDark : surface);
  const QColor border =
      fields_.selected ? c(dark ? brandDarkFill : brand) : c(dark ? lineDark : line);
  // Positions used by paintEvent: 0 fill, 1 border, 2 label and highlight, 3 icon. Label and icon
  // share the brand colour in light mode but take different ones in dark mode.
  colors_->setTargets(
      {fill, border, c(dark ? brandDarkText : brand), c(dark ? brandDarkFill : brand)});
  const bool tappable = bool(fields_.onSelected);
  setTappable(tappable);
  setAccessibleRole(tappable ? QAccessible::Button : QAccessible::StaticText);
  // The selection click's haptic feedback has no counterpart on this desktop.
  setAccessibleName(fields_.label);
  setAccessibleSelected(fields_.selected);
  if (tappable) {
    setOnTap([this] {
      // The callback may call setFields on this chip and so replace the stored function while it
      // runs; the local copy keeps the running one alive. Reading fields_ at tap time reports the
      // opposite of the current state.
      auto report = fields_.onSelected;
      report(!fields_.selected);
    });
  } else {
    setOnTap({});
  }
  Theme::of(this, this, [this] { rebuild(); });
  updateGeometry();
  update();
}

void TalvoChip::changeEvent(QEvent* event) {
  // The ambient theme is looked up through the widget, so colours are derived again under a new
  // parent.
  if (event->type() == QEvent::ParentChange) rebuild();
  TalvoTapArea::changeEvent(event);
}

QSize TalvoChip::sizeHint() const {
  const TalvoTextBlock label = chipLabel(this, fields_, Qt::black);
  const qreal lead = fields_.icon ? kChipIcon + kIconGap : 0;
  // A label 50 wide with an icon gives 28 + 25 + 50 + 1 = 104.
  const qreal w = 2 * kChipPadH + lead + label.naturalWidth() + 1;
  const qreal h =
      qMax(kMinHeight, 2 * kChipPadV + qMax(label.heightFor(1e6), fields_.icon ? kChipIcon : 0.0));
  return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize TalvoChip::minimumSizeHint() const {
  const qreal lead = fields_.icon ? kChipIcon + kIconGap : 0;
  // Leaves 24 for the label when space is short: 52 in total without an icon, 77 with one.
  return {int(2 * kChipPadH + lead + 24), sizeHint().height()};
}

void TalvoChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  fillRounded(painter, box, kChipRadius, colors_->at(0));
  strokeRounded(painter, box, kChipRadius, 1, colors_->at(1));
  paintHighlight(painter, roundedPath(box, kChipRadius), colors_->at(2));
  const TalvoTextBlock label = chipLabel(this, fields_, colors_->at(2));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF inner = box.adjusted(kChipPadH, 0, -kChipPadH, 0);
  const qreal lead = fields_.icon ? kChipIcon + kIconGap : 0;
  // Falls below the text's natural width when the layout has squeezed the chip; otherwise icon and
  // label are centred as a group.
  const qreal labelWidth = qMin(inner.width() - lead, label.naturalWidth() + 1);
  const qreal contentWidth = lead + labelWidth;
  const qreal left = inner.left() + (inner.width() - contentWidth) / 2;
  if (fields_.icon) {
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      const QImage image = icons->render(*fields_.icon, int(kChipIcon), colors_->at(3),
                                         layoutDirection(), devicePixelRatioF());
      // With a chip 104 wide and a label 50 wide, the content starts at 14. Left to right, the
      // icon spans 14 to 32 and the label 39 to 90; right to left, the label spans 14 to 65 and
      // the icon 72 to 90.
      const qreal x = rtl ? left + contentWidth - kChipIcon : left;
      if (!image.isNull()) painter.drawImage(QPointF(x, box.center().y() - kChipIcon / 2), image);
    }
  }
  const qreal h = label.heightFor(labelWidth);
  const qreal x = rtl ? left : left + lead;
  label.paint(painter, QRectF(x, box.center().y() - h / 2, labelWidth, h));
}

// The enum has a single enumerator, so the argument is not consulted; a second one would need a
// real mapping here.
QString toString(TalvoStatus status) {
  (void)status;
  return QStringLiteral("TalvoStatus.watch");
}

namespace {
TalvoTextBlock pillLabel(const QWidget* pill, const QString& text) {
  const TalvoTextStyle style =
      Theme::of(pill).textTheme.labelSmall.withColor(QColor::fromRgba(TalvoColors::statusAmber));
  return {text,
          style,
          Qt::AlignLeading,
          vexa::ui::Environment::of(pill).textScaleFactor(),
          pill->layoutDirection(),
          1};
}
constexpr qreal kPillPadH = 12, kPillPadV = 4, kDot = 6, kDotGap = 4;
}  // namespace

TalvoStatusPill::TalvoStatusPill(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(fields_.label);
}

QSize TalvoStatusPill::sizeHint() const {
  const TalvoTextBlock label = pillLabel(this, fields_.label);
  // The fixed parts add up to 24 + 6 + 4 + 1 = 35, so text 40 wide gives a pill 75 wide.
  return {int(std::ceil(2 * kPillPadH + kDot + kDotGap + label.naturalWidth() + 1)),
          int(std::ceil(2 * kPillPadV + label.heightFor(1e6)))};
}

void TalvoStatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  // The radius is far beyond half the pill's height, asking for fully round ends.
  fillRounded(painter, box, TalvoBorderRadius::circular(999),
              QColor::fromRgba(TalvoColors::statusAmberFill));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const TalvoTextBlock label = pillLabel(this, fields_.label);
  // Undoes the sum in sizeHint: a pill 75 wide leaves 41 for text 40 wide. Change the two
  // together.
  const qreal labelWidth = box.width() - 2 * kPillPadH - kDot - kDotGap;
  // Right to left in a pill 75 wide, the dot spans 57 to 63 and the label 12 to 53, which keeps
  // the gap of 4.
  const qreal dotX = rtl ? box.right() - kPillPadH - kDot : box.left() + kPillPadH;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(TalvoColors::statusAmber));
  painter.drawEllipse(QRectF(dotX, box.center().y() - kDot / 2, kDot, kDot));
  const qreal labelX = rtl ? box.left() + kPillPadH : dotX + kDot + kDotGap;
  const qreal h = label.heightFor(labelWidth);
  label.paint(painter, QRectF(labelX, box.center().y() - h / 2, labelWidth, h));
}

}  // namespace talvo
