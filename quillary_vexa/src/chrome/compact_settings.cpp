/*
 * Builds the one-row settings strips for the drawing tools and the eraser, with the stroke
 * samples, width slider and popup menus they use. Each strip lays itself out in its constructor
 * from the style and configuration held in its inputs, and a press sends a patch to the host's
 * callback instead of editing that style. The tool strip's menus are coroutines that start from a
 * button, wait for the menu to close and may outlive the strip, so what follows the wait goes
 * through a guarded pointer. Preset and slider ranges come from one set of limits chosen by tool
 * and platform. A separate container animates its height when one strip replaces another.
 */
#include "chrome/compact_settings.h"

#include "chrome/color_math.h"
#include "chrome/color_picker.h"
#include "chrome/tape_pattern.h"
#include "model/localization.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

// QSlider holds integers, so widths are scaled by this factor on the way in and divided by it on
// the way out: 2.35 becomes position 235, and the finest change is 0.01.
constexpr int kWidthSteps = 100;  // slider steps per unit of width

// Gives "2.0" for 2 and "0.5" for 0.5. QString::number ignores the user's locale, so the text is
// also stable enough to be part of an object name.
QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// The configured colour keeps its alpha here, but callers that pass name() into a style sheet use
// only its red, green and blue.
QColor foregroundOf(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  return configuration.foregroundColor() ? QColor::fromRgba(*configuration.foregroundColor())
                                         : view->palette().color(QPalette::WindowText);
}

// Returned as a packed ARGB value because the tape button takes it in that form; the menus turn it
// back into a QColor with fromRgba, which keeps the alpha.
quint32 surfaceOf(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  return configuration.surfaceColor() ? *configuration.surfaceColor()
                                      : view->palette().color(QPalette::Window).rgba();
}

// A default QSize is (-1, -1) and therefore invalid, which leaves the button free to size itself.
// Without a focus policy a click does not take keyboard focus from the widget that had it.
QPushButton* flatButton(QWidget* parent, QSize size = {}) {
  auto* button = new QPushButton(parent);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  if (size.isValid()) button->setFixedSize(size);
  return button;
}

// Centres a one-pixel line in a box of the given width, so the width is also the spacing around
// it: 12 puts the line at x = 6, and 8 puts it at x = 4.
QWidget* divider(QWidget* parent, int width) {
  auto* box = new QWidget(parent);
  box->setFixedSize(width, 24);
  auto* line = new QFrame(box);
  line->setFrameShape(QFrame::VLine);
  line->setGeometry(width / 2, 0, 1, 24);
  line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,40);"));
  return box;
}

// A row inside a menu item: leading widget, gap, text, the check mark when current.
QWidget* menuRow(QWidget* leading, const QString& text, bool current,
                 const QuillaryChromeConfiguration& configuration, QWidget* parent) {
  // The parent may be null. The menus build the row that way, hand it to the transient wrapper and
  // only then attach the result to the menu.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  leading->setParent(row);
  layout->addWidget(leading);
  auto* label = new QLabel(text, row);
  // The stretch gives the text all spare width, which pushes the check mark to the far end of the
  // row.
  layout->addWidget(label, 1);
  if (current) {
    QWidget* check = configuration.symbolIcon(QuillaryIconSymbol::check,
                                              QColor::fromRgba(configuration.accentColor()), 18, row);
    check->setObjectName(QStringLiteral("menu-check"));
    layout->addWidget(check);
  }
  return row;
}

// The path a sample follows, and whether it is one of the shapes.
QPainterPath samplePath(QSizeF size, const std::optional<QuillaryShape>& shape) {
  // Without a shape the path is an S-curve inset by 10 at both sides: in a 64 x 22 sample it runs
  // from (10, 14.3) to (54, 7.7). The inset equals the round cap's radius for the widest marker
  // sample, a pen of 20. Shapes span the middle 60 percent of the width, with 5 free above and
  // below.
  const double w = size.width(), h = size.height();
  QPainterPath path;
  if (!shape) {
    path.moveTo(10, 0.65 * h);
    path.cubicTo(0.3 * w, 0, 0.55 * w, h, w - 10, 0.35 * h);
    return path;
  }
  const double left = 0.2 * w, top = 5, right = 0.8 * w, bottom = h - 5;
  switch (*shape) {
    case QuillaryShape::rectangle:
      path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
      break;
    case QuillaryShape::ellipse:
      path.addEllipse(QRectF(QPointF(left, top), QPointF(right, bottom)));
      break;
    case QuillaryShape::line:
      path.moveTo(left, bottom);
      path.lineTo(right, top);
      break;
    case QuillaryShape::arrow:
      path.moveTo(left, bottom);
      path.lineTo(right, top);
      // A second subpath draws the head, so shaft and head are not joined into one line. Its arms
      // have fixed lengths whatever the sample size: at 52 x 22 the tip is (41.6, 5) and the arms
      // end at (28.6, 5) and (36.6, 17).
      path.moveTo(right - 13, 5);
      path.lineTo(right, 5);
      path.lineTo(right - 5, 17);
      break;
  }
  return path;
}

}  // namespace

