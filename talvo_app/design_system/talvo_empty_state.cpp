/*
 * Builds the placeholder a page or list shows when it has no content, plus an error form of it
 * made by translating one set of fields into the other. The constructor assembles the column of
 * picture, title, message and action inside a scroll area that this widget places by hand. Sizes
 * then flow one way: isUnbounded() picks the case, metricsFor() turns it into numbers, and
 * applyMetrics() writes them to the picture and the content. That last step runs again after each
 * resize and each change of parent, since both can alter the result.
 */
#include "design_system/talvo_empty_state.h"

#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/asset_images.h"
#include "vexa/ui/icons.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

constexpr qreal kPadding = 24, kMaxWidth = 420;

QColor emptyTok(bool dark, QRgb light, QRgb darkValue) {
  return QColor::fromRgba(dark ? darkValue : light);
}

// The illustration, scaled to fit inside its box at the current illustration height.
class Illustration : public QWidget {
 public:
  // A raster picture is decoded once here; an SVG is kept as bytes and parsed again for each
  // validity check, size query and paint.
  Illustration(QByteArray bytes, bool svg, QWidget* parent)
      : QWidget(parent), bytes_(std::move(bytes)), svg_(svg) {
    if (!svg_) image_.loadFromData(bytes_);
  }
  bool isValid() const { return svg_ ? QSvgRenderer(bytes_).isValid() : !image_.isNull(); }
  QSizeF natural() const {
    if (svg_) return QSvgRenderer(bytes_).defaultSize();
    return image_.size();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = natural();
    // A picture that has no area has no ratio to keep, so nothing is drawn.
    if (size.isEmpty()) return;
    // The picture keeps its ratio and is centred in what is left: 400 by 200 in a 300 by 300 box
    // becomes 300 by 150, drawn 75 pixels down.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    if (svg_) {
      QSvgRenderer(bytes_).render(&painter, target);
    } else {
      painter.drawImage(target, image_);
    }
  }

 private:
  QByteArray bytes_;
  bool svg_;
  QImage image_;
};

// The icon in a tinted, rounded box with 18 pixels around it.
class IconBox : public QWidget {
 public:
  IconBox(const vexa::ui::IconEntry* icon, bool dark, QWidget* parent)
      : QWidget(parent), dark_(dark) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    // Without an icon entry the icon named "error" stands in, so the box is not left empty.
    const QString name = QString::fromLatin1(icon ? icon->name : "error");
    layout->addWidget(new vexa::ui::IconView(
        QStringView(name), 34, emptyTok(dark, TalvoColors::muted, TalvoColors::mutedDark), this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), TalvoBorderRadius::circular(20),
                emptyTok(dark_, TalvoColors::tint, TalvoColors::tintDark));
  }

 private:
  bool dark_;
};

}  // namespace

// Unbounded, the preferred height is used as it is and the content has no minimum. Bounded, the
// picture gets 32% of the height, at least 48 and at most the preferred size. With 240 preferred,
// a height of 600 gives a picture of 192 and content of 552; 800 would give 256 and is held at
// 240; 100 gives 48 and 52. The outer max keeps the content minimum from going negative in a box
// under 48 pixels.
TalvoEmptyState::Metrics TalvoEmptyState::metricsFor(std::optional<qreal> h, qreal preferred) {
  if (!h) return {preferred, 0};
  return {std::min(preferred, std::max(0.32 * *h, 48.0)), std::max(*h - 48, 0.0)};
}

