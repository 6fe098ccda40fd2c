/*
 * Builds the custom colour picker, its swatch and tick, and the button that opens the picker in a
 * bottom sheet. Inside the picker `_hsv` is the one source of truth: the area and the sliders go
 * through `_update`, typed hex goes through `_fromHex`, and both end in `_showState`, which pushes
 * the colour back to the controls. The button's `choose` coroutine pushes the sheet, waits for its
 * route to close with a colour or without one, and then reports the result. The configuration's
 * maker at the end decides whether the current colour counts as a custom one.
 */
#include "chrome/color_picker.h"

#include "model/localization.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

constexpr int kHueSteps = 3600;  // QSlider counts integers: tenths of a degree
// One step is a tenth of a percent of saturation or brightness.
constexpr int kUnitSteps = 1000;
// The area's fixed height, also used to turn pointer positions into brightness and brightness into
// the thumb's position, so the two directions agree.
constexpr double kAreaHeight = 140;

QColor qcolor(quint32 argb) { return QColor::fromRgba(argb); }

QColor foregroundOf(const std::optional<quint32>& foreground, const QWidget* widget) {
  return foreground ? qcolor(*foreground) : widget->palette().color(QPalette::WindowText);
}

QString percent(double fraction) { return QStringLiteral("%1%").arg(std::lround(fraction * 100)); }

QString pick(const std::optional<QString>& text) { return text.value_or(QString()); }

// `accent.name()` yields #RRGGBB without alpha, so the handle is opaque even for a translucent
// accent.
QSlider* unitSlider(int steps, QColor accent, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(0, steps);
  slider->setStyleSheet(QStringLiteral(
      "QSlider::groove:horizontal { height: 4px; background: rgba(0,0,0,40); border-radius: 2px; }"
      "QSlider::handle:horizontal { background: %1; width: 16px; margin: -6px 0; border-radius: 8px; }")
                            .arg(accent.name()));
  return slider;
}

}  // namespace

// The points are fractions of the box: in a 20 by 20 box at the origin the stroke runs from (2.4,
// 10) through (8, 15.4) to (17.6, 4.6) with a pen 2.6 wide. The caller's pen, brush and hints are
// restored afterwards.
void paintQuillaryTick(QPainter& painter, const QRectF& box, const QColor& color) {
  const double w = box.width(), h = box.height();
  QPainterPath path(QPointF(box.left() + 0.12 * w, box.top() + 0.5 * h));
  path.lineTo(box.left() + 0.4 * w, box.top() + 0.77 * h);
  path.lineTo(box.left() + 0.88 * w, box.top() + 0.23 * h);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, 0.13 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
  painter.restore();
}

// Labels.

QuillaryColorPickerLabels QuillaryColorPickerLabels::localized(const QLocale& locale) {
  const QuillaryStrings strings(locale);
  const auto t = [&strings](const char* key) { return strings.text(QString::fromLatin1(key)); };
  // The braces take the texts by position, so their order must stay that of the struct's fields;
  // swapping two would compile and mislabel the controls.
  return QuillaryColorPickerLabels{t("Custom color"), t("Use color"), t("Cancel"),
                                   t("Hue"), t("HEX"), t("Enter six hexadecimal digits"),
                                   t("Saturation and brightness"), t("Fine adjustment"),
                                   t("Saturation"), t("Brightness")};
}

// Fills only the texts that are unset. A text the host set to an empty string counts as given and
// stays empty. The defaults follow the language found for `view`.
QuillaryColorPickerLabels QuillaryColorPickerLabels::resolve(const QWidget* view) const {
  const QuillaryColorPickerLabels defaults = localized(QuillaryStrings::of(view).locale());
  QuillaryColorPickerLabels out = *this;
  const auto fill = [](std::optional<QString>& text, const std::optional<QString>& fallback) {
    if (!text) text = fallback;
  };
  fill(out.customColor, defaults.customColor);
  fill(out.useColor, defaults.useColor);
  fill(out.cancel, defaults.cancel);
  fill(out.hue, defaults.hue);
  fill(out.hex, defaults.hex);
  fill(out.hexError, defaults.hexError);
  fill(out.saturationBrightness, defaults.saturationBrightness);
  fill(out.fineAdjustment, defaults.fineAdjustment);
  fill(out.saturation, defaults.saturation);
  fill(out.brightness, defaults.brightness);
  return out;
}

