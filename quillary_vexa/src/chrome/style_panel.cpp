/*
 * Builds the settings panel for one tool and turns each choice in it into a small style patch. The
 * style in inputs_ is the source for what is shown: a press or a slider release goes out through
 * send(), and the new state comes back through setInputs(), which throws the body away and builds
 * another. While a slider is dragged, its value lives in a local copy (_width, _opacity or
 * _radius) that showLocal() writes to the preview, the texts and the handles. rebuild() therefore
 * has to clear the control pointers first, let the section builders set those the tool needs, and
 * call showLocal() last.
 */
#include "chrome/style_panel.h"

#include "chrome/chrome_style.h"
#include "chrome/color_math.h"
#include "chrome/color_picker.h"
#include "chrome/compact_settings.h"
#include "chrome/tape_pattern.h"
#include "chrome/tool_dock.h"
#include "model/localization.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <QShowEvent>

namespace quillary_vexa {
namespace {

// QSlider holds whole numbers, so values are stored as hundredths: a width of 2.35 sits at
// position 235. Reading a position back divides by the same constant.
constexpr int kSteps = 100;  // slider steps per unit

// Rounds instead of truncating, because products of decimals can fall just short: 0.29 * 100 is
// 28.999999999999996 in a double, which a plain cast would turn into 28 instead of 29.
int toSteps(double value) { return static_cast<int>(std::lround(value * kSteps)); }

// The eraser's size: a circle of the local radius, clamped to what the box can show.
class RadiusCircle : public QWidget {
 public:
  // The height of 68 leaves room for the largest circle, 60 across, with its outline.
  RadiusCircle(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) { setFixedHeight(68); }
  void setRadius(double radius) {
    radius_ = radius;
    update();
  }
  // A radius of 8 gives 16. Radius 2 gives 4, the lower limit, and radius 32 would give 64 but is
  // held at 60, so radii above 30 all look the same here.
  double diameter() const { return std::clamp(radius_ * 2, 4.0, 60.0); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_;
    fill.setAlphaF(0.08);
    painter.setBrush(fill);
    painter.setPen(QPen(accent_, 1.5));
    const double d = diameter();
    painter.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
  }

