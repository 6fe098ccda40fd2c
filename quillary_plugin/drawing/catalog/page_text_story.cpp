/*
 * Checks the frames of flowing text, builds the immutable story that holds them, and threads a new
 * or changed story through the catalog's pages. A story cannot be edited in place, so extending
 * one builds a new object and new copies of the pages that hold it, while unrelated pages stay
 * shared. The extension resolves its position, story and owners first, then seals new paper,
 * builds the story and assembles a separate page list. The catalog is touched only by the commit
 * at the end, so an error before that leaves it as it was.
 */
#include "drawing/catalog/page_text_story.h"

#include <cmath>
#include <set>
#include <utility>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "drawing/catalog/page_catalog.h"

namespace quillary::drawing {

bool isValidTextRegion(const PageTextRegion& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
      !std::isfinite(r.height)) {
    return false;
  }
  // The far edges are bounded as sums: x 65500 with width 36 ends at 65536 and passes, while width
  // 40 ends at 65540 and is refused. The bound is the largest page side, because the size of the
  // owner page is not known here.
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
         r.x + r.width <= kCatalogMaxPageSide && r.y + r.height <= kCatalogMaxPageSide;
}

bool sameTextRegions(const std::vector<PageTextRegion>& a, const std::vector<PageTextRegion>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Pairs are compared by position, so the same frames in another order count as different.
    if (a[i].owner != b[i].owner || a[i].x != b[i].x || a[i].y != b[i].y ||
        a[i].width != b[i].width || a[i].height != b[i].height) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<const PageTextStory> PageTextStory::create(const Uuid& identity,
                                                           text::RichText text,
                                                           std::vector<PageTextRegion> regions) {
  if (identity == Uuid{} || regions.empty() || regions.size() > kStoryMaxRegions) {
    throw Error("Invalid page text story identity or region count");
  }
  std::set<Uuid> owners;
  for (const PageTextRegion& region : regions) {
    // The insert fails for an owner seen before, which limits a story to one frame on a page.
    if (region.owner == Uuid{} || !owners.insert(region.owner).second ||
        !isValidTextRegion(region)) {
      throw Error("Invalid page text region");
    }
  }
  // History costs count allocated slots, so a story keeps exactly what it holds: the copy of
  // the text allocates each of its lists and strings at its size.
  regions.shrink_to_fit();
  // The constructor is private, so std::make_shared could not call it; the object is made here
  // with new.
  return std::shared_ptr<const PageTextStory>(
      new PageTextStory(identity, text::RichText(text), std::move(regions)));
}

// `frames` is the story's complete set of frames on existing pages, not an addition to it: a page
// of the story that is left out loses the story. Without a story identity a new story is made. The
// flow pages become new paper pages, placed together before `before` or at the end.
TextStoryExtension PageCatalog::extendTextStory(const std::optional<Uuid>& storyIdentity,
                                                text::RichText text,
                                                std::vector<PageTextRegion> frames,
                                                std::vector<FlowPage> flowPages,
                                                const std::optional<Uuid>& before) {
  // Subtracting from the limit avoids a sum that could overflow: with 9990 pages, 10 flow pages
  // pass and 11 do not. More frames than pages could not all have different owners.
  if (flowPages.size() > kCatalogMaxPages - pages_.size() || frames.size() > pages_.size()) {
    throw Error("Page text page limit reached");
  }
  const uint64_t at = before ? requireIndex(*before) : pages_.size();

  std::shared_ptr<const PageTextStory> current;
  if (storyIdentity) {
    // The pages of a story share one object, so the first page found with the identity gives the
    // story for all of them.
    for (const SharedPage& page : pages_) {
      if (page->textStory && page->textStory->identity() == *storyIdentity) {
        current = page->textStory;
        break;
      }
    }
    if (!current) throw Error("Unknown page text story");
  }

  std::set<Uuid> named;
  for (const PageTextRegion& frame : frames) {
    const auto index = indexOf(frame.owner);
    if (!index || !named.insert(frame.owner).second) {
      throw Error("Unknown or duplicate page text owner");
    }
    const auto& owner = pages_[*index]->textStory;
    // This compares objects, not identities. For a new story `current` is null, so a page that
    // already has any story is refused.
    if (owner && owner != current) throw Error("Page already belongs to another text story");
  }

  // Giving a story what it already holds makes no commit, and the result says that nothing
  // changed.
  if (current && flowPages.empty() && text::sameRichText(text, current->text()) &&
      sameTextRegions(frames, current->regions())) {
    return {*storyIdentity, {}, false};
  }

  const Uuid identity = storyIdentity ? *storyIdentity : randomUuid();
  TextStoryExtension result{identity, {}, true};
  std::vector<CatalogPage> added;
  added.reserve(flowPages.size());
  frames.reserve(frames.size() + flowPages.size());
  for (const FlowPage& flow : flowPages) {
    Uuid page{};
    randomUuidInto(page.data());
    result.addedPages.push_back(page);
    // New frames follow the caller's frames in flow page order. Their geometry is checked when the
    // story is created.
    frames.push_back({page, flow.x, flow.y, flow.width, flow.height});
    CatalogPage paper;
    paper.identity = page;
    paper.size = flow.size;
    paper.backing = flow.paper;
    // Sealed now for its checks; linked to the story once the story exists.
    added.push_back(*sealCatalogPage(std::move(paper), mode_));
  }
  const std::shared_ptr<const PageTextStory> story =
      PageTextStory::create(identity, std::move(text), std::move(frames));

  // This is taken from the finished story because `frames` was moved into it.
  std::set<Uuid> owners;
  for (const PageTextRegion& region : story->regions()) owners.insert(region.owner);
  PageList list;
  list.reserve(pages_.size() + added.size());
  for (const SharedPage& page : pages_) {
    const bool owned = owners.count(page->identity) != 0;
    // Take a story on pages A and B, extended with a frame for A alone: A gets the new story, B is
    // unlinked, and a page outside the story goes into the list as the same object.
    const bool unlinked = !owned && current && page->textStory == current;
    if (!owned && !unlinked) {
      list.push_back(page);
      continue;
    }
    // Only the story link changes and the drawings are kept, so the copy is shared without loading
    // them again.
    CatalogPage copy = *page;
    copy.textStory = owned ? story : nullptr;
    list.push_back(shareCatalogPage(std::move(copy)));
  }
  PageList fresh;
  fresh.reserve(added.size());
  for (CatalogPage& page : added) {
    page.textStory = story;
    fresh.push_back(shareCatalogPage(std::move(page)));
  }
  // `at` was found in the old list and still fits, because the loop above puts in exactly one
  // entry per old page. With three pages, `at` 1 and two flow pages, the order becomes old 0, new
  // 0, new 1, old 1, old 2.
  list.insert(list.begin() + static_cast<ptrdiff_t>(at), fresh.begin(), fresh.end());
  commit(std::move(list));
  return result;
}

}  // namespace quillary::drawing
