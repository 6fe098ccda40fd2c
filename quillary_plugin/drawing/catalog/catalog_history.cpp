#include "drawing/catalog/catalog_history.h"

#include <algorithm>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "drawing/session/drawing_session.h"

namespace quillary::drawing {
namespace {

// Adds costs until one would pass the limit; from then on the history does not fit.
class CostSum {
 public:
  explicit CostSum(uint64_t limit) : limit_(limit) {}
  bool add(uint64_t bytes) {
    if (over_) return false;
    if (bytes > limit_ - total_) {
      over_ = true;
      return false;
    }
    total_ += bytes;
    return true;
  }

 private:
  uint64_t limit_;
  uint64_t total_ = 0;
  bool over_ = false;
};

// Multiplies without wrapping: a product that overflows is certainly over any limit.
uint64_t times(uint64_t count, uint64_t unit) {
  if (unit != 0 && count > UINT64_MAX / unit) return UINT64_MAX;
  return count * unit;
}

bool addPageCost(CostSum& sum, const CatalogPage& page,
                 std::unordered_set<const text::RichText*>& texts,
                 std::unordered_set<const ImageAsset*>& images) {
  if (!sum.add(kCatalogPageBytes)) return false;
  if (const auto* source = std::get_if<SourcePageRef>(&page.backing)) {
    if (!sum.add(source->sourceDigest.capacity() + 1)) return false;
  }
  if (!sum.add(times(page.drawings.capacity(), kCatalogDrawingSlotBytes))) return false;
  for (const Mark& drawing : page.drawings) {
    if (!sum.add(times(drawing.points.capacity(), kCatalogPointSlotBytes)) ||
        !sum.add(times(drawing.widthProfile.capacity(), kCatalogWidthSlotBytes)) ||
        !sum.add(drawing.noteText.capacity() + 1) ||
        !sum.add(legacyMetadataBytes(drawing.legacyMetadata))) {
      return false;
    }
    if (drawing.sourceAnchor && !sum.add(drawing.sourceAnchor->textDigest.size())) return false;
    if (drawing.richText && texts.insert(drawing.richText.get()).second &&
        !sum.add(text::richTextHistoryBytes(*drawing.richText))) {
      return false;
    }
    if (drawing.image && images.insert(drawing.image.get()).second &&
        !sum.add(drawing.image->container().size())) {
      return false;
    }
  }
  return true;
}

bool sameMark(const Mark& a, const Mark& b) {
  const bool sameText = (!a.richText && !b.richText) ||
                        (a.richText && b.richText && text::sameRichText(*a.richText, *b.richText));
  return a.kind == b.kind && a.page == b.page && a.style == b.style && a.points == b.points &&
         a.pathKind == b.pathKind && a.noteText == b.noteText && a.identity == b.identity &&
         a.group == b.group && a.tapeRevealed == b.tapeRevealed && a.tapePattern == b.tapePattern &&
         a.widthProfile == b.widthProfile && a.pencilSettings == b.pencilSettings &&
         a.pencilFrame == b.pencilFrame && a.hasPencil == b.hasPencil && a.image == b.image &&
         a.crop == b.crop && a.locked == b.locked && sameText &&
         a.textInputMode == b.textInputMode && a.fillColor == b.fillColor &&
         a.hasFill == b.hasFill && samePaperTemplate(a.stickyPaper, b.stickyPaper) &&
         a.stickyPaperSize == b.stickyPaperSize && a.isStickyNote == b.isStickyNote &&
         a.stickyParent == b.stickyParent &&
         sameLegacyMetadata(a.legacyMetadata, b.legacyMetadata) && a.sourceAnchor == b.sourceAnchor;
}

}  // namespace

namespace {

// The price of `entries` held in a vector of `entrySlots` allocated slots, with `pending` as
// the current list.
bool historyFits(uint64_t maxBytes, uint64_t entrySlots,
                 std::span<const CatalogHistoryEntry> entries, const PageList& pending) {
  CostSum sum(maxBytes);
  if (!sum.add(times(entrySlots, kCatalogEntrySlotBytes))) return false;

  std::vector<const PageList*> lists;
  lists.reserve(1 + 2 * entries.size());
  lists.push_back(&pending);
  for (const CatalogHistoryEntry& entry : entries) {
    lists.push_back(&entry.before);
    lists.push_back(&entry.after);
  }
  uint64_t largest = 0;
  for (const PageList* list : lists) {
    if (!sum.add(times(list->capacity(), kCatalogListSlotBytes))) return false;
    largest = std::max<uint64_t>(largest, list->capacity());
  }

  std::unordered_set<const CatalogPage*> pages;
  std::unordered_set<const PageTextStory*> stories;
  std::unordered_set<const text::RichText*> texts;
  std::unordered_set<const ImageAsset*> images;
  const PageList* previous = nullptr;
  for (const PageList* list : lists) {
    for (size_t i = 0; i < list->size(); ++i) {
      const CatalogPage* page = (*list)[i].get();
      // Neighbouring lists mostly hold the same page at the same place, already counted.
      if (!page || (previous && i < previous->size() && (*previous)[i].get() == page)) continue;
      if (!pages.insert(page).second) continue;
      if (!addPageCost(sum, *page, texts, images)) return false;
    }
    previous = list;
  }
  for (const CatalogPage* page : pages) {
    const PageTextStory* story = page->textStory.get();
    if (!story || !stories.insert(story).second) continue;
    if (!sum.add(kCatalogStoryBytes) ||
        !sum.add(times(story->regions().capacity(), kCatalogRegionSlotBytes)) ||
        !sum.add(text::richTextHistoryBytes(story->text()))) {
      return false;
    }
  }
  return sum.add(times(largest - pending.capacity(), kCatalogListSlotBytes));
}

}  // namespace

bool catalogHistoryFits(const PageCatalog& catalog, const std::vector<CatalogHistoryEntry>& entries,
                        const PageList& pending) {
  return historyFits(catalog.limits().maxBytes, entries.capacity(), entries, pending);
}

void PageCatalog::commit(PageList pages) {
  validateCatalogPages(pages, mode_);
  // The history only bounds memory and is never stored, so no mode refuses an edit for its
  // size: the oldest entries are forgotten instead, and an edit too large to undo at all keeps
  // no history. The applied entries move into the proposed history rather than being copied
  // (a long history of a large document holds hundreds of thousands of page pointers); a failure
  // moves them back.
  std::vector<CatalogHistoryEntry> proposed;
  proposed.reserve(position_ + 1);
  CatalogHistoryEntry entry{pages_, pages};
  for (uint64_t i = 0; i < position_; ++i) proposed.push_back(std::move(history_[i]));
  proposed.push_back(std::move(entry));
  size_t first = proposed.size() > limits_.maxEntries ? proposed.size() - limits_.maxEntries : 0;
  try {
    const auto kept = [&] { return std::span<const CatalogHistoryEntry>(proposed).subspan(first); };
    while (!historyFits(limits_.maxBytes, proposed.capacity(), kept(), pages)) {
      if (proposed.size() - first < 2) {
        first = proposed.size();
        break;
      }
      ++first;
    }
  } catch (...) {
    for (uint64_t i = 0; i < position_; ++i) history_[i] = std::move(proposed[i]);
    throw;
  }
  proposed.erase(proposed.begin(), proposed.begin() + static_cast<ptrdiff_t>(first));
  pages_ = std::move(pages);
  history_ = std::move(proposed);
  position_ = history_.size();
  ++revision_;
}

bool PageCatalog::undo() {
  if (position_ == 0) return false;
  pages_ = history_[position_ - 1].before;
  --position_;
  ++revision_;
  return true;
}

bool PageCatalog::redo() {
  if (position_ == history_.size()) return false;
  pages_ = history_[position_].after;
  ++position_;
  ++revision_;
  return true;
}

PageCatalog PageCatalog::withoutHistory() const {
  PageCatalog copy;
  copy.pages_ = pages_;
  copy.limits_ = limits_;
  copy.trusted_ = trusted_;
  copy.mode_ = mode_;
  return copy;
}

void PageCatalog::insertPage(Uuid& identity, PageSize size, const PaperTemplate& paper,
                             const std::optional<Uuid>& before) {
  const uint64_t at = before ? requireIndex(*before) : pages_.size();
  if (pages_.size() >= kCatalogMaxPages) throw Error("Catalog page limit reached");
  Uuid fresh{};
  randomUuidInto(fresh.data());
  CatalogPage page;
  page.identity = fresh;
  page.size = size;
  page.backing = paper;
  SharedPage sealed = sealCatalogPage(std::move(page), mode_);

  PageList list;
  list.reserve(pages_.size() + 1);
  list.insert(list.end(), pages_.begin(), pages_.begin() + static_cast<ptrdiff_t>(at));
  list.push_back(std::move(sealed));
  list.insert(list.end(), pages_.begin() + static_cast<ptrdiff_t>(at), pages_.end());
  commit(std::move(list));
  identity = fresh;
}

bool PageCatalog::removeAddedPage(const Uuid& identity) {
  const auto index = indexOf(identity);
  const bool removable =
      index && pages_.size() > 1 &&
      std::holds_alternative<PaperTemplate>(pages_[*index]->backing) &&
      (!pages_[*index]->textStory || pages_[*index]->textStory->regions().size() == 1);
  if (!removable) throw Error("Only removable added paper can be deleted");
  return removePages({identity});
}

bool PageCatalog::removePages(const std::vector<Uuid>& identities) {
  const std::vector<uint64_t> selected = selectedPageIndexes(pages_, identities);
  if (selected.empty()) return false;
  if (selected.size() == pages_.size()) throw Error("Cannot remove the last catalog page");

  const std::set<Uuid> removed(identities.begin(), identities.end());
  std::map<Uuid, std::shared_ptr<const PageTextStory>> trimmed;
  PageList list;
  list.reserve(pages_.size() - selected.size());
  size_t next = 0;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (next < selected.size() && selected[next] == i) {
      ++next;
      continue;
    }
    const SharedPage& page = pages_[i];
    if (!page->textStory) {
      list.push_back(page);
      continue;
    }
    const PageTextStory& story = *page->textStory;
    auto known = trimmed.find(story.identity());
    if (known == trimmed.end()) {
      std::vector<PageTextRegion> regions;
      for (const PageTextRegion& region : story.regions()) {
        if (removed.count(region.owner) == 0) regions.push_back(region);
      }
      std::shared_ptr<const PageTextStory> kept = page->textStory;
      if (regions.size() != story.regions().size()) {
        regions.shrink_to_fit();
        kept = PageTextStory::create(story.identity(), story.text(), std::move(regions));
      }
      known = trimmed.emplace(story.identity(), std::move(kept)).first;
    }
    if (known->second == page->textStory) {
      list.push_back(page);
    } else {
      CatalogPage copy = *page;
      copy.textStory = known->second;
      list.push_back(shareCatalogPage(std::move(copy)));
    }
  }
  commit(std::move(list));
  return true;
}

