#pragma once

#include <QColor>
#include <QWidget>

namespace talvo {

class MotionController;

// A circular progress indicator that turns once a second on the motion timers while shown
// (still under reduced motion).
class TalvoProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit TalvoProgressIndicator(int size = 36, QColor color = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  QColor color_;  // invalid: the brand colour of the brightness
  MotionController* motion_ = nullptr;
};

}  // namespace talvo