// Swatch.

QuillaryColorSwatch::QuillaryColorSwatch(quint32 color, bool selected, double size, QWidget* parent)
    : QWidget(parent), color_(color), selected_(selected), size_(size) {
  // A fractional size is rounded up so the circle, drawn with the exact `size_`, is not cut off.
  setFixedSize(qCeil(size), qCeil(size));
  setProperty("selected", selected);
}

void QuillaryColorSwatch::setColor(quint32 color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void QuillaryColorSwatch::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  // The dynamic property mirrors `selected_`, so both have to change together.
  setProperty("selected", selected);
  update();
}

QColor QuillaryColorSwatch::tickColor(quint32 fill) {
  return quillaryDarkContentOn(fill) ? QColor::fromRgbF(0, 0, 0, 0.87) : QColor(Qt::white);
}

void QuillaryColorSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a unit of inset on the four sides keeps the 1-wide outline inside the widget: at size 44
  // the path runs from 0.5 to 43.5 and the stroke from 0 to 44.
  const QRectF circle(0.5, 0.5, size_ - 1, size_ - 1);
  painter.setBrush(qcolor(color_));
  painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.14), 1));
  painter.drawEllipse(circle);
  if (!selected_) return;
  // The tick's box is centred: a size of 25 gives a side of 15, placed 5 from the left and the
  // top.
  const double side = 0.6 * size_;
  paintQuillaryTick(painter, QRectF((size_ - side) / 2, (size_ - side) / 2, side, side), tickColor(color_));
}

// The saturation and brightness area.

class QuillaryColorArea : public QWidget {
 public:
  // `onPick` is called without a check, so it must not be empty. It receives saturation first and
  // brightness second, both within [0, 1].
  QuillaryColorArea(std::function<void(double, double)> onPick, QWidget* parent)
      : QWidget(parent), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("color-picker-area"));
    setFixedHeight(static_cast<int>(kAreaHeight));
    setMinimumWidth(120);
    setCursor(Qt::CrossCursor);
  }
  void setHsv(const QuillaryHsv& hsv) {
    hsv_ = hsv;
    update();
  }
  // The thumb's top-left corner.
  QPointF thumb() const {
    const double w = width();
    // Centres the 20-wide knob on the colour's point, then holds it inside the area. At width 300,
    // saturation 0.5 gives left 140, while saturation 0 gives -10 and is held at 0. The inner
    // `max` keeps the upper bound from falling below the lower one when the widget is narrower
    // than the knob, which `std::clamp` does not allow.
    return {std::clamp(hsv_.saturation * w - 10, 0.0, std::max(w - 20, 0.0)),
            std::clamp((1 - hsv_.value) * kAreaHeight - 10, 0.0, kAreaHeight - 20)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(clip);
    // Two layers make the HSV plane for the current hue: white to the pure hue from left to right
    // is saturation, and transparent to black from top to bottom is falling brightness. Only the
    // hue colour has to be computed; the blending gives the points between.
    QLinearGradient across(0, 0, width(), 0);
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, qcolor(quillaryColorFromHsv({hsv_.hue, 1, 1, 1})));
    painter.fillRect(rect(), across);
    QLinearGradient down(0, 0, 0, height());
    down.setColorAt(0, Qt::transparent);
    down.setColorAt(1, Qt::black);
    painter.fillRect(rect(), down);
    // The knob may sit in a corner, where the rounded clip would cut it, so clipping ends before
    // it is drawn.
    painter.setClipping(false);
    const QRectF knob(thumb(), QSizeF(20, 20));
    painter.setBrush(Qt::NoBrush);
    // A wider dark ring lies under the white one, so the knob keeps an edge on pale colours as
    // well as on dark ones.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.38), 3));
    painter.drawEllipse(knob.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(Qt::white, 2.5));
    painter.drawEllipse(knob.adjusted(1.25, 1.25, -1.25, -1.25));
  }
  void mousePressEvent(QMouseEvent* event) override { pick(event->position()); }
  void mouseMoveEvent(QMouseEvent* event) override {
    // During a drag Qt goes on sending moves after the pointer has left the widget; `pick` clamps
    // them to the nearest edge.
    if (event->buttons() & Qt::LeftButton) pick(event->position());
  }

 private:
  // Reports the position without storing it: the thumb moves only when the owner answers with
  // `setHsv`. At width 300, a press at (75, 35) gives saturation 0.25 and brightness 0.75. A width
  // of 0 is treated as 1 to avoid dividing by zero.
  void pick(QPointF at) {
    const double w = std::max(1, width());
    onPick_(std::clamp(at.x() / w, 0.0, 1.0), std::clamp(1 - at.y() / kAreaHeight, 0.0, 1.0));
  }

  std::function<void(double, double)> onPick_;
  QuillaryHsv hsv_;
};

