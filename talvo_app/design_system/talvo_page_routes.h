#pragma once

#include "vexa/ui/navigator.h"  // route.h alone leaves Navigator incomplete

#include <QPointF>
#include <QRect>

namespace talvo {

// A page sliding in from 0.04 of its width at the end edge (from the right in left-to-right
// text, from the left in right-to-left), 240 ms in and 180 ms back, standard easing; as a
// full-screen dialog it rises from 0.04 of its height while fading in.
class SlidePageRoute : public vexa::ui::PageRoute {
  Q_OBJECT

 public:
  SlidePageRoute(Builder page, vexa::ui::RouteSettings settings = {},
                 bool isFullscreenDialog = false);

  bool isFullscreenDialog() const { return fullscreenDialog(); }
  int transitionDurationMs() const override { return 240; }
  int reverseTransitionDurationMs() const override { return 180; }
  QEasingCurve transitionCurve() const override { return QEasingCurve(QEasingCurve::Linear); }

  // Where the page sits (as a fraction of its size) and how opaque it is at progress t.
  QPointF offsetAt(qreal t, Qt::LayoutDirection direction) const;
  qreal opacityAt(qreal t) const;

 protected:
  void layout(const QRect& area) override;
  void applyTransition(qreal t) override;
  void finishTransition() override;

 private:
  QRect area_;
};

// A page fading in linearly over 200 ms; popping keeps the page route's own duration.
class FadePageRoute : public vexa::ui::PageRoute {
  Q_OBJECT

 public:
  explicit FadePageRoute(Builder page, vexa::ui::RouteSettings settings = {});

  int transitionDurationMs() const override { return 200; }
  int reverseTransitionDurationMs() const override {
    return vexa::ui::PageRoute::transitionDurationMs();
  }
  QEasingCurve transitionCurve() const override { return QEasingCurve(QEasingCurve::Linear); }

 protected:
  void applyTransition(qreal t) override;
  void finishTransition() override;
};

// The theme's page transition for routes without one of their own: a fade through standard
// easing, nothing under reduced motion. Returns the opacity it gave `child`.
struct TalvoPageTransition {
  static qreal buildTransitions(QWidget* child, qreal t);
};

}  // namespace talvo
