#pragma once

#include "design_system/talvo_tap_area.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class MotionController;
struct TalvoTextBlock;

// What a provider button shows in its icon slot: an icon of the app's set (tinted with the
// foreground) or an SVG mark drawn in its own colours ("currentColor" becomes the foreground).
struct AuthProviderIcon {
  const vexa::ui::IconEntry* entry = nullptr;
  QByteArray svg;
};

// Our own simple marks for the two providers' buttons.
QByteArray authAppleMark();
QByteArray authGoogleMark();

// A full-width sign-in choice: icon, centred label, an empty end slot that balances the icon;
// a spinner replaces the icon while busy.
class AuthProviderButton : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    QString label;
    AuthProviderIcon icon;
    std::function<void()> onPressed;  // none: disabled
    std::optional<QColor> background;  // the surface colour when absent
    std::optional<QColor> foreground;  // the primary text colour when absent
    std::optional<QColor> border;      // the border colour when absent
    bool busy = false;
  };

  explicit AuthProviderButton(Fields fields, QWidget* parent = nullptr);
  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);

  bool isEnabledForTaps() const { return fields_.onPressed && !fields_.busy; }
  bool showsSpinner() const { return fields_.busy; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  TalvoTextBlock labelBlock(const QColor& color) const;
  QColor backgroundColor() const;
  QColor foregroundColor() const;
  QColor borderColor() const;

  Fields fields_;
  MotionController* spinner_ = nullptr;
};

}  // namespace talvo
