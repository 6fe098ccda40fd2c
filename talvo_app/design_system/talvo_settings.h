#pragma once

#include "design_system/talvo_tap_area.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class TalvoText;

// A rounded settings box holding rows, with a divider between neighbours.
class TalvoSettingsGroup : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::optional<QString> title;
    std::vector<QWidget*> children;  // taken over by the group
  };

  explicit TalvoSettingsGroup(Fields fields, QWidget* parent = nullptr);

  QWidget* box() const { return box_; }
  int dividerCount() const;

 private:
  QWidget* box_;
};

// One row of a settings group or a choice menu.
class TalvoSettingsRow : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    QString title;
    const vexa::ui::IconEntry* icon = nullptr;
    std::optional<QString> subtitle;
    std::optional<QString> value;
    std::function<void()> onTap;
    bool destructive = false;
    const vexa::ui::IconEntry* trailing = nullptr;
  };

  explicit TalvoSettingsRow(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  QColor tone() const;
  QColor iconBoxColor() const;
  // The chevron or the given trailing icon; null when the row shows neither.
  QWidget* trailingView() const { return trailing_; }
  TalvoText* titleText() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fields fields_;
  QWidget* iconBox_;
  TalvoText* title_;
  QWidget* trailing_ = nullptr;
};

}  // namespace talvo
