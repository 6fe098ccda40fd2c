#pragma once

#include "vexa/ui/scroll_view.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace talvo {

enum class ShellScrollKind { start, update, userScroll, end };

// What a page's scroll view tells the shell around it.
struct ShellScrollNotification {
  ShellScrollKind kind = ShellScrollKind::update;
  Qt::Orientation axis = Qt::Vertical;
  qreal extentBefore = 0;           // the offset from the start
  std::optional<qreal> delta;       // updates only
  bool byDrag = false;              // updates: a pointer drag made it
  vexa::ui::UserScrollDirection direction = vexa::ui::UserScrollDirection::idle;  // userScroll
};

using ShellScrollHandler = std::function<void(const ShellScrollNotification&)>;

// The shell provides the handler on its subtree; pages attach their scroll views below it.
void provideShellScrollHandler(QWidget* host, ShellScrollHandler handler);
// Forwards the view's scrolling to the nearest handler above it (looked up at each event, so
// a view attached before it is placed still reaches the shell).
void reportScrollToShell(vexa::ui::ScrollView* view);

}  // namespace talvo
