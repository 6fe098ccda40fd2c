#pragma once

#include "design_system/talvo_tap_area.h"

#include <QString>

#include <functional>

namespace vexa::ui {
struct IconEntry;
class IconView;
}

namespace talvo {

class TalvoText;

// One host action in the editor's notes-and-sync sheet: icon box, title over subtitle and a
// chevron along the reading direction, across the full width, at least 44 x 44. Without
// `onPressed` it is greyed like the subtitle and ignores taps.
class TalvoReaderAction final : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    const vexa::ui::IconEntry* icon = nullptr;
    QString title;
    QString subtitle;
    std::function<void()> onPressed;  // empty: disabled
  };

  explicit TalvoReaderAction(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  bool isActionEnabled() const { return static_cast<bool>(fields_.onPressed); }
  vexa::ui::IconView* iconView() const { return icon_; }
  vexa::ui::IconView* chevron() const { return chevron_; }
  TalvoText* titleText() const { return title_; }
  TalvoText* subtitleText() const { return subtitle_; }

  static constexpr int kMinimumExtent = 44;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fields fields_;
  vexa::ui::IconView* icon_ = nullptr;
  vexa::ui::IconView* chevron_ = nullptr;
  TalvoText* title_ = nullptr;
  TalvoText* subtitle_ = nullptr;
};

}  // namespace talvo