// Picker.

QString QuillaryColorPicker::hueIndicator(double hue) {
  // Rounds to whole degrees, so 359.6 reads as 360° and not as 0°.
  return QStringLiteral("%1°").arg(std::lround(hue));
}

// `_hsv` is computed from the stored `inputs_`, not from the parameter, which has been moved from
// by then. This needs `inputs_` to be initialised before `_hsv`.
QuillaryColorPicker::QuillaryColorPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), _hsv(quillaryHsvFromColor(inputs_.initialColor)) {
  setObjectName(QStringLiteral("quillary-color-picker"));
  const QuillaryColorPickerLabels labels = inputs_.labels.resolve(parent ? parent : this);
  const QColor foreground = foregroundOf(inputs_.foregroundColor, this);
  const QColor accent = qcolor(inputs_.accentColor);
  // Setting the foreground on the picker's own palette lets the child labels and the text field
  // inherit it without a style sheet for each.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, foreground);
  palette.setColor(QPalette::Text, foreground);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 20);
  column->setSpacing(0);
  auto* title = new QLabel(pick(labels.customColor), this);
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  title->setFont(titleFont);
  column->addWidget(title);
  column->addSpacing(16);

  // Needs no `syncing_` check: `setHsv` only repaints and never calls back. Hue and alpha are
  // carried over, since the area picks just the other two values.
  area_ = new QuillaryColorArea(
      [this](double saturation, double brightness) {
        _update({_hsv.hue, saturation, brightness, _hsv.alpha});
      },
      this);
  area_->setAccessibleName(pick(labels.saturationBrightness));
  column->addWidget(area_);
  column->addSpacing(8);

  column->addWidget(new QLabel(pick(labels.hue), this));
  auto* hueRow = new QHBoxLayout();
  hueSlider_ = unitSlider(kHueSteps, accent, this);
  hueSlider_->setObjectName(QStringLiteral("color-picker-hue"));
  hueSlider_->setAccessibleName(pick(labels.hue));
  hueValue_ = new QLabel(this);
  hueValue_->setObjectName(QStringLiteral("color-picker-hue-value"));
  hueValue_->setMinimumWidth(44);
  hueRow->addWidget(hueSlider_, 1);
  hueRow->addWidget(hueValue_);
  column->addLayout(hueRow);
  connect(hueSlider_, &QSlider::valueChanged, this, [this](int value) {
    // `valueChanged` also fires when `_showState` moves the slider. Without the check the slider's
    // rounded position would overwrite the exact colour: a hue of 210.04 sits at step 2100 and
    // would come back as 210.
    if (!syncing_) _update({value * 360.0 / kHueSteps, _hsv.saturation, _hsv.value, _hsv.alpha});
  });

  auto* fine = new QToolButton(this);
  fine->setObjectName(QStringLiteral("color-picker-fine"));
  const QString fineText = pick(labels.fineAdjustment);
  // The closed triangle points the way the text reads, so it is mirrored for Arabic; the open one
  // points down in both cases.
  const bool rightToLeft = QuillaryStrings::of(parent ? parent : this).isArabic();
  const QString closedMark = rightToLeft ? QStringLiteral("◂ ") : QStringLiteral("▸ ");
  fine->setText(closedMark + fineText);
  fine->setCheckable(true);  // the section's own open state, not a choice of the model
  fine->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fine->setAutoRaise(true);
  column->addWidget(fine);
  auto* section = new QWidget(this);
  section->setObjectName(QStringLiteral("color-picker-fine-section"));
  auto* sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(0, 0, 0, 8);
  sectionColumn->addWidget(new QLabel(pick(labels.saturation), section));
  saturationSlider_ = unitSlider(kUnitSteps, accent, section);
  saturationSlider_->setObjectName(QStringLiteral("color-picker-saturation"));
  saturationSlider_->setAccessibleName(pick(labels.saturation));
  sectionColumn->addWidget(saturationSlider_);
  sectionColumn->addWidget(new QLabel(pick(labels.brightness), section));
  brightnessSlider_ = unitSlider(kUnitSteps, accent, section);
  brightnessSlider_->setObjectName(QStringLiteral("color-picker-brightness"));
  brightnessSlider_->setAccessibleName(pick(labels.brightness));
  sectionColumn->addWidget(brightnessSlider_);
  section->setVisible(false);
  column->addWidget(section);
  // The captured widgets are children of the picker, which is also the connection's context, so
  // the lambda does not outlive the picker.
  connect(fine, &QToolButton::toggled, this, [fine, section, fineText, closedMark](bool open) {
    fine->setText((open ? QStringLiteral("▾ ") : closedMark) + fineText);
    section->setVisible(open);
  });
  connect(saturationSlider_, &QSlider::valueChanged, this, [this](int value) {
    if (!syncing_) _update({_hsv.hue, double(value) / kUnitSteps, _hsv.value, _hsv.alpha});
  });
  connect(brightnessSlider_, &QSlider::valueChanged, this, [this](int value) {
    if (!syncing_) _update({_hsv.hue, _hsv.saturation, double(value) / kUnitSteps, _hsv.alpha});
  });

  auto* hexRow = new QHBoxLayout();
  hexRow->setSpacing(16);
  auto* field = new QFrame(this);
  field->setObjectName(QStringLiteral("color-picker-hex-box"));
  auto* fieldColumn = new QVBoxLayout(field);
  fieldColumn->setContentsMargins(0, 0, 0, 0);
  fieldColumn->setSpacing(2);
  fieldColumn->addWidget(new QLabel(pick(labels.hex), field));
  // Hexadecimal reads left to right in every language, its "# " first.
  auto* input = new QWidget(field);
  input->setLayoutDirection(Qt::LeftToRight);
  auto* inputRow = new QHBoxLayout(input);
  inputRow->setContentsMargins(0, 0, 0, 0);
  inputRow->setSpacing(0);
  auto* prefix = new QLabel(QStringLiteral("# "), input);
  _hex = new QLineEdit(input);
  _hex->setObjectName(QStringLiteral("color-picker-hex"));
  // Leaves room for a pasted "#" before the six digits; `quillaryParseHex` removes it.
  _hex->setMaxLength(7);
  QFont mono(QStringLiteral("Menlo"));
  mono.setStyleHint(QFont::Monospace);
  // Changes only how the letters are drawn. The field's text keeps the case typed, and the parser
  // accepts both.
  mono.setCapitalization(QFont::AllUppercase);
  _hex->setFont(mono);
  _hex->setLayoutDirection(Qt::LeftToRight);
  QColor outline = foreground;
  outline.setAlphaF(0.35);
  // The outline is translucent and needs its alpha in the style sheet, hence `HexArgb`; the focus
  // colour is written without alpha.
  _hex->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 6px; }"
                                     "QLineEdit:focus { border: 2px solid %2; }")
                          .arg(outline.name(QColor::HexArgb), accent.name()));
  inputRow->addWidget(prefix);
  inputRow->addWidget(_hex, 1);
  fieldColumn->addWidget(input);
  hexError_ = new QLabel(pick(labels.hexError), field);
  hexError_->setObjectName(QStringLiteral("color-picker-hex-error"));
  hexError_->setStyleSheet(QStringLiteral("color: #B3261E;"));
  hexError_->setVisible(false);
  fieldColumn->addWidget(hexError_);
  hexRow->addWidget(field, 1);
  swatch_ = new QuillaryColorSwatch(color(), false, 44, this);
  swatch_->setObjectName(QStringLiteral("color-picker-swatch"));
  hexRow->addWidget(swatch_, 0, Qt::AlignTop);
  column->addLayout(hexRow);
  // `textEdited` reports the user's typing but not `setText`, so the text that `_update` writes
  // does not come back through `_fromHex` and lose precision.
  connect(_hex, &QLineEdit::textEdited, this, [this](const QString& text) { _fromHex(text); });

  column->addSpacing(16);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(pick(labels.cancel), this);
  cancel->setObjectName(QStringLiteral("color-picker-cancel"));
  cancel->setFlat(true);
  cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                       " padding: 8px 16px; }")
                            .arg(foreground.name()));
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (inputs_.onCancel) inputs_.onCancel();
  });
  confirm_ = new QPushButton(pick(labels.useColor), this);
  confirm_->setObjectName(QStringLiteral("color-picker-use"));
  // The label is black or white by the accent's luminance, and the same choice is kept as a
  // property because the style sheet's colour cannot be read back from the palette.
  const bool darkText = quillaryDarkContentOn(inputs_.accentColor);
  confirm_->setProperty("labelColor", darkText ? QColor(Qt::black) : QColor(Qt::white));
  confirm_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                         " border-radius: 18px; padding: 8px 20px; }"
                                         "QPushButton:disabled { color: rgba(0,0,0,90);"
                                         " background: rgba(0,0,0,30); }")
                              .arg(darkText ? QStringLiteral("black") : QStringLiteral("white"),
                                   accent.name()));
  connect(confirm_, &QPushButton::clicked, this, [this] { _confirm(); });
  buttons->addWidget(cancel);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);

  _hex->setText(quillaryHexText(inputs_.initialColor));
  // Has to come last: it touches the sliders, labels, swatch, error text and confirm button, which
  // must exist by then.
  _showState();
}

