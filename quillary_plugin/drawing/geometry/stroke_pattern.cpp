/*
 * Walks a flattened ink path by arc length and cuts it into dashes or dots. One entry point
 * collects dot centres into a capped list, the other streams pieces to a consumer in batches and
 * has no such cap. Both take their lengths from the stroke width and start at the pattern phase
 * reduced to one period. The position in the pattern carries over from edge to edge, so corners
 * and segment joints do not restart it.
 */
#include "drawing/geometry/stroke_pattern.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/ink_path.h"

namespace quillary::drawing {
namespace {

constexpr double kPatternFlatness = 0.001;

// Hands over full batches by itself, but a partial last batch only goes out through flush(), which
// the owner must call before finishing. The consumer is held by reference and must outlive the
// batcher. The span it receives is valid only during the call, since the buffer is cleared and
// reused.
class PieceBatcher {
 public:
  PieceBatcher(const StrokePatternConsumer& consumer, size_t batchSize)
      : consumer_(consumer), batchSize_(batchSize) {
    pieces_.reserve(batchSize);
  }

  void emit(Point start, Point end) {
    pieces_.push_back({start, end});
    if (pieces_.size() == batchSize_) flush();
  }

  void flush() {
    if (pieces_.empty()) return;
    consumer_(std::span<const StrokePatternPiece>(pieces_));
    pieces_.clear();
  }

 private:
  const StrokePatternConsumer& consumer_;
  size_t batchSize_;
  std::vector<StrokePatternPiece> pieces_;
};

}  // namespace

// The phase must be zero for a solid stroke, and the upper bounds on the unsigned fields reject
// unknown values.
bool isValidStrokePattern(const StrokeStyle& style) {
  return style.miterJoins <= 1 && style.buttCaps <= 1 && style.patternKind <= kDottedPattern &&
         std::isfinite(style.patternPhase) && style.patternPhase >= 0 &&
         style.patternPhase <= 1e9 &&
         (style.patternKind != kSolidPattern || style.patternPhase == 0);
}

// Width 2 gives dashes of 6 with gaps of 6, or dots 6 apart; a dot has dash length 0.
StrokePatternLengths strokePatternLengths(const StrokeStyle& style) {
  if (!isValidStrokePattern(style) || !std::isfinite(style.width) || style.width <= 0) {
    throw Error("Invalid stroke pattern");
  }
  switch (style.patternKind) {
    case kDashedPattern:
      return {3 * style.width, 3 * style.width};
    case kDottedPattern:
      return {0, 3 * style.width};
    default:
      return {0, 0};
  }
}

std::vector<Point> dottedStrokeCenters(std::span<const Point> points, uint32_t pathKind,
                                       const StrokeStyle& style) {
  if (style.patternKind != kDottedPattern) throw Error("Dot centers require dotted style");
  const double gap = strokePatternLengths(style).gap;
  std::vector<Point> poly = flattenInkPath(points, pathKind, kPatternFlatness);
  // A path that flattens to a single point yields that point as its one dot, whatever the phase.
  if (poly.size() < 2) return poly;

  // With gap 6 and phase 7 the offset is 1, so the first dot lies 5 along the path, then 11, 17
  // and so on.
  const double offset = std::fmod(style.patternPhase, gap);
  double next = offset == 0 ? 0 : gap - offset;
  double travelled = 0;
  std::vector<Point> centers;
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const Point a = poly[i];
    const Point b = poly[i + 1];
    const double length = pointDistance(a, b);
    if (length == 0) continue;
    const double end = travelled + length;
    // A dot exactly on the end of an edge belongs to that edge; next then moves on, so the
    // following edge does not repeat it.
    while (next <= end) {
      if (centers.size() >= kMaxDottedStrokeCenters) {
        throw Error("Dotted stroke exceeds geometry limit");
      }
      const double t = std::clamp((next - travelled) / length, 0.0, 1.0);
      centers.push_back(interpolate(a, b, t));
      next = next + gap;
    }
    travelled = end;
  }
  return centers;
}

void streamStrokePattern(std::span<const Point> points, uint32_t pathKind, const StrokeStyle& style,
                         const StrokePatternConsumer& consumer, size_t batchSize) {
  const bool patterned = style.patternKind == kDashedPattern || style.patternKind == kDottedPattern;
  if (points.empty() || !consumer || batchSize == 0 || batchSize > kMaxStrokePatternBatch ||
      !patterned || !isValidStrokePattern(style) || !std::isfinite(style.width) ||
      style.width < 0.25 || style.width > 40) {
    throw Error("Invalid streamed stroke pattern");
  }
  const auto segments = inkPathSegments(points, pathKind);
  PieceBatcher batcher(consumer, batchSize);
  // A lone point has no length to cut, so it becomes one zero-length piece, dashed or dotted.
  if (points.size() == 1) {
    batcher.emit(points[0], points[0]);
    batcher.flush();
    return;
  }

  const StrokePatternLengths lengths = strokePatternLengths(style);
  const double dash = lengths.dash;
  const double period = lengths.dash + lengths.gap;
  const double offset = std::fmod(style.patternPhase, period);
  const bool dotted = style.patternKind == kDottedPattern;
  double next = offset == 0 ? 0 : period - offset;  // dotted: distance to the next dot
  // Width 2 and phase 8 start at 8 in a period of 12, inside the gap that runs from 6 to 12, so
  // the first dash begins 4 along the path.
  double q = offset;                                // dashed: position inside the period

  std::vector<Point> polyline;
  // next and q live outside this loop so that the pattern runs on across segments.
  for (const CubicSegment& segment : segments) {
    polyline.clear();
    polyline.push_back(segment.start);
    flattenCubicInto(segment, kPatternFlatness, polyline);
    for (size_t i = 0; i + 1 < polyline.size(); ++i) {
      const Point a = polyline[i];
      const Point b = polyline[i + 1];
      const double length = pointDistance(a, b);
      if (length == 0) continue;
      if (dotted) {
        while (next <= length) {
          const Point p = interpolate(a, b, std::clamp(next / length, 0.0, 1.0));
          batcher.emit(p, p);
          next = next + period;
        }
        // Makes next relative to the following edge: 8 to go on an edge of 5 leaves 3.
        next = next - length;
        continue;
      }
      double u = 0;
      while (u < length) {
        const bool inDash = q < dash;
        const double limit = inDash ? dash : period;
        // Stops at the nearer of the pattern boundary and the edge's end, so a dash that bends
        // round a vertex goes out as several pieces.
        const double step = std::min(limit - q, length - u);
        // A step too small to change u would loop forever. Batches already delivered are not taken
        // back by the throw.
        if (step <= 0 || !(u + step > u)) {
          throw Error("Stroke pattern numeric resolution exceeded");
        }
        if (inDash) {
          batcher.emit(interpolate(a, b, u / length), interpolate(a, b, (u + step) / length));
        }
        q = q + step;
        // A step never aims past the period, so resetting to 0 loses no distance and keeps
        // rounding from building up.
        if (q >= period) q = 0;
        u = u + step;
      }
    }
  }
  batcher.flush();
}

}  // namespace quillary::drawing