// Stroke preview.

double QuillaryStrokePreviewInputs::strokeWidth() const {
  // The limit applies before the marker and tape factor of 5. A marker of width 4 is drawn 20
  // wide, a pen of width 10 is cut to 8, and with a shape the same 10 stays, as the limit is then
  // 12.
  const double clamped = std::clamp(width, 0.5, shape ? 12.0 : 8.0);
  return marker || tape ? clamped * 5 : clamped;
}

// Gives the dot centres along a path, one every three dot diameters, starting at 0: length 10 with
// s = 1 yields 0, 3, 6 and 9. A centre exactly at the end is kept, and a length of 0 yields a
// single dot.
std::vector<double> quillaryDotDistances(double length, double s) {
  std::vector<double> distances;
  // Written as negated comparisons so that NaN is rejected too. A spacing of zero has to be
  // refused because the distance below would stay at 0 and the loop would not end.
  if (!(s > 0) || !(length >= 0)) return distances;
  for (int i = 0;; ++i) {
    // Multiplying the index each time, in place of adding a step, keeps rounding errors from
    // building up along a long path.
    const double d = i * 3 * s;
    if (d > length) break;
    distances.push_back(d);
  }
  return distances;
}

void paintQuillaryStrokePreview(QPainter& painter, QSizeF size, const QuillaryStrokePreviewInputs& inputs) {
  QColor color = QColor::fromRgba(inputs.color);
  // Only a marker uses the opacity. For other tools the alpha is set to 1, which also overrides
  // any transparency carried in the colour itself.
  color.setAlphaF(inputs.marker ? std::clamp(inputs.opacity, 0.0, 1.0) : 1.0);
  const double s = inputs.strokeWidth();
  const QPainterPath path = samplePath(size, inputs.shape);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPen pen(color, s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Tape and shapes are drawn as a solid line whatever pattern is set; from here on the path is
  // the freehand curve with a dotted or dashed pattern.
  if (inputs.pattern == QuillaryStrokePattern::solid || inputs.tape || inputs.shape) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
    return;
  }
  const double length = path.length();
  if (inputs.pattern == QuillaryStrokePattern::dotted) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Dots have diameter s and centres 3s apart, which leaves gaps of 2s along the curve.
    for (double d : quillaryDotDistances(length, s)) {
      // A path of no length has no meaningful percentage, so its only dot is placed at the start.
      const QPointF at = path.pointAtPercent(length > 0 ? path.percentAtLength(d) : 0);
      painter.drawEllipse(at, s / 2, s / 2);
    }
  } else {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Each period is 6s: 3s drawn, 3s skipped. The round caps add s / 2 at both ends, so with s =
    // 2 the first dash covers 0 to 6 but looks 8 long, with 4 free before the next. The last dash
    // is cut at the path's end. The step is above zero because strokeWidth does not go below 0.5.
    for (double d = 0; d < length; d += 6 * s) {
      const double end = std::min(d + 3 * s, length);
      QPolygonF dash;
      // About one segment per unit of length, with at least two, so that a dash follows the bend:
      // a dash 7.5 long gets 8 segments and 9 points.
      const int steps = std::max(2, static_cast<int>(std::ceil((end - d) / 1.0)));
      for (int i = 0; i <= steps; ++i) {
        // pointAtPercent works on the curve's parameter, which does not advance evenly with
        // distance. Going through percentAtLength keeps dashes and gaps equally long where the
        // curve bends.
        dash << path.pointAtPercent(path.percentAtLength(d + (end - d) * i / steps));
      }
      // Drawing the whole dash as one polyline keeps a translucent marker even; separate segments
      // would darken where they overlap.
      painter.drawPolyline(dash);
    }
  }
  painter.restore();
}

QuillaryStrokePreview::QuillaryStrokePreview(QuillaryStrokePreviewInputs inputs, QSize size, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setFixedSize(size);
}

void QuillaryStrokePreview::setInputs(const QuillaryStrokePreviewInputs& inputs) {
  // Equal inputs would paint the same picture, so no repaint is requested for them.
  if (inputs == inputs_) return;
  inputs_ = inputs;
  update();
}

void QuillaryStrokePreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintQuillaryStrokePreview(painter, size(), inputs_);
}

// Width control.

QuillaryWidthControl::QuillaryWidthControl(double width, double max, quint32 color,
                                           std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), given_(width), max_(std::max(max, 0.5)), _width(width), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("quillary-width-control"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("quillary-width-slider"));
  // Runs from position 50 to the maximum, for example 800 for a width of 8. The constructor raises
  // max_ to at least 0.5, so the range cannot be reversed, and neither can the bounds of the clamp
  // in _show.
  slider_->setRange(static_cast<int>(std::lround(0.5 * kWidthSteps)), static_cast<int>(std::lround(max_ * kWidthSteps)));
  const QString accent = QColor::fromRgba(color).name();
  slider_->setStyleSheet(QStringLiteral(
      "QSlider::groove:horizontal { height: 4px; background: rgba(0,0,0,40); border-radius: 2px; }"
      "QSlider::handle:horizontal { background: %1; width: 16px; margin: -6px 0; border-radius: 8px; }")
                             .arg(accent));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("quillary-width-text"));
  text_->setMinimumWidth(36);
  row->addWidget(slider_, 1);
  row->addWidget(text_);
  // While the handle is dragged only the shown number follows; the host hears nothing until the
  // release, so one drag makes one change.
  connect(slider_, &QSlider::sliderMoved, this, [this](int position) {
    _width = double(position) / kWidthSteps;
    _show();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    _width = double(slider_->value()) / kWidthSteps;
    _show();
    // The host is told before the surrounding route, such as the width menu, is closed. The
    // callback must leave this control alive, as the route is looked up from it afterwards.
    // Outside a route the lookup result is tested and nothing is closed.
    if (onChanged_) onChanged_(_width);
    if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->close();
  });
  _show();
}

