#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace talvo {

// Wall time and a monotonic reading. Code that measures or stamps time takes a Clock so
// tests can use a VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;  // UTC
  virtual std::chrono::milliseconds monotonic() const = 0;
};

// A scheduled callback; destroying the handle cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

// Makes timers. Production uses QTimer on the calling thread's event loop; tests advance
// virtual time instead of sleeping.
class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  virtual std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay,
                                            std::function<void()> callback) = 0;
  virtual std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval,
                                          std::function<void()> callback) = 0;
};

Clock& systemClock();
TimerFactory& systemTimerFactory();

// Completes after `delay` on the given timers.
QCoro::Task<void> delay(std::chrono::milliseconds delay,
                        TimerFactory& timers = systemTimerFactory());

}  // namespace talvo
