/*
 * Arranges the main frame of the app for narrow and desktop windows and draws the navigation rail
 * of the desktop form. Both containers are built once, and relayout() moves the same app bar and
 * body between them when the window crosses the desktop limit. It runs at the end of construction
 * and then on each metrics change the environment reports. The rail paints and hit-tests with the
 * same rectangles; a tap only calls onSelected, and the highlight moves when setNavigation()
 * brings a new index.
 */
#include "design_system/talvo_adaptive_scaffold.h"

#include "design_system/talvo_painting.h"
#include "design_system/talvo_responsive.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {
namespace {

// fromRgba keeps the alpha of the colour value, which the plain QColor(QRgb) constructor would
// drop.
QColor tok(bool dark, QRgb light, QRgb darkValue) {
  return QColor::fromRgba(dark ? darkValue : light);
}

constexpr int kRailWidth = 80, kRailExtendedWidth = 256, kItemHeight = 64, kExtendedItemHeight = 56;
constexpr int kRailTop = 12;

}  // namespace

TalvoAdaptiveScaffold::TalvoAdaptiveScaffold(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  narrow_ = new QWidget(this);
  auto* narrowColumn = new QVBoxLayout(narrow_);
  narrowColumn->setContentsMargins(0, 0, 0, 0);
  narrowColumn->setSpacing(0);

  wide_ = new QWidget(this);
  auto* row = new QHBoxLayout(wide_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The rail gets its own copies of the destinations and the callback. setNavigation() later
  // replaces the destinations and the index, but the callback stays the one given here.
  rail_ = new TalvoNavigationRail(fields_.destinations, fields_.selectedIndex, fields_.onSelected,
                                  wide_);
  rail_->setObjectName(QStringLiteral("talvo-navigation-rail"));
  divider_ = new QWidget(wide_);
  divider_->setFixedWidth(1);
  divider_->setAutoFillBackground(true);
  QPalette palette = divider_->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(TalvoColors::line));
  divider_->setPalette(palette);
  wideColumn_ = new QWidget(wide_);
  auto* column = new QVBoxLayout(wideColumn_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row->addWidget(rail_);
  row->addWidget(divider_);
  // The stretch gives this column all the width that the rail and the 1-pixel divider leave.
  row->addWidget(wideColumn_, 1);

  stack->addWidget(narrow_);
  stack->addWidget(wide_);
  // Must come last, since it uses the rail and both columns. It is also what first puts the app
  // bar and the body into a layout.
  relayout();
}

// Read from the app bar's current parent, so the answer follows each move between the two columns.
QWidget* TalvoAdaptiveScaffold::appBarHolder() const {
  return fields_.appBar ? fields_.appBar->parentWidget() : nullptr;
}

bool TalvoAdaptiveScaffold::event(QEvent* event) {
  // The environment is looked up from this widget's place in the tree, so the connection waits
  // until the widget is shown or given a parent. The flag keeps later shows from connecting again,
  // which would run relayout() several times for each change.
  if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) && !hooked_) {
    hooked_ = true;
    connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::windowMetricsChanged, this,
            [this] { relayout(); });
    relayout();
  }
  return QWidget::event(event);
}

