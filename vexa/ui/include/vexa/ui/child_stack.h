#pragma once

#include <vector>

class QWidget;

namespace vexa::ui {

// Restacking steps for sibling widgets, run only when they would change the stacking order:
// Qt repaints a raised widget's area even when it lands where it already was, and a layer
// the size of the window raised at every rebuild repaints the whole window.
class ChildStack {
 public:
  // Null widgets are skipped.
  void raise(QWidget* widget);
  void stackUnder(QWidget* widget, QWidget* above);
  // Runs the steps, in order, for each parent whose order they change.
  void apply();

 private:
  struct Step {
    QWidget* widget;
    QWidget* above;  // null: a raise
  };
  std::vector<Step> steps_;
};

}  // namespace vexa::ui