TalvoEmptyState::TalvoEmptyState(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  const bool dark = Theme::isDark(parent);
  const TalvoTextTheme& text = Theme::of(parent).textTheme;
  // No layout of its own: the parent's layout asks heightForWidth() of this widget directly.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Wrapped text makes the height depend on the width; without this flag a parent layout would not
  // ask for heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The scroll area stretches the content to the viewport but not below its minimum size, which is
  // how the minimum height set in applyMetrics() takes effect.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(content_);
  centre->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
  column_ = new QWidget(content_);
  column_->setMaximumWidth(int(kMaxWidth));
  centre->addWidget(column_, 1, Qt::AlignVCenter);
  auto* col = new QVBoxLayout(column_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QWidget* picture = nullptr;
  if (!fields_.illustrationAsset.isEmpty()) {
    QByteArray bytes;
    // With no bundle the bytes stay empty, and the check below then takes the icon path.
    if (const vexa::AssetBundle* bundle = assetBundleOf(parent)) {
      bytes = vexa::ui::assetBytes(*bundle, fields_.illustrationAsset);
    }
    auto* image =
        new Illustration(bytes, fields_.illustrationAsset.endsWith(QLatin1String(".svg")), column_);
    // Missing bytes and bytes that do not decode are treated alike. Only a picture that passes is
    // stored in illustration_, so applyMetrics() never resizes the icon that replaces a failed
    // one.
    if (!bytes.isEmpty() && image->isValid()) {
      illustration_ = image;
      picture = image;
    } else {
      // An illustration that cannot be loaded shows the icon, larger and without its box.
      delete image;
      const QString name = QString::fromLatin1(fields_.icon ? fields_.icon->name : "error");
      picture = new vexa::ui::IconView(QStringView(name), 48,
                                       emptyTok(dark, TalvoColors::muted, TalvoColors::mutedDark),
                                       column_);
    }
  } else {
    iconBox_ = new IconBox(fields_.icon, dark, column_);
    picture = iconBox_;
  }
  col->addWidget(picture, 0, Qt::AlignHCenter);
  col->addSpacing(20);
  auto* title = new TalvoText(
      fields_.title,
      text.titleLarge.withColor(emptyTok(dark, TalvoColors::brand, TalvoColors::brandDarkText)),
      column_, Qt::AlignHCenter);
  title->setObjectName(QStringLiteral("talvo-empty-title"));
  col->addWidget(title);
  if (!fields_.message.isEmpty()) {
    col->addSpacing(8);
    auto* message = new TalvoText(
        fields_.message,
        text.bodyMedium.withColor(emptyTok(dark, TalvoColors::muted, TalvoColors::mutedDark)),
        column_, Qt::AlignHCenter);
    message->setObjectName(QStringLiteral("talvo-empty-message"));
    col->addWidget(message);
  }
  // A label without a callback, or a callback without a label, gives no button, and actionButton()
  // then returns null.
  if (!fields_.actionLabel.isEmpty() && fields_.onAction) {
    col->addSpacing(24);
    action_ = new TalvoButton({fields_.actionLabel, fields_.onAction, TalvoButtonVariant::primary,
                               TalvoButtonSize::large, nullptr, false, false},
                              column_);
    action_->setObjectName(QStringLiteral("talvo-empty-action"));
    col->addWidget(action_, 0, Qt::AlignHCenter);
  }
  // The scroll area takes ownership of the content here, after its layout is complete.
  scroll_->setWidget(content_);
  content_->setAutoFillBackground(false);  // setWidget turned it on: the page shows through
  // This has to come last: it uses both the scroll area and the content.
  applyMetrics();
}

// The search starts at the parent, so this widget's own scroll area, which is a child, does not
// count. A scroll area at any depth above does.
bool TalvoEmptyState::isUnbounded() const {
  // Inside a scrolling parent nothing limits the height.
  for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
  }
  return false;
}

TalvoEmptyState::Metrics TalvoEmptyState::currentMetrics() const {
  return metricsFor(isUnbounded() ? std::nullopt : std::optional<qreal>(height()),
                    fields_.illustrationHeight);
}

void TalvoEmptyState::applyMetrics() {
  const Metrics m = currentMetrics();
  if (illustration_) {
    const auto* image = static_cast<Illustration*>(illustration_);
    QSizeF natural = image->natural();
    const qreal h = m.illustrationHeight;
    // The width follows the picture's ratio and is then capped at 420. At a height of 192, a 400
    // by 200 picture gets 384 by 192; a 600 by 200 one would need 576, so it gets a box 420 wide
    // and is drawn smaller inside it. A natural height of zero falls back to a square.
    const qreal w = natural.height() > 0 ? natural.width() * h / natural.height() : h;
    illustration_->setFixedSize(int(std::min(w, kMaxWidth)), int(std::round(h)));
  }
  content_->setMinimumHeight(int(m.minContentHeight));
  const bool unbounded = isUnbounded();
  // In a scrolling parent the outer area does the scrolling, so an inner bar is ruled out.
  scroll_->setVerticalScrollBarPolicy(unbounded ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // The size hints depend on the values just set, so the parent's layout must ask for them again.
  updateGeometry();
}

QSize TalvoEmptyState::sizeHint() const {
  return {int(kMaxWidth + 2 * kPadding), heightForWidth(int(kMaxWidth + 2 * kPadding))};
}

int TalvoEmptyState::heightForWidth(int width) const {
  QLayout* layout = content_->layout();
  const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                            : layout->totalSizeHint().height();
  // The layout reports only what the texts and picture need; the minimum from applyMetrics() can
  // be larger.
  return std::max(h, content_->minimumHeight());
}

QSize TalvoEmptyState::minimumSizeHint() const {
  // Unbounded, the state is as tall as its content: a list must not squeeze it.
  return {0, isUnbounded() ? heightForWidth(width() > 0 ? width() : sizeHint().width()) : 0};
}

void TalvoEmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout places the scroll area, so it must follow the widget's rectangle here, and the
  // metrics must follow the new height.
  scroll_->setGeometry(rect());
  applyMetrics();
}

bool TalvoEmptyState::event(QEvent* event) {
  // A new parent can lie inside or outside a scroll area, which switches between the two sizing
  // cases.
  if (event->type() == QEvent::ParentChange) applyMetrics();
  return QWidget::event(event);
}

// No illustration asset is set, so the base class takes its icon box path. Label and callback are
// passed on unchecked, because the base constructor already drops the button unless both are
// there.
TalvoEmptyState::Fields TalvoErrorState::emptyStateFields(const Fields& fields) {
  TalvoEmptyState::Fields out;
  out.message = fields.message;
  out.title = fields.title;
  out.actionLabel = fields.retryLabel;
  out.onAction = fields.onRetry;
  out.icon = vexa::ui::findIcon(u"error");
  out.illustrationHeight = 240;
  return out;
}

// The conversion is static, so it can run before the base class is constructed.
TalvoErrorState::TalvoErrorState(Fields fields, QWidget* parent)
    : TalvoEmptyState(emptyStateFields(fields), parent) {}

}  // namespace talvo
