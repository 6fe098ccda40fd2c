/*
 * Makes the page edits of a catalog and keeps their undo history within a byte budget. An edit
 * builds a new list of shared pages, rebuilding just the pages it changes, validates it and passes
 * it to record. There a before and after pair is added, the oldest pairs are dropped until the
 * cost fits, and the revision goes up; undo and redo move along those pairs. The cost exists in
 * two forms that must agree: a full walk over all lists, and a ledger that counts the holders of
 * shared objects and changes by difference.
 */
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
    // Written as a subtraction because total_ + bytes could wrap, while total_ never passes
    // limit_. With a limit of 10 and a total of 7, adding 4 fails because 4 > 3.
    if (bytes > limit_ - total_) {
      over_ = true;
      return false;
    }
    total_ += bytes;
    return true;
  }
  // Once over, the sum reads as the largest value, so comparing it with any smaller limit fails.
  uint64_t total() const { return over_ ? UINT64_MAX : total_; }

 private:
  uint64_t limit_;
  uint64_t total_ = 0;
  bool over_ = false;
};

// Multiplies without wrapping: a product that overflows is certainly over any limit.
uint64_t times(uint64_t count, uint64_t unit) {
  // Division shows the overflow before it happens; a zero unit is let through first, as it cannot
  // be divided by.
  if (unit != 0 && count > UINT64_MAX / unit) return UINT64_MAX;
  return count * unit;
}

