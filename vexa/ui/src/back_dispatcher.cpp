/*
 * Turns Escape, Alt+Left, the Back key and the mouse back button into back requests for one
 * window. eventFilter recognises them, and requestBack offers the request to the window's
 * navigators, emitting unhandledBack if none takes it.
 */
#include "vexa/ui/back_dispatcher.h"

#include "vexa/ui/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vexa::ui {

BackDispatcher::BackDispatcher(QWidget* root) : QObject(root), root_(root) {
  // Keys go to the focus widget, so the filter sits on the application and keeps to this
  // window's widgets.
  qApp->installEventFilter(this);
}

BackDispatcher::~BackDispatcher() {
  // The application object may already be gone at shutdown.
  if (qApp) qApp->removeEventFilter(this);
}

bool BackDispatcher::requestBack() {
  if (!root_) return false;
  for (Navigator* navigator : root_->window()->findChildren<Navigator*>()) {
    // Only visible navigators without a parent navigator are asked, until one accepts.
    if (navigator->parentNavigator() || !navigator->isVisible()) continue;
    if (navigator->handleBackRequest()) return true;
  }
  emit unhandledBack();
  return false;
}

bool BackDispatcher::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
  // Drops non-widget receivers such as the native QWindow, which sees the press first.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !root_ || widget->window() != root_->window()) return false;
  bool back = false;
  if (type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    back = (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) ||
           (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier) ||
           key->key() == Qt::Key_Back;
  } else {
    back = static_cast<QMouseEvent*>(event)->button() == Qt::BackButton;
  }
  if (!back) return false;
  requestBack();
  // Consumed even when no navigator handled it, so the widget does not receive the press.
  return true;
}

}  // namespace vexa::ui
