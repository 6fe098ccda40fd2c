/*
 * Validates a paper template against a page size and counts the elements its pattern needs.
 * Counting validates first, so the divisions can rely on a finite spacing of at least 2.
 */
#include "drawing/geometry/paper.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

void validatePaperTemplate(const PaperTemplate& paper, double width, double height) {
  const auto fail = [] { throw Error("Invalid paper template"); };
  if (!pageSideInRange(width) || !pageSideInRange(height)) fail();
  if (paper.kind > kDottedPaper) fail();
  if (!std::isfinite(paper.spacing) || paper.spacing < 2 || paper.spacing > 720) fail();
  // The margin is held against the page even for blank paper.
  if (!std::isfinite(paper.margin) || paper.margin < 0 ||
      !(2 * paper.margin < std::min(width, height))) {
    fail();
  }
  // A line may be as wide as the spacing but no wider.
  if (!std::isfinite(paper.lineWidth) || paper.lineWidth <= 0 || paper.lineWidth > paper.spacing) {
    fail();
  }
  for (double channel : paper.background) {
    if (!isUnitValue(channel)) fail();
  }
  for (double channel : paper.line) {
    if (!isUnitValue(channel)) fail();
  }
}

uint64_t paperTemplateElementCount(const PaperTemplate& paper, double width, double height) {
  validatePaperTemplate(paper, width, height);
  // A partial row or column rounds up. On a 600 by 800 page with spacing 30 there are 27 rows and
  // 20 columns, giving 28 for ruled, 49 for grid and 2352 for dotted paper.
  const auto rows = static_cast<uint64_t>(std::ceil(height / paper.spacing));
  const auto columns = static_cast<uint64_t>(std::ceil(width / paper.spacing));
  switch (paper.kind) {
    case kRuledPaper:
      return rows + 1;
    case kGridPaper:
      return (columns + 1) + (rows + 1);
    case kDottedPaper:
      return (rows + 1) * (columns + 1) * 4;
    default:
      return 0;
  }
}

}  // namespace quillary::drawing
