/*
 * Runs a linear progress value on one-shot UI timers, each tick scheduling the next. Progress is
 * computed from the time since the start, not by counting ticks, so a late tick does not slow the
 * motion. The curve is applied only when value() is read, which leaves the raw value usable as the
 * start of the next move.
 */
#include "design_system/talvo_motion.h"

#include <QWidget>  // environment.h needs it complete

#include "vexa/ui/environment.h"
#include "vexa/ui/ui_timers.h"
#include "vexa/ui/view_scope.h"

#include <cmath>

namespace talvo {
namespace {
struct MotionTimers {
  // Borrowed, not owned: the factory must outlive the widgets that look it up.
  vexa::ui::UiTimerFactory* timers;
};
using MotionTimersScope = vexa::ui::ScopedValue<MotionTimers>;
constexpr std::chrono::milliseconds kFrame{16};
}  // namespace

vexa::ui::UiTimerFactory& motionTimersOf(const QWidget* widget) {
  const MotionTimers* found = MotionTimersScope::maybeOf(widget);
  return found ? *found->timers : vexa::ui::systemUiTimers();
}

void provideMotionTimers(QWidget* host, vexa::ui::UiTimerFactory& timers) {
  MotionTimersScope::provide(host, MotionTimers{&timers});
}

bool reducedMotionFor(const QWidget* widget) {
  return vexa::ui::Environment::of(widget).reducedMotion();
}

MotionController::MotionController(vexa::ui::UiTimerFactory& timers, QObject* parent)
    : QObject(parent), timers_(timers) {}

MotionController::~MotionController() = default;

void MotionController::animateTo(qreal target, std::chrono::milliseconds duration,
                                 TalvoCurve curve) {
  repeat_ = false;
  curve_ = curve;
  if (duration.count() <= 0 || raw_ == target) {
    jumpTo(target);
    return;
  }
  from_ = raw_;
  to_ = target;
  // A move that starts part-way covers only its share of the time.
  const qreal share = std::abs(target - raw_);
  duration_ = std::chrono::milliseconds(qMax<qint64>(1, qRound64(duration.count() * share)));
  start_ = timers_.now();
  running_ = true;
  scheduleTick();
}

void MotionController::repeatLoop(std::chrono::milliseconds period) {
  repeatReverse(period, TalvoCurves::linear);
  // These override what repeatReverse() set, so each period starts again at 0 instead of turning
  // round.
  reverse_ = false;
  from_ = 0;
  to_ = 1;
}

void MotionController::repeatReverse(std::chrono::milliseconds sweep, TalvoCurve curve) {
  curve_ = curve;
  repeat_ = true;
  reverse_ = true;
  from_ = raw_;
  to_ = raw_ < 1 ? 1 : 0;
  duration_ = sweep;
  start_ = timers_.now();
  running_ = true;
  scheduleTick();
}

// Ends any run and emits both signals, even if the value is unchanged. stop() also ends a run but
// keeps the value and emits nothing.
void MotionController::jumpTo(qreal value) {
  timer_.reset();
  running_ = false;
  repeat_ = false;
  raw_ = value;
  emit changed(this->value());
  emit finished();
}

void MotionController::stop() {
  timer_.reset();
  running_ = false;
  repeat_ = false;
}

void MotionController::scheduleTick() {
  // The last tick of a run (or of a sweep) lands on its end, so a run of n ms ends at n ms.
  auto delay = kFrame;
  const auto remaining = start_ + duration_ - timers_.now();
  // In a 100 ms run with ticks on time, 4 ms remain after the tick at 96, so the last delay is 4
  // instead of 16.
  if (remaining.count() > 0 && remaining < kFrame) delay = remaining;
  timer_ = timers_.singleShot(delay, [this] { tick(); });
}

void MotionController::tick() {
  const auto elapsed = timers_.now() - start_;
  qreal t = duration_.count() > 0 ? qreal(elapsed.count()) / qreal(duration_.count()) : 1;
  if (repeat_ && t >= 1) {
    // Turn at the end of each sweep, keeping the time past the turn.
    const qint64 sweeps = elapsed.count() / duration_.count();
    // Whole sweeps are skipped in one step: with 1000 ms sweeps and 2300 ms elapsed, the start
    // moves by 2000 and t becomes 0.3. Only an odd number of sweeps changes the direction.
    start_ += duration_ * sweeps;
    if (reverse_ && sweeps % 2 == 1) std::swap(from_, to_);
    t = qreal((timers_.now() - start_).count()) / qreal(duration_.count());
  }
  t = qBound<qreal>(0, t, 1);
  raw_ = from_ + (to_ - from_) * t;
  const bool done = !repeat_ && t >= 1;
  if (done) {
    timer_.reset();
    running_ = false;
  } else {
    scheduleTick();
  }
  // The signals come after the state is settled and the next tick is set, so a listener can stop
  // or restart the motion.
  emit changed(value());
  if (done) emit finished();
}

}  // namespace talvo