// The path for the area and the sliders. It replaces whatever was typed, even an unfinished text,
// with the digits of the new colour, so the field is valid again; the caret goes behind the sixth
// digit.
void QuillaryColorPicker::_update(const QuillaryHsv& hsv) {
  _hsv = hsv;
  _hexValid = true;
  _hex->setText(quillaryHexText(color()));
  _hex->setCursorPosition(6);
  _showState();
}

// The path for typing. It does not rewrite the field, so the caret and a half-typed text stay as
// they are. After "29" the colour keeps its last valid value while the error shows and confirming
// is disabled; the sixth digit makes it take effect.
void QuillaryColorPicker::_fromHex(const QString& text) {
  const std::optional<quint32> parsed = quillaryParseHex(text);
  _hexValid = parsed.has_value();
  if (parsed) {
    QuillaryHsv next = quillaryHsvFromColor(*parsed);
    // A parsed text is opaque, so the alpha the picker already holds is carried over.
    next.alpha = _hsv.alpha;
    _hsv = next;
  }
  _showState();
}

void QuillaryColorPicker::_confirm() {
  // Holds the rule here as well as in the button's enabled state, so a direct call cannot report a
  // colour that differs from the text shown.
  if (!_hexValid) return;
  if (inputs_.onSelected) inputs_.onSelected(color());
}

