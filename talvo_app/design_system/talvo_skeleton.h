#pragma once

#include "theme/app_colors.h"

#include <QWidget>

#include <optional>

namespace talvo {

class MotionController;

// A loading placeholder block, fading between 0.45 and 1 in 1200 ms sweeps (ease-in-out),
// still under reduced motion.
class TalvoSkeleton : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::optional<qreal> width;  // none: as wide as the parent allows
    qreal height = 16;
    TalvoBorderRadius radius = TalvoBorderRadius::circular(8);
  };

  explicit TalvoSkeleton(Fields fields, QWidget* parent = nullptr);

  bool isAnimating() const;
  qreal opacityNow() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void resolveDependencies();

  Fields fields_;
  MotionController* motion_ = nullptr;  // made on first use
  bool hooked_ = false;
};

}  // namespace talvo