void QuillaryWidthControl::setWidth(double width) {
  // Compares with the last width the host gave, not with the one shown. If the host gave 2 and the
  // user dragged to 3.5, another setWidth(2) leaves 3.5 in place, while setWidth(4) replaces it.
  if (width == given_) return;
  given_ = width;
  _width = width;
  _show();
}

void QuillaryWidthControl::_show() {
  // Moving the slider from code must not signal back into the handlers that call this method.
  const QSignalBlocker quiet(slider_);
  // Rounding matters because 2.3 * 100 is slightly below 230 in floating point and a plain cast
  // would give 229. Only the handle is held to the range; the text shows _width as it is.
  slider_->setValue(static_cast<int>(std::lround(std::clamp(_width, 0.5, max_) * kWidthSteps)));
  text_->setText(oneDecimal(_width));
  slider_->setAccessibleName(QuillaryStrings::of(this).text(QStringLiteral("Width {width}"),
                                                            {{QStringLiteral("width"), oneDecimal(_width)}}));
}

// Limits.

bool QuillaryToolLimits::desktop(const QWidget* view) {
  const vexa::ui::TargetPlatform platform = vexa::ui::Environment::of(view).targetPlatform();
  // Every other platform value counts as not desktop and gets the narrower limits and presets.
  return platform == vexa::ui::TargetPlatform::windows || platform == vexa::ui::TargetPlatform::macOS;
}

QuillaryToolLimits QuillaryToolLimits::of(QuillaryTool tool, bool desktop) {
  QuillaryToolLimits limits;
  // Marker and tape widths are stored at a fifth of what is drawn, the same factor that
  // strokeWidth applies to the sample.
  const bool wide = tool == QuillaryTool::marker || tool == QuillaryTool::tape;
  limits.widthFactor = wide ? 5 : 1;
  // Only a tool that is not wide, on desktop, reaches 40. A marker stops at 8 on every platform,
  // which with its factor also comes to 40.
  limits.widthMax = !desktop || wide ? 8 : 40;
  const std::span<const double> presets = limits.widthMax > 8 ? QuillaryChromeConfiguration::wideStrokeWidths()
                                                              : QuillaryChromeConfiguration::strokeWidths();
  for (double preset : presets) {
    // Both bounds are inclusive and the configured order is kept. The filter ensures that no
    // preset lies outside the slider shown beneath it.
    if (std::isfinite(preset) && preset >= 0.5 && preset <= limits.widthMax) limits.widthPresets.push_back(preset);
  }
  return limits;
}

std::vector<double> QuillaryToolLimits::eraserPresets(bool desktop) {
  // Presets from 2 up to this radius are offered, both ends included; the desktop list is a
  // separate one, not an extension of the other.
  const double max = desktop ? 64 : 32;
  std::vector<double> out;
  const std::span<const double> presets = desktop ? QuillaryChromeConfiguration::desktopEraserRadii()
                                                  : QuillaryChromeConfiguration::eraserRadii();
  for (double preset : presets) {
    if (std::isfinite(preset) && preset >= 2 && preset <= max) out.push_back(preset);
  }
  return out;
}

// Compact tool settings.

