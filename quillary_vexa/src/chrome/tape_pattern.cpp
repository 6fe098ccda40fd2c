/*
 * Paints a capsule of patterned tape and offers it as a small widget and as a button with a
 * pattern menu. paintQuillaryTapePreview fills the capsule, derives an ink from the tape's colour,
 * then rules lines itself or walks a grid of 14-unit cells for the motifs. The button shows one
 * preview as its face and builds one per menu entry. A choice leaves the menu as the pattern's
 * name, is turned back into a pattern and goes to `onChanged`; the button's own inputs and face
 * stay as they were.
 */
#include "chrome/tape_pattern.h"

#include "chrome/color_math.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace quillary_vexa {
namespace {

constexpr double kTapeCell = 14;
constexpr double kMotif = 4.06;  // 0.29 of the cell
constexpr double kPi = std::numbers::pi;

// The ten points alternate between tips at kMotif and notches at 1.7864, which is 0.44 of it.
// Subtracting a quarter turn puts the first tip straight up, at (u, v - 4.06), since y grows
// downwards.
QPolygonF star(double u, double v) {
  QPolygonF points;
  for (int i = 0; i < 10; ++i) {
    const double a = i * 2 * kPi / 10 - kPi / 2;
    const double r = i % 2 == 0 ? kMotif : 1.7864;
    points << QPointF(u + r * std::cos(a), v + r * std::sin(a));
  }
  return points;
}

// The radius swells five times per turn, between 0.46 and 1.0 of kMotif (about 1.87 to 4.06),
// which makes five petals with the first pointing up.
QPolygonF flower(double u, double v) {
  QPolygonF points;
  for (int i = 0; i < 32; ++i) {
    const double t = i * 2 * kPi / 32;
    const double r = (0.73 + 0.27 * std::cos(5 * t)) * kMotif;
    const double a = t - kPi / 2;
    points << QPointF(u + r * std::cos(a), v + r * std::sin(a));
  }
  return points;
}

QPolygonF heart(double u, double v) {
  QPolygonF points;
  for (int i = 0; i < 32; ++i) {
    const double t = i * 2 * kPi / 32;
    const double s = std::sin(t);
    // The x factor is 16/17 of kMotif and the y factor 1/17, so both axes share one scale. At t =
    // 0 the sum is 13 - 5 - 2 - 1 = 5, a notch about 1.19 above v; at t = pi it is -17, the lower
    // tip 4.06 below v.
    points << QPointF(u + s * s * s * 3.821176470588235,
                      v - (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) -
                           std::cos(4 * t)) * 0.23882352941176468);
  }
  return points;
}

// Relies on the caller having set the brush to `ink` and no pen. Dots, stars, flowers and hearts
// are centred on (u, v), while a checker square and a wave start there and run one cell on.
void motif(QPainter& painter, QuillaryTapePattern pattern, double u, double v, const QColor& ink) {
  switch (pattern) {
    case QuillaryTapePattern::dots:
      painter.drawEllipse(QPointF(u, v), 1.8, 1.8);
      break;
    case QuillaryTapePattern::checker:
      // The quotients are column and row numbers, and a square is filled where their sum is even:
      // (0, 0) and (14, 14) are, (14, 0) is not.
      if ((std::lround(u / kTapeCell) + std::lround(v / kTapeCell)) % 2 == 0) {
        painter.fillRect(QRectF(u, v, kTapeCell, kTapeCell), ink);
      }
      break;
    case QuillaryTapePattern::waves: {
      QPolygonF line;
      // Thirteen points span one full sine period, so the wave ends at its starting height and
      // meets the one in the next cell.
      for (int j = 0; j <= 12; ++j) {
        line << QPointF(u + j / 12.0 * kTapeCell, v + std::sin(j / 12.0 * 2 * kPi) * 2.52);
      }
      painter.save();
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap));
      painter.drawPolyline(line);
      painter.restore();
      break;
    }
    case QuillaryTapePattern::stars:
      painter.drawPolygon(star(u, v));
      break;
    case QuillaryTapePattern::flowers:
      painter.drawPolygon(flower(u, v));
      break;
    case QuillaryTapePattern::hearts:
      painter.drawPolygon(heart(u, v));
      break;
    default:
      break;
  }
}

}  // namespace

void paintQuillaryTapePreview(QPainter& painter, QSizeF size, QuillaryTapePattern pattern,
                              quint32 color, quint32 selectedColor, bool selected) {
  const double w = size.width(), h = size.height();
  // The inset of 1 keeps the border, up to 0.9 outside the edge, within `size`. Qt caps the radius
  // at half the outline's height: 68 by 26 gives a 66 by 24 outline with radius 12, not 13.
  const QRectF outline = QRectF(0, 0, w, h).adjusted(1, 1, -1, -1);
  QPainterPath capsule;
  capsule.addRoundedRect(outline, h / 2, h / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(capsule);
  painter.fillPath(capsule, QColor::fromRgba(color));
  const QColor ink = QColor::fromRgba(quillaryTapeInk(color));
  painter.setBrush(ink);
  painter.setPen(Qt::NoPen);
  switch (pattern) {
    case QuillaryTapePattern::plain:
      break;
    case QuillaryTapePattern::stripes:
      painter.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap));
      // Each stripe rises at 45 degrees and moves right by h, so starting at -h makes the first
      // one end at the top left corner.
      for (double t = -h; t < w + h; t += 8) painter.drawLine(QPointF(t, h), QPointF(t + h, 0));
      break;
    case QuillaryTapePattern::grid:
      painter.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap));
      for (double x = 0; x <= w; x += 8) painter.drawLine(QPointF(x, 0), QPointF(x, h));
      for (double y = 0; y <= h; y += 8) painter.drawLine(QPointF(0, y), QPointF(w, y));
      break;
    default:
      // Going one cell past the size lets motifs centred beyond the right and bottom edges show
      // the part that reaches in. At 68 by 26, u ends at 70 and v at 28.
      for (double u = 0; u < w + kTapeCell; u += kTapeCell) {
        for (double v = 0; v < h + kTapeCell; v += kTapeCell) motif(painter, pattern, u, v, ink);
      }
      break;
  }
  // Drops the clip, which would cut off the outer half of the border.
  painter.restore();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(selected ? QPen(QColor::fromRgba(selectedColor), 1.8)
                          : QPen(QColor::fromRgbF(0, 0, 0, 0.18), 1));
  painter.drawPath(capsule);
  painter.restore();
}

