#pragma once

#include <QString>
#include <QWidget>

namespace talvo {

class MotionController;

// The root view's home while the first screen is being decided: the logo, a spinner and the
// footer line. It has no actions.
class SplashScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit SplashScreen(QWidget* parent = nullptr);

  // "@ Talvo " and the current year in local time, taken once per process.
  static const QString& footerKey();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A small turning arc in the brand colour; still under reduced motion.
class AuthSpinner final : public QWidget {
  Q_OBJECT

 public:
  AuthSpinner(int size, QColor color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QColor color_;
  MotionController* motion_ = nullptr;
};

}  // namespace talvo
