/*
 * Answers whether a point, or a segment, touches the visible shape of a drawing. `pointHitsMark`
 * checks its input, rejects points far from the bounds and then picks one test by style, width
 * profile, kind and path kind. Points and bounds are in unit page coordinates, while widths,
 * tolerances and distances are in page points, so most tests convert first. The segment tests also
 * serve the eraser sweep, and a point is passed to them as a segment of zero length.
 */
#include "drawing/geometry/hit_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "desktop/error.h"
#include "drawing/geometry/eraser_sweep.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/shape_outline.h"

namespace quillary::drawing {
namespace {

// Bounds the recursion of both cubic tests, also when the radius is 0 and the flatness threshold
// with it.
constexpr int kCubicHitDepthLimit = 20;
constexpr double kPathFlatnessLimit = 0.05;
constexpr double kDegenerate = 1e-12;  // area and edge length of a miter rectangle
// Equals 5 full widths, the amount `pointHitsMark` and `sweepHitsMark` add to their bounds margin
// for mitered drawings; the values have to change together.
constexpr double kMiterLimit = 10;     // in half widths
constexpr double kEllipseChordFactor = 0.2;
constexpr int kEllipseMinSegments = 32;
constexpr int kEllipseMaxSegments = 4096;

// The subdivision of the cubic hit tests takes plain midpoints, unlike the path code.
Point midpoint(Point a, Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// De Casteljau's construction at the middle of the curve. Both halves use the same `mid`, so no
// gap can open between them.
std::pair<CubicSegment, CubicSegment> splitAtMidpoints(const CubicSegment& s) {
  const Point p01 = midpoint(s.start, s.control1);
  const Point p12 = midpoint(s.control1, s.control2);
  const Point p23 = midpoint(s.control2, s.end);
  const Point p012 = midpoint(p01, p12);
  const Point p123 = midpoint(p12, p23);
  const Point mid = midpoint(p012, p123);
  return {{s.start, p01, p012, mid}, {mid, p123, p23, s.end}};
}

// The curve lies in the hull of its four points, so no part of it is farther from the chord than
// this value. The cubic tests add it to the radius and therefore do not miss a curve that bulges
// away from its chord.
double chordFlatness(const CubicSegment& s) {
  return std::max(pointSegmentDistance(s.control2, s.start, s.end),
                  pointSegmentDistance(s.control1, s.start, s.end));
}

// Contains the whole curve but is not always tight, so it can rule a hit out and cannot confirm
// one.
BoundingBox controlBox(const CubicSegment& s) {
  return {std::min({s.start.x, s.control1.x, s.control2.x, s.end.x}),
          std::min({s.start.y, s.control1.y, s.control2.y, s.end.y}),
          std::max({s.start.x, s.control1.x, s.control2.x, s.end.x}),
          std::max({s.start.y, s.control1.y, s.control2.y, s.end.y})};
}

// The cross of the edge p(i)→p(i+1) with x − p(i).
double edgeCross(Point from, Point to, Point x) {
  return (to.x - from.x) * (x.y - from.y) - (to.y - from.y) * (x.x - from.x);
}

bool segmentTouchesConvex(Point a, Point b, std::span<const Point> polygon, double tolerance) {
  // Catches a segment that lies wholly inside, whose distance to the edges may exceed the
  // tolerance; one that passes through is found at the edges.
  if (pointInConvexPolygon(polygon, a) || pointInConvexPolygon(polygon, b)) return true;
  const size_t n = polygon.size();
  for (size_t j = 0; j < n; ++j) {
    if (segmentDistance(a, b, polygon[j], polygon[(j + 1) % n]) <= tolerance) return true;
  }
  return false;
}

// Even-odd rule over the closed polyline.
bool insidePolyline(std::span<const Point> polyline, Point p) {
  bool inside = false;
  const size_t n = polyline.size();
  if (n == 0) return false;
  // `j` trails `i` and starts at the last point, which closes the outline without a repeated first
  // point.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point vi = polyline[i];
    const Point vj = polyline[j];
    // The strict comparison on both ends counts a corner at the height of p once: with edges from
    // y 0 to 2 and from 2 to 5 and p.y = 2, only the second toggles. It also skips horizontal
    // edges, so the division below never has a zero divisor.
    if ((p.y < vj.y) != (p.y < vi.y) &&
        p.x < ((p.y - vj.y) * (vi.x - vj.x)) / (vi.y - vj.y) + vj.x) {
      inside = !inside;
    }
  }
  return inside;
}

bool pathHits(const Mark& mark, Point p, PageSize pageSize, double r, bool interior) {
  std::vector<Point> q;
  q.reserve(mark.points.size());
  for (const Point& point : mark.points) q.push_back(toPagePoint(point, pageSize));
  const bool closedShape =
      mark.kind == kRectangleKind || mark.kind == kEllipseKind || mark.kind == kPolygonKind;
  // The outline test further down only finds points near the ink, so the inside needs the
  // flattened outline. Open strokes skip this even when `interior` is set.
  if (closedShape && interior) {
    const auto polyline = flattenInkPath(q, mark.pathKind, kPathFlatnessLimit);
    if (insidePolyline(polyline, p)) return true;
  }
  // A path of one point is a round dot of radius r.
  if (q.size() == 1) return std::hypot(p.x - q[0].x, p.y - q[0].y) <= r;
  for (const CubicSegment& segment : inkPathSegments(q, mark.pathKind)) {
    if (cubicHitsPoint(segment, p, r, 0)) return true;
  }
  return false;
}

bool textHighlightHits(const Mark& mark, Point x, PageSize pageSize, double tolerance) {
  const auto& p = mark.points;
  if (p.size() < 2) return false;
  // The comparison stays in unit coordinates, so the tolerance is scaled per axis: 6 points on a
  // 600 by 800 page become 0.01 across and 0.0075 down.
  const double tx = tolerance / pageSize.width;
  const double ty = tolerance / pageSize.height;
  for (size_t j = 0; 2 * j + 1 < p.size(); ++j) {
    const Point first = p[2 * j];
    const Point second = p[2 * j + 1];
    if (first.x - tx <= x.x && x.x <= second.x + tx && first.y - ty <= x.y &&
        x.y <= second.y + ty) {
      return true;
    }
  }
  return false;
}

// Images, text boxes and sticky notes: the parallelogram of p0, p1 and p3 inside, then the edges
// of all four corners.
bool placedDrawingHits(const Mark& mark, Point x, Point p, PageSize pageSize, double tolerance) {
  if (mark.points.size() != 4) throw Error("Invalid image geometry");
  const auto& q = mark.points;
  const Point e1 = subtractPoints(q[1], q[0]);
  const Point e3 = subtractPoints(q[3], q[0]);
  // Solves x − q0 = u·e1 + v·e3 by Cramer's rule; the point is inside when both lie in 0 to 1.
  // Unit coordinates will do, because scaling the axes leaves u and v unchanged.
  const double det = e3.y * e1.x - e3.x * e1.y;
  const double u = ((x.x - q[0].x) * e3.y - e3.x * (x.y - q[0].y)) / det;
  const double v = (e1.x * (x.y - q[0].y) - (x.x - q[0].x) * e1.y) / det;
  if (u >= 0 && u <= 1 && v >= 0 && v <= 1) return true;
  for (size_t i = 0; i < 4; ++i) {
    // Distances need page points, since a unit step differs in length across and down the page.
    if (pointSegmentDistance(p, toPagePoint(q[i], pageSize),
                             toPagePoint(q[(i + 1) % 4], pageSize)) <= tolerance) {
      return true;
    }
  }
  return false;
}

bool rectangleHits(const Mark& mark, Point x, Point p, PageSize pageSize, double r, bool interior) {
  const BoundingBox& b = mark.bounds;
  // The inside is compared in unit coordinates with no tolerance; the edge distances below add r
  // on both sides of the outline.
  if (interior && x.x >= b[0] && x.x <= b[2] && x.y >= b[1] && x.y <= b[3]) return true;
  const Point c0 = toPagePoint({b[0], b[1]}, pageSize);
  const Point c2 = toPagePoint({b[2], b[3]}, pageSize);
  const std::array<Point, 5> ring{c0, Point{c2.x, c0.y}, c2, Point{c0.x, c2.y}, c0};
  for (size_t i = 0; i < 4; ++i) {
    if (pointSegmentDistance(p, ring[i], ring[i + 1]) <= r) return true;
  }
  return false;
}

bool ellipseHits(const Mark& mark, Point p, PageSize pageSize, double r, bool interior) {
  const Point c0 = toPagePoint({mark.bounds[0], mark.bounds[1]}, pageSize);
  const Point c1 = toPagePoint({mark.bounds[2], mark.bounds[3]}, pageSize);
  const Point c{(c1.x + c0.x) * 0.5, (c1.y + c0.y) * 0.5};
  const double a = (c1.x - c0.x) * 0.5;
  const double b = (c1.y - c0.y) * 0.5;
  // Guards the divisions below; an ellipse with no width or height is never hit.
  if (a <= 0 || b <= 0) return false;
  if (interior) {
    const double dy = (p.y - c.y) / b;
    const double dx = (p.x - c.x) / a;
    if (dy * dy + dx * dx <= 1) return true;
  }
  const int n = ellipseSegmentCount(a, b);
  Point previous{c.x + a, c.y};
  for (int k = 1; k <= n; ++k) {
    const double theta = (k * 2 * std::numbers::pi) / n;
    const Point vertex{c.x + std::cos(theta) * a, c.y + std::sin(theta) * b};
    if (pointSegmentDistance(p, previous, vertex) <= r) return true;
    previous = vertex;
  }
  return false;
}

bool lineHits(const Mark& mark, Point p, PageSize pageSize, double w, double tolerance, double r) {
  const Point a = toPagePoint(mark.points.front(), pageSize);
  const Point b = toPagePoint(mark.points.back(), pageSize);
  // r already holds half the width, and the thick-line test builds the width into its rectangle,
  // so it gets the bare tolerance. Passing r would count the width twice.
  if (mark.kind == kLineKind && mark.style.buttCaps != 0) {
    return segmentHitsThickLine(p, p, a, b, w, tolerance);
  }
  if (pointSegmentDistance(p, a, b) <= r) return true;
  if (mark.kind != kArrowKind) return false;
  const auto [c, d] = arrowHeadPoints(a, b, w);
  return pointSegmentDistance(p, c, b) <= r || pointSegmentDistance(p, b, d) <= r;
}

}  // namespace

// A chord over 1/n of the turn leaves a gap of about R·π²/(2n²), so n = π·√(R/0.2) keeps it near
// 0.1 points. Radius 100 gives 70.2, rounded up to 71; radius 10 would give 23 and is raised to
// 32.
int ellipseSegmentCount(double radiusX, double radiusY) {
  const double wanted =
      std::ceil(std::sqrt(std::max(radiusY, radiusX) / kEllipseChordFactor) * std::numbers::pi);
  return static_cast<int>(
      std::clamp(wanted, double{kEllipseMinSegments}, double{kEllipseMaxSegments}));
}

// Inside means that x is not on different sides of two edges, so either winding works. Crosses
// within 1e-9 count for neither side, which keeps points on an edge inside despite rounding.
bool pointInConvexPolygon(std::span<const Point> polygon, Point x) {
  bool above = false;
  bool below = false;
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const double cross = edgeCross(polygon[i], polygon[(i + 1) % n], x);
    if (cross > 1e-9) above = true;
    if (cross < -1e-9) below = true;
    if (above && below) return false;
  }
  return true;
}

