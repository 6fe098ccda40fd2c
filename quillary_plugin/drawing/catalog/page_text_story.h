#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/paper.h"
#include "text/rich_text.h"

namespace quillary::drawing {

// One frame of a story on its owner page, in PDF points of the unrotated page.
struct PageTextRegion {
  Uuid owner{};
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline constexpr uint64_t kStoryMaxRegions = 10000;

// Finite, not negative, not empty, and within 65536 points on both axes.
bool isValidTextRegion(const PageTextRegion& region);

// Same count and, pairwise, the same owner and frame (doubles with ==, so NaN never matches).
bool sameTextRegions(const std::vector<PageTextRegion>& a, const std::vector<PageTextRegion>& b);

// A rich text that flows through frames on one or more catalog pages. Immutable: every page
// that belongs to the story holds the same object, and a change builds a new story.
class PageTextStory {
 public:
  // Throws "Invalid page text story identity or region count" or "Invalid page text region".
  static std::shared_ptr<const PageTextStory> create(const Uuid& identity, text::RichText text,
                                                     std::vector<PageTextRegion> regions);

  const Uuid& identity() const { return identity_; }
  const text::RichText& text() const { return text_; }
  const std::vector<PageTextRegion>& regions() const { return regions_; }

 private:
  PageTextStory(const Uuid& identity, text::RichText text, std::vector<PageTextRegion> regions)
      : identity_(identity), text_(std::move(text)), regions_(std::move(regions)) {}

  Uuid identity_;
  text::RichText text_;
  std::vector<PageTextRegion> regions_;
};

// A page of added paper that a story flows onto, with the story's frame on it.
struct FlowPage {
  PageSize size;
  PaperTemplate paper;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct TextStoryExtension {
  Uuid story{};
  std::vector<Uuid> addedPages;  // in the order of the flow pages given
  bool changed = false;
};

}  // namespace quillary::drawing
