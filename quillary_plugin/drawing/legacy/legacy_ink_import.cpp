/*
 * Converts old annotation records, given in PDF user space, into marks with normalized page
 * coordinates and wraps them in a new snapshot. Page geometries and the budgets of all records are
 * checked first, since later steps index pages and points without testing again. Each record is
 * then mapped through its page's box and rotation, reshaped according to its kind, and the
 * finished list is validated as one session. The snapshot step adds the receipts that a later
 * merge goes by and test-encodes the result.
 */
#include "drawing/legacy/legacy_ink_import.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/polygon.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::drawing {
namespace {

// The range test relies on the numeric order of the kind constants; the polygon lies outside it
// and is named separately.
bool isLegacyKind(uint32_t kind) {
  return (kind >= kPenKind && kind <= kTextHighlightKind) || kind == kPolygonKind;
}

// The mapping itself, for a geometry whose rotation has already been normalized.
Point mapLegacyPoint(const LegacyPageGeometry& geometry, int32_t rotation, Point point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
    throw Error("Invalid legacy ink coordinate");
  }
  // Position within the visible box, with u to the right and v upwards. The divisions are sound
  // because the rotation check has already required both sides to be at least 1.
  const double u = (point.x - geometry.left) / (geometry.right - geometry.left);
  const double v = (point.y - geometry.bottom) / (geometry.top - geometry.bottom);
  // Points on the edge of the box are accepted. The negated form also refuses NaN.
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) {
    throw Error("Legacy ink extends outside the visible page");
  }
  // The page turns clockwise and y changes from upwards to downwards. For u = 0.25 and v = 0.5 the
  // results are (0.25, 0.5) at 0, (0.5, 0.25) at 90, (0.75, 0.5) at 180 and (0.5, 0.75) at 270
  // degrees.
  switch (rotation) {
    case 90:
      return {v, u};
    case 180:
      return {1 - u, v};
    case 270:
      return {1 - v, 1 - u};
    default:
      return {u, 1 - v};
  }
}

// Every budget of the import, record by record, before anything is built from a record.
void checkLegacyLimits(std::span<const LegacyInkRecord> records, size_t pageCount) {
  uint64_t metadataBytes = 0;
  size_t points = 0;
  for (const LegacyInkRecord& record : records) {
    const uint64_t cost = legacyMetadataBytes(record.legacyMetadata);
    // Compares with what is left instead of adding first, so a huge cost cannot wrap around. The
    // sum never exceeds the limit, so the subtraction cannot go below zero; the point budget below
    // works the same way.
    if (cost > kLegacyMaxMetadataBytes - metadataBytes) {
      throw Error("Legacy metadata budget exceeded");
    }
    metadataBytes += cost;
    const bool grouped = !isNilIdentity(record.group);
    // The sign is tested before the cast, which would turn a negative page into a huge index. A
    // grouped record must be fully opaque.
    const bool valid = record.page >= 0 && static_cast<size_t>(record.page) < pageCount &&
                       !isNilIdentity(record.identity) && !record.points.empty() &&
                       (!grouped || record.style.opacity == 1.0) &&
                       record.points.size() <= kLegacyMaxRecordPoints &&
                       record.points.size() <= kLegacyMaxPoints - points;
    if (!valid) throw Error("Invalid legacy ink record");
    points += record.points.size();
  }
}