QuillaryCompactToolSettings::QuillaryCompactToolSettings(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-compact-tool-settings"));
  // Read once here and reused by openWidthMenu, so the menu's limits agree with those used to
  // build the strip.
  desktop_ = QuillaryToolLimits::desktop(parent ? parent : this);
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = foregroundOf(configuration, parent ? parent : this);
  const QuillaryTool tool = inputs_.tool;
  const QuillaryToolStyle& style = inputs_.style;
  const QuillaryToolLimits limits = QuillaryToolLimits::of(tool, desktop_);
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(0);

  // Colours.
  auto* colors = new QScrollArea(this);
  colors->setObjectName(QStringLiteral("quick-settings-colors"));
  colors->setFrameShape(QFrame::NoFrame);
  colors->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  colors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  colors->setWidgetResizable(true);
  // A rule without a selector also reaches the child widgets, so the scroll area's viewport and
  // contents become transparent along with it.
  colors->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* swatches = new QWidget(colors);
  auto* swatchRow = new QHBoxLayout(swatches);
  swatchRow->setContentsMargins(0, 0, 0, 0);
  swatchRow->setSpacing(0);
  // Only the marker has its own colours; tape and shapes share the pen's.
  const std::span<const quint32> palette = tool == QuillaryTool::marker
                                               ? QuillaryChromeConfiguration::highlighterColors()
                                               : QuillaryChromeConfiguration::penColors();
  for (quint32 color : palette) {
    auto* button = flatButton(swatches, QSize(40, 44));
    const QString name = QString::fromLatin1(quillaryName(tool));
    button->setObjectName(QStringLiteral("swatch-%1-%2").arg(name, quillaryHexText(color)));
    button->setToolTip(configuration.colorLabel(color));
    button->setAccessibleName(configuration.colorLabel(color));
    button->setEnabled(inputs_.enabled);
    // The full ARGB value has to match. A custom colour that differs only in alpha leaves all
    // these swatches unmarked.
    const bool current = color == style.color;
    button->setProperty("selected", current);
    auto* dot = new QuillaryColorSwatch(color, current, 25, button);
    // The dot covers part of the button, so it lets mouse events pass through; otherwise a click
    // on it would not reach the button.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(dot, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, color] { send({.color = color}); });
    swatchRow->addWidget(button);
  }
  const auto sendColor = [this](quint32 color) { send({.color = color}); };
  QuillaryCustomColorButton* custom = configuration.customColorButton(
      style.color, sendColor, inputs_.trackTransient,
      QuillaryCustomColorOptions{inputs_.enabled, QStringLiteral("custom-") + quillaryName(tool), false, tool},
      swatches);
  swatchRow->addWidget(custom);
  // Takes up the spare width, so that a short row of swatches stays together at the left.
  swatchRow->addStretch(1);
  // The contents are complete before they are handed over, as QScrollArea expects the widget's
  // layout to be in place by then. From here the scroll area owns them.
  colors->setWidget(swatches);
  colors->setMinimumWidth(80);
  if (vexa::ui::PageStorage* storage = inputs_.storage) {
    // The tool's name in the key gives each tool its own remembered scroll position.
    const QString key = QStringLiteral("quick-settings-") + quillaryName(tool);
    QScrollBar* bar = colors->horizontalScrollBar();
    // The storage belongs to someone else and may be destroyed before this strip, so both handlers
    // check the guarded pointer first.
    const QPointer<vexa::ui::PageStorage> held(storage);
    // The position is restored when the range changes because a new scroll bar has no range yet,
    // and a value set now would be clamped to 0.
    connect(bar, &QScrollBar::rangeChanged, this, [bar, held, key](int, int) {
      if (held && held->contains(key)) bar->setValue(held->offset(key));
    });
    connect(bar, &QScrollBar::valueChanged, this, [held, key](int value) {
      if (held) held->setOffset(key, value);
    });
  }
  // The colours take all the width the other controls leave and scroll within it, while those
  // controls keep their fixed sizes.
  row->addWidget(colors, 1);
  row->addWidget(divider(this, 12));

  // Line style or shape.
  if (tool == QuillaryTool::pen || tool == QuillaryTool::marker) {
    auto* button = flatButton(this, QSize(76, 44));
    button->setObjectName(QStringLiteral("line-style-button"));
    button->setToolTip(strings.text(QStringLiteral("Line style")));
    button->setEnabled(inputs_.enabled);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* sample = new QuillaryStrokePreview(_sample(), QSize(64, 22), button);
    sample->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(sample, 0, Qt::AlignCenter);
    // The task object is dropped as soon as the handler returns, but QCoro lets the coroutine run
    // to its end, so the click does not wait for the menu.
    connect(button, &QPushButton::clicked, this, [this] { QCoro::Task<void> menu = openLineStyleMenu(); });
    row->addWidget(button);
  } else if (tool == QuillaryTool::shapes) {
    auto* button = flatButton(this, QSize(52, 44));
    button->setObjectName(QStringLiteral("shape-style-button"));
    button->setToolTip(strings.text(QStringLiteral("Choose shape")));
    button->setEnabled(inputs_.enabled);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* sample = new QuillaryStrokePreview(_sample(), QSize(52, 22), button);
    sample->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(sample, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this] { QCoro::Task<void> menu = openShapeMenu(); });
    row->addWidget(button);
  } else if (tool == QuillaryTool::tape) {
    QuillaryTapePatternButton::Inputs tape;
    tape.pattern = style.tapePattern;
    const auto patterns = QuillaryChromeConfiguration::tapePatterns();
    tape.patterns.assign(patterns.begin(), patterns.end());
    tape.color = style.color;
    tape.selectedColor = configuration.accentColor();
    tape.surfaceColor = surfaceOf(configuration, parent ? parent : this);
    tape.enabled = inputs_.enabled;
    tape.radius = 20;
    tape.duration = QuillaryChromeConfiguration::chromeAnimationDuration;
    tape.motion = QuillaryChromeConfiguration::motion;
    // The label callback outlives this constructor, so it holds its own copy of the configuration.
    tape.labelFor = [configuration](QuillaryTapePattern pattern) { return configuration.tapePatternLabel(pattern); };
    tape.onChanged = [this](QuillaryTapePattern pattern) { send({.tapePattern = pattern}); };
    tape.trackTransient = inputs_.trackTransient;
    row->addWidget(new QuillaryTapePatternButton(std::move(tape), this));
  }

  // Width.
  auto* width = flatButton(this, QSize(46, 44));
  width->setObjectName(QStringLiteral("width-button"));
  width->setToolTip(strings.text(QStringLiteral("Stroke width")));
  // Shows the width as drawn: a marker stored at 2.4 reads "12.0". The style and the patches keep
  // the unscaled value.
  width->setText(oneDecimal(style.width * limits.widthFactor));
  // Replaces the sheet set by flatButton, so the transparent background and missing border have to
  // be repeated here.
  width->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                      " font-size: 12pt; }")
                           .arg(foreground.name()));
  width->setEnabled(inputs_.enabled);
  connect(width, &QPushButton::clicked, this, [this] { QCoro::Task<void> menu = openWidthMenu(); });
  row->addWidget(width);
}

