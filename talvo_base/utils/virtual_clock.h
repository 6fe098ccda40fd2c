#pragma once

#include "utils/clock.h"

#include <QDateTime>

#include <chrono>
#include <memory>

namespace talvo {

// Virtual time for tests: nothing happens until `advance`, which fires every due timer in
// due order (ties in creation order) with the clock set to each timer's due time. Timers
// created or cancelled by callbacks are honoured within the same advance.
class VirtualClock final : public Clock, public TimerFactory {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
  ~VirtualClock() override;

  QDateTime now() const override;
  std::chrono::milliseconds monotonic() const override;

  std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay,
                                    std::function<void()> callback) override;
  std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval,
                                  std::function<void()> callback) override;

  void advance(std::chrono::milliseconds by);
  // Fires whatever is due now without moving time (zero-delay timers).
  void flush() { advance(std::chrono::milliseconds(0)); }
  int pendingTimers() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvo
