#pragma once

#include <QColor>
#include <QObject>

#include <vector>

class QWidget;

namespace talvo {

class MotionController;

// A few colours of one painted piece that move to new values over 200 ms when the piece is
// rebuilt with other fields (a chip selected, a button's variant changed); the first values
// and reduced motion apply at once.
class TalvoMaterialColors : public QObject {
  Q_OBJECT

 public:
  explicit TalvoMaterialColors(QWidget* owner);

  void setTargets(std::vector<QColor> targets);
  QColor at(size_t index) const;

 private:
  QWidget* owner_;
  std::vector<QColor> from_, to_;
  MotionController* motion_ = nullptr;
};

}  // namespace talvo
