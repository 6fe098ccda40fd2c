#pragma once

#include "vexa/export.h"

class QWidget;

namespace vexa {

// The engine's view: a QWidget that the runner's window takes as its child. App's content
// lives in a root widget inside it.
class VEXA_EXPORT VexaView {
 public:
  explicit VexaView(QWidget* widget) : widget_(widget) {}
  QWidget* widget() const { return widget_; }

 private:
  QWidget* widget_;
};

}  // namespace vexa