 private:
  QColor accent_;
  double radius_ = 8;
};

// Makes a slider without a range or value: the caller sets the range and showLocal() the value.
// The handle is 16 high on a groove of 4, hence the margin of -6 above and below that centres it
// (4 + 6 + 6). It takes no keyboard focus, so using it leaves the focus where it was.
QSlider* accentSlider(const QColor& accent, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setFocusPolicy(Qt::NoFocus);
  QColor track = accent;
  track.setAlphaF(0.12);
  slider->setStyleSheet(
      QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
          "QSlider::handle:horizontal { background: %2; width: 16px; margin: -6px 0; "
          "border-radius: 8px; }")
          .arg(quillaryArgb(track), accent.name()));
  return slider;
}

// Installs the row on the box, which then owns it. The margins are zeroed because a new Qt layout
// otherwise takes them from the widget style; callers that want some set them afterwards.
QHBoxLayout* flatRow(QWidget* box, int spacing) {
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

}  // namespace

// The local values are read from inputs_, not from the parameter, which has been moved from by
// then. The outer layout holds a single widget, the body that rebuild() replaces.
QuillaryStylePanel::QuillaryStylePanel(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      _width(inputs_.style.width),
      _radius(inputs_.style.eraserRadius),
      _opacity(inputs_.style.markerOpacity) {
  setObjectName(QStringLiteral("quillary-style-panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

// A local value is overwritten only when its counterpart in the style has changed, so an update
// for another reason keeps a value being dragged: with a style width of 2 and _width at 3.2,
// inputs that still say 2 for the same tool leave 3.2. A change of tool takes the new width in any
// case, so that a drag from the former tool is not carried over. The body is rebuilt even when
// nothing differs.
void QuillaryStylePanel::setInputs(Inputs inputs) {
  const Inputs old = std::move(inputs_);
  inputs_ = std::move(inputs);
  if (inputs_.tool != old.tool || inputs_.style.width != old.style.width) _width = inputs_.style.width;
  if (inputs_.style.markerOpacity != old.style.markerOpacity) _opacity = inputs_.style.markerOpacity;
  if (inputs_.style.eraserRadius != old.style.eraserRadius) _radius = inputs_.style.eraserRadius;
  rebuild();
}

// Without a handler the choice is dropped. The panel does not apply the patch to its own style, so
// a marked button moves when the owner answers with setInputs().
void QuillaryStylePanel::send(QuillaryToolStylePatch patch) const {
  if (inputs_.onChanged) inputs_.onChanged(std::move(patch));
}

// Puts a title above content that the builders return without a parent; the content gets its owner
// here. The title is the English text, looked up in the strings of the current configuration.
// Needs body_ to be the new body already, as the box and the text colour are taken from it.
QWidget* QuillaryStylePanel::section(const char* title, QWidget* content) {
  auto* box = new QWidget(body_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(8);
  auto* label = new QLabel(configuration_.strings().text(QString::fromLatin1(title)), box);
  label->setObjectName(QStringLiteral("style-section-title"));
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt; font-weight: 600;")
                           .arg(quillaryArgb(quillaryForeground(configuration_, body_))));
  column->addWidget(label);
  content->setParent(box);
  column->addWidget(content);
  return box;
}

// Resolves the configuration and the desktop flag before anything else, because the section
// builders and showLocal() read both.
void QuillaryStylePanel::rebuild() {
  configuration_ = inputs_.configuration.resolve(this);
  desktop_ = QuillaryToolLimits::desktop(this);
  if (body_) {
    // Out of the tree at once (lookups and layouts see only the new one); deleted later, as
    // the press that caused this rebuild may still be running inside it.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  // showLocal() tells from these pointers which controls the current tool has. Left as they were,
  // they would point into the old body: going from pen to eraser, for example, sizes() does not
  // run and widthSlider_ has to stay null.
  preview_ = nullptr;
  widthSlider_ = opacitySlider_ = radiusSlider_ = nullptr;
  widthText_ = opacityText_ = radiusText_ = nullptr;
  radiusCircle_ = nullptr;
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(quillaryHeading(configuration_, configuration_.label(inputs_.tool), inputs_.onClose, body_));
  // Each builder runs before section() wraps its result, and sets the pointers for the controls it
  // makes. A tool without a case gets just the heading and, if supplied, the actions.
  switch (inputs_.tool) {
    case QuillaryTool::pen:
      column->addWidget(preview());
      column->addWidget(section("Color", colors()));
      column->addWidget(section("Size", sizes()));
      column->addWidget(section("Line style", lineStyles()));
      break;
    case QuillaryTool::marker:
      column->addWidget(preview());
      column->addWidget(section("Color", colors()));
      column->addWidget(section("Size", sizes()));
      column->addWidget(section("Opacity", opacity()));
      column->addWidget(section("Line style", lineStyles()));
      break;
    case QuillaryTool::shapes:
      column->addWidget(preview());
      column->addWidget(section("Color", colors()));
      column->addWidget(section("Size", sizes()));
      column->addWidget(section("Choose shape", shapes()));
      column->addWidget(constraints());
      break;
    case QuillaryTool::tape:
      column->addWidget(preview());
      column->addWidget(section("Color", colors()));
      column->addWidget(section("Size", sizes()));
      column->addWidget(section("Pattern", tapePatterns()));
      break;
    case QuillaryTool::eraser:
      column->addWidget(eraser());
      break;
    case QuillaryTool::select:
      column->addWidget(selectModes());
      break;
    case QuillaryTool::textBox: {
      if (inputs_.textModePicker) column->addWidget(inputs_.textModePicker(body_));
      column->addSpacing(12);
      auto* hint = new QLabel(configuration_.strings().text(QStringLiteral(
                                  "Tap the page to add a text box. Choose Done to keep it, or Cancel to discard your changes.")),
                              body_);
      hint->setObjectName(QStringLiteral("style-text-hint"));
      hint->setWordWrap(true);
      column->addWidget(hint);
      break;
    }
    default:
      break;
  }
  column->addSpacing(16);
  if (inputs_.actions) column->addWidget(inputs_.actions(body_));
  layout()->addWidget(body_);
  // The sliders have a range but not yet their value, and the preview was made with empty inputs;
  // this fills them in.
  showLocal();
}

// Makes the stroke preview empty; showLocal() gives it the colour, width and pattern, and does so
// again on every slider move.
QWidget* QuillaryStylePanel::preview() {
  auto* box = new QWidget(body_);
  box->setObjectName(QStringLiteral("style-preview-box"));
  box->setFixedHeight(64);
  box->setAttribute(Qt::WA_StyledBackground);
  // The selector goes by object name, which keeps the background off the child widgets. The name
  // set above and the one in this rule must stay the same.
  box->setStyleSheet(QStringLiteral("#style-preview-box { background: %1; border-radius: 14px; }")
                         .arg(quillaryArgb(quillaryAccent(configuration_, 0.04))));
  auto* row = flatRow(box, 0);
  row->setContentsMargins(12, 0, 12, 0);
  preview_ = new QuillaryStrokePreview({}, QSize(200, 40), box);
  preview_->setObjectName(QStringLiteral("style-preview"));
  // Leaves the width free in both directions, so the expanding policy can stretch the preview over
  // the box while its height stays fixed.
  preview_->setMinimumWidth(0);
  preview_->setMaximumWidth(QWIDGETSIZE_MAX);
  preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(preview_);
  return box;
}

// The marker has its own palette; the other tools share the pen colours. A swatch is marked when
// the whole 32-bit value is equal, so a custom colour outside the palette marks none of them, and
// neither does the same colour with another alpha.
QWidget* QuillaryStylePanel::colors() {
  auto* box = new QWidget;
  auto* row = flatRow(box, 4);
  const QuillaryTool tool = inputs_.tool;
  const std::span<const quint32> palette = tool == QuillaryTool::marker ? QuillaryChromeConfiguration::highlighterColors()
                                                                        : QuillaryChromeConfiguration::penColors();
  for (quint32 color : palette) {
    const bool selected = color == inputs_.style.color;
    QPushButton* button = quillaryFlatButton(box, QSize(36, 36));
    button->setObjectName(QStringLiteral("style-color-") + quillaryHexText(color));
    quillaryMark(button, configuration_.colorLabel(color), selected);
    auto* inner = flatRow(button, 0);
    auto* swatch = new QuillaryColorSwatch(color, selected, 28, button);
    // The swatch covers the button, so it lets the mouse through and the press reaches the button
    // itself.
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(swatch, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, color] { send({.color = color}); });
    row->addWidget(button);
  }
  // A custom colour travels as the same patch as a palette colour.
  row->addWidget(configuration_.customColorButton(
      inputs_.style.color, [this](quint32 color) { send({.color = color}); }, inputs_.trackTransient,
      QuillaryCustomColorOptions{true, QStringLiteral("style-custom-color"), false, tool}, box));
  row->addStretch(1);
  return box;
}

// Widths are kept and sent in the style's own unit; widthFactor applies to the displayed number
// alone. With a factor of 2, a preset of 1.5 would read 3 on its chip and still send 1.5.
QWidget* QuillaryStylePanel::sizes() {
  const QuillaryToolLimits limits = QuillaryToolLimits::of(inputs_.tool, desktop_);
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* chips = new QWidget(box);
  auto* row = flatRow(chips, 8);
  for (double preset : limits.widthPresets) {
    // Compares with a tolerance because the width is a double: 2.004 still marks the preset 2,
    // while 2.02 marks no chip for it.
    const bool selected = std::abs(inputs_.style.width - preset) < 0.01;
    auto* chip = new QPushButton(QString::number(preset * limits.widthFactor, 'f', 0), chips);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setObjectName(QStringLiteral("style-width-") + QString::number(preset));
    chip->setMinimumSize(56, 44);
    quillaryMark(chip, chip->text(), selected);
    chip->setStyleSheet(quillaryChipStyle(configuration_, this, selected, 0.12, false));
    connect(chip, &QPushButton::clicked, this, [this, preset] { send({.width = preset}); });
    row->addWidget(chip);
  }
  row->addStretch(1);
  column->addWidget(chips);
  auto* line = new QWidget(box);
  auto* sliderRow = flatRow(line, 8);
  widthSlider_ = accentSlider(quillaryAccent(configuration_), line);
  widthSlider_->setObjectName(QStringLiteral("style-width-slider"));
  widthSlider_->setRange(toSteps(0.5), toSteps(limits.widthMax));
  widthText_ = new QLabel(line);
  widthText_->setObjectName(QStringLiteral("style-width-text"));
  widthText_->setFixedWidth(40);
  sliderRow->addWidget(widthSlider_, 1);
  sliderRow->addWidget(widthText_);
  // sliderMoved comes from the user dragging the handle, not from setValue(). Nothing is sent yet;
  // the preview and the text follow the local value.
  connect(widthSlider_, &QSlider::sliderMoved, this, [this](int position) {
    _width = double(position) / kSteps;
    showLocal();
  });
  // The order matters. The released value is read first, because the handle is no longer down and
  // showLocal() moves it back to the style's width. Going back first means a width the owner turns
  // down does not stay on display. Sending comes last, since the answer may rebuild the body that
  // holds this slider. From a width of 2, a release at 350 shows 2 again and sends 3.5.
  connect(widthSlider_, &QSlider::sliderReleased, this, [this] {
    const double released = double(widthSlider_->value()) / kSteps;
    _width = inputs_.style.width;
    showLocal();
    send({.width = released});
  });
  column->addWidget(line);
  return box;
}

QWidget* QuillaryStylePanel::opacity() {
  auto* box = new QWidget;
  auto* row = flatRow(box, 8);
  opacitySlider_ = accentSlider(quillaryAccent(configuration_), box);
  opacitySlider_->setObjectName(QStringLiteral("style-opacity-slider"));
  // One step is one percent here, from 5 to 100, so the marker cannot be made fully transparent
  // with the slider.
  opacitySlider_->setRange(toSteps(0.05), toSteps(1.0));
  opacityText_ = new QLabel(box);
  opacityText_->setObjectName(QStringLiteral("style-opacity-text"));
  opacityText_->setFixedWidth(44);
  row->addWidget(opacitySlider_, 1);
  row->addWidget(opacityText_);
  connect(opacitySlider_, &QSlider::sliderMoved, this, [this](int position) {
    _opacity = double(position) / kSteps;
    showLocal();
  });
  // Same order as for the width: read, go back to the style's value, then send. A release at 37
  // sends 0.37.
  connect(opacitySlider_, &QSlider::sliderReleased, this, [this] {
    const double released = double(opacitySlider_->value()) / kSteps;
    _opacity = inputs_.style.markerOpacity;
    showLocal();
    send({.markerOpacity = released});
  });
  return box;
}

QWidget* QuillaryStylePanel::lineStyles() {
  auto* box = new QWidget;
  auto* row = flatRow(box, 8);
  const struct {
    QuillaryStrokePattern pattern;
    const char* label;
  } patterns[] = {{QuillaryStrokePattern::solid, "Solid"},
                  {QuillaryStrokePattern::dashed, "Dashed"},
                  {QuillaryStrokePattern::dotted, "Dotted"}};
  for (const auto& item : patterns) {
    const bool selected = inputs_.style.strokePattern == item.pattern;
    auto* button = new QPushButton(box);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(88, 44);
    button->setObjectName(QStringLiteral("style-pattern-") + quillaryName(item.pattern));
    quillaryMark(button, configuration_.strings().text(QString::fromLatin1(item.label)), selected);
    button->setStyleSheet(quillaryChipStyle(configuration_, this, selected, 0.1, false));
    auto* inner = flatRow(button, 0);
    QuillaryStrokePreviewInputs sample;
    // Forces the alpha byte to full, so the samples stay readable with a translucent colour:
    // 0x80336699 is drawn as 0xFF336699. With the width fixed at 2 as well, the three buttons
    // differ in pattern alone.
    sample.color = inputs_.style.color | 0xFF000000u;
    sample.width = 2;
    sample.pattern = item.pattern;
    auto* preview = new QuillaryStrokePreview(sample, QSize(64, 20), button);
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(preview, 0, Qt::AlignCenter);
    // Copied out because the click handler outlives this function, and with it the local array
    // that item refers to.
    const QuillaryStrokePattern pattern = item.pattern;
    connect(button, &QPushButton::clicked, this, [this, pattern] { send({.strokePattern = pattern}); });
    row->addWidget(button);
  }
  row->addStretch(1);
  return box;
}

// The selection shows twice, in the button's background and in the icon's colour. Both are fixed
// when the button is made, so a change of shape needs a rebuild to show.
QWidget* QuillaryStylePanel::shapes() {
  auto* box = new QWidget;
  auto* row = flatRow(box, 8);
  for (QuillaryShape shape : {QuillaryShape::rectangle, QuillaryShape::ellipse, QuillaryShape::line, QuillaryShape::arrow}) {
    const bool selected = inputs_.style.shape == shape;
    QPushButton* button = quillaryFlatButton(box, QSize(44, 44));
    button->setObjectName(QStringLiteral("style-shape-") + quillaryName(shape));
    quillaryMark(button, configuration_.shapeLabel(shape), selected);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }")
            .arg(selected ? quillaryArgb(quillaryAccent(configuration_, 0.12))
                          : QStringLiteral("transparent")));
    auto* inner = flatRow(button, 0);
    QWidget* icon = configuration_.symbolIcon(quillaryToolSymbol(QuillaryTool::shapes, shape),
                                              selected ? quillaryAccent(configuration_) : quillaryForeground(configuration_, this),
                                              24, button);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, shape] { send({.shape = shape}); });
    row->addWidget(button);
  }
  row->addStretch(1);
  return box;
}

// Two chips for one flag, so exactly one of them is marked. It goes into the body without a title,
// hence the parent body_ and its own top margin in place of those from section().
QWidget* QuillaryStylePanel::constraints() {
  auto* box = new QWidget(body_);
  auto* row = flatRow(box, 8);
  row->setContentsMargins(0, 8, 0, 0);
  for (const bool constrain : {false, true}) {
    const bool selected = inputs_.style.constrainShape == constrain;
    auto* chip = new QPushButton(configuration_.strings().text(constrain ? QStringLiteral("Align shapes")
                                                                         : QStringLiteral("Free shapes")),
                                 box);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setObjectName(constrain ? QStringLiteral("style-constrain-true") : QStringLiteral("style-constrain-false"));
    chip->setMinimumHeight(44);
    quillaryMark(chip, chip->text(), selected);
    chip->setStyleSheet(quillaryChipStyle(configuration_, this, selected));
    connect(chip, &QPushButton::clicked, this, [this, constrain] { send({.constrainShape = constrain}); });
    row->addWidget(chip);
  }
  row->addStretch(1);
  return box;
}

QWidget* QuillaryStylePanel::tapePatterns() {
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  // This is the order on screen, row by row, and need not match the enum's.
  const QuillaryTapePattern order[] = {QuillaryTapePattern::stripes, QuillaryTapePattern::grid,
                                       QuillaryTapePattern::dots,    QuillaryTapePattern::plain,
                                       QuillaryTapePattern::stars,   QuillaryTapePattern::flowers,
                                       QuillaryTapePattern::hearts,  QuillaryTapePattern::waves,
                                       QuillaryTapePattern::checker};
  int i = 0;
  for (QuillaryTapePattern pattern : order) {
    const bool selected = inputs_.style.tapePattern == pattern;
    auto* button = new QPushButton(box);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setObjectName(QStringLiteral("style-tape-") + quillaryName(pattern));
    quillaryMark(button, configuration_.tapePatternLabel(pattern), selected);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: transparent; border: 1px solid %1; border-radius: 10px; }")
            .arg(quillaryArgb(selected ? quillaryAccent(configuration_)
                                    : quillaryOutline(configuration_, this))));
    auto* inner = flatRow(button, 0);
    auto* preview = new QuillaryTapePatternPreview(pattern, inputs_.style.color, configuration_.accentColor(), selected,
                                                   QSize(76, 26), button);
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(preview, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, pattern] { send({.tapePattern = pattern}); });
    // Three to a row: the sixth pattern, flowers, has i = 5 and lands in row 1, column 2, counted
    // from zero. The nine patterns fill three rows.
    grid->addWidget(button, i / 3, i % 3);
    ++i;
  }
  return box;
}

