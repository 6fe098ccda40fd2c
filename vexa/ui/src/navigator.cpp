/*
 * Keeps a stack of routes, shows the ones that are not covered, and animates them in and out. A
 * call that changes the stack edits routes_ first, then stackDidChange() updates visibility,
 * current state and focus, and then a transition runs where one is wanted. Popped routes live in
 * leaving_ until their animation ends, whereas routes displaced by a push belong to that
 * transition's finish handler. A push returns a task that waits on the route's completer. Back
 * requests on a page go to nested navigators before the page itself.
 */
#include "vexa/ui/navigator.h"

#include "vexa/ui/environment.h"
#include "vexa/ui/result_completer.h"

#include <QApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace vexa::ui {

Navigator::Navigator(QWidget* parent) : QWidget(parent) {}

Navigator::~Navigator() {
  // Runs the finish handlers while the members still exist; displaced routes are held by those
  // handlers alone and would otherwise leak.
  finishAnimations();
  leaving_.clear();
  // Top first, as a stack unwinds; each route completes with null.
  while (!routes_.empty()) routes_.pop_back();
}

std::vector<Route*> Navigator::routes() const {
  std::vector<Route*> out;
  out.reserve(routes_.size());
  for (const auto& route : routes_) out.push_back(route.get());
  return out;
}

bool Navigator::contains(const Route* route) const { return indexOf(route) >= 0; }

int Navigator::indexOf(const Route* route) const {
  for (size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i].get() == route) return static_cast<int>(i);
  }
  return -1;
}

void Navigator::installRoute(Route* route) {
  route->install(this);
  // Overlays still leaving stay above a newly pushed route until they are gone.
  for (const auto& leaving : leaving_) {
    if (leaving->widget()) leaving->widget()->raise();
  }
}

QCoro::Task<QVariant> Navigator::push(std::unique_ptr<Route> route) {
  Route* pushed = route.get();
  routes_.push_back(std::move(route));
  installRoute(pushed);
  stackDidChange();
  emit routePushed(pushed);
  // This second pass, once the route has settled, can hide the pages it covers.
  startTransition(pushed, true, [this] { stackDidChange(); });
  return ResultCompleter::wait(pushed->completer_);
}

QCoro::Task<QVariant> Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  std::unique_ptr<Route> route = factory_ ? factory_(RouteSettings{name, arguments}) : nullptr;
  if (!route) {
    qWarning("vexa::ui::Navigator: no route named %s", qUtf8Printable(name));
    auto none = ResultCompleter::create();
    none->complete(QVariant());
    return ResultCompleter::wait(none);
  }
  return push(std::move(route));
}

// Swaps the top route; on an empty stack this is a plain push. The old route leaves the stack
// before the new one goes in, but is completed after the new one is installed.
QCoro::Task<QVariant> Navigator::pushReplacement(std::unique_ptr<Route> route,
                                                 const QVariant& result) {
  Route* old = currentRoute();
  std::unique_ptr<Route> replaced = old ? takeRoute(old) : nullptr;
  Route* pushed = route.get();
  routes_.push_back(std::move(route));
  installRoute(pushed);
  if (replaced) replaced->complete(result);
  stackDidChange();
  emit routePushed(pushed);
  // The replaced page stays drawn under the entering one until the transition ends.
  auto* keep = replaced.release();
  // std::function needs a copyable callable, so the route is captured as a raw pointer and this
  // handler owns it. dispose() accepts the null left by an empty stack.
  startTransition(pushed, true, [this, keep] {
    dispose(keep);
    stackDidChange();
  });
  return ResultCompleter::wait(pushed->completer_);
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(std::unique_ptr<Route> route,
                                                    RoutePredicate keep) {
  // Collected first and taken afterwards, because takeRoute() erases from routes_ and would
  // invalidate the iterator. With A, B, C from the bottom and keep matching A, removed is C, B; an
  // empty keep takes the whole stack.
  std::vector<Route*> removed;
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if (keep && keep(it->get())) break;
    removed.push_back(it->get());
  }
  std::vector<Route*> taken;
  for (Route* r : removed) taken.push_back(takeRoute(r).release());
  Route* pushed = route.get();
  routes_.push_back(std::move(route));
  installRoute(pushed);
  for (Route* r : taken) r->complete(QVariant());
  stackDidChange();
  emit routePushed(pushed);
  startTransition(pushed, true, [this, taken] {
    for (Route* r : taken) dispose(r);
    stackDidChange();
  });
  return ResultCompleter::wait(pushed->completer_);
}

