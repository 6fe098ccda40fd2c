/*
 * Ties one screen's widget to a place in a Navigator and to a result that others can await.
 * install builds the widget, tags it with its route and lays it out; applyTransition moves or
 * fades it by a progress value, and finishTransition puts it at rest. Waiting coroutines share
 * ownership of the completer, so a result stays readable after the route is gone.
 */
#include "vexa/ui/route.h"

#include "transition_effects.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/result_completer.h"

#include <QWidget>

namespace vexa::ui {
namespace {
constexpr const char* kRouteProperty = "_vexa_ui_route";
}

Route::Route(RouteSettings settings)
    : settings_(std::move(settings)), completer_(ResultCompleter::create()) {}

Route::~Route() {
  // Awaiters never hang on a route that went away without a result.
  completer_->complete(QVariant());
  delete widget_.data();
}

bool Route::isActive() const { return navigator_ && navigator_->contains(this); }

bool Route::isCurrent() const { return navigator_ && navigator_->currentRoute() == this; }

bool Route::isFirst() const { return navigator_ && navigator_->indexOf(this) == 0; }

void Route::setOnPopInvoked(std::function<void(bool, const QVariant&)> handler) {
  onPopInvoked_ = std::move(handler);
}

QCoro::Task<QVariant> Route::result() const { return ResultCompleter::wait(completer_); }

bool Route::isCompleted() const { return completer_->isCompleted(); }

// Only the current route of a navigator that can pop goes through pop; otherwise the route is
// taken out of its place directly. A route its navigator does not contain is left alone.
void Route::close(const QVariant& result) {
  if (!isActive()) return;
  if (isCurrent() && navigator_->canPop()) {
    navigator_->pop(result);
  } else {
    navigator_->removeRoute(this, result);
  }
}

// Walks up the parents, so a widget deep inside a page finds the route that install tagged. The
// nearest tag wins, which matters with nested navigators.
Route* Route::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant held = w->property(kRouteProperty);
    if (held.isValid()) return qobject_cast<Route*>(held.value<QObject*>());
  }
  return nullptr;
}

void Route::install(Navigator* navigator) {
  navigator_ = navigator;
  widget_ = createWidget(navigator);
  // A builder may have ignored the parent it was given. Reparenting hides a widget, so this has to
  // come before show.
  if (widget_->parentWidget() != navigator) widget_->setParent(navigator);
  widget_->setProperty(kRouteProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  layout(navigator->rect());
  widget_->show();
  widget_->raise();
}

void Route::complete(const QVariant& result) {
  if (completer_->isCompleted()) return;
  // Emitted before the completer is marked, so directly connected handlers run ahead of the
  // awaiters and still see isCompleted() as false.
  emit completed(result);
  completer_->complete(result);
}

void Route::notifyPopInvoked(bool didPop, const QVariant& result) {
  if (onPopInvoked_) onPopInvoked_(didPop, result);
}

void Route::layout(const QRect& area) {
  // Kept because the transitions measure their offsets from this area and finishTransition returns
  // the widget to it.
  area_ = area;
  if (widget_) widget_->setGeometry(area);
}

void Route::applyTransition(qreal t) {
  if (!widget_) return;
  const bool rtl = widget_->layoutDirection() == Qt::RightToLeft;
  switch (transition()) {
    case RouteTransition::none:
      break;
    case RouteTransition::fade:
      detail::setWidgetOpacity(widget_, t);
      break;
    case RouteTransition::slide: {
      // From the end edge: the right in left-to-right layouts, the left in right-to-left ones.
      const int dx = qRound((1.0 - t) * area_.width()) * (rtl ? -1 : 1);
      // At t = 0.25 in an area 400 wide, dx is 300, or -300 in right-to-left; at t = 1 it is 0.
      widget_->move(area_.topLeft() + QPoint(dx, 0));
      break;
    }
    case RouteTransition::slideUp:
      widget_->move(area_.topLeft() + QPoint(0, qRound((1.0 - t) * area_.height())));
      break;
  }
}

// Resets both opacity and geometry whichever transition ran, so one that was cut short leaves no
// fade or offset behind.
void Route::finishTransition() {
  if (!widget_) return;
  detail::setWidgetOpacity(widget_, 1.0);
  layout(area_);
}

PageRoute::PageRoute(Builder builder, RouteSettings settings, RouteTransition transition,
                     bool fullscreenDialog)
    : Route(std::move(settings)),
      builder_(std::move(builder)),
      transition_(transition),
      fullscreenDialog_(fullscreenDialog) {}

RouteTransition PageRoute::transition() const {
  return fullscreenDialog_ ? RouteTransition::slideUp : transition_;
}

QWidget* PageRoute::createWidget(QWidget* parent) {
  QWidget* page = builder_ ? builder_(parent) : nullptr;
  if (!page) page = new QWidget(parent);
  page->setAutoFillBackground(true);
  return page;
}

}  // namespace vexa::ui
