/*
 * Draws a wrapping text label whose height depends on the width it is given. Measuring and
 * painting both go through block(), which bundles the text and style with the current text scale
 * and layout direction, so the two agree. Setters store the new value and tell the layout that the
 * size may have changed.
 */
#include "design_system/talvo_text.h"

#include "vexa/ui/environment.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace talvo {

TalvoText::TalvoText(QString text, TalvoTextStyle style, QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)), alignment_(alignment) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Lets clicks reach the widget underneath, so a label inside a tap area does not swallow the
  // tap.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(text_);
}

void TalvoText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void TalvoText::setStyle(const TalvoTextStyle& style) {
  style_ = style;
  updateGeometry();
  update();
}

void TalvoText::setMaxLines(int lines) {
  maxLines_ = lines;
  updateGeometry();
}

// Built afresh on each call, so no cached scale or direction can go stale.
TalvoTextBlock TalvoText::block() const {
  return {text_,
          style_,
          alignment_,
          vexa::ui::Environment::of(this).textScaleFactor(),
          layoutDirection(),
          maxLines_};
}

int TalvoText::lineCount() const {
  int lines = 0;
  block().heightFor(width(), &lines);
  return lines;
}

QSize TalvoText::sizeHint() const {
  const TalvoTextBlock b = block();
  // One pixel is added to the unwrapped width: a natural width of 80.3 is measured at 81.3 and
  // hinted as 82.
  const qreal w = b.naturalWidth() + 1;
  return {int(std::ceil(w)), int(std::ceil(b.heightFor(w)))};
}

QSize TalvoText::minimumSizeHint() const {
  // Long texts may shrink to 24 wide, shorter ones only to their own width; the height is that of
  // a single line.
  return {qMin(sizeHint().width(), 24),
          int(std::ceil(block().style.lineHeight(block().textScale)))};
}

int TalvoText::heightForWidth(int width) const { return int(std::ceil(block().heightFor(width))); }

void TalvoText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  block().paint(painter, rect());
}

void TalvoText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutDirectionChange) update();
  QWidget::changeEvent(event);
}

}  // namespace talvo
