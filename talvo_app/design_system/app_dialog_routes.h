#pragma once

#include "vexa/ui/modal_routes.h"

namespace talvo {

// Black at 0.32 with the toolkit's dismiss label.
vexa::ui::BarrierOptions appModalBarrier();

// The modal dialog layer: centred, 20 pixels from every window edge, fading in while growing
// from 0.97 to 1 over 200 ms along the standard-decelerate curve.
class AppDialogRoute : public vexa::ui::ModalRoute {
  Q_OBJECT

 public:
  explicit AppDialogRoute(ContentBuilder builder);
  vexa::ui::RouteTransition transition() const override { return vexa::ui::RouteTransition::fade; }
  int transitionDurationMs() const override { return 200; }
  QEasingCurve transitionCurve() const override { return QEasingCurve(QEasingCurve::Linear); }

 protected:
  QRect contentGeometry(const QRect& area, const QWidget* content) const override;
  void applyTransition(qreal t) override;
  void finishTransition() override;
  bool fadesContent() const override { return false; }
};

// The bottom sheet: at most 600 wide and 0.86 of the window high, sliding up in 240 ms and
// down in 180 ms.
class AppSheetRoute : public vexa::ui::ModalRoute {
  Q_OBJECT

 public:
  explicit AppSheetRoute(ContentBuilder builder);
  vexa::ui::RouteTransition transition() const override {
    return vexa::ui::RouteTransition::slideUp;
  }
  int transitionDurationMs() const override { return 240; }
  int reverseTransitionDurationMs() const override { return 180; }

 protected:
  QRect contentGeometry(const QRect& area, const QWidget* content) const override;
  QPoint contentOffset(qreal t, const QRect& settled) const override;
  bool fadesContent() const override { return false; }
};

}  // namespace talvo
