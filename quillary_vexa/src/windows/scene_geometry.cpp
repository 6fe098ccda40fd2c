/*
 * Builds painter paths from flat runs of numbers and reshapes them for drawing. decodePath reads
 * the numbers, mergedOutline removes overlaps, and dashed cuts a path into the stretches a dash
 * pattern shows. For dashing, contoursOf splits the path into segments with measured lengths, and
 * appendStretch copies each visible stretch, using parameterAt and subCubic to cut curves at a
 * given arc length. The functions keep no state between calls; the dash budget belongs to the
 * caller.
 */
#include "windows/scene.h"

#include "windows/scene_values.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa::scene_geometry {

using scene_values::formatError;

namespace {

double operand(double value) {
  if (!std::isfinite(value) || value < -1e7 || value > 1e7) {
    formatError("Invalid desktop scene number");
  }
  return value;
}

// One piece of a contour: a line (b, c unused) or a cubic, with its arc length table.
struct Segment {
  // A line uses p0 and p3 only, so p3 is the end point of both kinds.
  bool cubic = false;
  QPointF p0, p1, p2, p3;
  double length = 0;
  std::vector<double> lengths;  // cumulative length at t = k / samples, cubics only
};

constexpr int kCubicSamples = 24;

QPointF cubicAt(const Segment& s, double t) {
  const double u = 1 - t;
  return s.p0 * (u * u * u) + s.p1 * (3 * u * u * t) + s.p2 * (3 * u * t * t) + s.p3 * (t * t * t);
}

double distance(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

// A cubic's length is the sum of 24 chords, slightly short of the true arc. Dash positions and
// parameterAt use this same table, so they agree with each other.
Segment measured(Segment s) {
  if (!s.cubic) {
    s.length = distance(s.p0, s.p3);
    return s;
  }
  s.lengths.reserve(kCubicSamples + 1);
  s.lengths.push_back(0);
  QPointF previous = s.p0;
  for (int k = 1; k <= kCubicSamples; ++k) {
    const QPointF point = cubicAt(s, double(k) / kCubicSamples);
    s.lengths.push_back(s.lengths.back() + distance(previous, point));
    previous = point;
  }
  s.length = s.lengths.back();
  return s;
}

// The parameter of a cubic at arc length `at` from its start.
double parameterAt(const Segment& s, double at) {
  // These two exits also protect the lookup: with 0 < at < length, lower_bound can return neither
  // the first entry, which is 0, nor the end, so k - 1 and k are valid. If at is 5 between
  // lengths[2] = 4 and lengths[3] = 6, the result is (2 + 0.5) / 24, about 0.104.
  if (at <= 0) return 0;
  if (at >= s.length) return 1;
  const auto upper = std::lower_bound(s.lengths.begin(), s.lengths.end(), at);
  const int k = int(upper - s.lengths.begin());
  const double before = s.lengths[k - 1];
  const double span = s.lengths[k] - before;
  const double within = span > 0 ? (at - before) / span : 0;
  return (k - 1 + within) / kCubicSamples;
}

// The part of a cubic between parameters t0 < t1, by two de Casteljau splits.
std::array<QPointF, 4> subCubic(const Segment& s, double t0, double t1) {
  auto split = [](std::array<QPointF, 4> c, double t) {  // the part after t
    const QPointF a = c[0] + (c[1] - c[0]) * t, b = c[1] + (c[2] - c[1]) * t,
                  d = c[2] + (c[3] - c[2]) * t;
    const QPointF ab = a + (b - a) * t, bd = b + (d - b) * t;
    const QPointF m = ab + (bd - ab) * t;
    return std::array<QPointF, 4>{m, bd, d, c[3]};
  };
  auto before = [](std::array<QPointF, 4> c, double t) {  // the part before t
    const QPointF a = c[0] + (c[1] - c[0]) * t, b = c[1] + (c[2] - c[1]) * t,
                  d = c[2] + (c[3] - c[2]) * t;
    const QPointF ab = a + (b - a) * t, bd = b + (d - b) * t;
    const QPointF m = ab + (bd - ab) * t;
    return std::array<QPointF, 4>{c[0], a, ab, m};
  };
  std::array<QPointF, 4> tail = split({s.p0, s.p1, s.p2, s.p3}, t0);
  // After the first split the tail has its own 0..1 range, so t1 must be rescaled: t0 = 0.25 and
  // t1 = 0.75 give 0.5 / 0.75 = 2/3. Taking 1 directly for t1 >= 1 also avoids dividing by zero
  // when t0 is 1.
  const double rest = t1 >= 1 ? 1 : (t1 - t0) / (1 - t0);
  return before(tail, rest);
}

// Starts a new contour at each move. A closing line that Qt added is an ordinary line element here
// and is dashed like the others.
std::vector<std::vector<Segment>> contoursOf(const QPainterPath& path) {
  std::vector<std::vector<Segment>> contours;
  QPointF current;
  for (int k = 0; k < path.elementCount(); ++k) {
    const QPainterPath::Element element = path.elementAt(k);
    const QPointF point(element.x, element.y);
    if (element.isMoveTo()) {
      contours.emplace_back();
      current = point;
      continue;
    }
    if (contours.empty()) contours.emplace_back();
    Segment segment;
    segment.p0 = current;
    if (element.isLineTo()) {
      segment.p3 = point;
    } else if (element.isCurveTo() && k + 2 < path.elementCount()) {
      const QPainterPath::Element second = path.elementAt(k + 1);
      const QPainterPath::Element end = path.elementAt(k + 2);
      segment.cubic = true;
      segment.p1 = point;
      segment.p2 = QPointF(second.x, second.y);
      segment.p3 = QPointF(end.x, end.y);
      // A cubic takes three path elements, so the two just read are skipped.
      k += 2;
    } else {
      continue;
    }
    current = segment.p3;
    segment = measured(segment);
    // Dropping segments without length keeps appendStretch from dividing by zero; a contour may
    // end up empty, which dashed skips.
    if (segment.length > 0) contours.back().push_back(std::move(segment));
  }
  return contours;
}

// Appends the stretch from..to of a contour, beginning with a move.
void appendStretch(QPainterPath& out, const std::vector<Segment>& contour, double from,
                   double to) {
  // Positions are measured along the whole contour. For two lines of length 10, the stretch 7..13
  // takes 7..10 of the first and 0..3 of the second. One move begins it, so the corner between
  // them stays joined.
  double start = 0;
  bool moved = false;
  for (const Segment& s : contour) {
    const double end = start + s.length;
    if (end > from && start < to) {
      const double a = std::max(from, start) - start;
      const double b = std::min(to, end) - start;
      if (s.cubic) {
        const double t0 = parameterAt(s, a), t1 = parameterAt(s, b);
        const std::array<QPointF, 4> c = subCubic(s, t0, t1);
        if (!moved) out.moveTo(c[0]), moved = true;
        out.cubicTo(c[1], c[2], c[3]);
      } else {
        const QPointF d = s.p3 - s.p0;
        if (!moved) out.moveTo(s.p0 + d * (a / s.length)), moved = true;
        out.lineTo(s.p0 + d * (b / s.length));
      }
    }
    if (end >= to) break;
    start = end;
  }
}

}  // namespace

// Each operation is an opcode followed by its operands: 0 move, 1 line, 2 cubic, 3 close, 4 oval
// as x, y, width, height. The six values 0, 5, 5, 1, 9, 5 move to (5, 5) and draw a line to (9,
// 5). An empty run gives an empty path.
QPainterPath decodePath(const double* values, std::size_t count) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  bool started = false;
  std::size_t at = 0;
  while (at < count) {
    const double opcode = values[at];
    std::size_t operands;
    if (opcode == 0 || opcode == 1) {
      operands = 2;
    } else if (opcode == 2) {
      operands = 6;
    } else if (opcode == 3) {
      operands = 0;
    } else if (opcode == 4) {
      operands = 4;
    } else {
      formatError("Unknown desktop path operation");
    }
    // A line, cubic or close needs an earlier operation, because QPainterPath would otherwise draw
    // from the origin. An oval counts as a start too.
    if (!started && opcode >= 1 && opcode <= 3) formatError("Desktop path has no start");
    // at < count holds here, so the unsigned subtraction can't wrap.
    if (count - at - 1 < operands) formatError("Truncated desktop path");
    double n[6];
    for (std::size_t k = 0; k < operands; ++k) n[k] = operand(values[at + 1 + k]);
    if (opcode == 0) {
      path.moveTo(n[0], n[1]);
    } else if (opcode == 1) {
      path.lineTo(n[0], n[1]);
    } else if (opcode == 2) {
      path.cubicTo(n[0], n[1], n[2], n[3], n[4], n[5]);
    } else if (opcode == 3) {
      path.closeSubpath();
    } else {
      if (n[2] < 0 || n[3] < 0) formatError("Invalid desktop oval");
      path.addEllipse(QRectF(n[0], n[1], n[2], n[3]));
    }
    started = true;
    at += 1 + operands;
  }
  return path;
}

