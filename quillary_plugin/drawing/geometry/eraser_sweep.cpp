/*
 * Decides whether one straight eraser step touches a drawing, and supplies the segment distances
 * the hit tests build on. The step arrives in unit page coordinates, is checked against the
 * drawing's bounds, then is converted to page points and handed to the test for the drawing's
 * kind. A step of zero length goes to `pointHitsMark`, which itself calls `hitVariableSweep` for
 * strokes with a width profile, so the two sources depend on each other. No state is kept between
 * calls.
 */
#include "drawing/geometry/eraser_sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "desktop/error.h"
#include "drawing/geometry/hit_test.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/variable_ink.h"

namespace quillary::drawing {
namespace {

// Serves both as the tolerance for building the ribbons and as extra radius when testing them, so
// an outline that falls short by this much still counts.
constexpr double kVariableInkTolerance = 0.02;
constexpr size_t kVariableInkBatch = 1024;
// Chords run inside the true ellipse. With the count from `ellipseSegmentCount`, below its upper
// cap, the gap stays near 0.1 at most: radius 100 gives 71 chords and a gap of about 0.098.
constexpr double kEllipseChordSlack = 0.1;

// -1, 0 or 1: the side of c against the line a→b.
int orientation(Point a, Point b, Point c) {
  const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  return (cross > 0) - (cross < 0);
}

BoundingBox pageBox(Point a, Point b, PageSize pageSize) {
  const Point pa = toPagePoint(a, pageSize);
  const Point pb = toPagePoint(b, pageSize);
  return {std::min(pa.x, pb.x), std::min(pa.y, pb.y), std::max(pa.x, pb.x), std::max(pa.y, pb.y)};
}

bool ellipseChordsHit(const Mark& drawing, Point s0, Point s1, PageSize pageSize, double r) {
  const Point a = toPagePoint(drawing.points.front(), pageSize);
  const Point b = toPagePoint(drawing.points.back(), pageSize);
  const Point c{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
  const double rx = std::fabs(b.x - a.x) * 0.5;
  const double ry = std::fabs(b.y - a.y) * 0.5;
  if (rx <= 0 || ry <= 0) return false;
  const int n = ellipseSegmentCount(rx, ry);
  Point previous{c.x + rx, c.y};
  for (int i = 1; i <= n; ++i) {
    const double theta = (i * 2 * std::numbers::pi) / n;
    const Point vertex{c.x + std::cos(theta) * rx, c.y + std::sin(theta) * ry};
    if (segmentDistance(previous, vertex, s0, s1) <= r + kEllipseChordSlack) return true;
    previous = vertex;
  }
  return false;
}

// Leaves `streamVariableInk` from inside the consumer; `hitVariableSweep` catches it, while other
// exceptions pass through to the caller.
struct StopStream {};

}  // namespace

double pointSegmentDistance(Point x, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  double t = 0;
  if (lengthSquared > 0) {
    // Without the clamp this would measure to the infinite line: for x (3,4), a (0,0), b (2,0), t
    // is 6/4, becomes 1, and the distance is taken from (2,0).
    t = std::clamp(((x.x - a.x) * dx + (x.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
  }
  return std::hypot(x.x - a.x - t * dx, x.y - a.y - t * dy);
}

double segmentDistance(Point a, Point b, Point c, Point d) {
  const int c1 = orientation(a, b, c);
  const int c2 = orientation(a, b, d);
  const int c3 = orientation(c, d, a);
  const int c4 = orientation(c, d, b);
  // Only a proper crossing gives opposite signs in both tests. Touching or collinear segments fall
  // through, and an endpoint distance then yields 0; segments that do not meet are closest at an
  // endpoint of one of them.
  if (c1 * c2 < 0 && c3 * c4 < 0) return 0;
  return std::min({pointSegmentDistance(a, c, d), pointSegmentDistance(b, c, d),
                   pointSegmentDistance(c, a, b), pointSegmentDistance(d, a, b)});
}

bool hitVariableSweep(const Mark& drawing, Point p0, Point p1, PageSize pageSize, double radius) {
  std::vector<Point> points;
  points.reserve(drawing.points.size());
  for (const Point& p : drawing.points) points.push_back(toPagePoint(p, pageSize));
  bool hit = false;
  const InkRibbonConsumer consumer = [&](const InkRibbon& ribbon) {
    segmentHitsInkRibbon(ribbon, p0, p1, radius + kVariableInkTolerance, hit);
    // The rest of the stroke cannot change the answer.
    if (hit) throw StopStream{};
  };
  try {
    streamVariableInk(points, drawing.widthProfile, drawing.pathKind, drawing.style.width, consumer,
                      kVariableInkTolerance, kVariableInkBatch);
  } catch (const StopStream&) {
  }
  return hit;
}

bool sweepHitsMark(const Mark& drawing, Point p0, Point p1, PageSize pageSize, double radius) {
  const double width = pageSize.width;
  const double height = pageSize.height;
  if (!isFinitePoint(p0) || !isFinitePoint(p1) || !std::isfinite(width) || width <= 0 ||
      !std::isfinite(height) || height <= 0 || !std::isfinite(radius) || radius < 0 ||
      drawing.points.empty()) {
    throw Error("Invalid sweep geometry");
  }
  const uint32_t kind = drawing.kind;
  // Must precede the zero-length case, because `pointHitsMark` does report hits on these kinds.
  if (kind == kImageKind || kind == kTextBoxKind || kind == kStickyNoteKind) return false;
  if (p0 == p1) return pointHitsMark(drawing, p0, pageSize, radius, false);

  const double w = drawing.style.width;
  const double r = w * 0.5 + radius;
  // Ink can reach past the bounds by half a width, by 5 widths at a miter tip and by the barbs of
  // an arrow. An arrow of width 2 with radius 5 gets 6 + 8 = 14 points, or 0.02 on a page 700
  // wide.
  const double margin = r + (drawing.style.miterJoins != 0 ? w * 5 : 0) +
                        (kind == kArrowKind ? std::max(w * 4, 8.0) : 0);
  const BoundingBox& b = drawing.bounds;
  const double mx = margin / width;
  const double my = margin / height;
  if (std::max(p0.x, p1.x) < b[0] - mx || std::min(p0.x, p1.x) > b[2] + mx ||
      std::max(p0.y, p1.y) < b[1] - my || std::min(p0.y, p1.y) > b[3] + my) {
    return false;
  }

  const Point s0 = toPagePoint(p0, pageSize);
  const Point s1 = toPagePoint(p1, pageSize);
  if (drawing.style.miterJoins != 0) {
    return segmentHitsMiterRectangle(drawing, s0, s1, pageSize, radius, drawing.hasFill);
  }
  // The outline tests below miss a step that lies wholly inside a fill. Testing both ends is
  // enough, since a step that passes right through crosses the outline.
  if (drawing.hasFill && (pointHitsMark(drawing, p0, pageSize, radius, false) ||
                          pointHitsMark(drawing, p1, pageSize, radius, false))) {
    return true;
  }
  if (!drawing.widthProfile.empty()) return hitVariableSweep(drawing, s0, s1, pageSize, radius);

  const auto& points = drawing.points;
  switch (kind) {
    case kCommentKind:
      return segmentHitsRectangle(
          s0, s1, {b[0] * width, b[1] * height, b[2] * width, b[3] * height}, radius, true);
    case kTextHighlightKind:
      for (size_t j = 0; 2 * j + 1 < points.size(); ++j) {
        const Point topLeft = toPagePoint(points[2 * j], pageSize);
        const Point bottomRight = toPagePoint(points[2 * j + 1], pageSize);
        if (segmentHitsRectangle(s0, s1, {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y},
                                 radius, true)) {
          return true;
        }
      }
      return false;
    default:
      break;
  }
  const bool stroke =
      kind == kPenKind || kind == kMarkerKind || kind == kTapeKind || kind == kPencilKind;
  const bool closedShape = kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind;
  if (stroke || (closedShape && drawing.pathKind == kCubicPath)) {
    std::vector<Point> q;
    q.reserve(points.size());
    for (const Point& p : points) q.push_back(toPagePoint(p, pageSize));
    if (q.size() == 1) return pointSegmentDistance(q[0], s0, s1) <= r;
    for (const CubicSegment& segment : inkPathSegments(q, drawing.pathKind)) {
      if (cubicHitsSegment(segment, s0, s1, r, 0)) return true;
    }
    return false;
  }
  if (kind == kRectangleKind) {
    // The ends do not count here, so a step inside an unfilled rectangle leaves it alone; filled
    // ones were settled above.
    return segmentHitsRectangle(s0, s1, pageBox(points.front(), points.back(), pageSize), r, false);
  }
  if (kind == kEllipseKind) return ellipseChordsHit(drawing, s0, s1, pageSize, r);

  const Point a = toPagePoint(points.front(), pageSize);
  const Point e = toPagePoint(points.back(), pageSize);
  if (kind == kLineKind && drawing.style.buttCaps != 0) {
    return segmentHitsThickLine(s0, s1, a, e, w, radius);
  }
  if (segmentDistance(a, e, s0, s1) <= r) return true;
  if (kind != kArrowKind) return false;
  const auto [barbA, barbB] = arrowHeadPoints(a, e, w);
  return segmentDistance(barbA, e, s0, s1) <= r || segmentDistance(barbB, e, s0, s1) <= r;
}

}  // namespace quillary::drawing
