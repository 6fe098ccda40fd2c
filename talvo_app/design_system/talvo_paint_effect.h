#pragma once

#include <QGraphicsEffect>

class QWidget;

namespace talvo {

// Paints its widget scaled about its centre, moved down and faded: the one effect the
// design system's motion needs, so that press, rise and fade never fight over a widget's
// single effect slot. It exists only while it changes something.
class TalvoPaintEffect : public QGraphicsEffect {
  Q_OBJECT

 public:
  explicit TalvoPaintEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

  qreal scale() const { return scale_; }
  qreal dy() const { return dy_; }
  qreal opacity() const { return opacity_; }

  // The effect on `widget`, installed when one of the values leaves its rest value and
  // removed when all are back at rest; null when the widget rests.
  static TalvoPaintEffect* of(const QWidget* widget);
  static void setScale(QWidget* widget, qreal scale);
  static void setDy(QWidget* widget, qreal dy);
  static void setOpacity(QWidget* widget, qreal opacity);

 protected:
  void draw(QPainter* painter) override;

 private:
  static void apply(QWidget* widget, qreal scale, qreal dy, qreal opacity);

  qreal scale_ = 1, dy_ = 0, opacity_ = 1;
};

}  // namespace talvo