void QuillaryCompactToolSettings::send(QuillaryToolStylePatch patch) const {
  // Menu answers pass through this check as well as direct clicks. The strip's own inputs are not
  // changed by sending; the new style is the host's to apply.
  if (!inputs_.enabled || !inputs_.onChanged) return;
  inputs_.onChanged(std::move(patch));
}

QWidget* QuillaryCompactToolSettings::_wrap(QWidget* content) const {
  // The wrapper may return a different widget, so callers must place the result and not the
  // content they passed in.
  return inputs_.trackTransient ? inputs_.trackTransient(content, false) : content;
}

QuillaryStrokePreviewInputs QuillaryCompactToolSettings::_sample(std::optional<QuillaryStrokePattern> pattern) const {
  const QuillaryToolStyle& style = inputs_.style;
  QuillaryStrokePreviewInputs sample;
  sample.color = style.color;
  // At most 4, so that even a marker, drawn at five times that, is 20 thick and fits the sample's
  // height of 22.
  sample.width = std::clamp(style.width, 0.5, 4.0);
  sample.opacity = style.markerOpacity;
  sample.marker = inputs_.tool == QuillaryTool::marker;
  sample.tape = false;
  // For other tools the shape stays absent, which selects the freehand curve and lets the pattern
  // show.
  if (inputs_.tool == QuillaryTool::shapes) sample.shape = style.shape;
  // A menu row passes its own pattern; the strip's button passes none and shows the current one.
  sample.pattern = pattern.value_or(style.strokePattern);
  return sample;
}

QCoro::Task<void> QuillaryCompactToolSettings::openLineStyleMenu() {
  if (!inputs_.enabled) co_return;
  // The strip can be deleted while the menu is open. After the wait, members are reached only
  // through this pointer, once it has been tested.
  QPointer<QuillaryCompactToolSettings> self(this);
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  const QuillaryStrings strings = configuration.strings();
  std::vector<vexa::ui::PopupMenuEntry> entries;
  for (QuillaryStrokePattern pattern : QuillaryChromeConfiguration::strokePatterns()) {
    const QString name = QString::fromLatin1(quillaryName(pattern));
    QString title = name;
    // The capitalised name is the key for the translated text, while the plain name is the menu
    // value that is read back after the choice. The name must not be empty, as its first character
    // is accessed.
    title[0] = title[0].toUpper();
    const QString text = strings.text(title);
    const QuillaryStrokePreviewInputs sample = _sample(pattern);
    const bool current = pattern == inputs_.style.strokePattern;
    const QuillaryTransientWrapper track = inputs_.trackTransient;
    vexa::ui::PopupMenuEntry entry;
    entry.key = QStringLiteral("line-style-") + name;
    entry.text = text;
    entry.value = name;
    entry.height = 48;
    // Captures by value because the menu calls this after the loop's variables are gone.
    entry.content = [sample, text, current, configuration, track](QWidget* parent) -> QWidget* {
      // Built without a parent so that the wrapper receives a free widget; whatever it returns is
      // then attached to the menu.
      QWidget* row = menuRow(new QuillaryStrokePreview(sample, QSize(64, 22)), text, current, configuration, nullptr);
      QWidget* shown = track ? track(row, false) : row;
      shown->setParent(parent);
      return shown;
    };
    entries.push_back(std::move(entry));
  }
  vexa::ui::PopupMenuOptions options;
  options.background = QColor::fromRgba(surfaceOf(configuration, this));
  options.initialValue = QString::fromLatin1(quillaryName(inputs_.style.strokePattern));
  options.openDurationMs = static_cast<int>(configuration.animationDuration(this).count());
  QWidget* anchor = findChild<QWidget*>(QStringLiteral("line-style-button"));
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor ? anchor : this, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // An invalid value means the menu closed without a choice, so nothing is sent.
  if (!self || !chosen.isValid()) co_return;
  if (auto pattern = quillaryFromName<QuillaryStrokePattern>(chosen.toString().toStdString())) {
    self->send({.strokePattern = *pattern});
  }
}

