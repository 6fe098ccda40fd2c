/*
 * Moves and fades a route's page widget as its transition runs, with opacity going through
 * TalvoPaintEffect. SlidePageRoute eases t itself for the offset, whereas its dialog fade and
 * FadePageRoute use t as it comes. Both finishers set opacity back to 1, so no fade outlasts the
 * transition, and then hand on to PageRoute.
 */
#include "design_system/talvo_page_routes.h"

#include "design_system/talvo_curves.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_paint_effect.h"

#include <QWidget>

namespace talvo {

SlidePageRoute::SlidePageRoute(Builder page, vexa::ui::RouteSettings settings,
                               bool isFullscreenDialog)
    : PageRoute(std::move(page), std::move(settings), vexa::ui::RouteTransition::slide,
                isFullscreenDialog) {}

QPointF SlidePageRoute::offsetAt(qreal t, Qt::LayoutDirection direction) const {
  // Runs from 1 down to 0, so the page starts displaced and ends in place: with 1 remaining, a
  // 1000 px wide area in left-to-right text puts it 40 px to the right.
  const qreal remaining = 1 - TalvoCurves::standard.transform(t);
  if (fullscreenDialog()) return {0, 0.04 * remaining};
  return {(direction == Qt::RightToLeft ? -0.04 : 0.04) * remaining, 0};
}

qreal SlidePageRoute::opacityAt(qreal t) const { return fullscreenDialog() ? t : 1; }

void SlidePageRoute::layout(const QRect& area) {
  // Kept as the resting place that applyTransition adds its offset to.
  area_ = area;
  PageRoute::layout(area);
}

void SlidePageRoute::applyTransition(qreal t) {
  QWidget* page = widget();
  if (!page) return;
  const QPointF offset = offsetAt(t, page->layoutDirection());
  page->move(area_.topLeft() +
             QPoint(qRound(offset.x() * area_.width()), qRound(offset.y() * area_.height())));
  TalvoPaintEffect::setOpacity(page, opacityAt(t));
}

void SlidePageRoute::finishTransition() {
  TalvoPaintEffect::setOpacity(widget(), 1);
  PageRoute::finishTransition();
}

FadePageRoute::FadePageRoute(Builder page, vexa::ui::RouteSettings settings)
    : PageRoute(std::move(page), std::move(settings), vexa::ui::RouteTransition::fade) {}

void FadePageRoute::applyTransition(qreal t) { TalvoPaintEffect::setOpacity(widget(), t); }

void FadePageRoute::finishTransition() {
  TalvoPaintEffect::setOpacity(widget(), 1);
  PageRoute::finishTransition();
}

qreal TalvoPageTransition::buildTransitions(QWidget* child, qreal t) {
  const qreal opacity = reducedMotionFor(child) ? 1 : TalvoCurves::standard.transform(t);
  TalvoPaintEffect::setOpacity(child, opacity);
  return opacity;
}

}  // namespace talvo
