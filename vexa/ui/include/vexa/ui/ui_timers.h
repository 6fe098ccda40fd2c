#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vexa::ui {

// A scheduled callback; destroying the handle cancels it.
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

// Where the UI runtime gets its timers (toasts, snack bars, pull-to-refresh). The toolkit owns
// this narrow interface so it needs nothing from the app; the app adapts its own clock to it,
// and tests pass ManualUiTimers to advance time without sleeping.
class UiTimerFactory {
 public:
  virtual ~UiTimerFactory() = default;
  virtual std::unique_ptr<UiTimer> singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> callback) = 0;
  // The time these timers run on, from an arbitrary start; animations measure with it.
  virtual std::chrono::milliseconds now() const;
};

// QTimer on the GUI thread's event loop.
UiTimerFactory& systemUiTimers();

}  // namespace vexa::ui
