/*
 * Turns an avatar string into one of three displays, chosen once in the constructor and recorded
 * in shows_. A Base64 image address is decoded into image_ and drawn by paintEvent, while a
 * placeholder or a network image is a child widget in the layout that paints itself. The inline
 * path goes through inlineAvatarBytes and then decodeInlineAvatar, each with its own limit, and a
 * failure in either ends at the placeholder.
 */
#include "screens/profile/profile_avatar_widget.h"

#include "design_system/talvo_form_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"
#include "widgets/app_network_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {

namespace {

// At most this many pixels are decoded (64 MiB at four bytes each), whatever the header says.
constexpr qint64 kMaxAvatarPixels = 4096LL * 4096LL;
const QString kLabel = QStringLiteral("Profile avatar");

QWidget* placeholderView(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("profile-avatar-placeholder"));
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window,
                   talvoByBrightness(box, TalvoColors::tint, TalvoColors::tintDark));
  box->setPalette(palette);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new vexa::ui::IconView(u"profile", 28, talvoMutedText(box), box), 0,
                    Qt::AlignCenter);
  return box;
}

}  // namespace

std::optional<QByteArray> inlineAvatarBytes(const QString& avatar) {
  if (!avatar.startsWith(QLatin1String("data:image/")) ||
      !avatar.contains(QLatin1String(";base64,"))) {
    return std::nullopt;
  }
  // The ";base64," test above guarantees a comma, so the index is never -1. With nothing after the
  // last comma the length is 0 and the address is refused.
  const qsizetype comma = avatar.lastIndexOf(QLatin1Char(','));
  const qsizetype length = avatar.size() - comma - 1;
  if (length <= 0 || length > kMaxInlineAvatarBase64) return std::nullopt;
  // The copy is made only after the length check, so an oversized text is turned away before it is
  // duplicated or decoded.
  const QByteArray text = QStringView(avatar).sliced(comma + 1).toLatin1();
  QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return std::move(decoded.decoded);
}

QImage decodeInlineAvatar(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  // The size is asked for before read(), so an oversized picture is refused before its pixels are
  // decoded. A format that can't report its size gives an invalid one and is refused too.
  const QSize size = reader.size();
  // The product is taken in 64 bits because two large int sides could overflow. 4096 by 4096
  // passes, 4097 by 4096 does not.
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaxAvatarPixels) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

ProfileAvatarWidget::ProfileAvatarWidget(QString avatar, qreal width, qreal height,
                                         QWidget* parent)
    : QWidget(parent), avatar_(std::move(avatar)), box_(width, height) {
  setObjectName(QStringLiteral("profile-avatar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (const std::optional<QByteArray> bytes = inlineAvatarBytes(avatar_)) {
    image_ = decodeInlineAvatar(*bytes);
    if (!image_.isNull()) {
      shows_ = Shows::inlineImage;
      setAccessibleName(kLabel);
      // The layout stays empty here, since paintEvent draws image_ straight onto this widget.
      return;
    }
    showPlaceholder();
    return;
  }
  // A data address that failed the checks above is never fetched.
  if (avatar_.isEmpty() || avatar_.startsWith(QLatin1String("data:"))) {
    showPlaceholder();
    return;
  }
  shows_ = Shows::network;
  AppNetworkImage::Fields fields;
  fields.url = avatar_;
  fields.width = width;
  fields.height = height;
  fields.fit = TalvoBoxFit::cover;
  fields.errorWidget = [](QWidget* parent) { return placeholderView(parent); };
  fields.semanticLabel = kLabel;
  layout->addWidget(new AppNetworkImage(fields, this));
}

void ProfileAvatarWidget::showPlaceholder() {
  shows_ = Shows::placeholder;
  layout()->addWidget(placeholderView(this));
}

QSize ProfileAvatarWidget::sizeHint() const { return box_.toSize(); }

void ProfileAvatarWidget::paintEvent(QPaintEvent*) {
  if (shows_ != Shows::inlineImage) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Cover: scale to fill the box and crop the overflow around the centre.
  const QSizeF target = QSizeF(size());
  // A 300 by 200 image in a 68 by 68 box scales to 102 by 68. The 34 surplus units are split, so
  // the source starts at x = 17 * 300 / 102 = 50 and spans 200 by 200 image pixels, the middle of
  // the picture.
  QSizeF scaled = QSizeF(image_.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
  const QRectF source((scaled.width() - target.width()) / 2 * image_.width() / scaled.width(),
                      (scaled.height() - target.height()) / 2 * image_.height() / scaled.height(),
                      target.width() * image_.width() / scaled.width(),
                      target.height() * image_.height() / scaled.height());
  painter.drawImage(QRectF(QPointF(0, 0), target), image_, source);
}

}  // namespace talvo
