#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "vexa/engine.h"
#include "vexa/export.h"
#include "vexa/project.h"
#include "vexa/view.h"

class QEvent;
class QPoint;

namespace vexa {

// Owns an engine and its view. The view is a QWidget of the given size with app's root widget
// inside; the runner's window takes it as its child. When the engine cannot run, engine() and
// view() are null.
class VEXA_EXPORT VexaViewController {
 public:
  VexaViewController(int width, int height, const VexaProject& project);
  // Shuts the engine down (plug-ins first), then destroys the view and app's widgets.
  ~VexaViewController();
  VexaViewController(const VexaViewController&) = delete;
  VexaViewController& operator=(const VexaViewController&) = delete;

  VexaEngine* engine();
  VexaView* view();

  // Schedules a frame even when nothing changed (a hidden view is rendered off screen).
  void ForceRedraw();

  // Offers an event of the top-level window to the plug-ins' delegates, in registration order;
  // the first value returned is the result. Call it first from the window's event handler.
  std::optional<bool> HandleTopLevelWindowProc(QWidget* window, QEvent* event);

 private:
  // The runner reparents the view into its window, which may delete it first.
  QPointer<QWidget> widget_;
  std::unique_ptr<VexaView> view_;
  std::unique_ptr<VexaEngine> engine_;
};

// The DPI of the screen at (or nearest to) a point in global coordinates: 96 times the
// screen's scale; 96 when there is no screen.
VEXA_EXPORT int GetDpiForPoint(const QPoint& globalPoint);

}  // namespace vexa