QuillaryTapePatternPreview::QuillaryTapePatternPreview(QuillaryTapePattern pattern, quint32 color,
                                                       quint32 selectedColor, bool selected,
                                                       QSize size, QWidget* parent)
    : QWidget(parent), pattern_(pattern), color_(color), selectedColor_(selectedColor), selected_(selected) {
  setFixedSize(size);
  setProperty("selected", selected);
}

void QuillaryTapePatternPreview::setInputs(QuillaryTapePattern pattern, quint32 color,
                                           quint32 selectedColor, bool selected) {
  if (pattern == pattern_ && color == color_ && selectedColor == selectedColor_ && selected == selected_) {
    return;
  }
  pattern_ = pattern;
  color_ = color;
  selectedColor_ = selectedColor;
  selected_ = selected;
  setProperty("selected", selected);
  update();
}

void QuillaryTapePatternPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintQuillaryTapePreview(painter, size(), pattern_, color_, selectedColor_, selected_);
}

QuillaryTapePatternButton::QuillaryTapePatternButton(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* face = new QPushButton(this);
  face->setObjectName(QStringLiteral("tape-pattern-button"));
  face->setFocusPolicy(Qt::NoFocus);
  face->setFixedSize(86, 44);
  face->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  const QString label = inputs_.labelFor ? inputs_.labelFor(inputs_.pattern) : QString();
  face->setToolTip(label);
  face->setAccessibleName(label);
  face->setEnabled(inputs_.enabled);
  auto* row = new QVBoxLayout(face);
  row->setContentsMargins(0, 0, 0, 0);
  auto* preview = new QuillaryTapePatternPreview(inputs_.pattern, inputs_.color, inputs_.selectedColor,
                                                 false, QSize(68, 26), face);
  preview->setObjectName(QStringLiteral("tape-pattern-face"));
  preview->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(preview, 0, Qt::AlignCenter);
  layout->addWidget(face);
  // A QCoro task starts at once and runs on after its handle is destroyed, so the menu outlives
  // this local.
  connect(face, &QPushButton::clicked, this, [this] { QCoro::Task<void> menu = openMenu(); });
}

QCoro::Task<void> QuillaryTapePatternButton::openMenu() {
  if (!inputs_.enabled) co_return;
  // The button may be deleted while the menu is open, so its inputs are read before the `co_await`
  // and `self` is checked after it.
  QPointer<QuillaryTapePatternButton> self(this);
  std::vector<vexa::ui::PopupMenuEntry> entries;
  std::vector<QuillaryTapePattern> seen;
  for (QuillaryTapePattern pattern : inputs_.patterns) {
    // A repeated pattern keeps only its first place, as its name is both key and value of the
    // entry.
    if (std::find(seen.begin(), seen.end(), pattern) != seen.end()) continue;
    seen.push_back(pattern);
    const QString name = QString::fromLatin1(quillaryName(pattern));
    const bool current = pattern == inputs_.pattern;
    const QString label = inputs_.labelFor ? inputs_.labelFor(pattern) : name;
    const quint32 color = inputs_.color, accent = inputs_.selectedColor;
    const QuillaryTransientWrapper track = inputs_.trackTransient;
    vexa::ui::PopupMenuEntry entry;
    entry.key = QStringLiteral("tape-pattern-") + name;
    entry.text = label;
    entry.value = name;
    entry.height = 44;
    // The builder captures copies rather than `this`. The wrapper may return a different widget,
    // so the parent is set on its result.
    entry.content = [pattern, color, accent, current, track, label](QWidget* parent) -> QWidget* {
      auto* preview = new QuillaryTapePatternPreview(pattern, color, accent, current, QSize(108, 30));
      preview->setAccessibleName(label);
      QWidget* shown = track ? track(preview, false) : preview;
      shown->setParent(parent);
      return shown;
    };
    entries.push_back(std::move(entry));
  }
  vexa::ui::PopupMenuOptions options;
  options.background = QColor::fromRgba(inputs_.surfaceColor);
  options.radius = static_cast<int>(inputs_.radius);
  options.elevation = 6;
  options.initialValue = QString::fromLatin1(quillaryName(inputs_.pattern));
  options.openDurationMs = static_cast<int>(inputs_.motion.durationFor(this, inputs_.duration).count());
  QWidget* face = findChild<QWidget*>(QStringLiteral("tape-pattern-button"));
  QCoro::Task<QVariant> shown = vexa::ui::showMenu(face ? face : this, std::move(entries), options);
  const QVariant chosen = co_await std::move(shown);
  // Picking the pattern that is already current is not filtered out: it still calls `onChanged`.
  if (!self || !chosen.isValid()) co_return;
  const std::optional<QuillaryTapePattern> pattern =
      quillaryFromName<QuillaryTapePattern>(chosen.toString().toStdString());
  if (pattern && self->inputs_.onChanged) self->inputs_.onChanged(*pattern);
}

}  // namespace quillary_vexa
