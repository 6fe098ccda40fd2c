/*
 * Appends drawing commands to flat vectors of doubles, each command being a code followed by its
 * coordinates. Ribbons and tape patterns are built from the small writers at the top, and since
 * all of them append, many shapes can share one item's path. Tape pieces arrive in normalized
 * coordinates and are converted to page units before they are written.
 */
#include "document/scene_paths.h"

#include "desktop/error.h"
#include "drawing/geometry/tape_pattern.h"

namespace quillary::desktop {

void appendMove(std::vector<double>& path, Point p) {
  path.insert(path.end(), {double(kSceneMoveTo), p.x, p.y});
}

void appendLine(std::vector<double>& path, Point p) {
  path.insert(path.end(), {double(kSceneLineTo), p.x, p.y});
}

void appendCubic(std::vector<double>& path, const CubicSegment& s) {
  // Seven doubles, without the segment's start: the path must already stand there, through an
  // earlier move or segment.
  path.insert(path.end(), {double(kSceneCubicTo), s.control1.x, s.control1.y, s.control2.x,
                           s.control2.y, s.end.x, s.end.y});
}

void appendOval(std::vector<double>& path, double left, double top, double width,
                double height) {
  path.insert(path.end(), {double(kSceneOval), left, top, width, height});
}

void appendRibbon(std::vector<double>& path, const InkRibbon& ribbon) {
  // An oval takes 5 doubles. A quad takes 13: four points of 3 and a closing code. Two discs and
  // one quad therefore reserve 23.
  path.reserve(path.size() + 5 * ribbon.discs.size() + 13 * ribbon.quads.size());
  for (const InkDisc& disc : ribbon.discs) {
    appendOval(path, disc.x - disc.radius, disc.y - disc.radius, 2 * disc.radius,
               2 * disc.radius);
  }
  for (const CubicSegment& quad : ribbon.quads) {
    // The segment serves only as a holder of four corners here; its control points are joined by
    // straight lines, not by a curve.
    appendMove(path, quad.start);
    appendLine(path, quad.control1);
    appendLine(path, quad.control2);
    appendLine(path, quad.end);
    path.push_back(kSceneClose);
  }
}

drawing::StrokeStyle paperStyle(const std::array<double, 3>& color, double width) {
  drawing::StrokeStyle style;
  style.red = color[0];
  style.green = color[1];
  style.blue = color[2];
  style.width = width;
  style.opacity = 1;
  style.patternKind = drawing::kSolidPattern;
  style.patternPhase = 0;
  style.buttCaps = 0;
  style.miterJoins = 0;
  return style;
}

void appendTapePattern(DesktopSceneItem& item, const drawing::Mark& tape,
                       const BoundingBox& bounds, PageSize pageSize) {
  const double halfWidth = tape.style.width / 2;
  // The bounds are normalized, so half the width is divided by the page size on each axis. A tape
  // 12 wide on a page 600 wide grows by 0.01 on the left and on the right.
  const BoundingBox area{bounds[0] - halfWidth / pageSize.width,
                         bounds[1] - halfWidth / pageSize.height,
                         bounds[2] + halfWidth / pageSize.width,
                         bounds[3] + halfWidth / pageSize.height};
  const auto pieces =
      drawing::tapePatternGeometry(tape.tapePattern, pageSize, area, tape.style.width);
  for (const drawing::TapePatternElement& piece : pieces) {
    item.style.width = piece.size;
    const Point a = toPagePoint({piece.x1, piece.y1}, pageSize);
    const Point b = toPagePoint({piece.x2, piece.y2}, pageSize);
    if (!piece.polygon.empty()) {
      std::vector<Point> polygon;
      polygon.reserve(piece.polygon.size());
      for (const Point& p : piece.polygon) polygon.push_back(toPagePoint(p, pageSize));
      appendPolygonPath(item.geometry, polygon);
      item.filled = 1;
    } else if (piece.x1 == piece.x2 && piece.y1 == piece.y2) {
      // A piece whose ends coincide is a dot, centred on that point with the piece's size as its
      // diameter.
      appendOval(item.geometry, a.x - piece.size / 2, a.y - piece.size / 2, piece.size,
                 piece.size);
      item.filled = 1;
    } else {
      appendMove(item.geometry, a);
      appendLine(item.geometry, b);
    }
    // Checked after each piece, so a dense pattern stops as soon as one piece takes the path past
    // the limit.
    if (item.geometry.size() > kMaxSceneDoubles) throw Error("Desktop Tape pattern budget exceeded");
  }
}

}  // namespace quillary::desktop
