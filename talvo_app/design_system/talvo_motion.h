#pragma once

#include "design_system/talvo_curves.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace vexa::ui {
class UiTimer;
class UiTimerFactory;
}  // namespace vexa::ui

namespace talvo {

// The timers the design system's motion runs on: the nearest a parent provides, else the
// toolkit's system timers. Tests provide virtual ones.
vexa::ui::UiTimerFactory& motionTimersOf(const QWidget* widget);
void provideMotionTimers(QWidget* host, vexa::ui::UiTimerFactory& timers);

// Whether motion is switched off for `widget` (the environment asks for reduced motion).
bool reducedMotionFor(const QWidget* widget);

// A value moving between 0 and 1 over time, ticked by UI timers at about 60 frames a second;
// `changed` fires after each tick with the curved value.
class MotionController : public QObject {
  Q_OBJECT

 public:
  explicit MotionController(vexa::ui::UiTimerFactory& timers, QObject* parent = nullptr);
  ~MotionController() override;

  // Moves from the current raw value to `target` in `duration` (scaled by the distance),
  // through `curve`. A zero duration jumps.
  void animateTo(qreal target, std::chrono::milliseconds duration,
                 TalvoCurve curve = TalvoCurves::linear);
  // Runs 0 -> 1 -> 0 ... without end, each sweep lasting `sweep`.
  void repeatReverse(std::chrono::milliseconds sweep, TalvoCurve curve);
  // Runs 0 -> 1, 0 -> 1 ... without end (a spinner's turn).
  void repeatLoop(std::chrono::milliseconds period);
  void jumpTo(qreal value);
  void stop();

  qreal raw() const { return raw_; }
  qreal value() const { return curve_.transform(raw_); }
  bool isAnimating() const { return running_; }

 signals:
  void changed(qreal value);
  void finished();

 private:
  void tick();
  void scheduleTick();

  vexa::ui::UiTimerFactory& timers_;
  std::unique_ptr<vexa::ui::UiTimer> timer_;
  TalvoCurve curve_ = TalvoCurves::linear;
  qreal raw_ = 0, from_ = 0, to_ = 0;
  std::chrono::milliseconds start_{0}, duration_{0};
  bool running_ = false, repeat_ = false, reverse_ = true;
};

}  // namespace talvo
