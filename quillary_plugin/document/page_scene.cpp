/*
 * Turns marks into a scene of path items, images and text boxes in page coordinates.
 * appendMarkToScene chooses a route by the mark's kind; each route validates the mark, converts
 * its normalized points to page units and appends to the builder's scene. Path items pass through
 * appendSceneItem, which charges them to one geometry budget for the whole scene, while images and
 * text boxes have their own count limits. Append order matters: fills go in before outlines, and
 * images and text boxes note how many items preceded them.
 */
#include "document/page_scene.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "document/scene_paths.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/stroke_pattern.h"
#include "drawing/geometry/tape_pattern.h"
#include "drawing/geometry/variable_ink.h"
#include "text/rich_text_lists.h"

namespace quillary::desktop {
namespace {

using drawing::Mark;

constexpr size_t kMaxCenterlinePoints = 149794;
constexpr uint64_t kMaxFootprintCost = 1048576;
constexpr uint64_t kMaxPaperElements = 65536;
constexpr double kFootprintTolerance = 0.02;
constexpr double kMinStickySide = 24;
constexpr double kMaxStickySide = 4096;

// Kinds that can be stored as two corners, are closed at the end of their path and may carry a
// fill.
bool isShapeKind(uint32_t kind) {
  return kind == drawing::kRectangleKind || kind == drawing::kEllipseKind ||
         kind == drawing::kPolygonKind;
}

// Depends on the numeric order of the kinds between pen and text highlight. Kinds with their own
// handling are taken out by appendMarkToScene before this test.
bool isStrokeKind(uint32_t kind) {
  return (kind >= drawing::kPenKind && kind <= drawing::kTextHighlightKind) ||
         kind == drawing::kTapeKind || kind == drawing::kPolygonKind;
}

// Stays in normalized coordinates, as validateImagePlacement receives them. Reads four points
// unconditionally, so callers check the count first.
std::array<ImageCorner, 4> placementCorners(const Mark& drawing) {
  std::array<ImageCorner, 4> corners{};
  for (size_t i = 0; i < 4; ++i) corners[i] = {drawing.points[i].x, drawing.points[i].y};
  return corners;
}

std::array<Point, 4> pageCorners(const Mark& drawing, PageSize size) {
  std::array<Point, 4> corners{};
  for (size_t i = 0; i < 4; ++i) corners[i] = toPagePoint(drawing.points[i], size);
  return corners;
}

// Applies to stroke kinds; images, text boxes and notes have their opacity checked with their
// placement instead.
void checkSceneStyle(const drawing::StrokeStyle& style) {
  const bool valid = isUnitValue(style.red) && isUnitValue(style.green) &&
                     isUnitValue(style.blue) && isFiniteWithin(style.opacity, 0.05, 1) &&
                     isFiniteWithin(style.width, 0.25, 40) && style.patternKind <= 2 &&
                     std::isfinite(style.patternPhase);
  if (!valid) throw Error("Invalid desktop scene style");
}

// Shapes stored by two corners are drawn as their 13-point cubic outline; empty when the shape
// has no extent.
struct ShapePoints {
  std::vector<Point> points;
  uint32_t pathKind = 0;
  bool empty = false;
};

ShapePoints shapePoints(const Mark& drawing) {
  ShapePoints shape{drawing.points, drawing.pathKind, false};
  if (!isShapeKind(drawing.kind) || drawing.pathKind == drawing::kCubicPath) return shape;
  const auto& b = drawing.bounds;
  // Without width or height there is nothing to outline. The empty flag makes centerlinePath and
  // dottedPath return an empty path, which appendStroke then leaves out.
  if (drawing.points.size() < 2 || b[0] == b[2] || b[1] == b[3]) {
    shape.empty = true;
    shape.points.clear();
    return shape;
  }
  const uint32_t outline =
      drawing.kind == drawing::kEllipseKind ? drawing::kEllipseOutline : drawing::kRectangleOutline;
  shape.points = drawing::shapeOutline(outline, drawing.points.front(), drawing.points.back());
  // The path kind has to change with the points: the 13 points are one start plus four cubic
  // segments of three, and read as a straight path they would join up the control points.
  shape.pathKind = drawing::kCubicPath;
  return shape;
}

// Stroke widths are in page units, so points are scaled before dots, arrow barbs or ribbons are
// measured against a width.
std::vector<Point> scaled(std::span<const Point> points, PageSize size) {
  std::vector<Point> result;
  result.reserve(points.size());
  for (const Point& p : points) result.push_back(toPagePoint(p, size));
  return result;
}

// Each dot is a circle whose diameter is the stroke width. appendOval takes the corner of its box,
// so a centre at 10 with width 4 starts at 8.
void appendDots(std::vector<double>& path, std::span<const Point> points, uint32_t pathKind,
                const drawing::StrokeStyle& style) {
  const double w = style.width;
  for (const Point& c : drawing::dottedStrokeCenters(points, pathKind, style)) {
    appendOval(path, c.x - w / 2, c.y - w / 2, w, w);
  }
}

std::vector<double> dottedPath(const DesktopSceneBuilder& builder, const Mark& drawing) {
  const PageSize size = builder.scene().size;
  const ShapePoints shape = shapePoints(drawing);
  std::vector<double> path;
  if (shape.empty) return path;
  const std::vector<Point> points = scaled(shape.points, size);
  appendDots(path, points, shape.pathKind, drawing.style);
  if (drawing.kind == drawing::kArrowKind && points.size() >= 2) {
    // The head is dotted as a second path, from one barb through the tip to the other, apart from
    // the shaft.
    const auto barbs = drawing::arrowHeadPoints(points.front(), points.back(), drawing.style.width);
    const std::array<Point, 3> head{barbs[0], points.back(), barbs[1]};
    appendDots(path, head, drawing::kStraightPath, drawing.style);
  }
  return path;
}

// Takes its own copy of the clip, because the strip's item has already been moved into the scene.
// A pattern that yields no geometry adds no item.
void appendTapeDetail(DesktopSceneBuilder& builder, const Mark& drawing,
                      const BoundingBox& bounds, std::vector<double> clip) {
  const PageSize size = builder.scene().size;
  DesktopSceneItem item;
  item.style = drawing::tapeDetailStyle(drawing.style);
  item.clip = std::move(clip);
  appendTapePattern(item, drawing, bounds, size);
  if (!item.geometry.empty()) appendSceneItem(builder, std::move(item));
}

// Tries four forms in order: highlight rectangles, a footprint for tape and variable width, dots,
// and finally a plain centerline that is stroked instead of filled. A shape's fill is a separate
// item.
void appendStroke(DesktopSceneBuilder& builder, const Mark& drawing) {
  checkSceneStyle(drawing.style);
  const PageSize size = builder.scene().size;
  const BoundingBox bounds = drawing::normalizedCurveBounds(drawing.points, drawing.pathKind);
  DesktopSceneItem item;
  item.style = drawing.style;
  item.multiply =
      drawing.kind == drawing::kMarkerKind || drawing.kind == drawing::kTextHighlightKind;

  if (drawing.kind == drawing::kTextHighlightKind) {
    if (drawing.points.size() % 2 != 0 || drawing.pathKind != drawing::kStraightPath) {
      throw Error("Invalid desktop highlight geometry");
    }
    // Every two points are opposite corners of one rectangle, so a highlight over three lines has
    // six points. The odd counts refused above would leave a corner without its partner.
    for (size_t i = 0; i < drawing.points.size(); i += 2) {
      const Point p = toPagePoint(drawing.points[i], size);
      const Point q = toPagePoint(drawing.points[i + 1], size);
      const std::array<Point, 4> corners{p, Point{q.x, p.y}, q, Point{p.x, q.y}};
      appendPolygonPath(item.geometry, corners);
    }
    item.filled = 1;
    appendSceneItem(builder, std::move(item));
    return;
  }

  const bool tape = drawing.kind == drawing::kTapeKind;
  if (tape || !drawing.widthProfile.empty()) {
    item.geometry = strokeFootprintPath(builder, drawing);
    // A footprint is assembled from many quads and discs; the flag marks them as one joined
    // outline, not separate pieces.
    item.outlineUnion = 1;
    if (tape && drawing.tapeRevealed) {
      // Revealed tape is left unfilled and drawn as a thin outline; a tape already narrower than
      // the limit keeps its width.
      item.style.width = std::min(item.style.width, kRevealedTapeWidth);
    } else {
      item.filled = 1;
    }
    // The detail is clipped to the same footprint the strip fills.
    std::vector<double> clip;
    const bool detail = tape && !drawing.tapeRevealed && drawing.tapePattern != 0;
    // Copied before the item is moved into the scene on the next line, which leaves its geometry
    // unusable.
    if (detail) clip = item.geometry;
    appendSceneItem(builder, std::move(item));
    if (detail) appendTapeDetail(builder, drawing, bounds, std::move(clip));
    return;
  }

  // Tested before the single-point case, so a dotted mark of one point also goes through
  // dottedPath.
  if (drawing.style.patternKind == drawing::kDottedPattern) {
    item.geometry = dottedPath(builder, drawing);
    item.filled = 1;
  } else if (drawing.points.size() == 1) {
    // One point gives no line to stroke, so it becomes a filled circle as wide as the stroke.
    const Point c = toPagePoint(drawing.points.front(), size);
    const double w = drawing.style.width;
    appendOval(item.geometry, c.x - w / 2, c.y - w / 2, w, w);
    item.filled = 1;
  } else {
    item.geometry = centerlinePath(builder, drawing);
  }

  if (isShapeKind(drawing.kind) && drawing.hasFill) {
    DesktopSceneItem fill;
    // Built afresh instead of reusing item.geometry, which holds separate dots when the outline is
    // dotted. It is appended before the outline so that the outline lies on top.
    fill.geometry = centerlinePath(builder, drawing);
    fill.style.red = drawing.fillColor[0];
    fill.style.green = drawing.fillColor[1];
    fill.style.blue = drawing.fillColor[2];
    fill.style.width = 1;
    fill.style.opacity = drawing.style.opacity;
    fill.style.patternKind = 0;
    fill.style.patternPhase = 0;
    fill.style.buttCaps = 0;
    fill.style.miterJoins = 0;
    fill.filled = 1;
    // A shape without extent has no inside either.
    if (!fill.geometry.empty()) appendSceneItem(builder, std::move(fill));
  }
  if (!item.geometry.empty()) appendSceneItem(builder, std::move(item));
}

void appendTextBox(DesktopSceneBuilder& builder, const Mark& drawing) {
  DesktopScene& scene = builder.scene();
  // The point count is checked here because placementCorners and pageCorners below read four
  // points without looking.
  if (!drawing.richText || drawing.points.size() != 4 || drawing.textInputMode != 0 ||
      scene.textBoxes.size() >= kMaxSceneTextBoxes) {
    throw Error("Invalid desktop text box scene");
  }
  validateImagePlacement(placementCorners(drawing), drawing.style.opacity);
  DesktopSceneTextBox box;
  box.richText = drawing.richText;
  box.corners = pageCorners(drawing, scene.size);
  box.opacity = drawing.style.opacity;
  // The slots keep the box's place in the stacking order: with 5 items and 2 images already
  // present they are 5 and 2, so whatever is appended later counts as above the box.
  box.itemSlot = scene.items.size();
  box.imageSlot = scene.images.size();
  box.markers = text::paragraphListMarkers(*drawing.richText);
  box.identity = drawing.identity;
  scene.textBoxes.push_back(std::move(box));
}

void appendImage(DesktopSceneBuilder& builder, const Mark& drawing) {
  DesktopScene& scene = builder.scene();
  // The document supplies the image key, so an image mark cannot go through buildMarkScene, which
  // passes none.
  if (builder.document() == nullptr || !drawing.image || drawing.points.size() != 4 ||
      scene.images.size() >= kMaxSceneImages) {
    throw Error("Invalid desktop image scene");
  }
  validateImagePlacement(placementCorners(drawing), drawing.style.opacity);
  validateImageCrop({drawing.crop[0], drawing.crop[1], drawing.crop[2], drawing.crop[3]});
  DesktopSceneImage image;
  image.corners = pageCorners(drawing, scene.size);
  image.key = builder.document()->imageAssetKey(drawing.image);
  image.width = drawing.image->width();
  image.height = drawing.image->height();
  image.blendMode = drawing.image->blendMode();
  image.crop = drawing.crop;
  image.opacity = drawing.style.opacity;
  image.slot = scene.items.size();
  scene.images.push_back(std::move(image));
}

// The paper is laid out in the note's own coordinates, from 0,0 to its paper size, and a transform
// then carries it onto the page. This lets a note be scaled or rotated without a new layout.
void appendStickyNote(DesktopSceneBuilder& builder, const Mark& drawing) {
  if (!drawing.isStickyNote || drawing.points.size() != 4) {
    throw Error("Invalid desktop sticky scene");
  }
  const double width = drawing.stickyPaperSize.width;
  const double height = drawing.stickyPaperSize.height;
  if (!isFiniteWithin(width, kMinStickySide, kMaxStickySide) ||
      !isFiniteWithin(height, kMinStickySide, kMaxStickySide)) {
    throw Error("Invalid desktop sticky dimensions");
  }
  drawing::validatePaperTemplate(drawing.stickyPaper, width, height);
  validateImagePlacement(placementCorners(drawing), drawing.style.opacity);
  const std::array<Point, 4> p = pageCorners(drawing, builder.scene().size);
  // An affine map fixed by corners 0, 1 and 3; corner 2 follows from them. For paper 200 wide with
  // p[0] at (50, 60) and p[1] at (150, 60), the first entry is 100 / 200 = 0.5, and paper point
  // (200, 0) lands at 0.5 * 200 + 50 = 150.
  const std::array<double, 6> transform{
      (p[1].x - p[0].x) / width,  (p[1].y - p[0].y) / width, (p[3].x - p[0].x) / height,
      (p[3].y - p[0].y) / height, p[0].x,                    p[0].y};
  std::vector<double> clip;
  const std::array<Point, 4> frame{Point{0, 0}, Point{width, 0}, Point{width, height},
                                   Point{0, height}};
  appendPolygonPath(clip, frame);
  // Remembers where the paper's items begin, so that the transform and opacity below leave earlier
  // marks alone.
  const size_t first = builder.scene().items.size();
  appendPaperPattern(builder, drawing.stickyPaper, {width, height}, clip);
  auto& items = builder.scene().items;
  for (size_t i = first; i < items.size(); ++i) {
    items[i].transform = transform;
    items[i].style.opacity = drawing.style.opacity;
  }
}

}  // namespace

DesktopSceneBuilder::DesktopSceneBuilder(PageSize size, DesktopDocument* document)
    : document_(document) {
  if (!pageSizeInRange(size)) throw Error("Invalid desktop scene size");
  scene_.size = size;
}

// A clip counts as well as the geometry, so clipped tape detail pays for the footprint a second
// time. The limits are checked before anything is added, so a refused item leaves the scene
// unchanged.
void appendSceneItem(DesktopSceneBuilder& builder, DesktopSceneItem&& item) {
  const uint64_t cost = item.geometry.size() + item.clip.size();
  if (cost > kMaxSceneDoubles || builder.geometryDoubles() + cost > kMaxSceneDoubles ||
      builder.scene().items.size() >= kMaxSceneItems) {
    throw Error("Desktop scene geometry budget exceeded");
  }
  builder.addGeometryDoubles(cost);
  builder.scene().items.push_back(std::move(item));
}

// Adds one closed subpath and can be called repeatedly on the same path, as highlights do for
// their rectangles. No points add nothing.
void appendPolygonPath(std::vector<double>& path, std::span<const Point> points) {
  if (points.empty()) return;
  appendMove(path, points.front());
  for (size_t i = 1; i < points.size(); ++i) appendLine(path, points[i]);
  path.push_back(kSceneClose);
}

// Gives the line to be stroked, in page units. Lines and arrows use just their first and last
// points; other kinds become cubic segments. A shape without extent returns an empty path, which
// callers must expect.
std::vector<double> centerlinePath(const DesktopSceneBuilder& builder, const Mark& drawing) {
  if (drawing.points.size() > kMaxCenterlinePoints) {
    throw Error("Desktop centerline budget exceeded");
  }
  std::vector<double> path;
  const ShapePoints shape = shapePoints(drawing);
  if (shape.empty || shape.points.empty()) return path;
  const PageSize size = builder.scene().size;
  const std::vector<Point> points = scaled(shape.points, size);
  appendMove(path, points.front());
  if (drawing.kind == drawing::kLineKind || drawing.kind == drawing::kArrowKind) {
    appendLine(path, points.back());
    if (drawing.kind == drawing::kArrowKind && points.size() >= 2) {
      const auto barbs =
          drawing::arrowHeadPoints(points.front(), points.back(), drawing.style.width);
      // Starts a new subpath for the head, running barb, tip, barb, so that both strokes meet at
      // the tip.
      appendMove(path, barbs[0]);
      appendLine(path, points.back());
      appendLine(path, barbs[1]);
    }
  } else {
    const auto segments = drawing::inkPathSegments(points, shape.pathKind);
    // A cubic takes seven doubles, a command and three points; the extra one is for a closing
    // command.
    path.reserve(path.size() + segments.size() * 7 + 1);
    for (const CubicSegment& s : segments) appendCubic(path, s);
  }
  if (isShapeKind(drawing.kind)) path.push_back(kSceneClose);
  return path;
}

std::vector<double> strokeFootprintPath(const DesktopSceneBuilder& builder, const Mark& drawing) {
  const std::vector<Point> points = scaled(drawing.points, builder.scene().size);
  std::vector<double> factors = drawing.widthProfile;
  // Tape without a width profile gets factor 1 at every point, which means a constant width. The
  // ribbon needs one factor per point.
  if (factors.empty()) factors.assign(points.size(), 1.0);
  const InkRibbon ribbon = drawing::variableInkFootprint(
      points, factors, drawing.pathKind, drawing.style.width, kFootprintTolerance);
  // The size is estimated from the ribbon before the path is written: 1000 quads and 200 discs
  // cost 13000 + 1000 = 14000.
  if (13 * ribbon.quads.size() + 5 * ribbon.discs.size() > kMaxFootprintCost) {
    throw Error("Desktop stroke footprint budget exceeded");
  }
  std::vector<double> path;
  appendRibbon(path, ribbon);
  return path;
}

// The element count is checked first because it bounds the loops below. Spacing must be positive
// for them to end; appendStickyNote runs validatePaperTemplate before calling this.
void appendPaperPattern(DesktopSceneBuilder& builder, const drawing::PaperTemplate& paper,
                        PageSize size, const std::vector<double>& clip) {
  if (drawing::paperTemplateElementCount(paper, size.width, size.height) > kMaxPaperElements) {
    throw Error("Desktop paper pattern budget exceeded");
  }
  const double W = size.width;
  const double H = size.height;
  DesktopSceneItem background;
  const std::array<Point, 4> sheet{Point{0, 0}, Point{W, 0}, Point{W, H}, Point{0, H}};
  appendPolygonPath(background.geometry, sheet);
  background.style = paperStyle(paper.background, 1);
  background.filled = 1;
  background.clip = clip;
  appendSceneItem(builder, std::move(background));
  if (paper.kind == drawing::kBlankPaper) return;

  DesktopSceneItem pattern;
  pattern.style = paperStyle(paper.line, paper.lineWidth);
  pattern.filled = paper.kind == drawing::kDottedPaper ? 1 : 0;
  pattern.clip = clip;
  const double m = paper.margin;
  const double s = paper.spacing;
  const double lw = paper.lineWidth;
  // Positions come from the row number, not from repeated addition, so rounding does not build up.
  // With height 100, margin 10 and spacing 20, rows fall at 10, 30, 50 and 70; 90 is not below 100
  // - 10, so the loop ends.
  for (uint64_t row = 0;; ++row) {
    const double y = m + static_cast<double>(row) * s;
    if (!(y < H - m)) break;
    if (paper.kind == drawing::kDottedPaper) {
      for (uint64_t column = 0;; ++column) {
        const double x = m + static_cast<double>(column) * s;
        if (!(x < W - m)) break;
        appendOval(pattern.geometry, x - lw / 2, y - lw / 2, lw, lw);
      }
    } else {
      appendMove(pattern.geometry, {m, y});
      appendLine(pattern.geometry, {W - m, y});
    }
  }
  // Grid paper already has its horizontal lines from the loop above and gains the vertical ones
  // here.
  if (paper.kind == drawing::kGridPaper) {
    for (uint64_t column = 0;; ++column) {
      const double x = m + static_cast<double>(column) * s;
      if (!(x < W - m)) break;
      appendMove(pattern.geometry, {x, m});
      appendLine(pattern.geometry, {x, H - m});
    }
  }
  // The whole pattern is one item, so it takes a single place in the item limit however many lines
  // or dots it has.
  appendSceneItem(builder, std::move(pattern));
}

// Empty geometry is refused here for every kind, which is why the functions below can take the
// first point without a check.
void appendMarkToScene(DesktopSceneBuilder& builder, const Mark& drawing) {
  if (drawing.points.empty() ||
      !drawing::isStorablePathLength(drawing.points.size(), drawing.pathKind)) {
    throw Error("Invalid desktop mark geometry");
  }
  const uint32_t kind = drawing.kind;
  if (kind == drawing::kTextBoxKind) return appendTextBox(builder, drawing);
  if (kind == drawing::kImageKind) return appendImage(builder, drawing);
  if (kind == drawing::kStickyNoteKind) return appendStickyNote(builder, drawing);
  if (kind == 0 || kind == drawing::kCommentKind || kind == drawing::kPencilKind) {
    throw Error("Desktop text/image/material scene adapter pending");
  }
  if (!isStrokeKind(kind)) throw Error("Unsupported desktop scene tool");
  appendStroke(builder, drawing);
}

// Builds a scene for one mark on its own, with no document behind it.
DesktopScene buildMarkScene(const Mark& drawing, PageSize pageSize) {
  DesktopSceneBuilder builder(pageSize, nullptr);
  appendMarkToScene(builder, drawing);
  return builder.finish();
}

}  // namespace quillary::desktop
