#pragma once

#include <QColor>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace quillary_vexa {

// How a rounded panel or tile is drawn: its fill and its outline.
struct QuillaryShapeLook {
  QColor fill = Qt::transparent;
  QColor outline = Qt::transparent;
  double outlineWidth = 1;

  bool operator==(const QuillaryShapeLook&) const = default;
  // `t` of the way from `from` to `to` (0 gives `from`, 1 gives `to`), each channel straight.
  static QuillaryShapeLook between(const QuillaryShapeLook& from, const QuillaryShapeLook& to, double t);
};

// Moves its widget's look to a new one over a fixed duration along the reader's ease-out
// curve, repainting the widget at each step. The first look, a look set while the widget is
// hidden, and every change when the platform turns animations off apply at once. Given a
// `themed` look, a new theme (the widget's palette changing) moves the widget to it.
class QuillaryShapeTransition : public QObject {
 public:
  QuillaryShapeTransition(QWidget* owner, std::chrono::milliseconds duration,
                          std::function<QuillaryShapeLook()> themed = {});

  void setLook(const QuillaryShapeLook& look);
  // At once, whatever was drawn or moving before.
  void jumpTo(const QuillaryShapeLook& look);
  // For a widget made in place of one that drew `drawn`: it draws that, and moves on from there
  // to `look` once it is shown, as the widget it replaces would have.
  void continueFrom(QuillaryShapeLook drawn, QuillaryShapeLook look);
  // The look drawn now.
  const QuillaryShapeLook& look() const { return drawn_; }
  QVariantAnimation* animation() const { return animation_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveTo(const QuillaryShapeLook& look, bool animate);

  QWidget* owner_;
  std::chrono::milliseconds duration_;
  std::function<QuillaryShapeLook()> themed_;
  QVariantAnimation* animation_;
  std::optional<QuillaryShapeLook> target_;
  // Where a widget that continues another one goes once shown: its environment, and so the
  // platform's animation setting, is known only then.
  std::optional<QuillaryShapeLook> pending_;
  QuillaryShapeLook from_, drawn_;
};

}  // namespace quillary_vexa
