#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/snapshot/annotation_snapshot.h"

// Merging a prepared legacy import into the document's current annotations: each old note
// lands once, on the page that shows its source page, and its receipt makes a repeated merge
// harmless and a changed note detectable.
namespace quillary::drawing {

struct LegacyAugmentationCounts {
  uint64_t added = 0;           // the note's drawing was added
  uint64_t alreadyApplied = 0;  // a receipt with the same digest and drawing was already there
  uint64_t alreadyPresent = 0;  // receipt recorded, but the drawing identity was already there
  uint64_t unplaced = 0;        // no single current page shows the note's source page
  friend bool operator==(const LegacyAugmentationCounts&,
                         const LegacyAugmentationCounts&) = default;
};

// Works on a copy of `current` and replaces its catalog, receipts and draft digest only after
// every check has passed; a merge that throws leaves `current` exactly as it was.
LegacyAugmentationCounts applyLegacyAugmentation(AnnotationSnapshot& current,
                                                 const AnnotationSnapshot& prepared,
                                                 const std::string& source,
                                                 const std::vector<PageSize>& pageSizes);

}  // namespace quillary::drawing
