/*
 * Draws a sign-in choice as a rounded button with a mark at the leading edge and a centred label.
 * Whenever its fields change, rebuild() derives the tap handler, focus, enabled state and spinner
 * from them, and paintEvent then reads the same fields. Measuring and painting share labelBlock()
 * and the same side margins, so the height asked for fits the label as drawn.
 */
#include "screens/auth/auth_provider_button.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_spinner.h"
#include "theme/talvo_colors.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

constexpr qreal kSlot = 24;
constexpr qreal kPadding = 18;
constexpr qreal kMinHeight = 54;
constexpr qreal kRadius = 14;

TalvoTextStyle labelStyle(const QColor& color) { return talvoStyle(15, 600, color); }

}  // namespace

// The text currentColor is a placeholder that paintEvent replaces with the button's foreground
// before rendering.
QByteArray authAppleMark() {
  // A round fruit with a bite and a leaf, in the button's foreground colour.
  return QByteArrayLiteral(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
      "<path fill='currentColor' d='M12 7.2c-1.2-.9-2.6-1.2-4-1C5.3 6.6 3.6 9 3.8 12.4c.2 3.6 "
      "2.4 7.6 5 8.4 1.1.3 2-.4 3.2-.4s2.1.7 3.2.4c2-.6 3.6-3.2 4.4-5.5-1.9-.9-2.9-2.4-2.9-4.3 "
      "0-1.6.8-2.9 2-3.6-1-1.3-2.6-1.9-4.2-1.7-1 .1-1.8.6-2.5 1.5z'/>"
      "<path fill='currentColor' d='M12.4 5.6c.1-1.9 1.4-3.4 3.3-3.8.1 2-1.4 3.6-3.3 3.8z'/>"
      "</svg>");
}

// Its strokes name their own colours, so the foreground colour does not change it.
QByteArray authGoogleMark() {
  // Four coloured quarter rings and a bar: a plain geometric mark of our own.
  return QByteArrayLiteral(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
      "stroke-width='3.4'>"
      "<path stroke='#3B7BE8' d='M20.3 12A8.3 8.3 0 0 0 17.9 6.1'/>"
      "<path stroke='#D9483B' d='M17.9 6.1A8.3 8.3 0 0 0 4.9 7.7'/>"
      "<path stroke='#E9A923' d='M4.9 7.7A8.3 8.3 0 0 0 4.9 16.3'/>"
      "<path stroke='#2E9B57' d='M4.9 16.3A8.3 8.3 0 0 0 19.6 15.3'/>"
      "<path stroke='#3B7BE8' d='M12.4 12H20.4'/>"
      "</svg>");
}

AuthProviderButton::AuthProviderButton(Fields fields, QWidget* parent)
    : TalvoTapArea(parent), fields_(std::move(fields)) {
  setAccessibleRole(QAccessible::Button);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  rebuild();
}

// Replaces the whole set: a field left out of `fields` goes back to its default and does not keep
// its old value.
void AuthProviderButton::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

void AuthProviderButton::rebuild() {
  const bool enabled = isEnabledForTaps();
  setTappable(enabled);
  // An empty handler replaces the old one, so a button that stops taking taps does not hold on to
  // an earlier callback.
  setOnTap(enabled ? fields_.onPressed : std::function<void()>());
  setAccessibleName(fields_.label);
  setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  // Assistive tools read the enabled flag from the widget.
  setEnabled(enabled);
  if (fields_.busy) {
    // The controller is made the first time the button is busy and then kept for later use; as its
    // parent, the button deletes it.
    if (!spinner_) {
      spinner_ = new MotionController(motionTimersOf(this), this);
      connect(spinner_, &MotionController::changed, this, [this] { update(); });
    }
    // The isAnimating check lets setFields run during a busy spell without starting the turn
    // again. With reduced motion the loop is not started, and the spinner is painted standing
    // still.
    if (!reducedMotionFor(this) && !spinner_->isAnimating())
      spinner_->repeatLoop(std::chrono::milliseconds(1000));
  } else if (spinner_) {
    spinner_->stop();
  }
  // A new label may wrap to another height, so the layout has to ask again.
  updateGeometry();
  update();
}

