/*
 * Draws a dial code with a chevron after it, as one tappable area. Measuring and painting both go
 * through codeBlock(), so the size hint and the drawn text agree on style and text scale.
 */
#include "screens/auth/country_code_pill.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>

#include <QPainter>

#include <cmath>

namespace talvo {
namespace {

constexpr int kChevron = 16;

TalvoTextBlock codeBlock(const QWidget* w, const QString& text) {
  TalvoTextBlock block;
  block.text = text;
  block.style = talvoStyle(15, 600, talvoBrandText(w));
  block.textScale = vexa::ui::Environment::of(w).textScaleFactor();
  // Fixed left to right, so that "+20" keeps its plus sign in front on right-to-left pages too.
  block.direction = Qt::LeftToRight;
  block.tightSingleLine = true;
  return block;
}

}  // namespace

CountryCodePill::CountryCodePill(QString dialCode, QWidget* parent)
    : TalvoTapArea(parent), dialCode_(std::move(dialCode)) {
  setAccessibleRole(QAccessible::Button);
  setAccessibleName(dialCode_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void CountryCodePill::setDialCode(const QString& dialCode) {
  dialCode_ = dialCode;
  // The accessible name repeats the code and must change with it; updateGeometry() is needed
  // because a longer code needs a wider pill.
  setAccessibleName(dialCode_);
  updateGeometry();
  update();
}

void CountryCodePill::setOnPressed(std::function<void()> onPressed) {
  // Read before the move below empties the function. An empty callback makes the pill untappable.
  setTappable(bool(onPressed));
  setOnTap(std::move(onPressed));
}

QSize CountryCodePill::sizeHint() const {
  const TalvoTextBlock block = codeBlock(this, dialCode_);
  // Text, chevron, a gap of 4 and 12 on either side: a text 31.2 wide gives 32 + 16 + 4 + 24 = 76.
  return QSize(int(std::ceil(block.naturalWidth())) + kChevron + 4 + 24,
               int(std::ceil(block.heightFor(1000))) + 16);
}

void CountryCodePill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(4, 6, -4, -6), 10, 10);
  paintHighlight(painter, path, talvoBrandText(this));
  const TalvoTextBlock block = codeBlock(this, dialCode_);
  // Rounded up as in sizeHint(); the extra pixel below keeps rounding from squeezing the text.
  const qreal w = std::ceil(block.naturalWidth());
  const qreal h = block.heightFor(w + 1);
  block.paint(painter, QRectF(12, (height() - h) / 2, w + 1, h));
  if (const auto* icons = vexa::ui::IconRegistry::instance()) {
    if (const auto* entry = vexa::ui::findIcon(u"expand")) {
      const QImage image = icons->render(*entry, kChevron, talvoMutedText(this), Qt::LeftToRight,
                                         devicePixelRatioF());
      if (!image.isNull())
        painter.drawImage(QPointF(12 + w + 4, (height() - kChevron) / 2.0), image);
    }
  }
}

}  // namespace talvo
