#pragma once

#include "design_system/talvo_tap_area.h"
#include "theme/app_colors.h"

#include <QMargins>

#include <functional>
#include <optional>

namespace talvo {

class TalvoPressableScale;

struct TalvoBorder {
  qreal width = 1;
  QColor color;
};

// A rounded box holding one child. With `onTap` it highlights and shrinks when pressed and
// reports taps; without, it is only the box.
class TalvoSurface : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    std::function<void()> onTap;
    QMargins padding{16, 16, 16, 16};
    std::optional<QColor> color;  // none: the surface token
    TalvoBorderRadius radius = TalvoBorderRadius::circular(24);
    std::optional<TalvoBorder> border;
  };

  TalvoSurface(QWidget* child, Fields fields, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);
  TalvoPressableScale* pressable() const { return pressable_; }
  QColor fillColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The ambient theme changed, or the surface moved under another one.
  virtual void themeChanged() { rebuild(); }

 private:
  void rebuild();

  QWidget* child_;
  Fields fields_;
  TalvoPressableScale* pressable_ = nullptr;
};

enum class TalvoCardVariant { standard, inset, featured, info };
QString toString(TalvoCardVariant variant);

// A surface of radius 24 in a card variant's fill and border.
class TalvoCard : public TalvoSurface {
  Q_OBJECT

 public:
  struct Fields {
    std::function<void()> onTap;
    TalvoCardVariant variant = TalvoCardVariant::standard;
    QMargins padding{16, 16, 16, 16};
  };

  TalvoCard(QWidget* child, Fields fields, QWidget* parent = nullptr);

  static TalvoSurface::Fields surfaceFields(const Fields& fields, bool dark);

 protected:
  void themeChanged() override;

 private:
  Fields cardFields_;
};

}  // namespace talvo
