/*
 * Supplies the real clock and real timers as process-wide instances, plus a coroutine delay that
 * works on any timer factory. Each timer handle owns a QTimer whose callback runs from the event
 * loop of the thread that made it, so nothing fires unless that loop runs.
 */
#include "utils/clock.h"

#include "utils/shared_task.h"

#include <QTimer>

namespace talvo {

namespace {

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::chrono::milliseconds monotonic() const override {
    // The steady clock's starting point is arbitrary, so only differences between two readings
    // mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
};

class QtTimer final : public Timer {
 public:
  QtTimer(std::chrono::milliseconds interval, bool repeat, std::function<void()> callback)
      : timer_(new QTimer), callback_(std::move(callback)) {
    timer_->setSingleShot(!repeat);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { fire(); });
    timer_->start(interval);
  }

  ~QtTimer() override {
    // The callback may destroy this handle from inside the timer's own signal.
    timer_->stop();
    // The connected lambda holds `this`, so it is cut off now, while the QTimer lives on until the
    // event loop carries out the deferred delete.
    timer_->disconnect();
    timer_->deleteLater();
  }

  // Only stops the timer; the callback and what it captured stay alive until the handle is
  // destroyed.
  void cancel() override { timer_->stop(); }
  bool isActive() const override { return timer_->isActive(); }

 private:
  void fire() {
    auto callback = callback_;  // survives the handle being destroyed by the callback
    callback();
  }

  QTimer* timer_;
  std::function<void()> callback_;
};

class QtTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay,
                                    std::function<void()> callback) override {
    return std::make_unique<QtTimer>(delay, false, std::move(callback));
  }
  std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval,
                                  std::function<void()> callback) override {
    return std::make_unique<QtTimer>(interval, true, std::move(callback));
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

TimerFactory& systemTimerFactory() {
  static QtTimerFactory factory;
  return factory;
}

namespace {

// Built outside delay(): GCC 12 can destroy capturing lambdas of a coroutine body twice.
std::function<void()> completing(Completer<void> done) {
  return [done]() mutable {
    if (!done.isCompleted()) done.complete();
  };
}

}  // namespace

QCoro::Task<void> delay(std::chrono::milliseconds duration, TimerFactory& timers) {
  Completer<void> done;
  // The handle must stay in the coroutine frame across the await: destroying it cancels the timer,
  // and the future would then never complete.
  auto timer = timers.singleShot(duration, completing(done));
  co_await done.future();
}

}  // namespace talvo
