#pragma once

#include "design_system/talvo_tap_area.h"

#include <QString>

namespace talvo {

// The closed face of the country picker: the dial code and a chevron.
class CountryCodePill : public TalvoTapArea {
  Q_OBJECT

 public:
  explicit CountryCodePill(QString dialCode, QWidget* parent = nullptr);
  const QString& dialCode() const { return dialCode_; }
  void setDialCode(const QString& dialCode);
  void setOnPressed(std::function<void()> onPressed);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString dialCode_;
};

}  // namespace talvo
