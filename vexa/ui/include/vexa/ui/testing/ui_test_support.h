#pragma once

// Test aids for widget tests of the toolkit and the app: the application, finding widgets by
// key (objectName), tapping through the window's hit testing, typing, pumping, observing tasks
// and screenshots.

#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/testing/manual_timers.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <type_traits>

namespace vexa::ui::testing {

// The process's QApplication (offscreen platform unless one is set).
QApplication& ensureApplication();

// The widget whose objectName is `key` inside `root`, or null.
template <typename T = QWidget>
T* findByKey(const QWidget* root, const QString& key) {
  return root ? root->findChild<T*>(key) : nullptr;
}

// Presses and releases the left button at `pos` (default: the centre) of `widget`, delivered to
// whatever widget of the window is on top there, as a real click would be. Returns the widget
// that received it.
QWidget* tap(QWidget* widget, std::optional<QPoint> pos = std::nullopt);
// The same at a point of the window.
QWidget* tapAt(QWidget* window, QPoint windowPos);
// Taps the widget with key `key` inside `root`; false when there is none.
bool tapKey(const QWidget* root, const QString& key);

void typeText(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Delivers posted events (including deferred deletes) without waiting.
void pumpEvents();
// Runs requested frames of `scheduler` (and the events they post); returns how many ran.
int pumpFrames(FrameScheduler& scheduler = FrameScheduler::instance());
// Advances virtual time, then delivers what the fired timers posted.
void advance(ManualUiTimers& timers, std::chrono::milliseconds by);

// Renders `widget` into an image; when `path` is given the PNG is written there (folders made).
QImage screenshot(QWidget* widget, const QString& path = {});

// Follows a task without blocking: done() once it completed, value() its result.
template <typename T>
struct TaskProbe {
  bool done = false;
  std::optional<T> value;
};

template <>
struct TaskProbe<void> {
  bool done = false;
};

namespace detail {
template <typename T>
QCoro::Task<void> follow(QCoro::Task<T> task, std::shared_ptr<TaskProbe<T>> probe) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    probe->value = co_await std::move(task);
  }
  probe->done = true;
}
}  // namespace detail

template <typename T>
std::shared_ptr<TaskProbe<T>> observe(QCoro::Task<T> task) {
  auto probe = std::make_shared<TaskProbe<T>>();
  detail::follow(std::move(task), probe);
  return probe;
}

}  // namespace vexa::ui::testing