// Builds the mode buttons, the size section and a sentence about the chosen mode. It sets
// radiusCircle_, radiusSlider_ and radiusText_ together, which showLocal() relies on when it tests
// the slider alone.
QWidget* QuillaryStylePanel::eraser() {
  auto* box = new QWidget(body_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(0);
  auto* modes = new QWidget(box);
  auto* row = flatRow(modes, 8);
  const struct {
    QuillaryEraserMode mode;
    const char* label;
    QuillaryIconSymbol symbol;
  } items[] = {{QuillaryEraserMode::wholeStroke, "Whole stroke", QuillaryIconSymbol::eraseStroke},
               {QuillaryEraserMode::partialInk, "Partial ink", QuillaryIconSymbol::erasePartial}};
  for (const auto& item : items) {
    QuillaryModeButton::Inputs button;
    button.label = configuration_.strings().text(QString::fromLatin1(item.label));
    button.symbol = item.symbol;
    button.selected = inputs_.style.eraserMode == item.mode;
    button.configuration = configuration_;
    const QuillaryEraserMode mode = item.mode;
    button.onPressed = [this, mode] { send({.eraserMode = mode}); };
    auto* made = new QuillaryModeButton(std::move(button), modes);
    made->setObjectName(QStringLiteral("style-eraser-") + quillaryName(mode));
    row->addWidget(made);
  }
  row->addStretch(1);
  column->addWidget(modes);

  auto* size = new QWidget;
  auto* sizeColumn = new QVBoxLayout(size);
  sizeColumn->setContentsMargins(0, 0, 0, 0);
  auto* circle = new RadiusCircle(quillaryAccent(configuration_), size);
  circle->setObjectName(QStringLiteral("style-radius-circle"));
  radiusCircle_ = circle;
  sizeColumn->addWidget(circle);
  auto* line = new QWidget(size);
  auto* sliderRow = flatRow(line, 8);
  radiusSlider_ = accentSlider(quillaryAccent(configuration_), line);
  radiusSlider_->setObjectName(QStringLiteral("style-radius-slider"));
  // The upper limit follows the desktop flag: positions 200 to 6400 there, 200 to 3200 elsewhere.
  // showLocal() clamps to the same numbers, so change both places together.
  radiusSlider_->setRange(toSteps(2), toSteps(desktop_ ? 64 : 32));
  radiusText_ = new QLabel(line);
  radiusText_->setObjectName(QStringLiteral("style-radius-text"));
  radiusText_->setFixedWidth(32);
  sliderRow->addWidget(radiusSlider_, 1);
  sliderRow->addWidget(radiusText_);
  connect(radiusSlider_, &QSlider::sliderMoved, this, [this](int position) {
    _radius = double(position) / kSteps;
    showLocal();
  });
  // Read, go back to the style's radius, then send, for the same reasons as with the width slider.
  connect(radiusSlider_, &QSlider::sliderReleased, this, [this] {
    const double released = double(radiusSlider_->value()) / kSteps;
    _radius = inputs_.style.eraserRadius;
    showLocal();
    send({.eraserRadius = released});
  });
  sizeColumn->addWidget(line);
  column->addWidget(section("Size", size));
  // Chosen from the mode in the style, so the sentence changes with the rebuild that follows a new
  // mode.
  auto* description = new QLabel(
      configuration_.strings().text(inputs_.style.eraserMode == QuillaryEraserMode::wholeStroke
                                        ? QStringLiteral("Erase an entire stroke. Undo restores it.")
                                        : QStringLiteral("Erase only the part you touch. Undo restores the gesture.")),
      box);
  description->setObjectName(QStringLiteral("style-eraser-description"));
  description->setWordWrap(true);
  description->setContentsMargins(0, 12, 0, 0);
  column->addWidget(description);
  return box;
}

QWidget* QuillaryStylePanel::selectModes() {
  auto* box = new QWidget(body_);
  auto* row = flatRow(box, 8);
  row->setContentsMargins(0, 8, 0, 0);
  const struct {
    QuillarySelectionMode mode;
    const char* label;
    QuillaryIconSymbol symbol;
  } items[] = {{QuillarySelectionMode::box, "Boxed", QuillaryIconSymbol::selection},
               {QuillarySelectionMode::freeform, "Freeform", QuillaryIconSymbol::lasso}};
  for (const auto& item : items) {
    QuillaryModeButton::Inputs button;
    button.label = configuration_.strings().text(QString::fromLatin1(item.label));
    button.symbol = item.symbol;
    button.iconSize = 18;
    button.selected = inputs_.style.selectionMode == item.mode;
    button.configuration = configuration_;
    const QuillarySelectionMode mode = item.mode;
    button.onPressed = [this, mode] { send({.selectionMode = mode}); };
    auto* made = new QuillaryModeButton(std::move(button), box);
    made->setObjectName(QStringLiteral("style-select-") + quillaryName(mode));
    row->addWidget(made);
  }
  row->addStretch(1);
  return box;
}

// Writes the local values to whichever controls the current tool has. It runs after each rebuild,
// during a drag and on release, and may be called repeatedly because it sends no patches.
void QuillaryStylePanel::showLocal() {
  const QuillaryToolLimits limits = QuillaryToolLimits::of(inputs_.tool, desktop_);
  if (preview_) {
    QuillaryStrokePreviewInputs sample;
    sample.color = inputs_.style.color;
    sample.width = _width;
    sample.opacity = _opacity;
    sample.marker = inputs_.tool == QuillaryTool::marker;
    sample.tape = inputs_.tool == QuillaryTool::tape;
    sample.pattern = inputs_.style.strokePattern;
    // Set for the shapes tool alone; for the others the sample keeps its default, although the
    // style still carries a shape.
    if (inputs_.tool == QuillaryTool::shapes) sample.shape = inputs_.style.shape;
    preview_->setInputs(sample);
  }
  if (widthSlider_) {
    // Keeps setValue() below from announcing a change the user did not make; signals resume at the
    // end of this block.
    const QSignalBlocker quiet(widthSlider_);
    // The handle is left alone while it is held, so it does not jump under the pointer. The clamp
    // affects the handle but not _width: with a maximum of 10, a width of 14 puts the handle at
    // 1000 while the text is still worked out from 14. The limits must have widthMax at 0.5 or
    // more, as std::clamp requires.
    if (!widthSlider_->isSliderDown()) widthSlider_->setValue(toSteps(std::clamp(_width, 0.5, limits.widthMax)));
    const QString text = QString::number(_width * limits.widthFactor, 'f', 1);
    widthText_->setText(text);
    // Qt sliders announce their integer position; the description carries the shown value.
    widthSlider_->setAccessibleName(configuration_.strings().text(QStringLiteral("Size")));
    widthSlider_->setAccessibleDescription(text);
  }
  if (opacitySlider_) {
    const QSignalBlocker quiet(opacitySlider_);
    if (!opacitySlider_->isSliderDown()) opacitySlider_->setValue(toSteps(std::clamp(_opacity, 0.05, 1.0)));
    // Rounded to whole percents, as the handle is: 0.375 shows 38% and sits at 38.
    const QString text = QString::number(std::lround(_opacity * 100)) + QStringLiteral("%");
    opacityText_->setText(text);
    opacitySlider_->setAccessibleName(configuration_.strings().text(QStringLiteral("Opacity")));
    opacitySlider_->setAccessibleDescription(text);
  }
  if (radiusSlider_) {
    const QSignalBlocker quiet(radiusSlider_);
    const double max = desktop_ ? 64 : 32;
    if (!radiusSlider_->isSliderDown()) radiusSlider_->setValue(toSteps(std::clamp(_radius, 2.0, max)));
    // The text is rounded to a whole number while the slider keeps hundredths: a radius of 7.6
    // reads 8 with the handle at 760.
    radiusText_->setText(QString::number(std::lround(_radius)));
    // The cast holds because eraser() is where this pointer is set, and to a RadiusCircle. Storing
    // another widget there would break it.
    static_cast<RadiusCircle*>(radiusCircle_)->setRadius(_radius);
  }
}

// The constructor resolves the configuration against this widget, possibly before it has its final
// place, so the locale can differ by the time it is shown. The texts are fixed at build time, and
// a new locale therefore needs a rebuild; with the same locale the body is kept.
void QuillaryStylePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (configuration_.locale() != inputs_.configuration.resolve(this).locale()) rebuild();
}

}  // namespace quillary_vexa
