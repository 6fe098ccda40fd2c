/*
 * Paints a symbol as a tinted square picture, taken from one icon registry that all these widgets
 * share. setAssets() creates or drops that registry, and until it has been given a bundle, image()
 * returns a null picture and paintEvent() draws its substitute. Colour, direction and pixel ratio
 * are read at each paint, so nothing drawn is kept in the widget.
 */
#include "chrome/icons.h"

#include "vexa/ui/icons.h"

#include <QEvent>
#include <QPainter>

#include <array>
#include <cmath>
#include <memory>

namespace quillary_vexa {
namespace {

std::unique_ptr<vexa::ui::IconRegistry>& registry() {
  static std::unique_ptr<vexa::ui::IconRegistry> icons;
  return icons;
}

// The table is built on the first call and indexed by the enum's numeric value, so the values must
// run from 0 without gaps. Only the back symbol is marked for mirroring.
const vexa::ui::IconEntry& entryOf(QuillaryIconSymbol symbol) {
  static const auto entries = [] {
    std::array<vexa::ui::IconEntry, quillaryEnumCount<QuillaryIconSymbol>()> all{};
    for (QuillaryIconSymbol each : quillaryValues<QuillaryIconSymbol>()) {
      all[static_cast<std::size_t>(each)] = {0, quillaryName(each), assetPath(each),
                                             each == QuillaryIconSymbol::back};
    }
    return all;
  }();
  return entries[static_cast<std::size_t>(symbol)];
}

// Rounds to the nearest pixel but never below 1: 17.5 gives 18 and 0.2 gives 1.
int pixelSize(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

QuillarySymbolIcon::QuillarySymbolIcon(QuillaryIconSymbol symbol, std::optional<QColor> color,
                                       double size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(std::move(color)), size_(size) {
  setFixedSize(pixelSize(size_), pixelSize(size_));
  setFocusPolicy(Qt::NoFocus);
}

// Icons already on screen change at their next paint, as no repaint is requested here.
void QuillarySymbolIcon::setAssets(const vexa::AssetBundle* bundle) {
  registry() = bundle ? std::make_unique<vexa::ui::IconRegistry>(
                            bundle, QStringLiteral("packages/quillary_vexa/"))
                      : nullptr;
}

bool QuillarySymbolIcon::isMirrored() const {
  return entryOf(symbol_).mirrorInRtl && layoutDirection() == Qt::RightToLeft;
}

QImage QuillarySymbolIcon::image() const {
  if (!registry()) return {};
  const QColor tint = color_.value_or(palette().color(QPalette::Text));
  return registry()->render(entryOf(symbol_), pixelSize(size_), tint, layoutDirection(),
                            devicePixelRatioF());
}

QSize QuillarySymbolIcon::sizeHint() const { return {pixelSize(size_), pixelSize(size_)}; }

void QuillarySymbolIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage drawn = image();
  if (!drawn.isNull()) {
    painter.drawImage(QPoint(0, 0), drawn);
    return;
  }
  // A missing file shows as a crossed box rather than a gap.
  painter.setPen(QPen(color_.value_or(palette().color(QPalette::Text)), 1));
  // A one-pixel outline reaches one pixel beyond the rectangle's size, so without the reduction
  // the right and bottom edges would be cut off.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  painter.drawRect(box);
  painter.drawLine(box.topLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomLeft());
}

void QuillarySymbolIcon::changeEvent(QEvent* event) {
  // Both feed into image(), so the picture on screen is out of date after either change.
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange) {
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace quillary_vexa
