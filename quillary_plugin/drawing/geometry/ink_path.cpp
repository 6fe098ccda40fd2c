/*
 * Turns ink points into cubic segments and derives boxes, arc lengths and polylines from them.
 * Bounds and flattening both start at inkPathSegments, which rejects bad points before any curve
 * math runs. Flattening and arc length then halve a segment with splitCubicHalves until it is flat
 * enough, and throw when a depth or work limit is reached. Boxes come from the roots of the
 * derivative instead, so they need no subdivision. Apart from refreshMarkBounds, which writes to
 * its mark, and flattenCubicInto, which appends to the caller's vector, results are returned by
 * value.
 */
#include "drawing/geometry/ink_path.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/path_construction.h"

namespace quillary::drawing {
namespace {

// Always multiplied by the size of the coefficients, so the zero tests work alike for tiny
// normalized coordinates and for large ones.
constexpr double kRootEpsilon = 7.105427357601002e-15;  // 2^-47
// Rounding may push a curve this far past the page edge before it is refused; the clamp then
// removes the excess.
constexpr double kCurveSlack = 1e-10;

void widen(BoundingBox& box, Point p) {
  box[0] = std::min(box[0], p.x);
  box[1] = std::min(box[1], p.y);
  box[2] = std::max(box[2], p.x);
  box[3] = std::max(box[3], p.y);
}

// Parameters in (0, 1) where the derivative of one axis of the cubic vanishes.
int axisExtrema(double p0, double p1, double p2, double p3, double roots[2]) {
  // The derivative divided by 3 is qa·t² + qb·t + qc. Values 0, 1, 1, 0 give qa = 0, qb = -2 and
  // qc = 1, so the linear branch finds t = 0.5.
  const double a = p1 - p0;
  const double b = p2 - p1;
  const double c = p3 - p2;
  const double qa = a - 2 * b + c;
  const double qb = 2 * (b - a);
  const double qc = a;
  const double scale = std::max({std::fabs(qa), std::fabs(qb), std::fabs(qc)});
  if (scale == 0) return 0;
  double found[2];
  int count = 0;
  if (std::fabs(qa) > scale * kRootEpsilon) {
    double discriminant = qb * qb - (4 * qa) * qc;
    // A discriminant that is negative only by rounding counts as zero, so a touching double root
    // is not lost.
    if (discriminant < -(std::fabs(4 * qa * qc) + qb * qb) * kRootEpsilon) return 0;
    discriminant = std::max(discriminant, 0.0);
    // Adding the root with the sign of qb avoids cancellation between nearly equal numbers; the
    // other root follows from the product of the roots, qc / qa.
    const double q = -(qb + std::copysign(std::sqrt(discriminant), qb)) / 2;
    if (q != 0) {
      found[count++] = q / qa;
      found[count++] = qc / q;
    } else {
      // q is zero only when qb and the discriminant both are, and qc / q would then divide by
      // zero.
      found[count++] = -qb / (2 * qa);
    }
  } else if (std::fabs(qb) > scale * kRootEpsilon) {
    found[count++] = -qc / qb;
  }
  int inside = 0;
  for (int i = 0; i < count; ++i) {
    if (found[i] > 0 && found[i] < 1) roots[inside++] = found[i];
  }
  return inside;
}

// Appends only end points, so the start must already be in the output or be handled by the caller.
// A cubic stays within the hull of its four points, so control points close to the chord keep the
// whole curve close to it.
void flattenSegment(const CubicSegment& segment, double tolerance, int depth,
                    std::vector<Point>& output) {
  if (output.size() >= kFlattenPointLimit) throw Error("Flattened ink path exceeds point limit");
  const Point& s = segment.start;
  const double dx = segment.end.x - s.x;
  const double dy = segment.end.y - s.y;
  const double chordSquared = dx * dx + dy * dy;
  const auto distanceToChord = [&](Point p) {
    double t = 0;
    // Clamping measures to the chord itself, not its endless line, so a control point beyond an
    // end still counts. With a zero chord t stays 0 and the distance is to the start, which lets a
    // closed loop split.
    if (chordSquared > 0)
      t = std::clamp(((p.x - s.x) * dx + (p.y - s.y) * dy) / chordSquared, 0.0, 1.0);
    return std::hypot(p.x - s.x - t * dx, p.y - s.y - t * dy);
  };
  const double flatness =
      std::max(distanceToChord(segment.control2), distanceToChord(segment.control1));
  if (flatness <= tolerance) {
    output.push_back(segment.end);
    return;
  }
  // Tested after flatness, so a piece at the last depth is still accepted if it is flat.
  if (depth >= kFlattenDepthLimit) throw Error("Cannot flatten ink to requested tolerance");
  const auto [first, second] = splitCubicHalves(segment);
  // The first half must go first to keep the output in path order.
  flattenSegment(first, tolerance, depth + 1, output);
  flattenSegment(second, tolerance, depth + 1, output);
}

// One step counter runs through the whole recursion and bounds the total work, while depth bounds
// a single chain of halvings.
struct ArcLengthWalk {
  int steps = 0;