QPainterPath mergedOutline(const QPainterPath& path) {
  QPainterPath area = path;
  // The fill rule must be set before simplifying: under the odd-even rule, overlapping areas would
  // become holes.
  area.setFillRule(Qt::WindingFill);
  return area.simplified();
}

// With dash 6, gap 4, phase 13 and a contour of length 25, the period is 10 and offset 3, so steps
// start at -3, 7 and 17 and show 0..3, 7..13 and 17..23. The pattern starts afresh on each
// contour.
QPainterPath dashed(const QPainterPath& path, int& budget, double dash, double gap,
                    double phase) {
  const double period = dash + gap;
  double offset = std::fmod(phase, period);
  // fmod keeps the sign of the phase, so -2 with period 10 becomes 8. Adding the period to a tiny
  // negative value can round to the period itself, which the next line turns into 0.
  if (offset < 0) offset += period;
  if (offset >= period) offset = 0;
  QPainterPath out;
  out.setFillRule(path.fillRule());
  for (const std::vector<Segment>& contour : contoursOf(path)) {
    if (contour.empty()) continue;
    double length = 0;
    for (const Segment& s : contour) length += s.length;
    if (--budget < 0) formatError("Desktop dash work exceeds limits");
    for (double e = -offset; e < length; e += period) {
      // Steps are charged even when they show nothing, so the loop ends also for a period too
      // small to advance e.
      if (--budget < 0) formatError("Desktop dash work exceeds limits");
      const double from = std::max(e, 0.0);
      const double to = std::min(e + dash, length);
      if (from < to) appendStretch(out, contour, from, to);
    }
  }
  return out;
}

}  // namespace quillary_vexa::scene_geometry