void QuillaryColorPicker::_showState() {
  // Covers exactly the three `setValue` calls. It must be cleared again before returning, or the
  // sliders would stop reacting to the user.
  syncing_ = true;
  // The inverse of the slider's handler: hue 210 becomes step 2100. Rounding affects only the
  // handle, since `_hsv` keeps the exact value.
  hueSlider_->setValue(static_cast<int>(std::lround(_hsv.hue / 360.0 * kHueSteps)));
  saturationSlider_->setValue(static_cast<int>(std::lround(_hsv.saturation * kUnitSteps)));
  brightnessSlider_->setValue(static_cast<int>(std::lround(_hsv.value * kUnitSteps)));
  syncing_ = false;
  hueValue_->setText(hueIndicator(_hsv.hue));
  hueSlider_->setToolTip(hueIndicator(_hsv.hue));
  saturationSlider_->setAccessibleDescription(percent(_hsv.saturation));
  brightnessSlider_->setAccessibleDescription(percent(_hsv.value));
  area_->setAccessibleDescription(percent(_hsv.saturation) + QStringLiteral(", ") + percent(_hsv.value));
  area_->setHsv(_hsv);
  swatch_->setColor(color());
  swatch_->setAccessibleName(QStringLiteral("#") + quillaryHexText(color()));
  hexError_->setVisible(!_hexValid);
  confirm_->setEnabled(_hexValid);
}

