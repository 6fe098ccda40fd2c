/*
 * Polls a pressure file on a timer and tells listeners when its short-term average climbs above a
 * threshold. Each poll reads the file, extracts one number and compares it with the state kept
 * from the last usable reading.
 */
#include "platform/quillary/memory_pressure.h"

#include <QFile>
#include <QList>

namespace talvo {

namespace {

// A pressure file is a few short lines; anything longer is not one.
constexpr qint64 kLongestPressureFile = 4096;

}  // namespace

ProcMemoryPressureSource::ProcMemoryPressureSource(Settings settings)
    : settings_(std::move(settings)), listeners_(std::make_shared<ListenerList>()) {
  TimerFactory& timers = settings_.timers ? *settings_.timers : systemTimerFactory();
  timer_ = timers.periodic(settings_.interval, [this] { poll(); });
}

ProcMemoryPressureSource::~ProcMemoryPressureSource() = default;

Subscription ProcMemoryPressureSource::onPressure(std::function<void()> listener) {
  const ListenerList::Id id = listeners_->add([fn = std::move(listener)](const void*) { fn(); });
  return Subscription(listeners_, id);
}

// For "some avg10=12.50 avg60=3.00" the result is 12.5; the "full" line is passed over. A
// malformed or negative avg10 ends the search with nullopt.
std::optional<double> ProcMemoryPressureSource::someAverage10(QByteArrayView text) {
  for (QByteArrayView line : QByteArray(text.data(), text.size()).split('\n')) {
    if (!line.startsWith("some ")) continue;
    for (const QByteArray& field : QByteArray(line.data(), line.size()).split(' ')) {
      if (!field.startsWith("avg10=")) continue;
      bool ok = false;
      const double value = field.mid(6).toDouble(&ok);
      if (ok && value >= 0) return value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void ProcMemoryPressureSource::poll() {
  QFile file(settings_.path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const std::optional<double> average = someAverage10(file.read(kLongestPressureFile));
  // An unusable reading leaves above_ as it was, so it neither ends an episode nor starts one.
  if (!average) return;
  const bool above = *average > settings_.threshold;
  // Only the step from not above to above counts. With a threshold of 10, readings of 5, 12, 15, 8
  // and 11 notify at 12 and at 11.
  const bool rose = above && !above_;
  above_ = above;
  if (rose) listeners_->notify(nullptr);
}

}  // namespace talvo
