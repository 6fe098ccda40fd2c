/*
 * Draws and sizes a labelled button whose look and tap behaviour follow from one Fields record.
 * setFields replaces the record and calls rebuild, which pushes it into the tap handling, the
 * press animation, the animated colours, the size policy and the spinner, then asks for a new
 * layout and a repaint. Sizing and painting share Block::of, leadWidth and labelWidthFor;
 * arithmetic changed on one side alone would make the label wrap differently from the height
 * reserved for it.
 */
#include "design_system/talvo_button.h"

#include "design_system/talvo_material_colors.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_pressable_scale.h"
#include "design_system/talvo_spinner.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace talvo {
namespace {

constexpr qreal kPadH = 16, kPadV = 12, kGap = 10, kIcon = 20, kSpinner = 18, kMinWidth = 64;
const TalvoBorderRadius kRadius = TalvoBorderRadius::circular(14);

QColor rgba(QRgb value) { return QColor::fromRgba(value); }

}  // namespace

// The enumerator's value indexes the table, so the names must keep the enum's declaration order:
// accent is 1 and gives "TalvoButtonVariant.accent".
QString toString(TalvoButtonVariant variant) {
  static const char* names[] = {"primary", "accent", "tonal", "outline", "danger", "ghost"};
  return QStringLiteral("TalvoButtonVariant.") + QLatin1String(names[int(variant)]);
}

QString toString(TalvoButtonSize size) {
  static const char* names[] = {"large", "medium", "small"};
  return QStringLiteral("TalvoButtonSize.") + QLatin1String(names[int(size)]);
}

// Only the outline variant sets the third colour; elsewhere it stays invalid, which rebuild turns
// into transparent.
TalvoButtonColors TalvoButtonColors::of(TalvoButtonVariant variant, bool dark) {
  using namespace TalvoColors;
  const QColor white = rgba(TalvoColors::white);
  const QColor brandText = rgba(dark ? brandDarkText : brand);
  switch (variant) {
    case TalvoButtonVariant::primary:
      return {rgba(dark ? brandDarkFill : brand), white, {}};
    case TalvoButtonVariant::accent:
      return {rgba(accent), white, {}};
    case TalvoButtonVariant::tonal:
      return {rgba(dark ? tintDark : tint), brandText, {}};
    case TalvoButtonVariant::outline:
      return {rgba(dark ? surfaceDark : surface), brandText, rgba(dark ? lineDark : line)};
    case TalvoButtonVariant::danger:
      return {rgba(error), white, {}};
    case TalvoButtonVariant::ghost:
      return {QColor(Qt::transparent), brandText, {}};
  }
  return {};
}

int TalvoButton::boxHeightFor(TalvoButtonSize size) {
  const int height = size == TalvoButtonSize::large    ? 52
                     : size == TalvoButtonSize::medium ? 44
                                                       : 36;
  // Raises the small size from 36 to 44, so small and medium end up equally high.
  return qMax(height, 44);
}

TalvoButton::TalvoButton(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  // Both helpers must exist before rebuild, which dereferences them.
  pressable_ = new TalvoPressableScale(this, 0.97, false);
  colors_ = new TalvoMaterialColors(this);
  setAccessibleRole(QAccessible::Button);
  rebuild();
}

void TalvoButton::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

void TalvoButton::rebuild() {
  const bool enabled = isEnabledForTaps();
  setTappable(enabled);
  // An empty handler replaces the old one, so a busy button keeps no callback from its earlier
  // state.
  setOnTap(enabled ? fields_.onPressed : std::function<void()>());
  pressable_->setEnabled(enabled);
  setAccessibleName(fields_.label);
  const TalvoButtonColors c = TalvoButtonColors::of(fields_.variant, Theme::isDark(this));
  // The order fill, content, border is what paintEvent reads back as at(0), at(1) and at(2).
  colors_->setTargets({c.fill, c.content, c.border.isValid() ? c.border : QColor(Qt::transparent)});
  // Maximum lets a layout squeeze the button below its hint but not stretch it; Expanding takes
  // the spare width.
  QSizePolicy policy(fields_.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum,
                     QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (fields_.busy) {
    // Created on the first busy state and kept for later ones.
    if (!spinner_) {
      spinner_ = new MotionController(motionTimersOf(this), this);
      connect(spinner_, &MotionController::changed, this, [this] { update(); });
    }
    // A loop already running is left alone, so new fields during a busy spell do not restart the
    // spinner. With reduced motion the loop is not started.
    if (!reducedMotionFor(this) && !spinner_->isAnimating()) {
      spinner_->repeatLoop(std::chrono::milliseconds(1000));
    }
  } else if (spinner_) {
    spinner_->stop();
  }
  // Repaint when a dark or light theme replaces the ambient one.
  Theme::of(this, this, [this] { rebuild(); });
  updateGeometry();
  update();
}

void TalvoButton::changeEvent(QEvent* event) {
  // A new parent can bring another ambient theme or text scale, so everything derived from them is
  // worked out again.
  if (event->type() == QEvent::ParentChange) rebuild();
  TalvoTapArea::changeEvent(event);
}

// Width taken before the label, gap included: 18 + 10 = 28 when busy, 20 + 10 = 30 with an icon.
// Busy wins when both are set.
qreal TalvoButton::leadWidth() const {
  if (fields_.busy) return kSpinner + kGap;
  if (fields_.icon) return kIcon + kGap;
  return 0;
}

struct TalvoButton::Block {
  static TalvoTextBlock of(const TalvoButton& b, const QColor& color) {
    TalvoTextStyle style = Theme::of(&b).textTheme.bodyMedium.withWeight(600).withColor(color);
    return {b.fields_.label,
            style,
            Qt::AlignHCenter,
            vexa::ui::Environment::of(&b).textScaleFactor(),
            b.layoutDirection(),
            0,
            true};
  }
};

qreal TalvoButton::labelWidthFor(qreal width) const {
  // Kept at 1 or more, since a very narrow button would otherwise give the text a zero or negative
  // width.
  return qMax<qreal>(1, width - 2 * kPadH - leadWidth());
}

int TalvoButton::labelLines() const {
  int lines = 0;
  Block::of(*this, Qt::black).heightFor(labelWidthFor(width()), &lines);
  return lines;
}

QSize TalvoButton::sizeHint() const {
  const TalvoTextBlock block = Block::of(*this, Qt::black);
  // An 80 wide label with an icon asks for 32 + 30 + 80 + 1 = 143. paintEvent allows the same
  // extra 1.
  const qreal w = qMax(kMinWidth, 2 * kPadH + leadWidth() + block.naturalWidth() + 1);
  return {int(std::ceil(w)), heightForWidth(int(std::ceil(w)))};
}

QSize TalvoButton::minimumSizeHint() const { return {int(kMinWidth), boxHeightFor(fields_.size)}; }

// The label's wrapped height decides once it outgrows the size's box: text 20 high gives 20 + 24 =
// 44, so large stays at 52, while text 60 high gives 84.
int TalvoButton::heightForWidth(int width) const {
  const qreal text = Block::of(*this, Qt::black).heightFor(labelWidthFor(width));
  const qreal content = qMax(text, fields_.busy ? kSpinner : fields_.icon ? kIcon : 0.0);
  return qMax(boxHeightFor(fields_.size), int(std::ceil(content + 2 * kPadV)));
}

void TalvoButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const QRectF box = rect();
  const QColor fill = colors_->at(0), content = colors_->at(1), border = colors_->at(2);
  fillRounded(painter, box, kRadius, fill);
  strokeRounded(painter, box, kRadius, 1, border);
  paintHighlight(painter, roundedPath(box, kRadius), content);

  const TalvoTextBlock block = Block::of(*this, content);
  // Narrowed to the text's own width so that lead and label are centred as one group.
  const qreal labelWidth = qMin(labelWidthFor(box.width()), block.naturalWidth() + 1);
  const qreal textHeight = block.heightFor(labelWidth);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The row's children are centred (also when it takes the full width); the lead (spinner or
  // icon) comes first in reading order.
  const qreal contentWidth = leadWidth() + labelWidth;
  const qreal rowLeft = box.left() + (box.width() - contentWidth) / 2;
  const qreal centreY = box.center().y();
  // Right to left, the lead sits at the row's right end, with the gap on its left. For a box 200
  // wide, an icon and a label 80 wide, the row starts at 45: the label spans 45 to 125 and the
  // icon 135 to 155.
  const qreal leadX = rtl ? rowLeft + contentWidth - leadWidth() + kGap : rowLeft;
  const qreal labelX = rtl ? rowLeft : rowLeft + leadWidth();
  if (fields_.busy) {
    const QRectF spin(leadX, centreY - kSpinner / 2, kSpinner, kSpinner);
    paintSpinner(painter, spin, content, 2, spinner_ ? spinner_->raw() : 0);
  } else if (fields_.icon) {
    // Without a registry or a rendered image the icon is skipped, but its space stays reserved
    // because leadWidth looks at the field alone.
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      const QImage image =
          icons->render(*fields_.icon, int(kIcon), content, layoutDirection(), devicePixelRatioF());
      if (!image.isNull()) painter.drawImage(QPointF(leadX, centreY - kIcon / 2), image);
    }
  }
  block.paint(painter, QRectF(labelX, centreY - textHeight / 2, labelWidth, textHeight));
}

TalvoButton::Fields talvoRetryFields(QString label, std::function<void()> onPressed) {
  TalvoButton::Fields retry;
  retry.label = std::move(label);
  retry.variant = TalvoButtonVariant::ghost;
  retry.size = TalvoButtonSize::small;
  retry.icon = vexa::ui::findIcon(u"retry");
  retry.onPressed = std::move(onPressed);
  return retry;
}

}  // namespace talvo