QCoro::Task<void> QuillaryCompactToolSettings::openShapeMenu() {
  if (!inputs_.enabled) co_return;
  QPointer<QuillaryCompactToolSettings> self(this);
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  const QuillaryStrings strings = configuration.strings();
  const QuillaryTransientWrapper track = inputs_.trackTransient;
  std::vector<vexa::ui::PopupMenuEntry> entries;
  // The reference captures are sound because this helper is called only before the coroutine
  // waits. The content closure inside runs later and therefore copies what it needs.
  const auto item = [&](const QString& key, const QString& text, bool current,
                        std::optional<QuillaryIconSymbol> symbol) {
    vexa::ui::PopupMenuEntry entry;
    entry.key = key;
    entry.text = text;
    // The key doubles as the menu's value, and its prefix tells shapes and alignment choices apart
    // once the menu has closed.
    entry.value = key;
    entry.height = 48;
    entry.content = [text, current, symbol, configuration, track](QWidget* parent) -> QWidget* {
      // Entries without a symbol get an empty widget of zero width, since menuRow needs something
      // to lead the row.
      QWidget* leading = symbol ? configuration.symbolIcon(*symbol, std::nullopt, 22) : new QWidget();
      if (!symbol) leading->setFixedSize(0, 22);
      QWidget* row = menuRow(leading, text, current, configuration, nullptr);
      QWidget* shown = track ? track(row, false) : row;
      shown->setParent(parent);
      return shown;
    };
    entries.push_back(std::move(entry));
  };
  const auto symbolOf = [](QuillaryShape shape) {
    switch (shape) {
      case QuillaryShape::rectangle: return QuillaryIconSymbol::rectangle;
      case QuillaryShape::ellipse: return QuillaryIconSymbol::circle;
      case QuillaryShape::line: return QuillaryIconSymbol::line;
      case QuillaryShape::arrow: return QuillaryIconSymbol::arrow;
    }
    // Reached only by a value outside the listed shapes; it gives the function a result on every
    // path.
    return QuillaryIconSymbol::rectangle;
  };
  for (QuillaryShape shape : quillaryValues<QuillaryShape>()) {
    item(QStringLiteral("shape-") + quillaryName(shape), configuration.shapeLabel(shape),
         shape == inputs_.style.shape, symbolOf(shape));
  }
  vexa::ui::PopupMenuEntry line;
  line.height = 16;
  line.control = [](QWidget* parent) -> QWidget* {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    return rule;
  };
  entries.push_back(std::move(line));
  // This entry and the next are the two states of one setting, so exactly one of them carries the
  // check mark.
  item(QStringLiteral("constrain-false"), strings.text(QStringLiteral("Free shapes")),
       !inputs_.style.constrainShape, std::nullopt);
  item(QStringLiteral("constrain-true"), strings.text(QStringLiteral("Align shapes")),
       inputs_.style.constrainShape, std::nullopt);
  vexa::ui::PopupMenuOptions options;
  options.background = QColor::fromRgba(surfaceOf(configuration, this));
  options.openDurationMs = static_cast<int>(configuration.animationDuration(this).count());
  QWidget* anchor = findChild<QWidget*>(QStringLiteral("shape-style-button"));
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor ? anchor : this, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  if (!self || !chosen.isValid()) co_return;
  const QString key = chosen.toString();
  if (key.startsWith(QLatin1String("shape-"))) {
    // Skips the six characters of the prefix, so "shape-arrow" is looked up as "arrow". A name
    // that matches no shape sends nothing.
    if (auto shape = quillaryFromName<QuillaryShape>(key.mid(6).toStdString())) self->send({.shape = *shape});
  } else if (key.startsWith(QLatin1String("constrain-"))) {
    self->send({.constrainShape = key == QLatin1String("constrain-true")});
  }
}

