/*
 * Collects restacking steps for sibling widgets and carries them out together. raise and
 * stackUnder only record; apply works out the resulting order per parent and touches the widgets
 * only where it differs.
 */
#include "vexa/ui/child_stack.h"

#include <QWidget>

#include <algorithm>

namespace vexa::ui {
namespace {

// Qt keeps child widgets in stacking order, the last on top.
std::vector<QWidget*> widgetChildren(const QWidget* parent) {
  std::vector<QWidget*> widgets;
  for (QObject* child : parent->children()) {
    if (child->isWidgetType()) widgets.push_back(static_cast<QWidget*>(child));
  }
  return widgets;
}

}  // namespace

void ChildStack::raise(QWidget* widget) {
  if (widget && widget->parentWidget()) steps_.push_back({widget, nullptr});
}

void ChildStack::stackUnder(QWidget* widget, QWidget* above) {
  if (widget && above && widget != above && widget->parentWidget() &&
      widget->parentWidget() == above->parentWidget()) {
    steps_.push_back({widget, above});
  }
}

// Recorded widgets must still exist and have a parent here.
void ChildStack::apply() {
  std::vector<QWidget*> parents;
  for (const Step& step : steps_) {
    QWidget* parent = step.widget->parentWidget();
    if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
  }
  for (QWidget* parent : parents) {
    const std::vector<QWidget*> now = widgetChildren(parent);
    std::vector<QWidget*> planned = now;
    for (const Step& step : steps_) {
      if (step.widget->parentWidget() != parent) continue;
      planned.erase(std::remove(planned.begin(), planned.end(), step.widget), planned.end());
      // With children A, B, C, putting C under A plans C, A, B; raising A plans B, C, A.
      auto at = step.above ? std::find(planned.begin(), planned.end(), step.above) : planned.end();
      planned.insert(at, step.widget);
    }
    // Steps that cancel out or change nothing cause no restacking.
    if (planned == now) continue;
    for (const Step& step : steps_) {
      if (step.widget->parentWidget() != parent) continue;
      if (step.above) {
        step.widget->stackUnder(step.above);
      } else {
        step.widget->raise();
      }
    }
  }
  steps_.clear();
}

}  // namespace vexa::ui
