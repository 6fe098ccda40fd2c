/*
 * Reads entries of an asset bundle as raw bytes, decoded pictures or rendered SVGs. Both image
 * functions fetch through assetBytes and return a null image when the asset is missing or cannot
 * be drawn.
 */
#include "vexa/ui/asset_images.h"

#include "vexa/asset_bundle.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace vexa::ui {

QByteArray assetBytes(const AssetBundle& bundle, const QString& key) {
  auto bytes = bundle.load(key.toStdString());
  if (!bytes) return {};
  return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                    static_cast<qsizetype>(bytes->size()));
}

QImage assetImage(const AssetBundle& bundle, const QString& key, int maxWidth) {
  QByteArray bytes = assetBytes(bundle, key);
  if (bytes.isEmpty()) return {};
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  // Only shrinks: 4000x3000 with maxWidth 1000 is decoded at 1000x750, and a maxWidth of zero or
  // less keeps the full size. qMax keeps one row for very flat pictures.
  if (maxWidth > 0 && full.isValid() && full.width() > maxWidth) {
    const int height = qMax(1, qRound(qreal(full.height()) * maxWidth / full.width()));
    reader.setScaledSize(QSize(maxWidth, height));
  }
  return reader.read();
}

QImage assetSvg(const AssetBundle& bundle, const QString& key, QSize size) {
  const QByteArray bytes = assetBytes(bundle, key);
  if (bytes.isEmpty() || size.isEmpty()) return {};
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fills the whole image, so an SVG of another aspect ratio is stretched.
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

}  // namespace vexa::ui
