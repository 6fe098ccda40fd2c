/*
 * Turns a stroke of varying width into a ribbon of discs joined by tangent quads. The points and
 * the width factors are read as two parallel curves of the same path kind and halved together
 * until a piece is nearly straight, and then one disc is emitted for the end of that piece. The
 * same subdivision feeds two outputs: a whole ribbon with a limit on its discs, or batches handed
 * to a consumer. Arguments are checked before any disc is made, and every refusal is thrown as an
 * Error.
 */
#include "drawing/geometry/variable_ink.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "desktop/error.h"
#include "drawing/geometry/path_construction.h"

namespace quillary::drawing {
namespace {

// Steps count every call of run, the halved pieces as well as the emitted ones; depths 0 to 24 are
// accepted.
constexpr int kMaxSubdivisionSteps = 262144;
constexpr int kMaxSubdivisionDepth = 24;

bool isWidthFactor(double factor) { return isFiniteWithin(factor, 0.05, 1); }

bool isStrokeWidth(double width) { return isFiniteWithin(width, 0.25, 40); }

bool isTolerance(double tolerance) { return isFiniteWithin(tolerance, 0.001, 0.25); }

// Adds the connector quad between two discs to the ribbon unless one disc contains the other.
void appendConnector(InkRibbon& ribbon, const InkDisc& d0, const InkDisc& d1) {
  const double d = std::hypot(d0.x - d1.x, d0.y - d1.y);
  // Written as a negation so that NaN also leaves here. For two equal discs d is 0, and returning
  // now avoids dividing by it.
  if (!(d > std::fabs(d1.radius - d0.radius))) return;
  // Both normals have the component -k along the axis, which makes each side touch both circles.
  // For centres (0, 0) and (5, 0) with radii 1 and 4, k is 0.6 and s is 0.8, so nA is (-0.6, 0.8)
  // and its side runs from (-0.6, 0.8) to (2.6, 3.2), at right angles to nA.
  const double k = (d1.radius - d0.radius) / d;
  const double ux = (d1.x - d0.x) / d;
  const double uy = (d1.y - d0.y) / d;
  const double s = std::sqrt(std::max(1 - k * k, 0.0));
  const Point nA{ux * (-k) - uy * s, ux * s - uy * k};
  const Point nB{uy * s - ux * k, uy * (-k) - ux * s};
  const auto corner = [](const InkDisc& disc, Point normal) {
    return Point{normal.x * disc.radius + disc.x, normal.y * disc.radius + disc.y};
  };
  ribbon.quads.push_back({corner(d0, nA), corner(d0, nB), corner(d1, nB), corner(d1, nA)});
}

// Adaptive subdivision of one position segment with its width segment; `emit` receives each
// disc in order.
template <class Emit>
class Subdivision {
 public:
  // The callable is kept by reference, so it must outlive this object; both users pass a named
  // local lambda.
  Subdivision(double width, double tolerance, const char* limitMessage, const Emit& emit)
      : width_(width), tolerance_(tolerance), limitMessage_(limitMessage), emit_(emit) {}

  void run(const CubicSegment& p, const CubicSegment& w, int depth) {
    if (++steps_ > kMaxSubdivisionSteps || depth > kMaxSubdivisionDepth) {
      throw Error(limitMessage_);
    }
    // A cubic whose controls lie at one third and two thirds of its chord is a straight line run
    // at even speed, so the larger distance from those two points measures how far this piece is
    // from one.
    const Point twoThirds = interpolate(p.start, p.end, kTwoThirds);
    const Point oneThird = interpolate(p.start, p.end, kOneThird);
    const double geometric =
        std::max(std::hypot(p.control2.x - twoThirds.x, p.control2.y - twoThirds.y),
                 std::hypot(p.control1.x - oneThird.x, p.control1.y - oneThird.y));
    const double w0 = w.start.x;
    const double w1 = w.control1.x;
    const double w2 = w.control2.x;
    const double w3 = w.end.x;
    // The same test for the width. With w0 = 0.4 and w3 = 1 the even controls are 0.6 and 0.8; a
    // w2 of 0.9 at width 10 then adds 0.1 * 10 * 0.5 = 0.5 to the error, as a radius.
    const double widthDeviation =
        std::max(std::fabs(w2 - (w3 + w3 + w0) / 3), std::fabs(w1 - (w0 + w0 + w3) / 3));
    if (tolerance_ >= widthDeviation * width_ * 0.5 + geometric) {
      // Only the end is emitted, because the start is the end of the piece before; the caller
      // supplies the very first disc.
      emit_(InkDisc{p.end.x, p.end.y, w3 * width_ * 0.5});
      return;
    }
    const auto [p1, p2] = splitCubicHalves(p);
    const auto [w1Half, w2Half] = splitCubicHalves(w);
    // The first half goes first, so discs come out in stroke order, which the connectors between
    // neighbours depend on.
    run(p1, w1Half, depth + 1);
    run(p2, w2Half, depth + 1);
  }

