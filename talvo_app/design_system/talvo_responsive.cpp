/*
 * Derives page widths, gutters and grid columns from the window's width. The functions on a widget
 * read that width from its Environment and pass it to the ones on a number. TalvoPageWidth uses
 * the window class for its padding, from which come the child's width, place and height, worked
 * out again on a resize, a layout request or a change of window metrics. TalvoDockScope marks a
 * subtree that descendants can look up.
 */
#include "design_system/talvo_responsive.h"

#include "vexa/ui/environment.h"
#include "vexa/ui/view_scope.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace talvo {

QString toString(TalvoWindowClass windowClass) {
  // Indexed by the enum's value, so the names must keep the order of TalvoWindowClass.
  static const char* names[] = {"compact", "medium", "expanded", "wide"};
  return QStringLiteral("TalvoWindowClass.") + QLatin1String(names[int(windowClass)]);
}

TalvoWindowClass TalvoResponsive::windowClassFor(qreal w) {
  // Each bound belongs to the class above it: 600 is already medium and 1440 already wide.
  if (w < 600) return TalvoWindowClass::compact;
  if (w < 1024) return TalvoWindowClass::medium;
  if (w < 1440) return TalvoWindowClass::expanded;
  return TalvoWindowClass::wide;
}

qreal TalvoResponsive::pageMaxWidthFor(TalvoWindowClass windowClass) {
  switch (windowClass) {
    case TalvoWindowClass::compact:
      return 600;
    case TalvoWindowClass::medium:
      return 960;
    case TalvoWindowClass::expanded:
      return 1200;
    case TalvoWindowClass::wide:
      return 1360;
  }
  return 600;
}

qreal TalvoResponsive::pageGutterFor(qreal w) {
  const TalvoWindowClass windowClass = windowClassFor(w);
  const qreal base = windowClass == TalvoWindowClass::compact ? 20 : 24;
  // Past the page's maximum width the spare space is split between the sides: 1600 gives (1600 -
  // 1360) / 2 + 24 = 144. In a narrower window the second term falls below the base, which then
  // wins: 1100 gives 24.
  return std::max(base, (w - pageMaxWidthFor(windowClass)) / 2 + base);
}

int TalvoResponsive::gridColumnsFor(qreal w, int maxColumns, qreal tileWidth) {
  const TalvoWindowClass windowClass = windowClassFor(w);
  qreal available = std::min(w, pageMaxWidthFor(windowClass));
  available -= windowClass == TalvoWindowClass::compact ? 40 : 48;
  available = std::max<qreal>(available, 0);
  // n tiles have n - 1 gaps of 12, so adding one gap to the space lets it be divided by tile plus
  // gap. A window of 800 leaves 752; with tiles of 180 that is 764 / 192, so 3 columns.
  const int columns = int(std::floor((available + 12) / (tileWidth + 12)));
  // std::clamp needs its upper bound not below the lower, so a maxColumns of 0 or less counts as
  // 1.
  return std::clamp(columns, 1, std::max(1, maxColumns));
}

qreal TalvoResponsive::windowWidth(const QWidget* context) {
  return vexa::ui::Environment::of(context).windowSize().width();
}

TalvoWindowClass TalvoResponsive::windowClass(const QWidget* c) {
  return windowClassFor(windowWidth(c));
}
bool TalvoResponsive::isCompact(const QWidget* c) {
  return windowClass(c) == TalvoWindowClass::compact;
}
bool TalvoResponsive::isTablet(const QWidget* c) {
  return windowClass(c) == TalvoWindowClass::medium;
}
bool TalvoResponsive::isDesktop(const QWidget* c) { return windowWidth(c) >= 1024; }
qreal TalvoResponsive::pageMaxWidth(const QWidget* c) { return pageMaxWidthFor(windowClass(c)); }
qreal TalvoResponsive::pageGutter(const QWidget* c) { return pageGutterFor(windowWidth(c)); }
int TalvoResponsive::gridColumnsFor(const QWidget* c, int maxColumns, qreal tileWidth) {
  return gridColumnsFor(windowWidth(c), maxColumns, tileWidth);
}

TalvoPageWidth::TalvoPageWidth(QWidget* child, qreal maxWidth, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth) {
  // Makes this widget the child's owner, so the two are deleted together; the child must not be
  // null.
  child_->setParent(this);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

qreal TalvoPageWidth::sidePadding() const { return TalvoResponsive::isCompact(this) ? 20 : 28; }

int TalvoPageWidth::childWidthFor(int width) const {
  // The padding comes off inside the band: at width 1000, maximum 840 and padding 28 the child
  // gets 784, which childRect places at x = 108.
  const qreal band = std::min<qreal>(width, maxWidth_);
  return std::max(0, int(band - 2 * sidePadding()));
}

QRect TalvoPageWidth::childRect() const {
  const int w = childWidthFor(width());
  return {(width() - w) / 2, 0, w, height()};
}

QSize TalvoPageWidth::sizeHint() const {
  const QSize child = child_->sizeHint();
  const int w = int(std::min<qreal>(maxWidth_, child.width() + 2 * sidePadding()));
  return {w, heightForWidth(w)};
}

QSize TalvoPageWidth::minimumSizeHint() const {
  return {int(2 * sidePadding()), child_->minimumSizeHint().height()};
}

int TalvoPageWidth::heightForWidth(int width) const {
  const int w = childWidthFor(width);
  return child_->hasHeightForWidth() ? child_->heightForWidth(w) : child_->sizeHint().height();
}

void TalvoPageWidth::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  child_->setGeometry(childRect());
}

bool TalvoPageWidth::event(QEvent* event) {
  // No QLayout manages the child, so a change in its size hint is passed up and the child placed
  // again here, even when this widget's own size stays the same.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    child_->setGeometry(childRect());
  }
  // Connects once; without hooked_ each later show would add another connection and repeat the
  // work.
  if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) && !hooked_) {
    hooked_ = true;
    // The side padding follows the window class.
    connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::windowMetricsChanged, this,
            [this] {
              updateGeometry();
              child_->setGeometry(childRect());
            });
  }
  return QWidget::event(event);
}

namespace {
using DockScope = vexa::ui::ScopedValue<TalvoDockScope>;
}

void TalvoDockScope::provide(QWidget* host, qreal clearance) {
  DockScope::provide(host, TalvoDockScope{clearance},
                     [](const void*, const void*) { return false; });
}

std::optional<qreal> TalvoDockScope::maybeClearanceOf(const QWidget* context, QObject* dependant,
                                                      std::function<void()> onChange) {
  if (!DockScope::maybeOf(context, dependant, std::move(onChange))) return std::nullopt;
  // A zero here still means a scope was found, so callers must tell it from nullopt by has_value()
  // and not by the number.
  return 0.0;
}

}  // namespace talvo
