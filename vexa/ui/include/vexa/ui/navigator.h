#pragma once

#include "vexa/ui/route.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVariantAnimation;

namespace vexa::ui {

// A stack of routes drawn inside this widget: pages fill it, overlays draw over the page below.
// Navigators nest (a page may hold its own navigator); a back request goes to the innermost one
// that can act on it. Transitions are skipped when the environment asks for reduced motion.
class Navigator : public QWidget {
  Q_OBJECT

 public:
  using RouteFactory = std::function<std::unique_ptr<Route>(const RouteSettings&)>;
  using RoutePredicate = std::function<bool(Route*)>;

  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // Named routes ("/address", "/webView"): the factory builds the route for a name and its
  // arguments, or returns null for a name it does not know.
  void setRouteFactory(RouteFactory factory) { factory_ = std::move(factory); }

  // Each returns the pushed route's result.
  QCoro::Task<QVariant> push(std::unique_ptr<Route> route);
  // Null result at once (and a warning) when the factory knows no such name.
  QCoro::Task<QVariant> pushNamed(const QString& name, const QVariant& arguments = {});
  // Replaces the current route, which completes with `result`.
  QCoro::Task<QVariant> pushReplacement(std::unique_ptr<Route> route, const QVariant& result = {});
  // Pushes `route`, then removes the routes below it until `keep` holds for one.
  QCoro::Task<QVariant> pushAndRemoveUntil(std::unique_ptr<Route> route, RoutePredicate keep);

  // Pops the current route with `result`, refusing only when it is the last one (a navigator
  // never shows nothing). Does not ask the route.
  bool pop(const QVariant& result = {});
  // Asks the current route first: one that refuses is told (didPop false) and stays. True when
  // the request was handled (popped or refused), false when there is nothing to pop.
  bool maybePop(const QVariant& result = {});
  // Pops until `keep` holds for the current route (the first route always stays).
  void popUntil(RoutePredicate keep);
  // Puts `replacement` where `old` is; `old` completes with null.
  void replace(Route* old, std::unique_ptr<Route> replacement);
  // Removes `route` from anywhere on the stack; it completes with `result`.
  void removeRoute(Route* route, const QVariant& result = {});

  bool canPop() const { return routes_.size() > 1; }
  Route* currentRoute() const { return routes_.empty() ? nullptr : routes_.back().get(); }
  std::vector<Route*> routes() const;
  bool contains(const Route* route) const;
  int indexOf(const Route* route) const;

  // Back request (Esc, Alt+Left, the mouse's back button): overlays of this navigator first,
  // then the innermost visible nested navigator of the current page, then this stack.
  bool handleBackRequest();

  // Transitions still running.
  bool isAnimating() const;
  // Ends every running transition at once (tests and teardown).
  void finishAnimations();

  // The nearest navigator holding `widget` (or `widget` itself), and the outermost one.
  static Navigator* of(const QWidget* widget);
  static Navigator* rootOf(const QWidget* widget);
  // The navigator's own navigator, or null for a root.
  Navigator* parentNavigator() const;

 signals:
  void routePushed(vexa::ui::Route* route);
  void routePopped(vexa::ui::Route* route, const QVariant& result);
  void routeRemoved(vexa::ui::Route* route);
  void stackChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void installRoute(Route* route);
  void startTransition(Route* route, bool entering, std::function<void()> done);
  std::unique_ptr<Route> takeRoute(Route* route);
  void retire(std::unique_ptr<Route> route, bool animate);
  static void dispose(Route* route);
  static void takeFocus(Route* route);
  void stackDidChange();
  std::vector<Navigator*> nestedNavigatorsOf(Route* route) const;

  std::vector<std::unique_ptr<Route>> routes_;
  std::vector<std::unique_ptr<Route>> leaving_;  // popped, animating out
  std::vector<QPointer<QVariantAnimation>> animations_;
  RouteFactory factory_;
};

}  // namespace vexa::ui
