#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

// Whether drawings lie wholly inside a box or freeform region. Everything here is in page
// points; every edge test counts against one budget, so a huge region over long strokes fails
// with a message instead of stalling the worker.
namespace quillary::drawing {

inline constexpr double kRegionTolerance = 0.25;  // page points
inline constexpr size_t kMinRegionPoints = 3;
inline constexpr size_t kMaxRegionPoints = 2048;
inline constexpr double kRegionPointLimit = 4;  // normalized
inline constexpr double kRegionFlattenTolerance = 0.1;
inline constexpr uint64_t kRegionStepLimit = 8000000;

// The region's edges by horizontal band, so that a point or segment is tested only against the
// edges whose rows (widened by the tolerance) it meets. Edge i runs from point i - 1 (the last
// point for 0) to point i. Without bands every edge is tested.
struct RegionEdgeIndex {
  double top = 0;  // page points
  double bandHeight = 1;
  std::vector<uint32_t> bandStarts;  // band k holds edges[bandStarts[k], bandStarts[k + 1])
  std::vector<uint32_t> edges;       // ascending within a band
  std::vector<uint32_t> firstBand;   // per edge
};

struct SelectionRegion {
  std::vector<Point> points;  // closed implicitly
  BoundingBox bounds{};
  bool isRectangle = false;
  uint64_t steps = 0;  // edge tests so far
  RegionEdgeIndex edgeIndex;
};

// The region of normalized points on a page. Throws "Invalid selection region" (page size or
// point count) or "Invalid selection point".
SelectionRegion selectionRegion(std::span<const Point> points, PageSize pageSize);

// Points within the tolerance of the outline count as inside. Throws "Selection complexity
// limit reached — select a smaller area" once the region has used up its edge tests; only the
// edges the index offers are tested and counted, and the answers are those of testing them all.
bool pointInRegion(SelectionRegion& region, Point point);
bool segmentInRegion(SelectionRegion& region, Point a, Point b);
// False for no points.
bool polylineInRegion(SelectionRegion& region, std::span<const Point> points, bool closed);

// The drawing (normalized) as the page shows it lies wholly inside.
bool drawingInRegion(const Mark& drawing, PageSize pageSize, SelectionRegion& region);

}  // namespace quillary::drawing