QCoro::Task<void> QuillaryCompactToolSettings::openWidthMenu() {
  if (!inputs_.enabled) co_return;
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(this);
  const QuillaryStrings strings = configuration.strings();
  const QuillaryToolLimits limits = QuillaryToolLimits::of(inputs_.tool, desktop_);
  const QColor foreground = foregroundOf(configuration, this);
  const double width = inputs_.style.width;
  // Choices are sent from inside the menu, which may outlast the strip; a send after the strip is
  // gone does nothing.
  const QPointer<const QuillaryCompactToolSettings> self(this);
  const auto sendWidth = [self](double value) {
    if (self) self->send({.width = value});
  };
  vexa::ui::PopupMenuEntry entry;
  entry.key = QStringLiteral("width-menu-entry");
  entry.height = 0;
  entry.control = [this, limits, strings, foreground, width, configuration, sendWidth](QWidget* parent) -> QWidget* {
    auto* column = new QWidget();
    column->setFixedWidth(240);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* dots = new QHBoxLayout();
    dots->setAlignment(Qt::AlignCenter);
    for (double preset : limits.widthPresets) {
      auto* button = flatButton(column, QSize(40, 40));
      const QString label = strings.text(QStringLiteral("Width {width}"), {{QStringLiteral("width"), oneDecimal(preset)}});
      button->setObjectName(QStringLiteral("width-preset-") + oneDecimal(preset));
      button->setToolTip(label);
      button->setAccessibleName(label);
      // The dot grows with the preset but stays usable and inside its 40-pixel button: 0.5 gives 5
      // and is raised to 6, 8 gives 20, and 40 gives 84 and is cut to 30.
      const int diameter = static_cast<int>(std::clamp(preset * 2 + 4, 6.0, 30.0));
      auto* dot = new QLabel(button);
      dot->setFixedSize(diameter, diameter);
      dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(foreground.name()).arg(diameter / 2.0));
      dot->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* inner = new QHBoxLayout(button);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->addWidget(dot, 0, Qt::AlignCenter);
      // The menu closes first; the width is sent after.
      QObject::connect(button, &QPushButton::clicked, button, [button, preset, sendWidth] {
        if (vexa::ui::Route* route = vexa::ui::Route::of(button)) route->close();
        sendWidth(preset);
      });
      dots->addWidget(button);
    }
    layout->addLayout(dots);
    // The slider shares sendWidth with the presets but works in the other order: it reports on
    // release and then closes the menu itself.
    layout->addWidget(new QuillaryWidthControl(width, limits.widthMax, configuration.accentColor(), sendWidth, column));
    QWidget* wrapped = _wrap(column);
    // The margins sit outside the wrapped content, and only this outer widget is attached to the
    // menu.
    auto* inset = new QWidget(parent);
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(12, 4, 12, 4);
    insetLayout->addWidget(wrapped);
    return inset;
  };
  std::vector<vexa::ui::PopupMenuEntry> entries;
  entries.push_back(std::move(entry));
  vexa::ui::PopupMenuOptions options;
  options.radius = 20;
  options.background = QColor::fromRgba(surfaceOf(configuration, this));
  options.openDurationMs = static_cast<int>(configuration.animationDuration(this).count());
  QWidget* anchor = findChild<QWidget*>(QStringLiteral("width-button"));
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(anchor ? anchor : this, std::move(entries), options);
  // The result is ignored because the width has already been sent by a preset or the slider;
  // waiting only keeps the task unfinished until the menu closes.
  co_await std::move(shown);
}

// Eraser settings.

QuillaryCompactEraserSettings::QuillaryCompactEraserSettings(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("quillary-compact-eraser-settings"));
  const QuillaryChromeConfiguration configuration = inputs_.configuration.resolve(parent ? parent : this);
  const QuillaryStrings strings = configuration.strings();
  const QColor foreground = foregroundOf(configuration, parent ? parent : this);
  const QColor accent = QColor::fromRgba(configuration.accentColor());
  const bool desktop = QuillaryToolLimits::desktop(parent ? parent : this);
  const bool enabled = inputs_.enabled;
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(0);
  // Each button's handler holds a copy of this closure, so the checks on enabled state and
  // callback are made at click time, not when the strip is built.
  const auto send = [this](QuillaryToolStylePatch patch) {
    if (inputs_.enabled && inputs_.onChanged) inputs_.onChanged(std::move(patch));
  };

  auto* modes = new QWidget(this);
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(4);
  // The table's order is the order of the buttons, and each tip is the key for its translated
  // text.
  const struct {
    QuillaryEraserMode mode;
    QuillaryIconSymbol symbol;
    const char* tip;
  } modeList[] = {{QuillaryEraserMode::wholeStroke, QuillaryIconSymbol::eraseStroke, "Whole stroke"},
                  {QuillaryEraserMode::partialInk, QuillaryIconSymbol::erasePartial, "Partial ink"}};
  for (const auto& item : modeList) {
    const bool current = inputs_.style.eraserMode == item.mode;
    auto* button = new QPushButton(modes);
    button->setObjectName(QStringLiteral("eraser-mode-") + quillaryName(item.mode));
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(44);
    button->setToolTip(strings.text(QString::fromLatin1(item.tip)));
    button->setAccessibleName(button->toolTip());
    button->setProperty("selected", current);
    button->setEnabled(enabled);
    QColor tint = accent;
    tint.setAlphaF(0.09);
    // The tint is written with HexArgb because a plain name() would drop the alpha and paint the
    // accent at full strength.
    button->setStyleSheet(current ? QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }")
                                        .arg(tint.name(QColor::HexArgb))
                                  : QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px; }"));
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = configuration.symbolIcon(item.symbol, current ? accent : foreground, 22, button);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon, 0, Qt::AlignCenter);
    // The click handler outlives the local table, so it takes a copy of the mode.
    const QuillaryEraserMode mode = item.mode;
    connect(button, &QPushButton::clicked, this, [send, mode] { send({.eraserMode = mode}); });
    modeRow->addWidget(button, 1);
  }
  row->addWidget(modes, 1);
  row->addWidget(divider(this, 8));

  auto* radii = new QScrollArea(this);
  radii->setFrameShape(QFrame::NoFrame);
  radii->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  radii->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  radii->setWidgetResizable(true);
  // Room for three of the 40-pixel buttons; further presets are reached by scrolling.
  radii->setMaximumWidth(120);
  radii->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* presets = new QWidget(radii);
  auto* presetRow = new QHBoxLayout(presets);
  presetRow->setContentsMargins(0, 0, 0, 0);
  presetRow->setSpacing(0);
  for (double preset : QuillaryToolLimits::eraserPresets(desktop)) {
    // An exact comparison, so a radius that is not one of the presets leaves all of them unmarked.
    const bool current = inputs_.style.eraserRadius == preset;
    auto* button = flatButton(presets, QSize(40, 44));
    button->setObjectName(QStringLiteral("eraser-radius-%1").arg(preset, 0, 'f', 0));
    button->setToolTip(configuration.label(QuillaryTool::eraser) + QStringLiteral(" · ") +
                       QString::number(preset, 'f', 0));
    button->setAccessibleName(button->toolTip());
    button->setProperty("selected", current);
    button->setEnabled(enabled);
    auto* ring = new QLabel(button);
    ring->setFixedSize(30, 30);
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ring is present on every preset and merely transparent when not selected, so selecting
    // one does not shift the dots.
    ring->setStyleSheet(QStringLiteral("border: 1.5px solid %1; border-radius: 15px; background: transparent;")
                            .arg(current ? accent.name() : QStringLiteral("transparent")));
    // The dot hints at the radius and is not to scale: 2 is shown as 6 and 64 as 22. The upper
    // limit keeps it inside the 30-pixel ring, with an offset of 4 on each side.
    const int diameter = static_cast<int>(std::clamp(preset, 6.0, 22.0));
    QColor dotColor = foreground;
    // The style sheet fixes the dot's colour, so the disabled look has to be made here through a
    // lower alpha.
    dotColor.setAlphaF(enabled ? 0.75 : 0.3);
    auto* dot = new QLabel(ring);
    dot->setFixedSize(diameter, diameter);
    dot->move((30 - diameter) / 2, (30 - diameter) / 2);
    // The ring's sheet has no selector and so applies to its child too; without "border: none" the
    // dot would get the ring's border.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; border: none;")
                           .arg(dotColor.name(QColor::HexArgb))
                           .arg(diameter / 2.0));
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(ring, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [send, preset] { send({.eraserRadius = preset}); });
    presetRow->addWidget(button);
  }
  radii->setWidget(presets);
  row->addWidget(radii);

  auto* back = flatButton(this, QSize(40, 44));
  back->setObjectName(QStringLiteral("eraser-back-to-drawing"));
  back->setToolTip(strings.text(QStringLiteral("Back to drawing")));
  back->setAccessibleName(back->toolTip());
  back->setEnabled(enabled);
  auto* backRow = new QHBoxLayout(back);
  backRow->setContentsMargins(0, 0, 0, 0);
  QWidget* pen = configuration.symbolIcon(QuillaryIconSymbol::pen, foreground, 20, back);
  pen->setAttribute(Qt::WA_TransparentForMouseEvents);
  backRow->addWidget(pen, 0, Qt::AlignCenter);
  connect(back, &QPushButton::clicked, this, [this] {
    if (inputs_.enabled && inputs_.onBackToDrawing) inputs_.onBackToDrawing();
  });
  row->addWidget(back);
}

