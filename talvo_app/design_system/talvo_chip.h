#pragma once

#include "design_system/talvo_tap_area.h"

#include <functional>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class TalvoMaterialColors;

// A selectable chip. A tap reports the opposite of `selected`; the chip does not change
// itself, its owner rebuilds it. Without `onSelected` it is no button and ignores taps.
class TalvoChip : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    QString label;
    bool selected = false;
    std::function<void(bool)> onSelected;
    const vexa::ui::IconEntry* icon = nullptr;
  };

  explicit TalvoChip(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  Fields fields_;
  TalvoMaterialColors* colors_;
};

enum class TalvoStatus { watch };
QString toString(TalvoStatus status);

// An amber pill: a dot and a short label. It looks the same whatever the status.
class TalvoStatusPill : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString label;
    TalvoStatus status = TalvoStatus::watch;
  };

  explicit TalvoStatusPill(Fields fields, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fields fields_;
};

}  // namespace talvo