// Custom colour button.

namespace {

// The picker's sheet: slides with the chrome's curve for the chrome's duration.
class ColorSheetRoute : public vexa::ui::ModalBottomSheetRoute {
 public:
  ColorSheetRoute(ContentBuilder builder, int durationMs)
      : ModalBottomSheetRoute(std::move(builder), vexa::ui::BarrierOptions{},
                              vexa::ui::SheetLayout{640, 1.0}),
        durationMs_(durationMs) {}
  int transitionDurationMs() const override { return durationMs_; }

 private:
  int durationMs_;
};

// The sheet's surface: top corners rounded 20, a drag handle, then its content.
class ColorSheet : public QWidget {
 public:
  ColorSheet(QColor background, QWidget* parent) : QWidget(parent), background_(background) {
    setObjectName(QStringLiteral("quillary-color-sheet"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The rounded box and the rectangle overlap. Under the default odd-even rule the overlap would
    // be left unpainted; the winding rule fills the union.
    path.setFillRule(Qt::WindingFill);
    const QRectF box(rect());
    path.addRoundedRect(box, 20, 20);
    // Starts 20 below the top and so covers the lower rounded corners, leaving just the upper two
    // round.
    path.addRect(box.adjusted(0, 20, 0, 0));
    painter.fillPath(path, background_);
    QColor handle = palette().color(QPalette::WindowText);
    handle.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(handle);
    // Takes the band from 10 to 14 below the top, centred; the sheet's content begins at 22, so
    // the two do not meet.
    painter.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
  }

 private:
  QColor background_;
};

}  // namespace

QuillaryCustomColorButton::QuillaryCustomColorButton(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-custom-color"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const QuillaryColorPickerLabels labels = inputs_.labels.resolve(parent ? parent : this);
  const QColor foreground = foregroundOf(inputs_.foregroundColor, parent ? parent : this);
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("quillary-custom-color-button"));
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setToolTip(pick(labels.customColor));
  button_->setAccessibleName(pick(labels.customColor));
  button_->setProperty("selected", inputs_.selected);
  auto* row = new QHBoxLayout(button_);
  row->setContentsMargins(6, 6, inputs_.showLabel ? 12 : 6, 6);
  row->setSpacing(8);
  QWidget* mark = nullptr;
  // A custom colour in use is shown as a ticked swatch; otherwise a faint circle holds the icon,
  // if a maker for one was given. The choice is made once, at construction.
  if (inputs_.selected) {
    mark = new QuillaryColorSwatch(inputs_.color, true, 25, button_);
  } else {
    auto* circle = new QLabel(button_);
    circle->setFixedSize(28, 28);
    QColor tint = foreground;
    tint.setAlphaF(0.06);
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(tint.name(QColor::HexArgb)));
    auto* inner = new QHBoxLayout(circle);
    inner->setContentsMargins(0, 0, 0, 0);
    if (inputs_.icon) inner->addWidget(inputs_.icon(circle), 0, Qt::AlignCenter);
    mark = circle;
  }
  // The mark covers part of the button, so presses on it have to pass through for the click to
  // register; the text below needs the same.
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(mark, 0, Qt::AlignCenter);
  if (inputs_.showLabel) {
    auto* text = new QLabel(pick(labels.customColor), button_);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
    row->addWidget(text);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  } else {
    button_->setFixedSize(44, 44);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  }
  layout->addWidget(button_);
  // The task object is dropped at once. A QCoro task starts running when called and goes on after
  // its handle is gone, so the sheet stays open and the coroutine finishes by itself.
  connect(button_, &QPushButton::clicked, this, [this] { QCoro::Task<void> open = choose(); });
  _refresh();
}