  double estimate(const CubicSegment& segment, double tolerance, int depth) {
    if (++steps > 262144 || depth > 24) throw Error("Stroke arc length complexity limit");
    const double chord = pointDistance(segment.start, segment.end);
    const double polygon = pointDistance(segment.start, segment.control1) +
                           pointDistance(segment.control1, segment.control2) +
                           pointDistance(segment.control2, segment.end);
    // The true length lies between chord and control polygon, so their mean is off by at most half
    // the gap: 10 and 10.00008 give 10.00004.
    if (polygon - chord <= tolerance) return (polygon + chord) / 2;
    // Each half gets half the tolerance, so the accepted gaps add up to no more than the original
    // one.
    const auto [first, second] = splitCubicHalves(segment);
    // Both halves are estimated in order; the sum is taken afterwards.
    const double firstLength = estimate(first, tolerance / 2, depth + 1);
    const double secondLength = estimate(second, tolerance / 2, depth + 1);
    return firstLength + secondLength;
  }
};

}  // namespace

std::vector<CubicSegment> inkPathSegments(std::span<const Point> points, uint32_t pathKind) {
  const size_t n = points.size();
  // A cubic path is a start plus three points per segment: 4 or 7 points pass, 5 throw. Zero is
  // tested first because n - 1 would wrap to a multiple of 3.
  if (pathKind > kCubicPath || (pathKind == kCubicPath && (n == 0 || (n - 1) % 3 != 0))) {
    throw Error("Invalid ink path");
  }
  for (const Point& p : points) {
    if (!isFiniteMagnitude(p.x, kInkCoordinateLimit) ||
        !isFiniteMagnitude(p.y, kInkCoordinateLimit)) {
      throw Error("Invalid ink point");
    }
  }
  std::vector<CubicSegment> segments;
  // A lone point is valid but has no segment; its bounds are the point itself and its flattening
  // is that one point.
  if (n < 2) return segments;
  segments.reserve(n);
  const auto at = [&](size_t k) { return points[k]; };
  const size_t count = path_construction::segmentCount(n, pathKind);
  for (size_t i = 0; i < count; ++i) {
    segments.push_back(path_construction::segmentAt(at, n, pathKind, i));
  }
  return segments;
}

// An empty straight or smoothed path passes, an empty cubic one does not, and an unknown kind is
// refused.
bool isStorablePathLength(size_t count, uint32_t pathKind) {
  if (pathKind == kStraightPath || pathKind == kSmoothedPath) return count <= kMaxFreehandPoints;
  if (pathKind == kCubicPath) {
    return count >= 1 && (count - 1) % 3 == 0 && count <= kMaxCubicPathPoints;
  }
  return false;
}

// The same shape rules without the size caps.
bool isWellFormedPathLength(size_t count, uint32_t pathKind) {
  if (pathKind == kStraightPath || pathKind == kSmoothedPath) return true;
  if (pathKind == kCubicPath) return count >= 1 && (count - 1) % 3 == 0;
  return false;
}

BoundingBox inkPathBounds(std::span<const Point> points, uint32_t pathKind) {
  if (points.empty()) throw Error("Empty ink bounds");
  const auto segments = inkPathSegments(points, pathKind);
  BoundingBox box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const CubicSegment& segment : segments) {
    widen(box, segment.end);
    double roots[2];
    int count =
        axisExtrema(segment.start.x, segment.control1.x, segment.control2.x, segment.end.x, roots);
    // The point at a root lies on the curve, so widening both axes with it cannot make the box too
    // large.
    for (int i = 0; i < count; ++i) widen(box, cubicPointAt(segment, roots[i]));
    count =
        axisExtrema(segment.start.y, segment.control1.y, segment.control2.y, segment.end.y, roots);
    for (int i = 0; i < count; ++i) widen(box, cubicPointAt(segment, roots[i]));
  }
  return box;
}