void TalvoAdaptiveScaffold::relayout() {
  const bool desktop = TalvoResponsive::isDesktop(this);
  const bool extended = TalvoResponsive::windowClass(this) == TalvoWindowClass::wide;
  // Set before the early return below: a window growing from 1300 to 1500 pixels stays a desktop
  // one, yet its rail has to become extended.
  rail_->setExtended(extended);
  // desktop_ starts as false, so without built_ the first call on a narrow window would return
  // here and place nothing.
  if (built_ && desktop == desktop_) return;
  built_ = true;
  desktop_ = desktop;
  auto* narrowColumn = static_cast<QVBoxLayout*>(narrow_->layout());
  auto* wideColumn = static_cast<QVBoxLayout*>(wideColumn_->layout());
  // Move the app bar and the body into the layout of this width; the bottom bar exists only
  // on narrow windows.
  QVBoxLayout* target = desktop ? wideColumn : narrowColumn;
  // Adding a widget to the other column also gives it a new parent, and Qt hides a widget when its
  // parent changes; hence the show() calls further down. The order of the calls is the order from
  // top to bottom.
  if (fields_.appBar) target->addWidget(fields_.appBar);
  if (fields_.body) target->addWidget(fields_.body, 1);
  if (fields_.bottomBar) {
    if (desktop) {
      fields_.bottomBar->hide();
    } else {
      // Qt takes a widget out of its old place before adding it again, so the bottom bar ends up
      // below the body after each return to the narrow form.
      narrowColumn->addWidget(fields_.bottomBar);
      fields_.bottomBar->show();
    }
  }
  if (fields_.appBar) fields_.appBar->show();
  if (fields_.body) fields_.body->show();
  narrow_->setVisible(!desktop);
  wide_->setVisible(desktop);
}

void TalvoAdaptiveScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), tok(Theme::isDark(this), TalvoColors::page, TalvoColors::pageDark));
}

TalvoNavigationRail::TalvoNavigationRail(std::vector<TalvoAdaptiveDestination> destinations,
                                         int selectedIndex, std::function<void(int)> onSelected,
                                         QWidget* parent)
    : QWidget(parent),
      destinations_(std::move(destinations)),
      selected_(selectedIndex),
      onSelected_(std::move(onSelected)) {
  // The width is fixed to the size hint, so each change of the hint needs updateGeometry() for the
  // layout to notice it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setCursor(Qt::PointingHandCursor);
}

void TalvoAdaptiveScaffold::setNavigation(std::vector<TalvoAdaptiveDestination> destinations,
                                          int selectedIndex) {
  fields_.destinations = destinations;
  fields_.selectedIndex = selectedIndex;
  // The argument is moved only here, after fields_ has taken its copy.
  rail_->setDestinations(std::move(destinations), selectedIndex);
}

void TalvoNavigationRail::setDestinations(std::vector<TalvoAdaptiveDestination> destinations,
                                          int selectedIndex) {
  destinations_ = std::move(destinations);
  selected_ = selectedIndex;
  updateGeometry();
  update();
}

void TalvoNavigationRail::setExtended(bool extended) {
  // Window metrics can change often during a resize; an unchanged state causes no new layout or
  // repaint.
  if (extended == extended_) return;
  extended_ = extended;
  updateGeometry();
  update();
}

QString TalvoNavigationRail::badgeText(int index) const {
  // An index outside the list, such as the -1 of no selection, gives an empty text, as does a
  // count of 0 or less.
  if (index < 0 || index >= destinationCount()) return {};
  const int count = destinations_[size_t(index)].badgeCount;
  return count > 0 ? QString::number(count) : QString();
}

QSize TalvoNavigationRail::sizeHint() const {
  const int itemHeight = extended_ ? kExtendedItemHeight : kItemHeight;
  // Four destinations need 80 by 12 + 4 * 64 = 268 pixels, or 256 by 12 + 4 * 56 = 236 when
  // extended.
  return {extended_ ? kRailExtendedWidth : kRailWidth, kRailTop + itemHeight * destinationCount()};
}

// The rows touch each other and span the full width, so there is no dead strip between them. Index
// 2 starts at 12 + 2 * 64 = 140, or at 124 when extended.
QRect TalvoNavigationRail::destinationRect(int index) const {
  const int itemHeight = extended_ ? kExtendedItemHeight : kItemHeight;
  return {0, kRailTop + index * itemHeight, width(), itemHeight};
}

// QWidget's own handler ignores the press, and Qt would then send the release to a parent instead
// of the rail.
void TalvoNavigationRail::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TalvoNavigationRail::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < destinationCount(); ++i) {
    if (destinationRect(i).contains(event->position().toPoint())) {
      if (onSelected_) {
        // Works on a copy because the callback may rebuild the navigation and destroy this rail
        // while it runs. Nothing of the rail is used after the call.
        auto call = onSelected_;
        call(i);
      }
      return;
    }
  }
}

void TalvoNavigationRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = Theme::isDark(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QColor brand = tok(dark, TalvoColors::brand, TalvoColors::brandDarkText);
  const QColor muted = tok(dark, TalvoColors::muted, TalvoColors::mutedDark);
  const QColor tint = tok(dark, TalvoColors::tint, TalvoColors::tintDark);
  const TalvoTextTheme& text = Theme::of(this).textTheme;
  const auto* icons = vexa::ui::IconRegistry::instance();
  const qreal scale = vexa::ui::Environment::of(this).textScaleFactor();
  for (int i = 0; i < destinationCount(); ++i) {
    const auto& destination = destinations_[size_t(i)];
    const bool selected = i == selected_;
    const QRectF item = destinationRect(i);
    const QColor color = selected ? brand : muted;
    QRectF iconRect;
    QRectF labelRect;
    if (extended_) {
      // At the extended width of 256 the pill runs from x 12 to 244. Left to right, the icon
      // starts at 28 and the label covers 64 to 232; right to left, the icon starts at 204 and the
      // label covers 24 to 192.
      const QRectF pill = item.adjusted(12, 6, -12, -6);
      if (selected) fillRounded(painter, pill, TalvoBorderRadius::circular(999), tint);
      const qreal iconX = rtl ? pill.right() - 16 - 24 : pill.left() + 16;
      iconRect = QRectF(iconX, item.center().y() - 12, 24, 24);
      labelRect =
          rtl ? QRectF(pill.left() + 12, pill.top(), iconX - 12 - pill.left() - 12, pill.height())
              : QRectF(iconX + 24 + 12, pill.top(), pill.right() - iconX - 24 - 24, pill.height());
    } else {
      // With the collapsed width of 80 the indicator runs from x 12 to 68 and the icon from 28 to
      // 52. The label sits 38 to 58 pixels below the item's top, inside its 64.
      const QRectF indicator(item.center().x() - 28, item.top() + 4, 56, 32);
      if (selected) fillRounded(painter, indicator, TalvoBorderRadius::circular(16), tint);
      iconRect = QRectF(item.center().x() - 12, indicator.center().y() - 12, 24, 24);
      labelRect = QRectF(item.left() + 2, indicator.bottom() + 2, item.width() - 4, 20);
    }
    // A destination without an icon, or a missing registry, still gets its badge and label.
    if (destination.icon && icons) {
      const QImage image =
          icons->render(*destination.icon, 24, color, layoutDirection(), devicePixelRatioF());
      if (!image.isNull()) painter.drawImage(iconRect.topLeft(), image);
    }
    const QString badge = badgeText(i);
    if (!badge.isEmpty()) {
      const TalvoTextStyle style = text.labelSmall.withColor(QColor(Qt::white));
      TalvoTextBlock block{badge, style, Qt::AlignHCenter, scale, layoutDirection(), 1};
      // At least as wide as it is high: a text 5 wide gives 16, one 14 wide gives 22. The badge is
      // centred on the icon's upper trailing corner, which is the left one in right-to-left
      // layouts.
      const qreal w = std::max<qreal>(16, block.naturalWidth() + 8);
      const qreal x = rtl ? iconRect.left() - w / 2 : iconRect.right() - w / 2;
      const QRectF box(x, iconRect.top() - 6, w, 16);
      fillRounded(painter, box, TalvoBorderRadius::circular(8),
                  QColor::fromRgba(TalvoColors::error));
      block.paint(painter, box.adjusted(0, (16 - block.heightFor(w)) / 2, 0, 0));
    }
    const TalvoTextStyle labelStyle =
        text.labelLarge.withWeight(selected ? 600 : 500).withColor(color);
    TalvoTextBlock label{destination.label,
                         labelStyle,
                         extended_ ? Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter)
                                   : Qt::Alignment(Qt::AlignHCenter),
                         scale,
                         layoutDirection(),
                         1};
    label.paint(painter, labelRect);
  }
}

}  // namespace talvo
