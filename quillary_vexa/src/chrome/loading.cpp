/*
 * Shows how far an opening has come: a label, and under it a bar that fills when the fraction is
 * known and sweeps when it isn't. The indicator's constructor builds its widgets once and
 * setProgress() replaces the value; both end in apply(), which pushes texts, visibility, gaps and
 * fraction into them. From there the bar runs on its own: setting a fraction, showing or hiding it
 * decides whether its animation runs, and the animation moves phase_, which paintEvent() turns
 * into a segment.
 */
#include "chrome/loading.h"

#include "vexa/ui/environment.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quillary_vexa {
namespace {

constexpr int kMaxWidth = 300;
constexpr int kMargin = 28;
constexpr int kBarHeight = 5;
constexpr double kBarRadius = 4;
constexpr int kSweepMs = 1800;

QLabel* textLabel(const QString& key, int pixelSize, int weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(key);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

QuillaryLoadingIndicator::QuillaryLoadingIndicator(QuillaryLoadingProgress progress, QColor color,
                                                   QColor textColor, QWidget* parent)
    : QWidget(parent),
      progress_(std::move(progress)),
      color_(std::move(color)),
      textColor_(std::move(textColor)) {
  // The margins are added to the limit, so the texts and the bar get at most 300 pixels: 300 + 2 *
  // 28 = 356 for the whole widget.
  setMaximumWidth(kMaxWidth + 2 * kMargin);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(0);

  label_ = textLabel(QStringLiteral("loading-label"), 16, QFont::Normal, this);
  label_->setWordWrap(true);
  setTextColor(label_, textColor_);
  column->addWidget(label_);
  column->addSpacing(18);

  // Numbers read left to right in every language.
  percent_ = textLabel(QStringLiteral("loading-percent"), 26, QFont::DemiBold, this);
  percent_->setLayoutDirection(Qt::LeftToRight);
  setTextColor(percent_, textColor_);
  column->addWidget(percent_);
  percentGap_ = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
  column->addSpacerItem(percentGap_);

  bar_ = new QuillaryLoadingBar(color_, this);
  bar_->setObjectName(QStringLiteral("loading-bar"));
  column->addWidget(bar_);
  sizesGap_ = new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
  column->addSpacerItem(sizesGap_);

  sizes_ = textLabel(QStringLiteral("loading-sizes"), 12, QFont::Normal, this);
  sizes_->setLayoutDirection(Qt::LeftToRight);
  QColor muted = textColor_;
  // Scales the caller's alpha instead of replacing it, so a text colour at 0.5 gives 0.35 here.
  muted.setAlphaF(muted.alphaF() * 0.7);
  setTextColor(sizes_, muted);
  column->addWidget(sizes_);
  // Must stay last: apply() touches the labels, both gaps and the bar.
  apply();
}

void QuillaryLoadingIndicator::setProgress(QuillaryLoadingProgress progress) {
  progress_ = std::move(progress);
  apply();
}

// Values that are not known arrive as empty optionals, and their labels are hidden rather than
// left blank, so they take no room in the column.
void QuillaryLoadingIndicator::apply() {
  label_->setText(progress_.label);
  const std::optional<QString> percent = progress_.percentText();
  const std::optional<QString> sizes = progress_.sizesText();
  percent_->setText(percent.value_or(QString()));
  percent_->setVisible(percent.has_value());
  sizes_->setText(sizes.value_or(QString()));
  sizes_->setVisible(sizes.has_value());
  // The gaps after the percentage and before the sizes exist only with them.
  percentGap_->changeSize(0, percent ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  sizesGap_->changeSize(0, sizes ? 10 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  // A spacer item's new size goes unnoticed by its layout until the layout is invalidated.
  layout()->invalidate();
  bar_->setFraction(progress_.fraction());
  bar_->setAccessibleName(progress_.label);
  bar_->setAccessibleDescription(percent.value_or(QString()));
}

QuillaryLoadingBar::QuillaryLoadingBar(QColor color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), motion_(new QVariantAnimation(this)) {
  setFixedHeight(kBarHeight);
  setMinimumWidth(kMaxWidth / 2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  motion_->setStartValue(0.0);
  motion_->setEndValue(1.0);
  motion_->setDuration(kSweepMs);
  // A loop count of -1 repeats until stop() is called.
  motion_->setLoopCount(-1);
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    phase_ = value.toDouble();
    update();
  });
}

void QuillaryLoadingBar::setFraction(std::optional<double> fraction) {
  fraction_ = fraction;
  updateMotion();
  update();
}

bool QuillaryLoadingBar::isMoving() const {
  return motion_->state() == QAbstractAnimation::Running;
}

// Brings the animation in line with the fraction, the visibility and the reduced-motion setting.
// The checks run in that order, so the environment is asked only once the bar is visible. A sweep
// that already runs is left alone, so repeated calls don't throw it back to its start.
void QuillaryLoadingBar::updateMotion() {
  const bool moving = !fraction_ && isVisible() && !vexa::ui::Environment::of(this).reducedMotion();
  if (moving && !isMoving()) motion_->start();
  if (!moving && isMoving()) motion_->stop();
  if (!moving) phase_ = 0.3;  // a still segment where the sweep would be
}

void QuillaryLoadingBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateMotion();
}

void QuillaryLoadingBar::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateMotion();
}

void QuillaryLoadingBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = rect();
  QPainterPath clip;
  clip.addRoundedRect(track, kBarRadius, kBarRadius);
  painter.setClipPath(clip);
  QColor trackColor = color_;
  trackColor.setAlphaF(color_.alphaF() * 0.12);
  painter.fillRect(track, trackColor);
  QRectF filled;
  if (fraction_) {
    filled = QRectF(0, 0, track.width() * std::clamp(*fraction_, 0.0, 1.0), track.height());
    if (layoutDirection() == Qt::RightToLeft) filled.moveRight(track.right());
  } else {
    const double segment = track.width() * 0.35;
    // The segment starts just outside one end and leaves past the other. On a 300-pixel track it
    // is 105 wide and left = -105 + 405 * phase_: -105 at 0, 16.5 at the still phase 0.3, and 300
    // at 1.
    const double left = -segment + (track.width() + segment) * phase_;
    filled = QRectF(left, 0, segment, track.height());
    // Mirrors the position, so the sweep runs from right to left.
    if (layoutDirection() == Qt::RightToLeft) filled.moveLeft(track.width() - left - segment);
  }
  painter.fillRect(filled, color_);
}

}  // namespace quillary_vexa
