#pragma once

#include "chrome/color_math.h"
#include "chrome/editor_chrome.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QLocale;
class QPushButton;
class QSlider;
class QPainter;
class QRectF;

namespace quillary_vexa {

class QuillaryColorArea;

// The check mark of a selected swatch or choice, in the square `box`.
void paintQuillaryTick(QPainter& painter, const QRectF& box, const QColor& color);

// The colour picker's texts; an absent text is its default.
struct QuillaryColorPickerLabels {
  std::optional<QString> customColor, useColor, cancel, hue, hex, hexError, saturationBrightness,
      fineAdjustment, saturation, brightness;

  // Every absent text replaced by its default in the reader strings of the view's locale.
  QuillaryColorPickerLabels resolve(const QWidget* view) const;
  // All ten defaults in the given locale.
  static QuillaryColorPickerLabels localized(const QLocale& locale);

  bool operator==(const QuillaryColorPickerLabels&) const = default;
};

// A circular colour dot; a tick marks it when selected.
class QuillaryColorSwatch : public QWidget {
  Q_OBJECT

 public:
  QuillaryColorSwatch(quint32 color, bool selected, double size, QWidget* parent = nullptr);
  quint32 color() const { return color_; }
  bool selected() const { return selected_; }
  void setColor(quint32 color);
  void setSelected(bool selected);
  // The tick's colour: black at 0.87 on light fills, white on dark ones.
  static QColor tickColor(quint32 fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  quint32 color_;
  bool selected_;
  double size_;
};

// A panel for any colour, by hue, saturation and brightness or by six hexadecimal digits. It
// never closes itself: its host closes it from onSelected or onCancel.
class QuillaryColorPicker : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    quint32 initialColor = 0xFF000000;
    std::function<void(quint32)> onSelected;
    std::function<void()> onCancel;
    QuillaryColorPickerLabels labels;
    quint32 accentColor = 0xFF295CDB;
    std::optional<quint32> foregroundColor;  // none: the theme's on-surface colour
  };

  explicit QuillaryColorPicker(Inputs inputs, QWidget* parent = nullptr);

  const QuillaryHsv& hsv() const { return _hsv; }
  quint32 color() const { return quillaryColorFromHsv(_hsv); }
  bool hexValid() const { return _hexValid; }
  // The hue slider's value indicator ("360°" for 359.6).
  static QString hueIndicator(double hue);

 private:
  void _update(const QuillaryHsv& hsv);
  void _fromHex(const QString& text);
  void _confirm();
  void _showState();

  Inputs inputs_;
  QuillaryHsv _hsv;
  QLineEdit* _hex = nullptr;
  bool _hexValid = true;
  bool syncing_ = false;
  QuillaryColorArea* area_ = nullptr;
  QSlider* hueSlider_ = nullptr;
  QSlider* saturationSlider_ = nullptr;
  QSlider* brightnessSlider_ = nullptr;
  QLabel* hueValue_ = nullptr;
  QLabel* hexError_ = nullptr;
  QuillaryColorSwatch* swatch_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

// Opens the colour picker in a bottom sheet and reports the chosen colour.
class QuillaryCustomColorButton : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    quint32 color = 0xFF000000;
    std::function<void(quint32)> onSelected;
    bool selected = false;
    bool enabled = true;
    bool showLabel = false;
    // Builds the mark's symbol when not selected.
    std::function<QWidget*(QWidget* parent)> icon;
    QuillaryColorPickerLabels labels;
    quint32 accentColor = 0xFF295CDB;
    std::optional<quint32> foregroundColor;
    std::optional<quint32> sheetColor;
    std::chrono::milliseconds duration{180};
    QuillaryTransientWrapper trackTransient;
  };

  explicit QuillaryCustomColorButton(Inputs inputs, QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }
  bool choosing() const { return _choosing; }
  // A press: opens the sheet unless disabled or already choosing; completes when it closed.
  QCoro::Task<void> choose();

 private:
  void _refresh();

  Inputs inputs_;
  bool _choosing = false;
  QPushButton* button_ = nullptr;
};

// A colour menu's entry carrying a control (a custom colour button); it never stands for a
// colour of its menu.
struct QuillaryColorPopupEntry {
  std::function<QWidget*(QWidget* parent)> content;
  static constexpr bool represents(quint32) { return false; }
};

}  // namespace quillary_vexa