 private:
  double width_;
  double tolerance_;
  const char* limitMessage_;
  const Emit& emit_;
  int steps_ = 0;
};

}  // namespace

std::vector<CubicSegment> inkWidthSegments(std::span<const double> factors, uint32_t pathKind) {
  if (factors.empty() || !isWellFormedPathLength(factors.size(), pathKind)) {
    throw Error("Invalid ink width profile");
  }
  std::vector<Point> curve;
  curve.reserve(factors.size());
  for (double factor : factors) {
    if (!isWidthFactor(factor)) throw Error("Invalid ink width factor");
    // The factor travels as x with y at 0, so the path code for positions also builds the width
    // curve.
    curve.push_back({factor, 0});
  }
  return inkPathSegments(curve, pathKind);
}

InkRibbon variableInkFootprint(std::span<const Point> points, std::span<const double> factors,
                               uint32_t pathKind, double width, double tolerance) {
  if (points.empty() || factors.size() != points.size() || !isStrokeWidth(width) ||
      !isTolerance(tolerance)) {
    throw Error("Invalid variable ink geometry");
  }
  const auto positions = inkPathSegments(points, pathKind);
  const auto widths = inkWidthSegments(factors, pathKind);

  InkRibbon ribbon;
  const auto append = [&](const InkDisc& disc) {
    if (ribbon.discs.size() >= kMaxFootprintDiscs) {
      throw Error("Variable ink geometry limit reached");
    }
    if (!ribbon.discs.empty()) appendConnector(ribbon, ribbon.discs.back(), disc);
    ribbon.discs.push_back(disc);
  };
  append({points[0].x, points[0].y, width * factors[0] * 0.5});
  // One object serves all segments, so the step limit covers the whole stroke; the streaming
  // function makes a new one per segment.
  Subdivision subdivision(width, tolerance, "Variable ink subdivision limit reached", append);
  // Equal counts and one path kind give both lists the same segments, so i fits both.
  for (size_t i = 0; i < positions.size(); ++i) subdivision.run(positions[i], widths[i], 0);
  return ribbon;
}

void streamVariableInk(std::span<const Point> points, std::span<const double> factors,
                       uint32_t pathKind, double width, const InkRibbonConsumer& consumer,
                       double tolerance, size_t batchSize) {
  const size_t n = points.size();
  if (n == 0 || factors.size() != n || !isWellFormedPathLength(n, pathKind) || !consumer ||
      batchSize == 0 || batchSize > kMaxInkRibbonBatch || !isStrokeWidth(width) ||
      !isTolerance(tolerance)) {
    throw Error("Invalid variable ink stream");
  }
  // All samples are tested before the first disc, so bad input is refused before the consumer has
  // seen a batch. A subdivision limit can still be hit after some batches were delivered.
  for (size_t i = 0; i < n; ++i) {
    const Point p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kInkCoordinateLimit ||
        std::fabs(p.y) > kInkCoordinateLimit) {
      throw Error("Invalid ink input sample");
    }
    if (!isWidthFactor(factors[i])) throw Error("Invalid ink width factor");
  }

  InkRibbon ribbon;
  ribbon.discs.reserve(batchSize);
  ribbon.quads.reserve(batchSize);
  std::optional<InkDisc> last;
  const auto stream = [&](const InkDisc& disc) {
    if (last && *last == disc) return;
    if (last) appendConnector(ribbon, *last, disc);
    ribbon.discs.push_back(disc);
    // Kept outside the ribbon so that it survives the clearing below and can start the next
    // batch's first quad.
    last = disc;
    if (ribbon.discs.size() == batchSize) {
      consumer(ribbon);
      ribbon.discs.clear();
      ribbon.quads.clear();
    }
  };
  stream({points[0].x, points[0].y, width * factors[0] * 0.5});

  const auto position = [&](size_t k) { return points[k]; };
  const auto widthPoint = [&](size_t k) { return Point{factors[k], 0}; };
  const size_t segments = path_construction::segmentCount(n, pathKind);
  for (size_t i = 0; i < segments; ++i) {
    Subdivision subdivision(width, tolerance, "Variable ink curve subdivision limit reached",
                            stream);
    subdivision.run(path_construction::segmentAt(position, n, pathKind, i),
                    path_construction::segmentAt(widthPoint, n, pathKind, i), 0);
  }
  if (!ribbon.discs.empty()) {
    consumer(ribbon);
    ribbon.discs.clear();
    ribbon.quads.clear();
  }
}

}  // namespace quillary::drawing
