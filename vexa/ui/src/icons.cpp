/*
 * Loads icon SVGs from an asset bundle, tints them and paints them in widgets. An IconView looks
 * up its table entry when the icon is set, and on each paint asks its registry to render that
 * entry at the current size, colour, direction and pixel ratio. The registry keeps the SVG bytes
 * it has read but not the rendered images.
 */
#include "vexa/ui/icons.h"

#include "vexa/asset_bundle.h"

#include <QEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace vexa::ui {
namespace {
// Not owned; setInstance has to be given null or another registry before this one is destroyed.
IconRegistry* gRegistry = nullptr;
}

IconRegistry::IconRegistry(const AssetBundle* bundle, QString keyPrefix)
    : bundle_(bundle), keyPrefix_(std::move(keyPrefix)) {}

IconRegistry* IconRegistry::instance() { return gRegistry; }
void IconRegistry::setInstance(IconRegistry* registry) { gRegistry = registry; }

QByteArray IconRegistry::svg(const IconEntry& entry) const {
  const QString key = keyPrefix_ + QLatin1String(entry.file);
  if (auto cached = cache_.constFind(key); cached != cache_.constEnd()) return *cached;
  QByteArray bytes;
  if (bundle_) {
    if (auto loaded = bundle_->load(key.toStdString())) {
      bytes = QByteArray(reinterpret_cast<const char*>(loaded->data()),
                         static_cast<qsizetype>(loaded->size()));
    }
  }
  // Empty results are kept too, so a missing file is asked for once per registry.
  cache_.insert(key, bytes);
  return bytes;
}

QImage IconRegistry::render(const IconEntry& entry, int logicalSize, const QColor& color,
                            Qt::LayoutDirection direction, qreal devicePixelRatio) const {
  const QByteArray bytes = svg(entry);
  if (bytes.isEmpty() || logicalSize <= 0) return {};
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return {};
  // 24 logical units at ratio 1.5 give 36 pixels; at least one pixel is kept.
  const int pixels = qMax(1, qRound(logicalSize * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The enclosing block ends the painter before the image is mirrored and returned.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // Tint: keep the drawn shape's coverage, take the colour from the caller.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
  }
  if (entry.mirrorInRtl && direction == Qt::RightToLeft) image = image.mirrored(true, false);
  // Makes the 36 pixels draw as 24 logical units again.
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

IconView::IconView(char32_t codePoint, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color) {
  setIcon(codePoint);
}

IconView::IconView(QStringView name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), entry_(findIcon(name)), size_(size), color_(color) {
  // The view still takes its fixed size and paints the crossed box.
  if (!entry_) qWarning("vexa::ui::IconView: no icon named %s", qUtf8Printable(name.toString()));
  setFixedSize(size_, size_);
}

void IconView::setIcon(char32_t codePoint) {
  requested_ = codePoint;
  entry_ = findIcon(codePoint);
  if (!entry_) qWarning("vexa::ui::IconView: no icon for code point %u", unsigned(codePoint));
  setFixedSize(size_, size_);
  update();
}

void IconView::setColor(const QColor& color) {
  color_ = color;
  update();
}

void IconView::setIconSize(int size) {
  size_ = size;
  setFixedSize(size_, size_);
  update();
}

bool IconView::isMirrored() const {
  return entry_ && entry_->mirrorInRtl && layoutDirection() == Qt::RightToLeft;
}

void IconView::setRegistry(const IconRegistry* registry) {
  registry_ = registry;
  update();
}

const IconRegistry* IconView::registry() const {
  // Resolved on each call, so a global registry installed after this view was made is used from
  // the next paint.
  return registry_ ? registry_ : IconRegistry::instance();
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const IconRegistry* icons = registry();
  QImage image;
  if (entry_ && icons) {
    image = icons->render(*entry_, size_, color_, layoutDirection(), devicePixelRatioF());
  }
  if (!image.isNull()) {
    painter.drawImage(QPoint(0, 0), image);
    return;
  }
  // Missing mapping or file: a crossed box, never a blank.
  painter.setPen(QPen(color_, 1));
  // A one-pixel outline reaches one past the rectangle's width, so 24x24 is drawn as 23x23 to keep
  // its right and bottom edges visible.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  painter.drawRect(box);
  painter.drawLine(box.topLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomLeft());
}

void IconView::changeEvent(QEvent* event) {
  // paintEvent mirrors by layout direction, so a change needs a repaint.
  if (event->type() == QEvent::LayoutDirectionChange) update();
  QWidget::changeEvent(event);
}

}  // namespace vexa::ui