bool Navigator::pop(const QVariant& result) {
  // The last route stays, and the false result tells handleBackRequest() that the request was not
  // used.
  if (routes_.size() <= 1) return false;
  Route* top = currentRoute();
  std::unique_ptr<Route> popped = takeRoute(top);
  stackDidChange();
  emit routePopped(top, result);
  top->notifyPopInvoked(true, result);
  top->complete(result);
  retire(std::move(popped), true);
  return true;
}

// True means the request was dealt with, even when the route refused to go; false means there was
// no route, or a willing one that is the last.
bool Navigator::maybePop(const QVariant& result) {
  Route* top = currentRoute();
  if (!top) return false;
  if (!top->canPop()) {
    top->notifyPopInvoked(false, result);
    return true;
  }
  return pop(result);
}

// Uses pop(), so canPop() is not consulted and the bottom route remains even if keep never
// matches.
void Navigator::popUntil(RoutePredicate keep) {
  while (routes_.size() > 1 && !(keep && keep(currentRoute()))) pop();
}

void Navigator::replace(Route* old, std::unique_ptr<Route> replacement) {
  const int index = indexOf(old);
  if (index < 0 || !replacement) return;
  Route* added = replacement.get();
  std::unique_ptr<Route> replaced = std::move(routes_[index]);
  routes_[index] = std::move(replacement);
  added->install(this);
  // Keep the stacking order: the new widget goes where the old one was.
  if (index + 1 < static_cast<int>(routes_.size()) && routes_[index + 1]->widget()) {
    added->widget()->stackUnder(routes_[index + 1]->widget());
  }
  stackDidChange();
  emit routeRemoved(replaced.get());
  emit routePushed(added);
  replaced->complete(QVariant());
  retire(std::move(replaced), false);
}

void Navigator::removeRoute(Route* route, const QVariant& result) {
  if (!contains(route)) return;
  // Has to be read before takeRoute() changes the top. A route removed from the top animates out;
  // one further down goes at once.
  const bool wasCurrent = route == currentRoute();
  std::unique_ptr<Route> removed = takeRoute(route);
  stackDidChange();
  emit routeRemoved(route);
  route->complete(result);
  retire(std::move(removed), wasCurrent);
}

// Takes over a route its caller has released; null is ignored.
void Navigator::dispose(Route* route) {
  if (!route) return;
  // Later, not now: the request may come from a widget of the route being dropped.
  if (route->widget()) route->widget()->hide();
  route->deleteLater();
}

std::unique_ptr<Route> Navigator::takeRoute(Route* route) {
  auto it = std::find_if(routes_.begin(), routes_.end(),
                         [route](const auto& held) { return held.get() == route; });
  if (it == routes_.end()) return nullptr;
  std::unique_ptr<Route> taken = std::move(*it);
  routes_.erase(it);
  return taken;
}

void Navigator::retire(std::unique_ptr<Route> route, bool animate) {
  if (!route) return;
  Route* leaving = route.get();
  QWidget* focus = QApplication::focusWidget();
  // Focus goes back just when the leaving overlay still has it or nothing does, so a move made by
  // other code stands.
  if (leaving->focusBefore_ && leaving->widget() &&
      (!focus || focus == leaving->widget() || leaving->widget()->isAncestorOf(focus))) {
    leaving->focusBefore_->setFocus(Qt::OtherFocusReason);
  }
  if (!animate) {
    dispose(route.release());
    return;
  }
  if (leaving->widget()) leaving->widget()->raise();
  // The route has to be in leaving_ before the transition starts: an instant transition runs the
  // handler inside the call, and the handler looks the route up there.
  leaving_.push_back(std::move(route));
  startTransition(leaving, false, [this, leaving] {
    auto it = std::find_if(leaving_.begin(), leaving_.end(),
                           [leaving](const auto& held) { return held.get() == leaving; });
    if (it == leaving_.end()) return;
    dispose(it->release());
    leaving_.erase(it);
    stackDidChange();
  });
}

// Runs the route's transition and calls done at its end, or before returning when there is nothing
// to animate. Leaving runs the value from 1 to 0 over the reverse duration.
void Navigator::startTransition(Route* route, bool entering, std::function<void()> done) {
  const bool instant = Environment::of(this).reducedMotion() ||
                       route->transition() == RouteTransition::none || !route->widget();
  const int durationMs =
      entering ? route->transitionDurationMs() : route->reverseTransitionDurationMs();
  if (instant || durationMs <= 0) {
    if (entering) route->finishTransition();
    done();
    return;
  }
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(entering ? 0.0 : 1.0);
  animation->setEndValue(entering ? 1.0 : 0.0);
  animation->setDuration(durationMs);
  animation->setEasingCurve(route->transitionCurve());
  // The route may be destroyed before the animation ends, so the handlers check this pointer.
  QPointer<Route> target(route);
  // Sets the first frame now, so the route is not drawn in its settled place first.
  route->applyTransition(entering ? 0.0 : 1.0);
  connect(animation, &QVariantAnimation::valueChanged, this, [target](const QVariant& value) {
    if (target) target->applyTransition(value.toReal());
  });
  connect(animation, &QVariantAnimation::finished, this,
          [this, animation, target, entering, done = std::move(done)] {
            animations_.erase(std::remove(animations_.begin(), animations_.end(), animation),
                              animations_.end());
            animation->deleteLater();
            if (target && entering) {
              // Cleared before done() runs, since the stackDidChange() in there reads entering_ to
              // decide whether the page below can be hidden.
              target->entering_ = false;
              target->finishTransition();
            }
            done();
          });
  animations_.emplace_back(animation);
  route->entering_ = entering;
  animation->start();
}