// Stops at the largest value instead of wrapping round to a small cost that would seem to fit.
uint64_t plus(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// A page's own bytes: what it costs beyond the stories, rich texts and image assets it shares.
uint64_t pageBytes(const CatalogPage& page) {
  // Vectors and strings are priced by capacity, not size, because the history holds the whole
  // allocation. The extra 1 on strings is for the terminator.
  uint64_t bytes = kCatalogPageBytes;
  if (const auto* source = std::get_if<SourcePageRef>(&page.backing)) {
    bytes = plus(bytes, source->sourceDigest.capacity() + 1);
  }
  bytes = plus(bytes, times(page.drawings.capacity(), kCatalogDrawingSlotBytes));
  for (const Mark& drawing : page.drawings) {
    bytes = plus(bytes, times(drawing.points.capacity(), kCatalogPointSlotBytes));
    bytes = plus(bytes, times(drawing.widthProfile.capacity(), kCatalogWidthSlotBytes));
    bytes = plus(bytes, drawing.noteText.capacity() + 1);
    bytes = plus(bytes, legacyMetadataBytes(drawing.legacyMetadata));
    if (drawing.sourceAnchor) bytes = plus(bytes, drawing.sourceAnchor->textDigest.size());
  }
  return bytes;
}

// Region slots count by capacity too, which is why removePages shrinks a trimmed list before it
// makes a story.
uint64_t storyBytes(const PageTextStory& story) {
  return kCatalogStoryBytes + times(story.regions().capacity(), kCatalogRegionSlotBytes) +
         text::richTextHistoryBytes(story.text());
}

bool addPageCost(CostSum& sum, const CatalogPage& page,
                 std::unordered_set<const text::RichText*>& texts,
                 std::unordered_set<const ImageAsset*>& images) {
  // The caller must pass each page once. The two sets live across calls, so a text or image shared
  // by several pages is paid for at its first page alone.
  if (!sum.add(pageBytes(page))) return false;
  for (const Mark& drawing : page.drawings) {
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

}  // namespace

namespace {

template <typename Entries>
uint64_t historyBytesOf(const Entries& entries, const PageList& pending) {
  // With the largest possible limit this is a plain sum that saturates, and the caller compares
  // the result with its own limit.
  CostSum sum(UINT64_MAX);
  sum.add(times(entries.capacity(), kCatalogEntrySlotBytes));

  std::vector<const PageList*> lists;
  lists.reserve(1 + 2 * entries.size());
  lists.push_back(&pending);
  for (const CatalogHistoryEntry& entry : entries) {
    lists.push_back(&entry.before);
    lists.push_back(&entry.after);
  }
  uint64_t largest = 0;
  for (const PageList* list : lists) {
    // Slot arrays belong to their lists, so each list pays for its own even when two lists point
    // at the same pages.
    sum.add(times(list->capacity(), kCatalogListSlotBytes));
    largest = std::max<uint64_t>(largest, list->capacity());
  }

  std::unordered_set<const CatalogPage*> pages;
  std::unordered_set<const PageTextStory*> stories;
  std::unordered_set<const text::RichText*> texts;
  std::unordered_set<const ImageAsset*> images;
  for (const PageList* list : lists) {
    for (const SharedPage& slot : *list) {
      // Pages are told apart by address: one left alone by ten edits appears in many lists but is
      // priced once. Empty slots cost nothing beyond the slot.
      if (slot && pages.insert(slot.get()).second) addPageCost(sum, *slot, texts, images);
    }
  }
  // Stories wait until the pages are known, since addPageCost leaves them out and several pages
  // can share one.
  for (const CatalogPage* page : pages) {
    const PageTextStory* story = page->textStory.get();
    if (story && stories.insert(story).second) sum.add(storyBytes(*story));
  }
  // Tops the pending list up to the largest capacity, which is never below its own as it is in
  // `lists`. With entry lists of 12 and 12 and a pending list of 10, the slots come to 12 + 12 +
  // 10 + 2 = 36.
  sum.add(times(largest - pending.capacity(), kCatalogListSlotBytes));
  return sum.total();
}

}  // namespace

uint64_t catalogHistoryBytes(const std::vector<CatalogHistoryEntry>& entries,
                             const PageList& pending) {
  return historyBytesOf(entries, pending);
}

uint64_t catalogHistoryBytes(const CatalogHistory& entries, const PageList& pending) {
  return historyBytesOf(entries, pending);
}

// Byte counts of live allocations: the sums cannot reach the saturation of `plus` and `times`,
// so what is added can be taken away again.
template <typename T, typename Bytes>
void CatalogHistoryLedger::hold(std::unordered_map<const T*, Share>& shares, const T* object,
                                Bytes bytes) {
  // Looking up an unknown object creates its share, and the code counts on that share starting
  // with no holders. Just the first holder calls `bytes`, so a long text is not measured again for
  // each further holder.
  Share& share = shares[object];
  if (share.holders++ == 0) {
    share.bytes = bytes(*object);
    objectBytes_ += share.bytes;
  }
}

template <typename T>
void CatalogHistoryLedger::release(std::unordered_map<const T*, Share>& shares, const T* object) {
  // The object must have been held before, as the result of the lookup is used unchecked. Calls to
  // release have to pair up with calls to hold.
  const auto found = shares.find(object);
  if (--found->second.holders != 0) return;
  // Takes off the price stored when the object was first held, not a new measurement, so the sum
  // returns to exactly what it was.
  objectBytes_ -= found->second.bytes;
  shares.erase(found);
}

void CatalogHistoryLedger::addList(const PageList& list) {
  listBytes_ += times(list.capacity(), kCatalogListSlotBytes);
  // Counts lists by capacity in an ordered map, so cost() can read the largest from its end and
  // removeList can take one list away without a search through the others.
  ++capacities_[list.capacity()];
  for (const SharedPage& slot : list) {
    const CatalogPage* page = slot.get();
    if (!page) continue;
    Share& share = pages_[page];
    // A page in both lists of an entry has two holders but is priced once. Its story, texts and
    // images are likewise held once for the page, not once for each list, and removeList must
    // follow the same rule.
    if (share.holders++ != 0) continue;
    share.bytes = pageBytes(*page);
    objectBytes_ += share.bytes;
    if (page->textStory) hold(stories_, page->textStory.get(), storyBytes);
    for (const Mark& drawing : page->drawings) {
      if (drawing.richText) hold(texts_, drawing.richText.get(), text::richTextHistoryBytes);
      if (drawing.image) {
        hold(images_, drawing.image.get(),
             [](const ImageAsset& image) -> uint64_t { return image.container().size(); });
      }
    }
  }
}

// Undoes addList step by step. The capacity must be the one the list had when added; the entries
// are held as const, so it cannot have changed in between.
void CatalogHistoryLedger::removeList(const PageList& list) {
  listBytes_ -= times(list.capacity(), kCatalogListSlotBytes);
  const auto capacity = capacities_.find(list.capacity());
  if (--capacity->second == 0) capacities_.erase(capacity);
  for (const SharedPage& slot : list) {
    const CatalogPage* page = slot.get();
    if (!page) continue;
    const auto found = pages_.find(page);
    if (--found->second.holders != 0) continue;
    objectBytes_ -= found->second.bytes;
    pages_.erase(found);
    // The list being removed still owns the page, so its contents can be read after the ledger has
    // forgotten it.
    if (page->textStory) release(stories_, page->textStory.get());
    for (const Mark& drawing : page->drawings) {
      if (drawing.richText) release(texts_, drawing.richText.get());
      if (drawing.image) release(images_, drawing.image.get());
    }
  }
}

void CatalogHistoryLedger::add(const CatalogHistoryEntry& entry) {
  addList(entry.before);
  addList(entry.after);
}

void CatalogHistoryLedger::remove(const CatalogHistoryEntry& entry) {
  removeList(entry.before);
  removeList(entry.after);
}

void CatalogHistoryLedger::clear() { *this = CatalogHistoryLedger(); }

// The caller passes the entry slots and the pending capacity because the ledger knows only the
// lists inside entries. For entry lists of 12 and 12 and a pending list of 10 this gives 24 + 12 =
// 36 list slots, the same as historyBytesOf.
uint64_t CatalogHistoryLedger::cost(uint64_t entrySlots, uint64_t pendingCapacity) const {
  // The pending list is priced as if grown to the largest capacity of all the lists.
  const uint64_t largest = capacities_.empty()
                               ? pendingCapacity
                               : std::max(pendingCapacity, capacities_.rbegin()->first);
  uint64_t total = times(entrySlots, kCatalogEntrySlotBytes);
  total = plus(total, listBytes_);
  total = plus(total, times(largest, kCatalogListSlotBytes));
  return plus(total, objectBytes_);
}

bool catalogHistoryFits(const PageCatalog& catalog, const std::vector<CatalogHistoryEntry>& entries,
                        const PageList& pending) {
  return catalogHistoryBytes(entries, pending) <= catalog.limits().maxBytes;
}

bool catalogHistoryFits(const PageCatalog& catalog, const CatalogHistory& entries,
                        const PageList& pending) {
  return catalogHistoryBytes(entries, pending) <= catalog.limits().maxBytes;
}

void PageCatalog::commit(PageList pages) {
  // Runs before anything is touched, so a refused list leaves pages, history and revision as they
  // were.
  validateCatalogPages(pages, mode_);
  record(std::move(pages));
}

void PageCatalog::record(PageList pages) {
  // The history only bounds memory and is never stored, so no mode refuses an edit for its
  // size: the oldest entries are forgotten instead, and an edit too large to undo at all keeps
  // no history. The applied entries move into the proposed history rather than being copied
  // (a long history of a large document holds hundreds of thousands of page pointers); a failure
  // shares them with the history as it was, which a failure leaves as it is. The ledger prices
  // the proposed history by what this edit adds and drops.
  const CatalogHistory::Slots& kept = history_.held;
  // Rebuilds from the whole held history, including entries ahead of position_, because the loop
  // further down removes those again.
  if (ledgerStale_) {
    ledger_.clear();
    for (const auto& entry : kept) ledger_.add(*entry);
    ledgerStale_ = false;
  }
  CatalogHistory::Slots proposed;
  // Reserves exactly what is needed, since cost() is charged for the capacity of this vector.
  proposed.reserve(position_ + 1);
  // Copies entries up to the current position only; after an undo, a new edit thus drops what
  // could have been redone.
  proposed.insert(proposed.end(), kept.begin(), kept.begin() + static_cast<ptrdiff_t>(position_));
  proposed.push_back(std::make_shared<const CatalogHistoryEntry>(CatalogHistoryEntry{pages_, pages}));
  // `first` counts the entries to drop from the front. With a limit of 50 and 51 proposed it
  // starts at 1; the entries themselves stay in place until the erase below.
  size_t first = proposed.size() > limits_.maxEntries ? proposed.size() - limits_.maxEntries : 0;
  try {
    // The ledger still prices the old history here: take off the redo entries, add the new one,
    // then take off those beyond the entry limit. Adding can allocate and so throw.
    for (size_t i = position_; i < kept.size(); ++i) ledger_.remove(*kept[i]);
    ledger_.add(*proposed.back());
    for (size_t i = 0; i < first; ++i) ledger_.remove(*proposed[i]);
    while (ledger_.cost(proposed.capacity(), pages.capacity()) > limits_.maxBytes) {
      // Only this edit's entry is left, or none, and the cost is still too high. The history
      // becomes empty, and the edit goes ahead without an undo.
      if (proposed.size() - first < 2) {
        first = proposed.size();
        ledger_.clear();
        break;
      }
      ledger_.remove(*proposed[first]);
      ++first;
    }
  } catch (...) {
    // The ledger may have stopped between two steps and match neither history, so it is emptied
    // and the next record call rebuilds it. The pages and the held history have not been changed
    // yet.
    ledger_.clear();
    ledgerStale_ = true;
    throw;
  }
  // Everything that can fail is done: from here on shared pointers and lists are just moved, so
  // pages, history and position change together.
  proposed.erase(proposed.begin(), proposed.begin() + static_cast<ptrdiff_t>(first));
  pages_ = std::move(pages);
  history_.held = std::move(proposed);
  // The new entry is the last one, so redo has nothing to do until the next undo.
  position_ = history_.size();
  ++revision_;
}

bool PageCatalog::undo() {
  if (position_ == 0) return false;
  // The entry stays in the history and only the position moves, so redo can use its `after` list
  // and the ledger needs no change.
  pages_ = history_.held[position_ - 1]->before;
  --position_;
  // The revision goes up on undo as well, not back, so a caller holding an earlier number finds
  // that the catalog has changed.
  ++revision_;
  return true;
}

bool PageCatalog::redo() {
  // At the end of the history no entry lies ahead; otherwise the entry at position_ is the one
  // last undone.
  if (position_ == history_.size()) return false;
  pages_ = history_.held[position_]->after;
  ++position_;
  ++revision_;
  return true;
}

PageCatalog PageCatalog::withoutHistory() const {
  // Starts from an empty catalog, so history, position and revision keep their initial values. The
  // page list is copied, but the pages in it are shared.
  PageCatalog copy;
  copy.pages_ = pages_;
  copy.limits_ = limits_;
  copy.trusted_ = trusted_;
  copy.mode_ = mode_;
  return copy;
}

void PageCatalog::insertPage(Uuid& identity, PageSize size, const PaperTemplate& paper,
                             const std::optional<Uuid>& before) {
  // Resolved before anything is built; without `before` the page goes to the end.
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
  // Set last, so the caller's identity changes only once the page is really in the catalog.
  identity = fresh;
}

bool PageCatalog::removeAddedPage(const Uuid& identity) {
  const auto index = indexOf(identity);
  // Stricter than removePages: the page must be added paper, not the last page left, and may not
  // share its story with other pages. A story with a single region may go with its page.
  const bool removable =
      index && pages_.size() > 1 &&
      std::holds_alternative<PaperTemplate>(pages_[*index]->backing) &&
      (!pages_[*index]->textStory || pages_[*index]->textStory->regions().size() == 1);
  if (!removable) throw Error("Only removable added paper can be deleted");
  return removePages({identity});
}

bool PageCatalog::removePages(const std::vector<Uuid>& identities) {
  // Indexes come back in ascending page order whatever the order of `identities`, and the walk
  // below depends on that.
  const std::vector<uint64_t> selected = selectedPageIndexes(pages_, identities);
  if (selected.empty()) return false;
  if (selected.size() == pages_.size()) throw Error("Cannot remove the last catalog page");

  const std::set<Uuid> removed(identities.begin(), identities.end());
  // Holds the outcome for each story met, so pages that shared a story before still share one
  // object afterwards.
  std::map<Uuid, std::shared_ptr<const PageTextStory>> trimmed;
  PageList list;
  list.reserve(pages_.size() - selected.size());
  size_t next = 0;
  for (size_t i = 0; i < pages_.size(); ++i) {
    // `next` moves through the selected indexes in step with i. For {1, 3} out of five pages,
    // pages 0, 2 and 4 are kept.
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
      // Drops the regions of removed owners. If a story runs over pages A, B and C and B goes, A
      // and C get one new story with two regions and the same identity and text.
      for (const PageTextRegion& region : story.regions()) {
        if (removed.count(region.owner) == 0) regions.push_back(region);
      }
      std::shared_ptr<const PageTextStory> kept = page->textStory;
      // An untouched story keeps its old pointer, and the comparison below then lets the page be
      // shared as it is instead of copied.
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
  // Setting the value a page already has makes no history entry and leaves the revision alone.
  if (pages_[index]->bookmarked == bookmarked) return false;
  CatalogPage copy = *pages_[index];
  copy.bookmarked = bookmarked;
  // Copies pointers only; the other pages stay shared between the old and the new list.
  PageList list = pages_;
  list[index] = shareCatalogPage(std::move(copy));
  commit(std::move(list));
  return true;
}

namespace {

// Whether `pages`, a valid list but for page `index`, which goes on from the page it replaces
// with drawings from `leading` on, passes validateCatalogPages. The page rules and the
// identities within the page were checked when it was sealed, so what is left are the appended
// drawings' identities against the other pages and the stories, and the strict sums; appended
// drawings in a group or holding rich text or an image take the whole check.
bool appendedPageValid(const PageList& pages, size_t index, size_t leading, uint32_t mode) {
  const std::span<const Mark> appended =
      std::span<const Mark>(pages[index]->drawings).subspan(leading);
  for (const Mark& drawing : appended) {
    // False means that this shortcut cannot decide, not that the page is wrong: the caller then
    // runs the full check.
    if (isNilIdentity(drawing.identity) || !isNilIdentity(drawing.group) || drawing.richText ||
        drawing.image) {
      return false;
    }
  }
  // Compares against each appended drawing in turn, so the work grows with the appended count
  // times all drawings in the catalog.
  const auto taken = [&](const Uuid& identity) {
    return std::any_of(appended.begin(), appended.end(),
                       [&](const Mark& drawing) { return drawing.identity == identity; });
  };
  const bool strict = mode != kTrustedValidation;
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const CatalogPage& page = *pages[i];
    if (page.textStory && taken(page.textStory->identity())) return false;
    if (i != index) {
      for (const Mark& drawing : page.drawings) {
        if (taken(drawing.identity)) return false;
      }
    }
    // Trusted mode skips the sums but not the identity checks above.
    if (!strict) continue;
    drawings += page.drawings.size();
    for (const Mark& drawing : page.drawings) {
      points += drawing.points.size();
      bytes += drawingBudgetBytes(drawing);
    }
  }
  // The appended drawings are already in the list, so these totals include them. A total exactly
  // at its limit passes.
  return !strict || (drawings <= kCatalogMaxDrawings && points <= kCatalogMaxPoints &&
                     bytes <= kCatalogMaxDrawingBytes);
}

}  // namespace

bool PageCatalog::replacePageDrawings(const Uuid& identity, std::vector<Mark> drawings,
                                      size_t unchanged) {
  const uint64_t index = requireIndex(identity);
  const SharedPage shared = pages_[index];
  const CatalogPage& current = *shared;
  // Filled field by field so that the old drawings are not copied just to be replaced. A new page
  // field that must survive an edit has to be added here; fileBytes and appendedTo are not carried
  // over.
  CatalogPage copy;
  copy.identity = current.identity;
  copy.size = current.size;
  copy.backing = current.backing;
  copy.quarterTurns = current.quarterTurns;
  copy.bookmarked = current.bookmarked;
  copy.drawings = std::move(drawings);
  copy.textStory = current.textStory;
  SharedPage sealed = resealCatalogPage(std::move(copy), shared, mode_, unchanged);
  // Drawings equal to the present ones make no history entry, and the revision stays.
  if (sameDrawings(sealed->drawings, current.drawings)) return false;
  // Must be read before `sealed` is moved into the list. The link has to lead to this very page
  // object, since the shortcut rests on that page having been valid.
  const bool appended = sealed->appendedTo.lock() == shared;
  PageList list = pages_;
  list[index] = std::move(sealed);
  // The list held is valid, so an append needs only the rules its new drawings can break; any
  // doubt runs the whole check, which also gives its first message.
  if (!appended || !appendedPageValid(list, index, current.drawings.size(), mode_)) {
    validateCatalogPages(list, mode_);
  }
  // Calls record directly, as commit would run the full validation again and undo the gain of the
  // shortcut.
  record(std::move(list));
  return true;
}

std::vector<uint64_t> selectedPageIndexes(const PageList& pages,
                                          const std::vector<Uuid>& identities) {
  if (identities.size() > pages.size()) throw Error("Invalid catalog selection");
  const std::set<Uuid> wanted(identities.begin(), identities.end());
  // The set keeps one of each, so a repeated identity shows as a smaller size: {A, A} gives 1
  // against 2.
  if (wanted.size() != identities.size()) throw Error("Duplicate selected page");
  std::vector<uint64_t> indexes;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (wanted.count(pages[i]->identity) != 0) indexes.push_back(i);
  }
  // Page identities are distinct, so fewer hits than identities means that at least one of them is
  // on no page.
  if (indexes.size() < identities.size()) throw Error("Unknown selected page");
  return indexes;
}

bool sameDrawing(const Mark& a, const Mark& b) {
  // Geometry is compared here and everything else in sameDrawingFields, which can therefore return
  // true for two drawings with different points.
  return a.points == b.points && a.widthProfile == b.widthProfile && sameDrawingFields(a, b);
}

// A new Mark field must be added here: otherwise replacePageDrawings takes an edit of that field
// alone for no change and drops it.
bool sameDrawingFields(const Mark& a, const Mark& b) {
  // Two texts match by content, even in separate objects, and a missing text matches only another
  // missing one.
  const bool sameText = (!a.richText && !b.richText) ||
                        (a.richText && b.richText && text::sameRichText(*a.richText, *b.richText));
  return a.kind == b.kind && a.page == b.page && a.style == b.style &&
         a.pathKind == b.pathKind && a.noteText == b.noteText && a.identity == b.identity &&
         a.group == b.group && a.tapeRevealed == b.tapeRevealed && a.tapePattern == b.tapePattern &&
         a.pencilSettings == b.pencilSettings &&
         a.pencilFrame == b.pencilFrame && a.hasPencil == b.hasPencil && a.image == b.image &&
         a.crop == b.crop && a.locked == b.locked && sameText &&
         a.textInputMode == b.textInputMode && a.fillColor == b.fillColor &&
         a.hasFill == b.hasFill && samePaperTemplate(a.stickyPaper, b.stickyPaper) &&
         a.stickyPaperSize == b.stickyPaperSize && a.isStickyNote == b.isStickyNote &&
         a.stickyParent == b.stickyParent &&
         sameLegacyMetadata(a.legacyMetadata, b.legacyMetadata) && a.sourceAnchor == b.sourceAnchor;
}

bool sameDrawings(const std::vector<Mark>& a, const std::vector<Mark>& b) {
  // Order counts as well: the same drawings in another order are a change.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameDrawing(a[i], b[i])) return false;
  }
  return true;
}

bool sameLegacyMetadata(const LegacyMetadata& a, const LegacyMetadata& b) {
  // Needed before std::equal, whose three-iterator form reads as many elements from b as there are
  // in a.
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

bool samePaperTemplate(const PaperTemplate& a, const PaperTemplate& b) {
  // Doubles are compared exactly, with no tolerance, so the smallest difference in spacing or
  // colour counts as a change.
  return a.kind == b.kind && a.spacing == b.spacing && a.margin == b.margin &&
         a.lineWidth == b.lineWidth && sameColor(a.background, b.background) &&
         sameColor(a.line, b.line);
}

bool sameColor(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace quillary::drawing
