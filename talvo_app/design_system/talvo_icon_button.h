#pragma once

#include "design_system/talvo_tap_area.h"

#include <functional>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class TalvoMaterialColors;
class TalvoPressableScale;

enum class TalvoIconButtonVariant { soft, filled, plain };
QString toString(TalvoIconButtonVariant variant);

// A circular icon button. It shrinks while pressed even without `onPressed`, which only makes
// the release do nothing.
class TalvoIconButton : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    const vexa::ui::IconEntry* icon = nullptr;
    std::function<void()> onPressed;
    TalvoIconButtonVariant variant = TalvoIconButtonVariant::soft;
    bool selected = false;  // does not change the look
    qreal size = 44;
    QString tooltip;
  };

  explicit TalvoIconButton(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);
  TalvoPressableScale* pressable() const { return pressable_; }
  QColor iconColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  Fields fields_;
  TalvoPressableScale* pressable_;
  TalvoMaterialColors* colors_;
};

}  // namespace talvo
