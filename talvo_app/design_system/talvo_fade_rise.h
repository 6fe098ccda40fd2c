#pragma once

#include <QWidget>

#include <chrono>
#include <memory>

namespace vexa::ui {
class UiTimer;
}

namespace talvo {

class MotionController;

// An entrance: after `delay` the child fades in while rising `offset` pixels into place over
// `duration` (standard-decelerate). It starts once per widget; reduced motion shows the child
// in place at once, also when turned on while it waits or runs.
class TalvoFadeRise : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds duration{300};
    qreal offset = 8;
  };

  TalvoFadeRise(QWidget* child, Fields fields, QWidget* parent = nullptr);
  ~TalvoFadeRise() override;

  QWidget* child() const { return child_; }
  bool started() const { return started_; }
  bool hasPendingDelay() const;
  // The child's opacity and downward shift drawn now.
  qreal opacityNow() const;
  qreal shiftNow() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void resolveDependencies();
  void startForward();
  void paintChild();

  QWidget* child_;
  Fields fields_;
  MotionController* motion_ = nullptr;
  std::unique_ptr<vexa::ui::UiTimer> delayTimer_;
  bool started_ = false;
  bool resolved_ = false;
};

}  // namespace talvo
