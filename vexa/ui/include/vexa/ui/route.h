#pragma once

#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace vexa::ui {

class Navigator;
class ResultCompleter;

struct RouteSettings {
  QString name;
  QVariant arguments;
};

enum class RouteTransition { none, fade, slide, slideUp };

// An entry of a navigator's stack. Its widget is built once when the route is installed and kept
// while the route is on the stack, so a covered page keeps its state. The route's result
// completes exactly once: with the popped value, or null when the route is replaced or removed.
class Route : public QObject {
  Q_OBJECT

 public:
  explicit Route(RouteSettings settings = {});
  ~Route() override;

  const RouteSettings& settings() const { return settings_; }
  Navigator* navigator() const { return navigator_; }
  QWidget* widget() const { return widget_; }

  bool isActive() const;   // on a navigator's stack
  bool isCurrent() const;  // the top of its navigator's stack
  bool isFirst() const;    // the bottom of its navigator's stack

  // Page routes cover what is below them; overlays (dialogs, sheets, menus) leave it visible.
  virtual bool opaque() const { return true; }
  virtual RouteTransition transition() const { return RouteTransition::slide; }
  virtual int transitionDurationMs() const { return 300; }
  // How long popping takes; the entering time unless a route says otherwise.
  virtual int reverseTransitionDurationMs() const { return transitionDurationMs(); }
  // The curve the navigator puts between time and applyTransition(); a route that curves its
  // parts itself answers linear.
  virtual QEasingCurve transitionCurve() const { return QEasingCurve(QEasingCurve::OutCubic); }

  // A route that refuses pops: maybe-pop and back requests leave it on the stack and tell it
  // through the pop-invoked handler (didPop false). A forced pop() still removes it.
  void setCanPop(bool canPop) { canPop_ = canPop; }
  virtual bool canPop() const { return canPop_; }
  void setOnPopInvoked(std::function<void(bool didPop, const QVariant& result)> handler);

  // Completes when the route leaves the stack. Any number of callers may await it; they
  // resume on a later turn of the event loop, never inside the pop itself.
  QCoro::Task<QVariant> result() const;
  bool isCompleted() const;

  // Pops this route with `result` wherever it is on the stack.
  void close(const QVariant& result = {});

  // The route whose widget holds `widget`, or null.
  static Route* of(const QWidget* widget);

 signals:
  void completed(const QVariant& result);
  void currentChanged(bool isCurrent);

 protected:
  // Builds the route's widget (once). `parent` is the navigator.
  virtual QWidget* createWidget(QWidget* parent) = 0;
  // Places the widget in the navigator's area; the default fills it.
  virtual void layout(const QRect& area);
  // Applies the transition at progress t (0 hidden, 1 shown). The default moves and fades the
  // whole widget by transition(); overlays animate their parts.
  virtual void applyTransition(qreal t);
  // Called when a transition ends or is skipped; the widget must look settled.
  virtual void finishTransition();
  // The widget that takes focus when the route becomes current.
  virtual QWidget* focusTarget() const { return widget_; }
  // False for an overlay that must leave the keyboard focus where it is.
  virtual bool takesFocus() const { return true; }

 private:
  friend class Navigator;
  void install(Navigator* navigator);
  void complete(const QVariant& result);
  void notifyPopInvoked(bool didPop, const QVariant& result);

  RouteSettings settings_;
  QPointer<Navigator> navigator_;
  QPointer<QWidget> widget_;
  QRect area_;
  bool canPop_ = true;
  bool wasCurrent_ = false;
  bool entering_ = false;
  QPointer<QWidget> focusBefore_;
  std::function<void(bool, const QVariant&)> onPopInvoked_;
  std::shared_ptr<ResultCompleter> completer_;
};

// A full page built once; `fullscreenDialog` slides it up from the bottom instead of in from
// the end edge.
class PageRoute : public Route {
  Q_OBJECT

 public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  PageRoute(Builder builder, RouteSettings settings = {},
            RouteTransition transition = RouteTransition::slide, bool fullscreenDialog = false);

  bool fullscreenDialog() const { return fullscreenDialog_; }
  RouteTransition transition() const override;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  Builder builder_;
  RouteTransition transition_;
  bool fullscreenDialog_;
};

}  // namespace vexa::ui