bool segmentHitsConvexPolygon(Point a, Point b, double radius, std::span<const Point> polygon) {
  return segmentTouchesConvex(a, b, polygon, radius);
}

// The box must use the same coordinates as a and b, with minima first. With `countEnds` false only
// the outline counts, so a segment wholly inside hits just when it comes within the tolerance of
// an edge.
bool segmentHitsRectangle(Point a, Point b, const BoundingBox& box, double tolerance,
                          bool countEnds) {
  const auto inside = [&](Point p) {
    return p.x >= box[0] && p.x <= box[2] && p.y >= box[1] && p.y <= box[3];
  };
  if (countEnds && (inside(a) || inside(b))) return true;
  const std::array<Point, 5> ring{Point{box[0], box[1]}, Point{box[2], box[1]},
                                  Point{box[2], box[3]}, Point{box[0], box[3]},
                                  Point{box[0], box[1]}};
  for (size_t i = 0; i < 4; ++i) {
    if (segmentDistance(a, b, ring[i], ring[i + 1]) <= tolerance) return true;
  }
  return false;
}

bool segmentHitsThickLine(Point a, Point b, Point p0, Point p1, double width, double tolerance) {
  const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
  // Without a direction there is no frame to turn into, and the division by the length would fail.
  if (length == 0) return false;
  const Point d = subtractPoints(p1, p0);
  // Turns x into the line's own axes, distance along and distance across. The map is a rigid
  // motion, so the tolerance keeps its meaning. For a line from (0,0) to (0,10) of width 4, the
  // point (3,5) becomes (5,−3), which is 1 away from the box edge at −2.
  const auto frame = [&](Point x) {
    return Point{((x.y - p0.y) * d.y + (x.x - p0.x) * d.x) / length,
                 ((x.y - p0.y) * d.x - (x.x - p0.x) * d.y) / length};
  };
  return segmentHitsRectangle(frame(a), frame(b), {0, -width / 2, length, width / 2}, tolerance,
                              true);
}

