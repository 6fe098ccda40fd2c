/*
 * Shows a remote picture in three phases: a moving placeholder, then either the picture or an
 * error view. Nothing is requested at construction; the first show event works out the decode
 * width, starts the animation and asks the cache. The cache's answer arrives in loaded(), which
 * settles the phase, and painting then depends on that phase alone. A null image is the sign of
 * failure throughout.
 */
#include "widgets/app_network_image.h"

#include "design_system/talvo_motion.h"
#include "design_system/talvo_painting.h"
#include "theme/app_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "widgets/image_cache.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvo {
namespace {

// A parent inside a scroll area that scrolls sideways gives its children any width.
bool unboundedWidth(const QWidget* widget) {
  // The nearest scroll area decides and outer ones aren't consulted. A resizable one fits its
  // content to the viewport, so the width counts as bounded there.
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<const QScrollArea*>(w))
      return !scroll->widgetResizable() && scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  }
  return false;
}

}  // namespace

std::optional<int> decodeWidthFor(std::optional<qreal> logicalWidth, qreal devicePixelRatio) {
  if (!logicalWidth || !std::isfinite(*logicalWidth) || *logicalWidth <= 0) return std::nullopt;
  // Rounds up so the picture isn't decoded narrower than it is drawn: 100.3 at ratio 1.5 is
  // 150.45, giving 151, while 1500 at ratio 2 is capped at 2048.
  const qreal pixels = std::ceil(*logicalWidth * devicePixelRatio);
  return int(std::clamp<qreal>(pixels, 1, 2048));
}

AppNetworkImage::AppNetworkImage(Fields fields, QWidget* parent, AppImageCache* cache)
    : QWidget(parent), fields_(std::move(fields)), cache_(cache ? cache : AppImageCache::instance()) {
  if (fields_.semanticLabel) {
    setAccessibleName(*fields_.semanticLabel);
    setAccessibleDescription(QStringLiteral("image"));
  }
  if (fields_.width) setFixedWidth(int(std::lround(*fields_.width)));
  if (fields_.height) setFixedHeight(int(std::lround(*fields_.height)));
  shimmer_ = new MotionController(motionTimersOf(this), this);
  connect(shimmer_, &MotionController::changed, this, [this] { update(); });
}

QSize AppNetworkImage::sizeHint() const {
  // Converts device pixels to logical ones, so an image 200 pixels wide with ratio 2 hints 100.
  // Before a picture arrives, a side without a fixed length hints 0.
  const QSize natural = image_.isNull() ? QSize(0, 0) : image_.size() / image_.devicePixelRatio();
  return {fields_.width ? int(std::lround(*fields_.width)) : natural.width(),
          fields_.height ? int(std::lround(*fields_.height)) : natural.height()};
}

std::optional<qreal> AppNetworkImage::logicalWidth() const {
  if (fields_.width) return fields_.width;
  // Without a parent or a bounded width there is nothing to measure against, so no decode width is
  // requested.
  if (!parentWidget() || unboundedWidth(this)) return std::nullopt;
  return qreal(parentWidget()->contentsRect().width());
}

void AppNetworkImage::showEvent(QShowEvent*) {
  // Hiding and showing the widget again must not start a second load.
  if (!started_) start();
}

void AppNetworkImage::start() {
  started_ = true;
  decodeWidth_ = decodeWidthFor(logicalWidth(), vexa::ui::Environment::of(this).devicePixelRatio());
  // Starts before the load, so that a result delivered at once, as for an empty URL below, still
  // finds the loop running and stops it.
  if (!reducedMotionFor(this)) shimmer_->repeatLoop(std::chrono::milliseconds(1500));
  if (!cache_ || fields_.url.isEmpty()) {
    loaded(QImage());
    return;
  }
  cache_->load(fields_.url, decodeWidth_, this, [this](const QImage& image) { loaded(image); });
}

void AppNetworkImage::loaded(const QImage& image) {
  shimmer_->stop();
  image_ = image;
  phase_ = image.isNull() ? Phase::failed : Phase::loaded;
  if (phase_ == Phase::failed && fields_.errorWidget) {
    errorView_ = fields_.errorWidget(this);
    errorView_->setGeometry(rect());
    // A child created after its parent became visible stays hidden until shown explicitly.
    errorView_->show();
  }
  // The size hint may change once a picture is there, so the parent layout has to ask again.
  updateGeometry();
  update();
}

void AppNetworkImage::resizeEvent(QResizeEvent*) {
  // No layout manages the error view, so it has to follow the size by hand.
  if (errorView_) errorView_->setGeometry(rect());
}

void AppNetworkImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = rect();
  if (phase_ == Phase::loading) {
    fillRounded(painter, box, AppRadius::borderMd(), Qt::white);
    // A band sweeping from left to right once per period.
    const qreal t = shimmer_->raw();
    // The gradient is one box wide and travels two widths. For a box from 0 to 100 its bright
    // middle is at -50 when t is 0, at 50 when t is 0.5 and at 150 when t is 1. Both ends show
    // plain base colour, so the loop restarts without a jump.
    QLinearGradient band(box.left() - box.width() + 2 * box.width() * t, 0,
                         box.left() + 2 * box.width() * t, 0);
    const QColor base(0xE0, 0xE0, 0xE0), light(0xF5, 0xF5, 0xF5);
    band.setStops({{0, base}, {0.35, base}, {0.5, light}, {0.65, base}, {1, base}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawPath(roundedPath(box, AppRadius::borderMd()));
    return;
  }
  if (phase_ == Phase::failed) {
    // The custom error view covers the box and paints itself.
    if (errorView_) return;
    fillRounded(painter, box, AppRadius::borderMd(), AppColors::of(this).surface());
    const QColor hint = Theme::of(this).input.hint.color;
    if (auto* registry = vexa::ui::IconRegistry::instance()) {
      const QImage icon = registry->render(*vexa::ui::findIcon(u"brokenImage"), 32, hint,
                                           layoutDirection(), devicePixelRatioF());
      if (!icon.isNull())
        painter.drawImage(QRectF(box.center() - QPointF(16, 16), QSizeF(32, 32)), icon);
    }
    return;
  }
  // For a 400x200 picture in a 100x100 box, cover gives 200x100 and contain gives 100x50.
  QSizeF drawn = QSizeF(image_.size()).scaled(
      box.size(), fields_.fit == TalvoBoxFit::cover ? Qt::KeepAspectRatioByExpanding
                                                    : Qt::KeepAspectRatio);
  const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
  // With cover the centred target can overhang the box, in that example by 50 on the left and
  // right, and the clip trims it.
  painter.setClipRect(box);
  painter.drawImage(target, image_);
}

}  // namespace talvo
