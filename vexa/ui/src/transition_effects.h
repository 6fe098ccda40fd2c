#pragma once

#include <QtGlobal>

class QWidget;

namespace vexa::ui::detail {

// Fades `widget` through a graphics effect that exists only while the opacity is below 1.
void setWidgetOpacity(QWidget* widget, qreal opacity);

// The ease-out cubic curve the toolkit's transitions share.
qreal easeOutCubic(qreal t);

}  // namespace vexa::ui::detail