// Must be called after each change of `_choosing`, as nothing else updates the button for it.
void QuillaryCustomColorButton::_refresh() { button_->setEnabled(inputs_.enabled && !_choosing); }

// Opens the sheet and waits for it. A second call while one is open returns at once, so one button
// never has two sheets. `self` tracks the button, which may be destroyed during the wait, and an
// exception is held back until the button's state has been restored.
QCoro::Task<void> QuillaryCustomColorButton::choose() {
  if (!inputs_.enabled || _choosing) co_return;
  QPointer<QuillaryCustomColorButton> self(this);
  _choosing = true;
  _refresh();
  std::exception_ptr failure;
  QVariant chosen;
  try {
    vexa::ui::Navigator* navigator = vexa::ui::Navigator::rootOf(this);
    if (!navigator) throw talvo::StateError(QStringLiteral("No navigator holds the colour button"));
    const bool reduced = vexa::ui::Environment::of(this).reducedMotion();
    // The two empty places are the callbacks. They need the sheet, which exists only once the
    // builder runs, so they are supplied there.
    QuillaryColorPicker::Inputs picker{inputs_.color, {}, {}, inputs_.labels, inputs_.accentColor,
                                       inputs_.foregroundColor};
    const QColor background = inputs_.sheetColor ? qcolor(*inputs_.sheetColor)
                                                 : palette().color(QPalette::Window);
    // The builder captures copies and not `this`, so building the sheet does not depend on the
    // button still existing.
    const QuillaryTransientWrapper track = inputs_.trackTransient;
    const double screenHeight = navigator->height();
    const int screenWidth = navigator->width();
    auto builder = [picker, background, track, screenHeight, screenWidth](QWidget* parent) -> QWidget* {
      auto* sheet = new ColorSheet(background, parent);
      auto* column = new QVBoxLayout(sheet);
      column->setContentsMargins(0, 22, 0, 0);
      auto* scroll = new QScrollArea(sheet);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setMaximumWidth(480);
      // Together with the maximum this gives a column 480 wide, or as wide as the navigator when
      // that is narrower: 390 on a 390-wide one.
      scroll->setMinimumWidth(std::min(480, screenWidth));
      scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
      scroll->viewport()->setAutoFillBackground(false);
      // The picker's callbacks close the sheet it sits in.
      auto* shown = new QuillaryColorPicker(
          QuillaryColorPicker::Inputs{picker.initialColor,
                                      [sheet](quint32 color) {
                                        // The route is looked up at the time of the click, from
                                        // the sheet's place in the widget tree. The colour travels
                                        // as an unsigned integer, which `choose` reads back with
                                        // `toUInt`.
                                        if (auto* route = vexa::ui::Route::of(sheet))
                                          route->close(QVariant::fromValue<uint>(color));
                                      },
                                      [sheet] {
                                        if (auto* route = vexa::ui::Route::of(sheet)) route->close();
                                      },
                                      picker.labels, picker.accentColor, picker.foregroundColor},
          scroll);
      // At a navigator height of 800 the content may take up to 680; a taller picker scrolls.
      scroll->setMaximumHeight(static_cast<int>(std::max(0.0, 0.85 * screenHeight)));
      // The wrapper may put the picker inside another widget, so the scroll area takes what the
      // wrapper returns, while the size below is still measured on the picker.
      scroll->setWidget(track ? track(shown, false) : shown);
      // `setWidget` turns background filling on for the widget it receives, so this has to follow
      // it; otherwise the picker would paint its own window colour over the sheet's.
      shown->setAutoFillBackground(false);
      if (shown->layout()) shown->layout()->activate();
      // Asks for the picker's full height up to the cap, so a picker that fits shows without
      // scrolling. The layout is activated first to make the hint current.
      scroll->setMinimumHeight(std::min(scroll->maximumHeight(), shown->sizeHint().height()));
      column->addWidget(scroll, 0, Qt::AlignHCenter);
      return sheet;
    };
    auto route = std::make_unique<ColorSheetRoute>(
        std::move(builder), reduced ? 0 : static_cast<int>(inputs_.duration.count()));
    QCoro::Task<QVariant> result = navigator->push(std::move(route));
    chosen = co_await std::move(result);
  } catch (...) {
    failure = std::current_exception();
  }
  // After the wait members may be used only if the button still exists; `failure` and `chosen`
  // live in the coroutine and stay usable either way.
  if (self) {
    _choosing = false;
    _refresh();
    // An invalid `chosen` means the sheet closed without a colour. `enabled` is checked again
    // after the wait. The button is already free at this point, so the callback may call `choose`
    // again, and no member is touched after it.
    if (!failure && inputs_.enabled && chosen.isValid() && inputs_.onSelected) {
      inputs_.onSelected(chosen.toUInt());
    }
  }
  // Rethrown last, so that a failed push, such as one without a navigator, does not leave the
  // button disabled.
  if (failure) std::rethrow_exception(failure);
}

