/*
 * Turns editable pages into shared, read-only ones and checks that a set of them forms a valid
 * catalog. Sealing checks one page, loads its drawings, trims their storage and records the page's
 * file size before freezing it; resealing takes a shorter path when drawings were only appended to
 * a sealed page. Rules that span pages, such as unique identities, story ownership and total
 * budgets, are checked afterwards over the whole list. The PageCatalog constructor runs these
 * steps in that order and keeps the list only once it has passed.
 */
#include "drawing/catalog/page_catalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"

namespace quillary::drawing {
namespace {


// History costs count allocated capacity, so a shared page keeps no spare slots. Drawings
// before `from` are trimmed already.
void trimStorage(CatalogPage& page, size_t from = 0) {
  if (auto* source = std::get_if<SourcePageRef>(&page.backing))
    source->sourceDigest.shrink_to_fit();
  for (size_t i = from; i < page.drawings.size(); ++i) {
    Mark& drawing = page.drawings[i];
    drawing.points.shrink_to_fit();
    drawing.widthProfile.shrink_to_fit();
    drawing.noteText.shrink_to_fit();
    if (drawing.sourceAnchor) drawing.sourceAnchor->textDigest.shrink_to_fit();
  }
  page.drawings.shrink_to_fit();
}

// The strict drawing sums of the budget table, kept in page order.
struct DrawingSums {
  // Advanced by the PageCatalog constructor; addDrawing leaves it alone, and validateCatalogPages
  // keeps its own count instead.
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t bytes = 0;

  // Compares against the room left rather than the new sum, so nothing can wrap: with a limit of
  // 100 and 90 points counted, a drawing of 11 fails because 11 > 10. Both checks come before
  // either addition, which keeps the sums at or below their limits and the subtractions valid.
  void addDrawing(const Mark& drawing) {
    const uint64_t pointCount = drawing.points.size();
    const uint64_t cost = drawingBudgetBytes(drawing);
    if (pointCount > kCatalogMaxPoints - points || cost > kCatalogMaxDrawingBytes - bytes) {
      throw Error("Catalog drawing budget exceeded");
    }
    points += pointCount;
    bytes += cost;
  }
};

// Drawing identities are random, so two of their words make a hash.
struct IdentityHash {
  size_t operator()(const Uuid& identity) const {
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, identity.data(), sizeof low);
    std::memcpy(&high, identity.data() + sizeof low, sizeof high);
    // The multiplication keeps equal halves from cancelling out, as a plain XOR of them would
    // always give 0. A collision costs only time, because the set still compares whole identities.
    return static_cast<size_t>(low ^ (high * 0x9E3779B97F4A7C15ull));
  }
};

void addRichText(uint64_t& sum, const text::RichText& text, bool strict) {
  sum += text::richTextBudgetBytes(text);
  if (strict && sum > kCatalogMaxRichTextBytes) throw Error("Catalog rich text budget exceeded");
}

}  // namespace