bool Navigator::isAnimating() const {
  return std::any_of(animations_.begin(), animations_.end(), [](const auto& animation) {
    return animation && animation->state() == QAbstractAnimation::Running;
  });
}

void Navigator::finishAnimations() {
  // Jumping to the end runs each finished handler, which may start no new animation.
  auto running = animations_;
  // Loops over a copy because the finished handler erases its animation from animations_.
  for (const auto& animation : running) {
    if (animation) animation->setCurrentTime(animation->duration());
  }
}

void Navigator::stackDidChange() {
  // From the top down, routes are drawn until the first opaque one that is settled; a page
  // still entering leaves the one below it visible.
  bool covered = false;
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    Route* route = it->get();
    QWidget* widget = route->widget();
    if (widget) widget->setVisible(!covered);
    if (route->opaque() && !route->entering_) covered = true;
  }
  // Comparing with the state remembered from the last pass limits currentChanged to real changes.
  // An overlay that becomes current takes the focus, also when that happens because the route
  // above it has gone.
  for (const auto& route : routes_) {
    const bool current = route.get() == currentRoute();
    if (current != route->wasCurrent_) {
      route->wasCurrent_ = current;
      if (current && !route->opaque() && route->takesFocus()) takeFocus(route.get());
      emit route->currentChanged(current);
    }
  }
  emit stackChanged();
}

void Navigator::takeFocus(Route* route) {
  // An overlay holds the keyboard: focus goes into it, or to its host when its content takes
  // none, so keys never reach the page below the barrier. The focus it took comes back when
  // the overlay leaves.
  if (!route->focusBefore_) route->focusBefore_ = QApplication::focusWidget();
  // focusTarget() may be null or may not accept the focus, so where the focus ended up is checked
  // afterwards.
  if (QWidget* target = route->focusTarget()) target->setFocus(Qt::OtherFocusReason);
  QWidget* focus = QApplication::focusWidget();
  QWidget* host = route->widget();
  if (host && focus != host && !host->isAncestorOf(focus)) host->setFocus(Qt::OtherFocusReason);
}

std::vector<Navigator*> Navigator::nestedNavigatorsOf(Route* route) const {
  std::vector<Navigator*> nested;
  if (!route || !route->widget()) return nested;
  const QWidget* focus = QApplication::focusWidget();
  for (Navigator* candidate : route->widget()->findChildren<Navigator*>()) {
    // findChildren() also finds navigators nested deeper; those get their turn through their own
    // parent's handleBackRequest().
    if (candidate->parentNavigator() != this || !candidate->isVisibleTo(route->widget())) continue;
    // The navigator holding the keyboard focus gets the request first.
    if (focus && candidate->isAncestorOf(focus)) {
      nested.insert(nested.begin(), candidate);
    } else {
      nested.push_back(candidate);
    }
  }
  return nested;
}

bool Navigator::handleBackRequest() {
  Route* top = currentRoute();
  if (!top) return false;
  if (!top->opaque()) return maybePop();
  for (Navigator* nested : nestedNavigatorsOf(top)) {
    // A nested navigator down to its last, willing route returns false, so the request moves on to
    // the next one and finally to this navigator's own page.
    if (nested->handleBackRequest()) return true;
  }
  if (!top->canPop()) {
    top->notifyPopInvoked(false, QVariant());
    return true;
  }
  return maybePop();
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  return nullptr;
}

Navigator* Navigator::rootOf(const QWidget* widget) {
  Navigator* root = nullptr;
  for (Navigator* n = of(widget); n; n = n->parentNavigator()) root = n;
  return root;
}

// Starts at the parent widget, because of() counts the widget it is given and would return this
// navigator itself.
Navigator* Navigator::parentNavigator() const { return of(parentWidget()); }

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (const auto& route : routes_) route->layout(rect());
  // Leaving routes are still on screen and have to follow the new size until they are gone.
  for (const auto& route : leaving_) route->layout(rect());
}

}  // namespace vexa::ui
