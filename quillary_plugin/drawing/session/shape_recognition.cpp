/*
 * Replaces a freehand stroke with the straight segment between its first and last points. One pass
 * over the points validates them and gathers the path length and the bounding box, both measured
 * in page points. Two tests on these then reject strokes that are too short or that wander back
 * near their start. Unsuitable kinds and paths give an empty result, while bad numbers in a
 * suitable stroke throw.
 */
#include "drawing/session/shape_recognition.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/ink_path.h"

namespace quillary::drawing {
namespace {

constexpr double kMinEndDistance = 4;      // points
constexpr double kWanderingDiagonal = 16;  // points
constexpr double kClosedEndRatio = 0.15;
constexpr double kWanderingLengthRatio = 2;

}  // namespace

std::optional<Mark> recognizeShape(const Mark& drawing, PageSize pageSize) {
  if (drawing.kind != kPenKind && drawing.kind != kMarkerKind && drawing.kind != kTapeKind) {
    return std::nullopt;
  }
  if (!drawing.widthProfile.empty() || drawing.pathKind == kCubicPath) return std::nullopt;
  const auto& points = drawing.points;
  if (points.size() < 2) return std::nullopt;
  if (points.size() > kMaxFreehandPoints) throw Error("Shape recognition point budget exceeded");
  if (!pageSideInRange(pageSize.width) || !pageSideInRange(pageSize.height)) {
    throw Error("Invalid shape recognition page");
  }

  double length = 0;
  BoundingBox box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (size_t i = 0; i < points.size(); ++i) {
    const Point p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) {
      throw Error("Invalid recognition point");
    }
    if (i > 0) {
      // Points run from 0 to 1 on both axes, so they are scaled by the page sides before
      // measuring; otherwise a tall page would distort the distances.
      length += std::hypot((p.x - points[i - 1].x) * pageSize.width,
                           (p.y - points[i - 1].y) * pageSize.height);
    }
    box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x),
           std::max(box[3], p.y)};
  }
  const Point first = points.front();
  const Point last = points.back();
  const double ends =
      std::hypot((last.x - first.x) * pageSize.width, (last.y - first.y) * pageSize.height);
  const double diagonal =
      std::hypot((box[2] - box[0]) * pageSize.width, (box[3] - box[1]) * pageSize.height);
  if (ends < kMinEndDistance) return std::nullopt;
  // Rejects loops and scribbles. Ends 10 apart with a diagonal of 100 and a length of 250 fail,
  // since 15 > 10 and 250 > 200; the same stroke with a length of 150 is straightened.
  if (diagonal > kWanderingDiagonal && kClosedEndRatio * diagonal > ends &&
      length > kWanderingLengthRatio * diagonal) {
    return std::nullopt;
  }

  Mark line = drawing;
  // Marker and Tape strokes keep their kind and merely become straight.
  if (line.kind == kPenKind) line.kind = kLineKind;
  line.pathKind = kStraightPath;
  line.points = {first, last};
  line.bounds = {std::min(first.x, last.x), std::min(first.y, last.y), std::max(first.x, last.x),
                 std::max(first.y, last.y)};
  return line;
}

}  // namespace quillary::drawing
