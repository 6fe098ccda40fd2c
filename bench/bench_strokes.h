#pragma once

// Drawings the stroke benchmarks load a page with, and the strict book that holds them. Included by one benchmark program each.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::bench {

// Short handwriting strokes in a grid over the page.
inline std::vector<drawing::Mark> pageOfStrokes(uint32_t count) {
  std::vector<drawing::Mark> marks;
  const uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(double(count))));
  for (uint32_t i = 0; i < count; ++i) {
    const double x = 0.02 + 0.96 * (i % side) / side;
    const double y = 0.02 + 0.96 * (i / side) / side;
    drawing::Mark mark;
    mark.kind = drawing::kPenKind;
    mark.pathKind = drawing::kStraightPath;
    mark.points = {{x, y}, {x + 0.004, y + 0.003}, {x + 0.008, y}};
    mark.bounds = {x, y, x + 0.008, y + 0.003};
    mark.identity[0] = static_cast<uint8_t>(i);
    mark.identity[1] = static_cast<uint8_t>(i >> 8);
    mark.identity[2] = 0x5B;
    mark.identity[6] = 0x40;
    mark.identity[8] = 0x80;
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Pressure handwriting: `count` smoothed strokes of 120 points with a width profile, in the
// same grid, each drawn as ribbon pieces.
inline std::vector<drawing::Mark> pageOfPressureStrokes(uint32_t count) {
  std::vector<drawing::Mark> marks = pageOfStrokes(count);
  for (drawing::Mark& mark : marks) {
    const Point start = mark.points.front();
    mark.points.clear();
    for (int i = 0; i < 120; ++i) {
      mark.points.push_back({start.x + 0.0001 * i, start.y + 0.00005 * (i % 7)});
    }
    mark.pathKind = drawing::kSmoothedPath;
    mark.widthProfile.assign(mark.points.size(), 0.7);
    drawing::refreshMarkBounds(mark);
  }
  return marks;
}

// The snapshot a strict book of one `size` page holding `drawings` opens from.
inline std::vector<uint8_t> strictSnapshotOf(const std::vector<uint8_t>& pdf, PageSize size,
                                             std::vector<drawing::Mark> drawings) {
  drawing::CatalogPage page;
  page.identity[0] = 1;
  page.identity[6] = 0x40;
  page.identity[8] = 0x80;
  page.size = size;
  page.backing = drawing::SourcePageRef{sha256Hex(pdf), 0};
  page.drawings = std::move(drawings);
  std::vector<drawing::CatalogPage> pages{std::move(page)};
  const drawing::AnnotationSnapshot snapshot{
      drawing::PageCatalog(std::move(pages), drawing::CatalogHistoryLimits{},
                           drawing::kStrictValidation),
      std::nullopt,
      {}};
  return drawing::encodeAnnotationSnapshot(snapshot, sha256Hex(pdf), {size}, false);
}

}  // namespace quillary::bench