bool cubicHitsPoint(const CubicSegment& segment, Point x, double radius, int depth) {
  const BoundingBox box = controlBox(segment);
  if (x.x < box[0] - radius || x.x > box[2] + radius || x.y < box[1] - radius ||
      x.y > box[3] + radius) {
    return false;
  }
  const double f = chordFlatness(segment);
  // Splits until the flatness is at most a quarter of the radius and at most 0.05: radius 0.1 asks
  // for 0.025, radius 6 for 0.05. The box test above runs on each half, so far parts of the curve
  // are dropped early.
  if (f > std::min(radius * 0.25, kPathFlatnessLimit) && depth < kCubicHitDepthLimit) {
    const auto [first, second] = splitAtMidpoints(segment);
    return cubicHitsPoint(first, x, radius, depth + 1) ||
           cubicHitsPoint(second, x, radius, depth + 1);
  }
  // At the depth limit f may still be above the threshold; adding it errs towards a hit.
  return pointSegmentDistance(x, segment.start, segment.end) <= f + radius;
}

bool cubicHitsSegment(const CubicSegment& segment, Point a, Point b, double radius, int depth) {
  const BoundingBox box = controlBox(segment);
  // Rejects only when both ends lie beyond the same side of the box, so a long segment that spans
  // the curve goes on to the closer test.
  if (std::max(a.x, b.x) < box[0] - radius || std::min(a.x, b.x) > box[2] + radius ||
      std::max(a.y, b.y) < box[1] - radius || std::min(a.y, b.y) > box[3] + radius) {
    return false;
  }
  const double f = chordFlatness(segment);
  if (f > std::min(radius * 0.25, kPathFlatnessLimit) && depth < kCubicHitDepthLimit) {
    const auto [first, second] = splitAtMidpoints(segment);
    return cubicHitsSegment(first, a, b, radius, depth + 1) ||
           cubicHitsSegment(second, a, b, radius, depth + 1);
  }
  return segmentDistance(a, b, segment.start, segment.end) <= f + radius;
}

