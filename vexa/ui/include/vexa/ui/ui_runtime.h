#pragma once

#include "vexa/ui/back_dispatcher.h"
#include "vexa/ui/icons.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace vexa {
class AppHost;
}

namespace vexa::ui {

class Environment;

// What app's entry sets up once on the engine's host: the global environment following the
// window that holds the root view, the icon registry over the engine's assets ("icons/<file>"),
// and back requests from that window. Lives as long as app's UI.
class UiRuntime {
 public:
  explicit UiRuntime(AppHost& host);
  ~UiRuntime();
  UiRuntime(const UiRuntime&) = delete;
  UiRuntime& operator=(const UiRuntime&) = delete;

  Environment& environment();
  IconRegistry& icons() { return *icons_; }
  BackDispatcher* back() const { return back_; }

 private:
  std::unique_ptr<IconRegistry> icons_;
  QPointer<BackDispatcher> back_;
};

}  // namespace vexa::ui