// The configuration's makers of the colour family.

QuillaryColorPickerLabels QuillaryChromeConfiguration::colorPickerLabels() const {
  return QuillaryColorPickerLabels::localized(strings().locale());
}

QuillaryCustomColorButton* QuillaryChromeConfiguration::customColorButton(
    quint32 color, std::function<void(quint32)> onChanged, QuillaryTransientWrapper trackTransient,
    QuillaryCustomColorOptions options, QWidget* parent) const {
  // The button shows as selected when the colour is not among the tool's presets. Marker and
  // sticky note have their own lists and other tools use the pen colours. All 32 bits are
  // compared, so 0x80FF0000 does not match a preset of 0xFFFF0000.
  bool preset = false;
  if (options.tool == QuillaryTool::marker) {
    const auto colors = highlighterColors();
    preset = std::find(colors.begin(), colors.end(), color) != colors.end();
  } else if (options.tool == QuillaryTool::stickyNote) {
    for (const QuillaryNamedColor& named : stickyNoteColors()) preset = preset || named.argb == color;
  } else {
    const auto colors = penColors();
    preset = std::find(colors.begin(), colors.end(), color) != colors.end();
  }
  // The icon maker is stored in the button's inputs, so it holds its own copy and does not depend
  // on how long this configuration lives.
  const QuillaryChromeConfiguration configuration = *this;
  QuillaryCustomColorButton::Inputs inputs;
  inputs.color = color;
  inputs.onSelected = std::move(onChanged);
  inputs.selected = !preset;
  inputs.enabled = options.enabled;
  inputs.showLabel = options.showLabel;
  inputs.icon = [configuration](QWidget* iconParent) {
    return configuration.symbolIcon(QuillaryIconSymbol::add, std::nullopt, 20, iconParent);
  };
  inputs.accentColor = accentColor();
  inputs.foregroundColor = foregroundColor();
  inputs.sheetColor = surfaceColor();
  inputs.duration = chromeAnimationDuration;
  inputs.trackTransient = std::move(trackTransient);
  auto* button = new QuillaryCustomColorButton(std::move(inputs), parent);
  // Replaces the object name set by the button's constructor, so it has to come after
  // construction; an empty key keeps the default name.
  if (!options.key.isEmpty()) button->setObjectName(options.key);
  return button;
}

}  // namespace quillary_vexa
