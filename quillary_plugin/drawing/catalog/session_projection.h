#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/page_text_story.h"

namespace quillary::drawing {

// A catalog flattened the way the session file holds drawings: one list of drawings, each
// carrying the catalog position of its page, and the page tables in catalog order.
struct SessionProjection {
  std::vector<Uuid> pageIdentities;
  std::vector<Uuid> bookmarkedPages;
  std::vector<PageSize> pageSizes;  // unrotated
  std::vector<uint32_t> quarterTurns;
  std::vector<PageBacking> backings;
  std::vector<Mark> drawings;
  // Every distinct story, in the order of its first owner page.
  std::vector<std::shared_ptr<const PageTextStory>> stories;
};

}  // namespace quillary::drawing
