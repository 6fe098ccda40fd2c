#pragma once

#include <QAccessible>
#include <QColor>
#include <QWidget>

#include <functional>

class QPainterPath;

namespace talvo {

class MotionController;

// The base of the design system's tappable pieces: a press and release inside is a tap
// (Enter and Space too, with focus), taps reach `onTap` only while tappable, and the press
// highlight fades in and out over 200 ms. Haptics are a no-op on this desktop.
class TalvoTapArea : public QWidget {
  Q_OBJECT

 public:
  explicit TalvoTapArea(QWidget* parent = nullptr);

  void setOnTap(std::function<void()> onTap);
  bool isTappable() const { return tappable_; }
  // 0..1: how strong the press highlight is now.
  qreal highlight() const;

  // What assistive tools are told this widget is.
  void setAccessibleRole(QAccessible::Role role);
  // Marks the piece as selectable, selected or not.
  void setAccessibleSelected(bool selected);

 protected:
  void setTappable(bool tappable);
  // Paints the press highlight in `color` over `path`.
  void paintHighlight(QPainter& painter, const QPainterPath& path, const QColor& color) const;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setHighlighted(bool on);

  std::function<void()> onTap_;
  bool tappable_ = false;
  bool pressedInside_ = false;
  MotionController* highlight_ = nullptr;
};

}  // namespace talvo