// Two corners of the rectangle or ellipse, each moved inwards by half the stroke width so that
// the stroke stays where the old viewer drew it, as the smaller and the larger mapped corner.
std::vector<Point> legacyShapeCorners(const LegacyInkRecord& record,
                                      const LegacyPageGeometry& geometry, int32_t rotation) {
  if (record.points.size() != 2 || !isNilIdentity(record.group)) {
    throw Error("Invalid legacy shape");
  }
  const double h = record.style.width * 0.5;
  const Point first = record.points[0];
  const Point second = record.points[1];
  // The second point must lie to the upper right of the first, and the stroke must be narrower
  // than both sides, or the inset corners would meet or cross. From (100, 100) to (200, 150) with
  // width 10, h is 5 and the corners become (105, 105) and (195, 145).
  if (!(std::isfinite(h) && h > 0 && 2 * h < second.x - first.x && 2 * h < second.y - first.y)) {
    throw Error("Invalid legacy shape rectangle");
  }
  const Point a = mapLegacyPoint(geometry, rotation, {first.x + h, first.y + h});
  const Point b = mapLegacyPoint(geometry, rotation, {second.x - h, second.y - h});
  // The mapping flips or swaps axes, so the lower left corner need not stay the smaller one; even
  // without rotation its y becomes the larger.
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Each axis-aligned quad of four mapped points, either order of its sides, as its two corners.
std::vector<Point> legacyHighlightBoxes(const std::vector<Point>& mapped, bool grouped) {
  if (mapped.size() % 4 != 0 || grouped) throw Error("Invalid legacy highlight");
  std::vector<Point> boxes;
  boxes.reserve(mapped.size() / 2);
  for (size_t k = 0; k < mapped.size(); k += 4) {
    const Point p0 = mapped[k];
    const Point p1 = mapped[k + 1];
    const Point p2 = mapped[k + 2];
    const Point p3 = mapped[k + 3];
    // Points 0 and 1 share a row in the first form and a column in the second, which is also what
    // a quarter turn makes of the first. Exact comparison works because equal input coordinates go
    // through the same arithmetic. Quads without width or height fail both forms.
    const bool rowsFirst = p0.y == p1.y && p2.y == p3.y && p0.x == p2.x && p1.x == p3.x &&
                           p0.x != p1.x && p0.y != p2.y;
    const bool columnsFirst = p0.x == p1.x && p2.x == p3.x && p0.y == p2.y && p1.y == p3.y &&
                              p0.y != p1.y && p0.x != p2.x;
    if (!rowsFirst && !columnsFirst) throw Error("Unsupported skewed legacy highlight");
    // In both accepted orders points 0 and 3 are opposite corners, so these two give the whole
    // box.
    boxes.push_back({std::min(p0.x, p3.x), std::min(p0.y, p3.y)});
    boxes.push_back({std::max(p0.x, p3.x), std::max(p0.y, p3.y)});
  }
  return boxes;
}

Mark legacyDrawing(const LegacyInkRecord& record, const LegacyPageGeometry& geometry) {
  if (!isLegacyKind(record.kind)) throw Error("Unsupported legacy stroke type");
  if (record.fillColor && record.kind != kRectangleKind && record.kind != kEllipseKind) {
    throw Error("Legacy fill requires a closed shape");
  }
  const bool grouped = !isNilIdentity(record.group);
  if (record.kind == kLineKind &&
      (record.points.size() != 2 || grouped || record.points[0] == record.points[1])) {
    throw Error("Invalid legacy line");
  }
  const int32_t rotation = legacyPageRotation(geometry);
  std::vector<Point> mapped;
  mapped.reserve(record.points.size());
  // Every raw point is mapped, even for shapes that replace the result below, so the outer corners
  // of a rectangle or ellipse must lie on the page too and not just the inset ones.
  for (const Point& point : record.points) {
    mapped.push_back(mapLegacyPoint(geometry, rotation, point));
  }
  if (record.kind == kRectangleKind || record.kind == kEllipseKind) {
    mapped = legacyShapeCorners(record, geometry, rotation);
  } else if (record.kind == kTextHighlightKind) {
    mapped = legacyHighlightBoxes(mapped, grouped);
  }

  Mark drawing;
  drawing.kind = record.kind;
  drawing.page = static_cast<uint32_t>(record.page);
  drawing.style = record.style;
  drawing.points = std::move(mapped);
  // Stays straight for all kinds but the polygon, whose points are rebuilt below as a cubic path;
  // points and path kind have to change together.
  drawing.pathKind = kStraightPath;
  drawing.identity = record.identity;
  drawing.group = record.group;
  drawing.legacyMetadata = record.legacyMetadata;
  if (record.fillColor) {
    drawing.fillColor = *record.fillColor;
    drawing.hasFill = true;
  }
  if (record.kind == kLineKind) drawing.style.buttCaps = 1;
  if (record.kind == kRectangleKind) drawing.style.miterJoins = 1;
  if (record.kind == kPolygonKind) {
    drawing.points = polygonPathPoints(drawing.points);
    drawing.pathKind = kCubicPath;
  }
  // Comes last, when points, style and path kind have their final values.
  refreshMarkBounds(drawing);
  return drawing;
}

}  // namespace

