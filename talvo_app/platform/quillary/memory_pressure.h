#pragma once

#include "utils/clock.h"
#include "utils/listener_list.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

// The system's signal that memory runs short. Listeners are told once per episode.
class MemoryPressureSource {
 public:
  virtual ~MemoryPressureSource() = default;
  virtual Subscription onPressure(std::function<void()> listener) = 0;
};

// Linux pressure stall information: polls the memory pressure file and reports when the
// "some" line's avg10 rises above the threshold (percent of time stalled). Silent where the
// file is missing or unreadable.
class ProcMemoryPressureSource final : public MemoryPressureSource {
 public:
  struct Settings {
    QString path = QStringLiteral("/proc/pressure/memory");
    double threshold = 10.0;
    std::chrono::milliseconds interval{5000};
    TimerFactory* timers = nullptr;  // the system's when null
  };
  explicit ProcMemoryPressureSource(Settings settings);
  ProcMemoryPressureSource() : ProcMemoryPressureSource(Settings{}) {}
  ~ProcMemoryPressureSource() override;

  Subscription onPressure(std::function<void()> listener) override;

  // The avg10 of the "some" line of a pressure file's text.
  static std::optional<double> someAverage10(QByteArrayView text);

 private:
  void poll();

  Settings settings_;
  std::shared_ptr<ListenerList> listeners_;
  std::unique_ptr<Timer> timer_;
  bool above_ = false;
};

}  // namespace talvo
