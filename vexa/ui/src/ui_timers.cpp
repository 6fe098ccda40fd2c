/*
 * Provides one-shot timers as owned handles, built on QTimer and handed out by one shared factory.
 * The handle must be kept for as long as the callback should still fire, since destroying it stops
 * the timer. cancel stops it too but leaves the handle usable for isActive.
 */
#include "vexa/ui/ui_timers.h"

#include <QTimer>

namespace vexa::ui {
namespace {

class QtUiTimer final : public UiTimer {
 public:
  QtUiTimer(std::chrono::milliseconds delay, std::function<void()> callback)
      : timer_(new QTimer), callback_(std::move(callback)) {
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [this] {
      // The callback may destroy this handle; move it out first.
      auto callback = std::move(callback_);
      if (callback) callback();
    });
    timer_->start(delay);
  }
  // deleteLater: the handle may be destroyed from inside its own timeout.
  ~QtUiTimer() override {
    timer_->stop();
    // The QTimer lives on until the event loop deletes it; without its connection it can no longer
    // reach this handle.
    timer_->disconnect();
    timer_->deleteLater();
  }
  void cancel() override {
    timer_->stop();
    // Also releases whatever the callback captured.
    callback_ = nullptr;
  }
  bool isActive() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
  std::function<void()> callback_;
};

class QtUiTimerFactory final : public UiTimerFactory {
 public:
  std::unique_ptr<UiTimer> singleShot(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override {
    return std::make_unique<QtUiTimer>(delay, std::move(callback));
  }
};

}  // namespace

// Counts from the steady clock's own epoch, so it suits measuring intervals, not telling the time
// of day.
std::chrono::milliseconds UiTimerFactory::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

UiTimerFactory& systemUiTimers() {
  static QtUiTimerFactory factory;
  return factory;
}

}  // namespace vexa::ui