void segmentHitsInkRibbon(const InkRibbon& ribbon, Point a, Point b, double radius, bool& hit) {
  // `hit` is carried by the caller from ribbon to ribbon; it is set here but never cleared, so it
  // must start as false.
  if (hit) return;
  for (const InkDisc& disc : ribbon.discs) {
    if (pointSegmentDistance({disc.x, disc.y}, a, b) <= disc.radius + radius) {
      hit = true;
      return;
    }
  }
  // Connector quads may be slightly non-convex after rounding, hence no margin here.
  const auto inQuad = [](const std::array<Point, 4>& q, Point x) {
    bool allNonPositive = true;
    bool allNonNegative = true;
    for (size_t k = 0; k < 4; ++k) {
      const double cross = edgeCross(q[k], q[(k + 1) % 4], x);
      allNonPositive = allNonPositive && cross <= 0;
      allNonNegative = allNonNegative && cross >= 0;
    }
    return allNonPositive || allNonNegative;
  };
  // The segment type only carries four corners here, in ring order, and is not read as a curve.
  for (const CubicSegment& quad : ribbon.quads) {
    const std::array<Point, 4> q{quad.start, quad.control1, quad.control2, quad.end};
    bool touched = inQuad(q, a) || inQuad(q, b);
    for (size_t k = 0; k < 4 && !touched; ++k) {
      touched = segmentDistance(a, b, q[k], q[(k + 1) % 4]) <= radius;
    }
    if (touched) {
      hit = true;
      return;
    }
  }
}