int32_t legacyPageRotation(const LegacyPageGeometry& geometry) {
  const double width = geometry.right - geometry.left;
  const double height = geometry.top - geometry.bottom;
  // Requiring sides of at least 1 also refuses boxes whose corners are given in reverse.
  const bool valid = std::isfinite(geometry.left) && std::isfinite(geometry.bottom) &&
                     std::isfinite(geometry.right) && std::isfinite(geometry.top) && width >= 1 &&
                     width <= kMaxPageSide && height >= 1 && height <= kMaxPageSide &&
                     geometry.rotation % 90 == 0;
  if (!valid) throw Error("Unsupported legacy page geometry");
  const int32_t turned = geometry.rotation % 360;
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270, while 450 becomes
  // 90.
  return turned < 0 ? turned + 360 : turned;
}

Point legacyInkPoint(const LegacyPageGeometry& geometry, Point point) {
  return mapLegacyPoint(geometry, legacyPageRotation(geometry), point);
}

std::vector<Mark> buildLegacyDrawings(std::span<const LegacyInkRecord> records,
                                      std::span<const LegacyPageGeometry> pages) {
  if (pages.empty() || pages.size() > kLegacyMaxPages || records.size() > kLegacyMaxRecords) {
    throw Error("Legacy ink limits exceeded");
  }
  // Called for its check alone, so a bad page is refused even when no record lies on it.
  for (const LegacyPageGeometry& page : pages) legacyPageRotation(page);
  // Must run before the loop below, which uses each record's page as an index.
  checkLegacyLimits(records, pages.size());

  std::vector<Mark> drawings;
  drawings.reserve(records.size());
  for (const LegacyInkRecord& record : records) {
    drawings.push_back(legacyDrawing(record, pages[static_cast<size_t>(record.page)]));
  }
  // The session serves only this validation and is dropped on return.
  DrawingSession session(kStrictValidation);
  validateDrawingSession(session, drawings, static_cast<uint32_t>(pages.size()));
  return drawings;
}

AnnotationSnapshot importLegacyInk(std::span<const LegacyInkRecord> records,
                                   std::span<const LegacyPageGeometry> pages,
                                   const std::string& source,
                                   const std::vector<PageSize>& pageSizes) {
  SessionContents contents;
  contents.source = source;
  contents.pages = pageSizes;
  contents.drawings = buildLegacyDrawings(records, pages);
  AnnotationSnapshot snapshot{
      PageCatalog::fromDrawingSession(contents,
                                      {kCatalogDefaultHistoryEntries, kCatalogDefaultHistoryBytes}),
      std::nullopt,
      {}};
  // A record without a digest keeps its drawing in the catalog but gets no receipt, and the merge
  // therefore passes it over.
  for (const LegacyInkRecord& record : records) {
    if (record.applicationDigest.empty()) continue;
    if (!isLowerHexDigest(record.applicationDigest)) {
      throw Error("Invalid legacy application digest");
    }
    // The note identity is derived from the source and the digest, so importing the same record
    // again gives the same identity; the merge recognizes a repeated note by it.
    snapshot.receipts.push_back(
        {legacyApplicationIdentity(source, record.applicationDigest), record.applicationDigest,
         snapshot.catalog.pages().at(static_cast<size_t>(record.page))->identity, record.identity});
  }
  // Only the writer's refusals matter: an import that a save would refuse is no import.
  encodeAnnotationSnapshot(snapshot, source, pageSizes, true);
  return snapshot;
}

}  // namespace quillary::drawing
