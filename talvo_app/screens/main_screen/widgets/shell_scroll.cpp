/*
 * Carries the scrolling of a page's scroll view to a handler that a widget further up has
 * provided. Each signal of the view becomes a notification of one kind, and deliver adds the
 * offset and looks the handler up.
 */
#include "screens/main_screen/widgets/shell_scroll.h"

#include "vexa/ui/view_scope.h"

namespace talvo {
namespace {

struct ShellScrollScope {
  ShellScrollHandler handler;
};
using Scope = vexa::ui::ScopedValue<ShellScrollScope>;

// Drops the notification silently if no scope is found or its handler is empty. The offset is read
// here, so every kind carries it.
void deliver(vexa::ui::ScrollView* view, ShellScrollNotification notification) {
  const ShellScrollScope* scope = Scope::maybeOf(view);
  if (!scope || !scope->handler) return;
  notification.extentBefore = view->extentBefore();
  // Calls a copy, so the function stays alive even if the handler replaces or removes the scope
  // while it runs.
  auto handler = scope->handler;
  handler(notification);
}

}  // namespace

void provideShellScrollHandler(QWidget* host, ShellScrollHandler handler) {
  Scope::provide(host, ShellScrollScope{std::move(handler)});
}

void reportScrollToShell(vexa::ui::ScrollView* view) {
  // The view is also the context object, so the connection ends with it and the captured pointer
  // is not used afterwards.
  QObject::connect(view, &vexa::ui::ScrollView::scrollStarted, view, [view](bool byDrag) {
    ShellScrollNotification n;
    n.kind = ShellScrollKind::start;
    n.byDrag = byDrag;
    deliver(view, n);
  });
  QObject::connect(view, &vexa::ui::ScrollView::scrollUpdated, view, [view](int delta, bool byDrag) {
    ShellScrollNotification n;
    n.kind = ShellScrollKind::update;
    n.delta = delta;
    n.byDrag = byDrag;
    deliver(view, n);
  });
  QObject::connect(view, &vexa::ui::ScrollView::userScrollDirectionChanged, view,
                   [view](vexa::ui::UserScrollDirection direction) {
                     ShellScrollNotification n;
                     n.kind = ShellScrollKind::userScroll;
                     n.direction = direction;
                     deliver(view, n);
                   });
  QObject::connect(view, &vexa::ui::ScrollView::scrollEnded, view, [view] {
    ShellScrollNotification n;
    n.kind = ShellScrollKind::end;
    deliver(view, n);
  });
}

}  // namespace talvo