bool segmentHitsMiterRectangle(const Mark& mark, Point a, Point b, PageSize pageSize,
                               double tolerance, bool interior) {
  std::array<Point, 4> c;
  if (mark.pathKind == kCubicPath) {
    if (mark.points.size() != kShapeOutlinePoints) throw Error("Invalid miter rectangle path");
    // In the cubic outline every third point lies on the path, so indices 0, 3, 6 and 9 are the
    // corners, and this also works for a rotated rectangle.
    for (size_t i = 0; i < 4; ++i) c[i] = toPagePoint(mark.points[3 * i], pageSize);
  } else {
    const BoundingBox& box = mark.bounds;
    c = {toPagePoint({box[0], box[1]}, pageSize), toPagePoint({box[2], box[1]}, pageSize),
         toPagePoint({box[2], box[3]}, pageSize), toPagePoint({box[0], box[3]}, pageSize)};
  }
  double area2 = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Point p = c[i];
    const Point q = c[(i + 1) % 4];
    area2 += p.x * q.y - q.x * p.y;
  }
  if (std::fabs(area2) < kDegenerate) return false;
  // The sign of the shoelace sum gives the winding. It turns the normals below outward: for (0,0),
  // (1,0), (1,1), (0,1) the sum is 2 and the first edge gets (0,−1).
  const double s = area2 > 0 ? 1 : -1;

  const double h = mark.style.width * 0.5;
  std::array<Point, 4> n;
  for (size_t i = 0; i < 4; ++i) {
    const Point edge = subtractPoints(c[(i + 1) % 4], c[i]);
    const double length = std::hypot(edge.x, edge.y);
    if (length < kDegenerate) return false;
    const Point u{edge.x / length, edge.y / length};
    n[i] = {u.y * s, -u.x * s};
  }

  if (interior && segmentHitsConvexPolygon(a, b, tolerance, c)) return true;
  for (size_t i = 0; i < 4; ++i) {
    const Point ci = c[i];
    const Point cn = c[(i + 1) % 4];
    // The edge widened by h to both sides, with square ends. The outer corner between two bands
    // stays open and is filled by the miter or bevel below.
    const std::array<Point, 4> band{
        addPoints(ci, scalePoint(n[i], h)), addPoints(cn, scalePoint(n[i], h)),
        subtractPoints(cn, scalePoint(n[i], h)), subtractPoints(ci, scalePoint(n[i], h))};
    if (segmentTouchesConvex(a, b, band, tolerance)) return true;

    const Point np = n[(i + 3) % 4];
    // One plus the cosine of the angle between the neighbouring normals. At a right angle k is 1
    // and the tip lies h·√2 from the corner; as the normals turn opposite, k nears 0 and the tip
    // runs off to infinity.
    const double k = n[i].x * np.x + 1 + n[i].y * np.y;
    if (k > kDegenerate) {
      const Point m{(np.x + n[i].x) * h / k, (np.y + n[i].y) * h / k};
      if (std::hypot(m.x, m.y) <= kMiterLimit * h) {
        const std::array<Point, 4> miter{ci, addPoints(ci, scalePoint(np, h)), addPoints(ci, m),
                                         addPoints(ci, scalePoint(n[i], h))};
        if (segmentTouchesConvex(a, b, miter, tolerance)) return true;
        // The miter already covers the bevel triangle, so only corners beyond the limit go on to
        // it.
        continue;
      }
    }
    const std::array<Point, 3> bevel{ci, addPoints(ci, scalePoint(np, h)),
                                     addPoints(ci, scalePoint(n[i], h))};
    if (segmentTouchesConvex(a, b, bevel, tolerance)) return true;
  }
  return false;
}