// A colour given in the fields wins; otherwise the brightness is looked up on each call, so a
// theme change needs only a repaint.
QColor AuthProviderButton::backgroundColor() const {
  return fields_.background.value_or(
      talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark));
}
QColor AuthProviderButton::foregroundColor() const {
  return fields_.foreground.value_or(
      talvoByBrightness(this, TalvoColors::ink, TalvoColors::brandDarkText));
}
QColor AuthProviderButton::borderColor() const {
  return fields_.border.value_or(talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
}

TalvoTextBlock AuthProviderButton::labelBlock(const QColor& color) const {
  TalvoTextBlock block;
  block.text = fields_.label;
  block.style = labelStyle(color);
  block.alignment = Qt::AlignHCenter;
  block.textScale = vexa::ui::Environment::of(this).textScaleFactor();
  block.direction = layoutDirection();
  block.tightSingleLine = true;
  return block;
}

int AuthProviderButton::heightForWidth(int width) const {
  // Room for the mark is kept on both sides so that the label stays centred on the button. At
  // width 320 this takes 2 * (18 + 24 + 12) = 108 and leaves 212; the floor of 1 covers very
  // narrow widths.
  const qreal labelWidth = std::max<qreal>(1, width - 2 * (kPadding + kSlot + 12));
  const TalvoTextBlock block = labelBlock(foregroundColor());
  // A label 20 high would need 44 and gets the minimum of 54; one 40 high gets 64.
  return int(std::ceil(std::max(kMinHeight, block.heightFor(labelWidth) + 24)));
}

QSize AuthProviderButton::sizeHint() const { return QSize(320, heightForWidth(320)); }
QSize AuthProviderButton::minimumSizeHint() const { return QSize(160, int(kMinHeight)); }

void AuthProviderButton::changeEvent(QEvent* event) {
  TalvoTapArea::changeEvent(event);
  // The mark changes sides with the direction, so the button must be painted again.
  if (event->type() == QEvent::LayoutDirectionChange) update();
}

void AuthProviderButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Disabled choices stay readable but fainter, as the app's buttons are.
  painter.setOpacity(isEnabledForTaps() || fields_.busy ? 1.0 : 0.55);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(path, backgroundColor());
  painter.setPen(QPen(borderColor(), 1));
  painter.drawPath(path);
  paintHighlight(painter, path, foregroundColor());

  const QColor fg = foregroundColor();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // At width 320 the slot starts at 18, or at 320 - 18 - 24 = 278 when the layout runs right to
  // left.
  const qreal slotX = rtl ? width() - kPadding - kSlot : kPadding;
  const QRectF slot(slotX, (height() - kSlot) / 2, kSlot, kSlot);
  // The spinner takes the place of the mark, and a registry entry goes before SVG data. If the
  // registry or its image is missing, the slot stays empty and the SVG is not tried.
  if (fields_.busy) {
    paintSpinner(painter, slot.adjusted(2, 2, -2, -2), fg, 2, spinner_ ? spinner_->raw() : 0);
  } else if (fields_.icon.entry) {
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      const QImage image = icons->render(*fields_.icon.entry, int(kSlot), fg, layoutDirection(),
                                         devicePixelRatioF());
      if (!image.isNull()) painter.drawImage(slot.topLeft(), image);
    }
  } else if (!fields_.icon.svg.isEmpty()) {
    QByteArray svg = fields_.icon.svg;
    // The change is made on a local copy, so the stored mark keeps its placeholder and can take
    // another colour at the next paint. HexRgb leaves out any alpha of the foreground.
    svg.replace("currentColor", fg.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    renderer.render(&painter, slot);
  }
  // This must stay equal to the margin in heightForWidth, or the label could wrap differently from
  // how it was measured.
  const qreal side = kPadding + kSlot + 12;
  const QRectF labelBox(side, 0, std::max<qreal>(1, width() - 2 * side), height());
  const TalvoTextBlock block = labelBlock(fg);
  const qreal h = block.heightFor(labelBox.width());
  block.paint(painter, QRectF(labelBox.left(), (height() - h) / 2, labelBox.width(), h));
}

}  // namespace talvo