BoundingBox normalizedCurveBounds(std::span<const Point> points, uint32_t pathKind) {
  // Cubic control points may leave the page while the curve stays on it: y values 0.2, -0.05,
  // -0.05, 0.2 reach down only to 0.0125. Other kinds must keep their points on the page.
  const double low = pathKind == kCubicPath ? -4 : 0;
  const double high = pathKind == kCubicPath ? 5 : 1;
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < low || p.x > high || p.y < low ||
        p.y > high) {
      throw Error("Invalid normalized ink point");
    }
  }
  BoundingBox box = inkPathBounds(points, pathKind);
  if (box[0] < -kCurveSlack || box[1] < -kCurveSlack || box[2] > 1 + kCurveSlack ||
      box[3] > 1 + kCurveSlack) {
    throw Error("Drawing curve outside page");
  }
  for (double& value : box) value = std::clamp(value, 0.0, 1.0);
  return box;
}

// Only cubic paths get the curve box and the page check; other kinds take the plain box of their
// points.
void refreshMarkBounds(Mark& mark) {
  if (mark.pathKind == kCubicPath) {
    mark.bounds = normalizedCurveBounds(mark.points, kCubicPath);
    return;
  }
  if (mark.points.empty()) throw Error("Empty ink bounds");
  const Point first = mark.points.front();
  BoundingBox box{first.x, first.y, first.x, first.y};
  for (const Point& p : mark.points) widen(box, p);
  mark.bounds = box;
}

double cubicArcLength(const CubicSegment& segment) {
  for (const Point& p : {segment.start, segment.control1, segment.control2, segment.end}) {
    for (double value : {p.x, p.y}) {
      if (!std::isfinite(value) || std::fabs(value) > 1e9) {
        throw Error("Invalid arc length geometry");
      }
    }
  }
  ArcLengthWalk walk;
  return walk.estimate(segment, 0.0001, 0);
}

std::vector<Point> flattenInkPath(std::span<const Point> points, uint32_t pathKind,
                                  double tolerance) {
  if (!std::isfinite(tolerance) || tolerance <= 0) {
    throw Error("Invalid ink flattening tolerance");
  }
  const auto segments = inkPathSegments(points, pathKind);
  std::vector<Point> output;
  if (!points.empty()) output.push_back(points[0]);
  // Each segment adds its end alone, so joints between segments are not repeated.
  for (const CubicSegment& segment : segments) flattenSegment(segment, tolerance, 0, output);
  return output;
}

// Points already in the output count towards the point limit.
void flattenCubicInto(const CubicSegment& segment, double tolerance, std::vector<Point>& output) {
  flattenSegment(segment, tolerance, 0, output);
}

std::pair<CubicSegment, CubicSegment> splitCubicHalves(const CubicSegment& segment) {
  const Point p01 = interpolate(segment.start, segment.control1, 0.5);
  const Point p12 = interpolate(segment.control1, segment.control2, 0.5);
  const Point p23 = interpolate(segment.control2, segment.end, 0.5);
  const Point p012 = interpolate(p01, p12, 0.5);
  const Point p123 = interpolate(p12, p23, 0.5);
  const Point mid = interpolate(p012, p123, 0.5);
  // Both halves hold the same mid value, so no gap opens between them. For x values 0, 0, 1, 1 the
  // halves are 0, 0, 0.25, 0.5 and 0.5, 0.75, 1, 1.
  return {{segment.start, p01, p012, mid}, {mid, p123, p23, segment.end}};
}

Point cubicPointAt(const CubicSegment& segment, double t) {
  const Point p01 = interpolate(segment.start, segment.control1, t);
  const Point p12 = interpolate(segment.control1, segment.control2, t);
  const Point p23 = interpolate(segment.control2, segment.end, t);
  return interpolate(interpolate(p01, p12, t), interpolate(p12, p23, t), t);
}

}  // namespace quillary::drawing
