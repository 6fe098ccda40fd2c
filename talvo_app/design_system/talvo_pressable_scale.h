#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace talvo {

class MotionController;

// Press feedback for `child`: while pressed the child is drawn at `scale` about its centre
// (70 ms in, 100 ms back, standard easing). It watches the child's raw mouse events and never
// consumes them, so the child still gets its tap. Disabled, `pressed` never changes. Owned by
// the child.
class TalvoPressableScale : public QObject {
  Q_OBJECT

 public:
  TalvoPressableScale(QWidget* child, qreal scale = 0.97, bool enabled = true);

  QWidget* child() const { return child_; }
  qreal scale() const { return scale_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool pressed() const { return pressed_; }
  // The scale drawn now.
  qreal currentScale() const;
  // The scale the child is heading to.
  qreal targetScale() const;

  static TalvoPressableScale* of(const QWidget* child);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setPressed(bool pressed);
  void retarget();

  QPointer<QWidget> child_;
  qreal scale_;
  bool enabled_;
  bool pressed_ = false;
  MotionController* motion_ = nullptr;
};

}  // namespace talvo
