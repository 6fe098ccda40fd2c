#pragma once

#include "design_system/talvo_tap_area.h"
#include "theme/theme_data.h"

#include <functional>

namespace talvo {

class TalvoMaterialColors;

// The style screens give their main action's button: brand fill, white 15/600 label, the full
// available width by 52, padding 18 x 14, radius 14.
TalvoButtonStyle talvoPrimaryStyle(const QWidget* context);
// The style of inline links and a dialog's cancel action: 13/600 brand label, no fill,
// at least 44 x 44, radius 10.
TalvoButtonStyle talvoLinkStyle(const QWidget* context);

// A plain text button drawn from a style record (the theme's filled, outlined and text buttons,
// or the two styles above). Without `onPressed` it is drawn at 0.38 and ignores taps.
class TalvoStyledButton : public TalvoTapArea {
  Q_OBJECT

 public:
  TalvoStyledButton(QString label, TalvoButtonStyle style, std::function<void()> onPressed,
                    QWidget* parent = nullptr);

  const TalvoButtonStyle& buttonStyle() const { return style_; }
  void setButtonStyle(TalvoButtonStyle style);
  void setLabel(const QString& label);
  void setOnPressed(std::function<void()> onPressed);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QString label_;
  TalvoButtonStyle style_;
  std::function<void()> onPressed_;
  TalvoMaterialColors* colors_;
};

}  // namespace talvo