bool pointHitsMark(const Mark& mark, Point point, PageSize pageSize, double tolerance,
                   bool interior) {
  // A filled drawing is hit through its inside whatever the caller asked for.
  interior = interior || mark.hasFill;
  const double width = pageSize.width;
  const double height = pageSize.height;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(width) || width <= 0 ||
      !std::isfinite(height) || height <= 0 || !std::isfinite(tolerance) || tolerance < 0 ||
      mark.points.empty()) {
    throw Error("Invalid hit-test geometry");
  }
  const double w = mark.style.width;
  const double r = w * 0.5 + tolerance;
  // Has to cover the farthest ink of any test below, or the rejection would lose real hits at
  // miter tips and arrow barbs.
  const double margin = (mark.style.miterJoins != 0 ? 5 * w : 0) + r +
                        (mark.kind == kArrowKind ? std::max(4 * w, 8.0) : 0);
  const BoundingBox& b = mark.bounds;
  if (point.x < b[0] - margin / width || point.x > b[2] + margin / width ||
      point.y < b[1] - margin / height || point.y > b[3] + margin / height) {
    return false;
  }
  const Point p = toPagePoint(point, pageSize);
  // Miter joins and width profiles are decided before the kind, and both tests take the bare
  // tolerance because they apply the ink width themselves.
  if (mark.style.miterJoins != 0) {
    return segmentHitsMiterRectangle(mark, p, p, pageSize, tolerance, interior);
  }
  if (!mark.widthProfile.empty()) return hitVariableSweep(mark, p, p, pageSize, tolerance);

  switch (mark.kind) {
    case kTextHighlightKind:
      return textHighlightHits(mark, point, pageSize, tolerance);
    case kImageKind:
    case kTextBoxKind:
    case kStickyNoteKind:
      return placedDrawingHits(mark, point, p, pageSize, tolerance);
    case kCommentKind:
      return point.x >= b[0] - tolerance / width && point.x <= b[2] + tolerance / width &&
             point.y >= b[1] - tolerance / height && point.y <= b[3] + tolerance / height;
    case kPenKind:
    case kMarkerKind:
    case kTapeKind:
    case kPencilKind:
      return pathHits(mark, p, pageSize, r, interior);
    default:
      break;
  }
  const bool closedShape =
      mark.kind == kRectangleKind || mark.kind == kEllipseKind || mark.kind == kPolygonKind;
  // Must come before the two tests below, which read the shape from its axis-aligned bounds and
  // would be wrong for a rotated path.
  if (closedShape && mark.pathKind == kCubicPath) return pathHits(mark, p, pageSize, r, interior);
  if (mark.kind == kRectangleKind) return rectangleHits(mark, point, p, pageSize, r, interior);
  if (mark.kind == kEllipseKind) return ellipseHits(mark, p, pageSize, r, interior);
  // Whatever is left is tested as the straight line from the first to the last point, with barbs
  // added for arrows.
  return lineHits(mark, p, pageSize, w, tolerance, r);
}

}  // namespace quillary::drawing