namespace {

// checkCatalogPage for a page whose drawings before `from` passed it on a page of the same
// backing kind.
void checkCatalogPageFrom(const CatalogPage& page, size_t from) {
  if (page.identity == Uuid{} || !pageSideInRange(page.size.width) ||
      !pageSideInRange(page.size.height) || page.quarterTurns > 3) {
    throw Error("Invalid catalog page geometry or identity");
  }
  if (const auto* paper = std::get_if<PaperTemplate>(&page.backing)) {
    validatePaperTemplate(*paper, page.size.width, page.size.height);
    // Only paper pages have a rule per drawing here, so `from` has no effect on a source page.
    // Drawings that passed on a source page may carry anchors and must all be looked at again if
    // the backing becomes paper.
    for (size_t i = from; i < page.drawings.size(); ++i) {
      if (page.drawings[i].sourceAnchor) throw Error("PDF text anchor requires a source PDF page");
    }
    return;
  }
  const auto& source = std::get<SourcePageRef>(page.backing);
  if (!isLowerHexDigest(source.sourceDigest) || source.pageIndex > kCatalogMaxSourcePageIndex) {
    throw Error("Invalid PDF page reference");
  }
}

void checkPageLocal(const CatalogPage& page, size_t from = 0) {
  checkCatalogPageFrom(page, from);
  for (size_t i = from; i < page.drawings.size(); ++i) {
    if (page.drawings[i].page != 0) throw Error("Catalog marks must use page-local index zero");
  }
}

// Comparing bytes tells 0.0 from -0.0 and finds identical NaNs equal, unlike ==. The empty case
// returns early because data() may then be null, which memcmp must not be given.
template <typename List>
bool sameBits(const List& a, const List& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Bit for bit, as sealing left it: sameDrawings alone leaves out the bounds and the sign of a
// zero.
bool unchangedDrawing(const Mark& drawing, const Mark& sealed) {
  return sameBits(drawing.points, sealed.points) && sameBits(drawing.bounds, sealed.bounds) &&
         sameBits(drawing.widthProfile, sealed.widthProfile) && sameDrawingFields(drawing, sealed);
}

// unchangedDrawing with every double bit for bit (what a scene of the drawing carries) and the
// storage at the capacities the sealed twin was trimmed to, so that trimming changes nothing.
bool sealedTwin(const Mark& drawing, const Mark& sealed) {
  const StrokeStyle& a = drawing.style;
  const StrokeStyle& b = sealed.style;
  const std::array<double, 6> x{a.red, a.green, a.blue, a.width, a.opacity, a.patternPhase};
  const std::array<double, 6> y{b.red, b.green, b.blue, b.width, b.opacity, b.patternPhase};
  const auto anchorCapacity = [](const Mark& mark) {
    return mark.sourceAnchor ? mark.sourceAnchor->textDigest.capacity() : 0;
  };
  return unchangedDrawing(drawing, sealed) && sameBits(x, y) &&
         sameBits(drawing.crop, sealed.crop) && sameBits(drawing.fillColor, sealed.fillColor) &&
         drawing.points.capacity() == sealed.points.capacity() &&
         drawing.widthProfile.capacity() == sealed.widthProfile.capacity() &&
         drawing.noteText.capacity() == sealed.noteText.capacity() &&
         anchorCapacity(drawing) == anchorCapacity(sealed);
}

}  // namespace

void checkCatalogPage(const CatalogPage& page) { checkCatalogPageFrom(page, 0); }

// Stops at the first difference: A B X D against a sealed A B C D gives 2, although D matches
// again. Equal content with a different capacity also ends the prefix, since resealCatalogPage
// leaves the drawings it covers untrimmed.
size_t sealedDrawingPrefix(std::span<const Mark> drawings, const CatalogPage& sealed) {
  const size_t shorter = std::min(drawings.size(), sealed.drawings.size());
  size_t same = 0;
  while (same < shorter && sealedTwin(drawings[same], sealed.drawings[same])) ++same;
  return same;
}

// The page rules are checked before loading, and the loaded drawings replace the given ones
// together with their totals. Those totals are what a later resealCatalogPage continues from.
SharedPage sealCatalogPage(CatalogPage page, uint32_t mode) {
  checkPageLocal(page);
  LoadedDrawings loaded = loadDrawings(page.drawings, 1, mode);
  page.drawings = std::move(loaded.drawings);
  page.loadedTotals = loaded.totals;
  return shareCatalogPage(std::move(page));
}

// Loads only the appended drawings and falls back to a full seal when that isn't possible.
// `unchanged` is taken on the caller's word: those leading drawings are neither compared nor
// trimmed here. With 5 sealed drawings, 7 on the page and `unchanged` at 3, drawings 0 to 2 are
// accepted, 3 and 4 are compared, and 5 and 6 are loaded as new.
SharedPage resealCatalogPage(CatalogPage page, const SharedPage& sealedPage, uint32_t mode,
                             size_t unchanged) {
  const CatalogPage& sealed = *sealedPage;
  const size_t leading = sealed.drawings.size();
  // The size test must come before the subtraction, which would wrap for a page with fewer
  // drawings than the sealed one. An equal count isn't an append either and gets a full seal.
  const bool appends = sealed.loadedTotals && page.drawings.size() > leading &&
                       page.drawings.size() - leading <= kCatalogAppendedSealDrawings;
  if (!appends) return sealCatalogPage(std::move(page), mode);
  const size_t known = std::min(unchanged, leading);
  // Nothing has been moved out of the page yet, so a mismatch can still hand it over whole to the
  // full seal.
  for (size_t i = known; i < leading; ++i) {
    if (!unchangedDrawing(page.drawings[i], sealed.drawings[i])) {
      return sealCatalogPage(std::move(page), mode);
    }
  }
  // The known drawings passed the page rules on the sealed page, if that was of the same kind.
  checkPageLocal(page, page.backing.index() == sealed.backing.index() ? known : 0);
  LoadedDrawings loaded =
      loadAppendedDrawings(std::move(page.drawings), leading, *sealed.loadedTotals, 1, mode);
  page.drawings = std::move(loaded.drawings);
  page.loadedTotals = loaded.totals;
  // Drawings between `known` and `leading` matched in content but not necessarily in capacity, so
  // they are trimmed along with the new ones.
  trimStorage(page, known);
  page.fileBytes = appendedPageFileBytes(page, sealed);
  // Compared field by field, a drawing may differ from the sealed one in a zero's sign.
  if (known == leading) page.appendedTo = sealedPage;
  return std::make_shared<const CatalogPage>(std::move(page));
}

// Does no checking of its own; sealCatalogPage does that first. Storage and file size must be
// settled here because the result is const.
SharedPage shareCatalogPage(CatalogPage page) {
  trimStorage(page);
  page.fileBytes = catalogPageFileBytes(page);
  return std::make_shared<const CatalogPage>(std::move(page));
}

void validateCatalogPages(const PageList& pages, uint32_t mode) {
  // Trusted mode waives only the budgets. The page count, identity, group and story ownership
  // rules hold in both modes.
  const bool strict = mode != kTrustedValidation;
  if (pages.empty() || pages.size() > kCatalogMaxPages) throw Error("Invalid catalog page count");

  struct Ownership {
    // Borrowed pointers, valid because `pages` keeps the stories alive during the check.
    const PageTextStory* story;
    const PageTextRegion* region;
  };
  std::set<Uuid> pageIdentities;
  std::map<Uuid, const PageTextStory*> stories;
  std::map<Uuid, Ownership> owners;
  // Looked up once for every drawing of the catalog.
  std::unordered_set<Uuid, IdentityHash> drawingIdentities;
  size_t drawingSlots = 0;
  // Null slots count as 0 here, as they are refused only in the loop below.
  for (const SharedPage& slot : pages) drawingSlots += slot ? slot->drawings.size() : 0;
  drawingIdentities.reserve(drawingSlots);
  std::map<Uuid, Uuid> groups;
  std::set<const ImageAsset*> images;
  DrawingSums sums;
  uint64_t drawingCount = 0;
  uint64_t richText = 0;
  uint64_t imageBytes = 0;
  uint64_t imagePixelBytes = 0;

  for (const SharedPage& slot : pages) {
    if (!slot) throw Error("Missing catalog page");
    const CatalogPage& page = *slot;
    checkCatalogPage(page);
    if (!pageIdentities.insert(page.identity).second) {
      throw Error("Duplicate catalog page identity");
    }

    if (const PageTextStory* story = page.textStory.get()) {
      const auto known = stories.find(story->identity());
      // Pages of one story must share the same object; an equal copy under the same identity is
      // refused.
      if (known != stories.end() && known->second != story) {
        throw Error("Divergent page text story identity");
      }
      // A story's text and regions are counted at its first page only, so a story across three
      // pages is charged once.
      if (known == stories.end()) {
        stories.emplace(story->identity(), story);
        addRichText(richText, story->text(), strict);
        for (const PageTextRegion& region : story->regions()) {
          // A page can own one region at most. Since each owner must turn out to be a page, more
          // owners than pages can't be valid, and stopping there bounds the map.
          if (!owners.emplace(region.owner, Ownership{story, &region}).second ||
              owners.size() > pages.size()) {
            throw Error("Overlapping or excessive story ownership");
          }
        }
      }
      // The page must be an owner in its own story, and the region may touch but not cross the far
      // edges: x 10 with width 590 just fits a width of 600. The size used is the unturned one.
      const auto owned = owners.find(page.identity);
      if (owned == owners.end() || owned->second.story != story ||
          owned->second.region->x + owned->second.region->width > page.size.width ||
          owned->second.region->y + owned->second.region->height > page.size.height) {
        throw Error("Page text region outside its owner page");
      }
    }

    for (const Mark& drawing : page.drawings) {
      if (drawing.identity == Uuid{} || !drawingIdentities.insert(drawing.identity).second) {
        throw Error("Duplicate or missing catalog drawing identity");
      }
      if (drawing.page != 0) throw Error("Catalog marks must be page-local");
      if (drawing.group != Uuid{}) {
        // The first page seen with a group claims it; a zero group means the drawing is ungrouped.
        const auto [group, added] = groups.emplace(drawing.group, page.identity);
        if (!added && group->second != page.identity) {
          throw Error("Drawing group spans catalog pages");
        }
      }
      if (strict) sums.addDrawing(drawing);
      if (drawing.richText) addRichText(richText, *drawing.richText, strict);
      // Images are told apart by address, so drawings sharing one asset are charged for it once.
      if (drawing.image && images.insert(drawing.image.get()).second) {
        imageBytes += drawing.image->container().size();
        // Four bytes per pixel, so 100 by 50 costs 20000; widening first keeps the product in 64
        // bits.
        imagePixelBytes += uint64_t{drawing.image->width()} * uint64_t{drawing.image->height()} * 4;
        if (strict && (images.size() > kCatalogMaxImages || imageBytes > kCatalogMaxImageBytes ||
                       imagePixelBytes > kCatalogMaxImagePixelBytes)) {
          throw Error("Catalog image budget exceeded");
        }
      }
    }
    drawingCount += page.drawings.size();
  }

  // Waits until all drawings are collected, since the clash may lie on a later page than the
  // story.
  for (const auto& [identity, story] : stories) {
    if (drawingIdentities.count(identity) != 0) {
      throw Error("Story identity collides with a drawing");
    }
  }
  // The reverse of the check in the loop: if a story on page A also names page B as an owner, B
  // must carry that story too.
  for (const SharedPage& page : pages) {
    const auto owned = owners.find(page->identity);
    if (owned != owners.end() && owned->second.story != page->textStory.get()) {
      throw Error("Missing page text story owner");
    }
  }
  for (const auto& [owner, ownership] : owners) {
    if (pageIdentities.count(owner) == 0) throw Error("Missing page text story page");
  }
  if (strict && drawingCount > kCatalogMaxDrawings) throw Error("Catalog drawing count exceeded");
}

PageCatalog::PageCatalog(std::vector<CatalogPage> pages, CatalogHistoryLimits limits, uint32_t mode)
    : limits_(limits), trusted_(mode == kTrustedValidation), mode_(mode) {
  if (limits.maxEntries < 1 || limits.maxEntries > kCatalogMaxHistoryEntries ||
      limits.maxBytes < 1 || limits.maxBytes > kCatalogMaxHistoryBytes) {
    throw Error("Invalid catalog history limits");
  }
  if (pages.empty() || pages.size() > kCatalogMaxPages) throw Error("Invalid catalog page count");
  // Budgets are summed before sealing, so an oversized catalog is refused before its drawings are
  // loaded. validateCatalogPages sums again over the sealed drawings.
  if (!trusted_) {
    DrawingSums sums;
    for (const CatalogPage& page : pages) {
      if (page.drawings.size() > kCatalogMaxDrawings - sums.drawings) {
        throw Error("Catalog drawing count exceeded");
      }
      sums.drawings += page.drawings.size();
      for (const Mark& drawing : page.drawings) sums.addDrawing(drawing);
    }
  }
  PageList sealed;
  sealed.reserve(pages.size());
  for (CatalogPage& page : pages) sealed.push_back(sealCatalogPage(std::move(page), mode));
  validateCatalogPages(sealed, mode);
  pages_ = std::move(sealed);
}

std::optional<uint64_t> PageCatalog::indexOf(const Uuid& identity) const {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->identity == identity) return i;
  }
  return std::nullopt;
}

uint64_t PageCatalog::requireIndex(const Uuid& identity) const {
  const auto index = indexOf(identity);
  if (!index) throw Error("Unknown catalog page");
  return *index;
}

PageSize PageCatalog::pageSize(const Uuid& identity) const {
  const CatalogPage& page = *pages_[requireIndex(identity)];
  // An odd number of quarter turns swaps the sides: 600 by 800 turned once or three times reads as
  // 800 by 600.
  if (page.quarterTurns % 2 == 1) return {page.size.height, page.size.width};
  return page.size;
}

// Each index stands for removing that page alone. With two paper pages both may be listed, yet
// removing both would leave an empty catalog, which validateCatalogPages refuses.
std::vector<uint64_t> PageCatalog::removablePageIndexes() const {
  std::vector<uint64_t> indexes;
  if (pages_.size() < 2) return indexes;
  for (size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& page = *pages_[i];
    if (!std::holds_alternative<PaperTemplate>(page.backing)) continue;
    // A story with several regions would keep naming the removed page as an owner; one with a
    // single region goes away with its page.
    if (page.textStory && page.textStory->regions().size() != 1) continue;
    indexes.push_back(i);
  }
  return indexes;
}

}  // namespace quillary::drawing