// Settings transition.

QuillaryPaletteSettingsTransition::QuillaryPaletteSettingsTransition(std::chrono::milliseconds duration,
                                                                     QWidget* parent)
    : QWidget(parent), duration_(duration) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
}

QuillaryPaletteSettingsTransition::~QuillaryPaletteSettingsTransition() = default;

bool QuillaryPaletteSettingsTransition::animating() const {
  // A finished animation stays in the pointer until the next setChild, so a non-null pointer alone
  // does not mean movement.
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void QuillaryPaletteSettingsTransition::setChild(QWidget* child) {
  // Measured before the swap, since the new child changes the layout. With no child the strip
  // counts as having no height, so the first child grows from 0.
  const int from = child_ ? height() : 0;
  // Deletion is deferred because the swap may be started from a signal of the old child itself.
  // This container owns its child, and a null child collapses it.
  if (child_) child_->deleteLater();
  child_ = child;
  if (child) layout()->addWidget(child);
  const int to = child ? child->sizeHint().height() : 0;
  if (animation_) {
    // A running animation would keep writing the maximum height and fight with the new one.
    // Stopping it early does not emit finished, so the cap it set remains and has to be replaced
    // or lifted below.
    animation_->stop();
    animation_->deleteLater();
    animation_ = nullptr;
  }
  // A strip set while hidden was never drawn; the duration, read before the view was placed,
  // may also not be its environment's.
  if (duration_.count() <= 0 || from == to || !isVisible()) {
    // Lifts any cap left by an interrupted animation, so the child gets its full height at once.
    setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(static_cast<int>(duration_.count()));
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  animation_->setStartValue(from);
  animation_->setEndValue(to);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setMaximumHeight(value.toInt()); });
  // The cap serves only the animation; lifting it at the end lets the strip follow later changes
  // in its child's size.
  connect(animation_, &QVariantAnimation::finished, this, [this] { setMaximumHeight(QWIDGETSIZE_MAX); });
  // Applied before the start so that the new child is not laid out at its full height ahead of the
  // first step. Going from an empty container to a 48-pixel strip, the cap runs from 0 to 48.
  setMaximumHeight(from);
  animation_->start();
}

}  // namespace quillary_vexa
