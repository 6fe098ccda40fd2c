#pragma once

#include "design_system/talvo_tap_area.h"

#include <QString>

#include <functional>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class MotionController;
class TalvoMaterialColors;
class TalvoPressableScale;

enum class TalvoButtonVariant { primary, accent, tonal, outline, danger, ghost };
enum class TalvoButtonSize { large, medium, small };

QString toString(TalvoButtonVariant variant);
QString toString(TalvoButtonSize size);

// Fill, content (label, icon, spinner) and border colours of a variant for a brightness.
struct TalvoButtonColors {
  QColor fill, content, border;  // border invalid: none
  static TalvoButtonColors of(TalvoButtonVariant variant, bool dark);
};

// The app's button: a label with an optional icon (or a spinner while busy) on the variant's
// fill, 52/44/44 high, at least 64 wide; the label wraps rather than overflow. Without
// `onPressed`, or busy, it is drawn at 0.55, ignores taps and does not shrink when pressed.
class TalvoButton : public TalvoTapArea {
  Q_OBJECT

 public:
  struct Fields {
    QString label;
    std::function<void()> onPressed;  // empty: disabled
    TalvoButtonVariant variant = TalvoButtonVariant::primary;
    TalvoButtonSize size = TalvoButtonSize::large;
    const vexa::ui::IconEntry* icon = nullptr;
    bool busy = false;
    bool expand = false;
  };

  explicit TalvoButton(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);

  bool isEnabledForTaps() const { return fields_.onPressed && !fields_.busy; }
  qreal drawnOpacity() const { return isEnabledForTaps() ? 1.0 : 0.55; }
  bool showsSpinner() const { return fields_.busy; }
  bool showsIcon() const { return !fields_.busy && fields_.icon; }
  TalvoPressableScale* pressable() const { return pressable_; }
  // Lines the label takes at the current width.
  int labelLines() const;

  static int boxHeightFor(TalvoButtonSize size);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  qreal leadWidth() const;
  qreal labelWidthFor(qreal width) const;
  struct Block;

  Fields fields_;
  TalvoPressableScale* pressable_;
  TalvoMaterialColors* colors_;
  MotionController* spinner_ = nullptr;
};

// What a failed load offers under its field: a small ghost button with the retry icon.
TalvoButton::Fields talvoRetryFields(QString label, std::function<void()> onPressed);

}  // namespace talvo
