/*
 * Places and animates the two modal layers: a centred dialog that fades and grows, and a bottom
 * sheet that slides. Both measure the content's preferred size, clamp it to the window area and
 * hand the rectangle to ModalRoute, which drives the transition value t.
 */
#include "design_system/app_dialog_routes.h"

#include "design_system/talvo_curves.h"
#include "design_system/talvo_paint_effect.h"
#include "vexa/ui/navigator.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

// Wrapping content gets taller as it gets narrower, so its height is asked for at the width it
// will really have, not taken from the size hint.
QSize preferred(const QWidget* content, int width) {
  QSize hint = content->sizeHint();
  if (content->hasHeightForWidth()) hint.setHeight(content->heightForWidth(width));
  return hint;
}

}  // namespace

vexa::ui::BarrierOptions appModalBarrier() { return {QColor::fromRgbF(0, 0, 0, 0.32), true, {}}; }

AppDialogRoute::AppDialogRoute(ContentBuilder builder)
    : ModalRoute(std::move(builder), appModalBarrier(), {}) {}

// The width is settled first because the height depends on it. In an 800 by 600 area, content of
// 440 by 300 lands at (180, 150). The max with 0 keeps the upper bound of clamp from falling below
// the lower one in a window under 40 pixels.
QRect AppDialogRoute::contentGeometry(const QRect& area, const QWidget* content) const {
  const QRect free = area.adjusted(20, 20, -20, -20);
  const int width = std::clamp(content->sizeHint().width(), 0, std::max(0, free.width()));
  const int height = std::clamp(preferred(content, width).height(), 0, std::max(0, free.height()));
  return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2,
               width, height);
}

void AppDialogRoute::applyTransition(qreal t) {
  ModalRoute::applyTransition(t);
  if (!content()) return;
  // The route's own curve is linear, so t arrives uneased and the easing is applied once, here.
  const qreal curved = TalvoCurves::standardDecelerate.transform(t);
  TalvoPaintEffect::setOpacity(content(), curved);
  TalvoPaintEffect::setScale(content(), 0.97 + 0.03 * curved);
}

// Sets exact end values, so no rounding of the last step stays on the content.
void AppDialogRoute::finishTransition() {
  ModalRoute::finishTransition();
  if (!content()) return;
  TalvoPaintEffect::setOpacity(content(), 1.0);
  TalvoPaintEffect::setScale(content(), 1.0);
}

AppSheetRoute::AppSheetRoute(ContentBuilder builder)
    : ModalRoute(std::move(builder), appModalBarrier(), {}) {}

// In an area 1000 wide and 800 high, the sheet is 600 wide, starts at x 200 and is at most 688
// high.
QRect AppSheetRoute::contentGeometry(const QRect& area, const QWidget* content) const {
  const int width = std::min(area.width(), 600);
  const int maxHeight = int(std::floor(area.height() * 0.86));
  const int height = std::clamp(preferred(content, width).height(), 0, maxHeight);
  return QRect(area.x() + (area.width() - width) / 2, area.y() + area.height() - height, width,
               height);
}

// At t 0 the sheet sits its full height below its place, and at 1 it is settled. A 400 pixel sheet
// halfway through is 200 pixels down.
QPoint AppSheetRoute::contentOffset(qreal t, const QRect& settled) const {
  return QPoint(0, qRound((1.0 - t) * settled.height()));
}

}  // namespace talvo
