/*
 * Draws the light or dark logo at a fixed width. Each paint asks artwork() for the image, which is
 * read again only when the theme's key or the pixel ratio has changed, and scales it to fit;
 * without an image nothing is painted.
 */
#include "screens/auth/talvo_auth_logo.h"

#include "design_system/talvo_assets.h"
#include "theme/talvo_theme.h"

#include <vexa/ui/asset_images.h>

#include <QPainter>

#include <cmath>

namespace talvo {

TalvoAuthLogo::TalvoAuthLogo(qreal width, QWidget* parent) : QWidget(parent), width_(width) {
  setAccessibleName(QStringLiteral("Talvo"));
  setFixedSize(sizeHint());
}

QString TalvoAuthLogo::assetKey() const {
  return Theme::isDark(this) ? QStringLiteral("assets/logo/logo-dark.png")
                             : QStringLiteral("assets/logo/logo-light.png");
}

QSize TalvoAuthLogo::sizeHint() const {
  // The height follows from the width: 148 / 3.6 is 41.1, so the widget is 148 by 41.
  return QSize(int(std::round(width_)), int(std::round(width_ / kAspect)));
}

const QImage& TalvoAuthLogo::artwork() {
  const QString key = assetKey();
  const qreal ratio = devicePixelRatioF();
  // Key and ratio are stored before the read, so a failed one leaves a null image and is not
  // repeated at every paint.
  if (key != loadedKey_ || ratio != loadedRatio_) {
    loadedKey_ = key;
    loadedRatio_ = ratio;
    image_ = QImage();
    // Asks for device pixels, rounded up: 148 at a ratio of 1.5 gives 222.
    if (const vexa::AssetBundle* bundle = assetBundleOf(this))
      image_ = vexa::ui::assetImage(*bundle, key, int(std::ceil(width_ * ratio)));
  }
  return image_;
}

bool TalvoAuthLogo::hasArtwork() { return !artwork().isNull(); }

void TalvoAuthLogo::paintEvent(QPaintEvent*) {
  const QImage& image = artwork();
  if (image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scaled to fit, centred in the box.
  QSizeF drawn = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2),
                      drawn);
  painter.drawImage(target, image);
}

}  // namespace talvo