bool PageCatalog::setBookmark(const Uuid& identity, bool bookmarked) {
  const uint64_t index = requireIndex(identity);
  if (pages_[index]->bookmarked == bookmarked) return false;
  CatalogPage copy = *pages_[index];
  copy.bookmarked = bookmarked;
  PageList list = pages_;
  list[index] = shareCatalogPage(std::move(copy));
  commit(std::move(list));
  return true;
}

bool PageCatalog::replacePageDrawings(const Uuid& identity, std::vector<Mark> drawings) {
  const uint64_t index = requireIndex(identity);
  const CatalogPage& current = *pages_[index];
  CatalogPage copy;
  copy.identity = current.identity;
  copy.size = current.size;
  copy.backing = current.backing;
  copy.quarterTurns = current.quarterTurns;
  copy.bookmarked = current.bookmarked;
  copy.drawings = std::move(drawings);
  copy.textStory = current.textStory;
  SharedPage sealed = sealCatalogPage(std::move(copy), mode_);
  if (sameDrawings(sealed->drawings, current.drawings)) return false;
  PageList list = pages_;
  list[index] = std::move(sealed);
  commit(std::move(list));
  return true;
}

std::vector<uint64_t> selectedPageIndexes(const PageList& pages,
                                          const std::vector<Uuid>& identities) {
  if (identities.size() > pages.size()) throw Error("Invalid catalog selection");
  const std::set<Uuid> wanted(identities.begin(), identities.end());
  if (wanted.size() != identities.size()) throw Error("Duplicate selected page");
  std::vector<uint64_t> indexes;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (wanted.count(pages[i]->identity) != 0) indexes.push_back(i);
  }
  if (indexes.size() < identities.size()) throw Error("Unknown selected page");
  return indexes;
}

bool sameDrawings(const std::vector<Mark>& a, const std::vector<Mark>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameMark(a[i], b[i])) return false;
  }
  return true;
}

bool sameLegacyMetadata(const LegacyMetadata& a, const LegacyMetadata& b) {
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

bool samePaperTemplate(const PaperTemplate& a, const PaperTemplate& b) {
  return a.kind == b.kind && a.spacing == b.spacing && a.margin == b.margin &&
         a.lineWidth == b.lineWidth && sameColor(a.background, b.background) &&
         sameColor(a.line, b.line);
}

bool sameColor(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace quillary::drawing
