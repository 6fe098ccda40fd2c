#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "drawing/catalog/page_text_story.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/paper.h"
#include "drawing/session/drawing_validation.h"

// The document's pages as the reader shows them: source PDF pages and added paper, each with
// its drawings, bookmark, rotation and story. Pages are shared immutable objects, so the
// current list, the undo history and any snapshot hold the unchanged pages only once.
namespace quillary::drawing {

struct SessionContents;
struct SessionProjection;

inline constexpr uint64_t kCatalogMaxPages = 10000;
inline constexpr uint64_t kCatalogMaxDrawings = 10000;
inline constexpr uint64_t kCatalogMaxPoints = 500000;
inline constexpr uint64_t kCatalogMaxDrawingBytes = 1048576;
inline constexpr uint64_t kCatalogMaxRichTextBytes = 16777216;
inline constexpr uint64_t kCatalogMaxImages = 128;
inline constexpr uint64_t kCatalogMaxImageBytes = 67108864;
inline constexpr uint64_t kCatalogMaxImagePixelBytes = 134217728;
inline constexpr double kCatalogMaxPageSide = kMaxPageSide;
inline constexpr uint64_t kCatalogMaxSourcePageIndex = 9999;

// What every caller passes: 128 entries and 64 MiB of history.
inline constexpr uint64_t kCatalogDefaultHistoryEntries = 128;
inline constexpr uint64_t kCatalogDefaultHistoryBytes = 67108864;
inline constexpr uint64_t kCatalogMaxHistoryEntries = 4096;
inline constexpr uint64_t kCatalogMaxHistoryBytes = 536870912;

// No bound on what a page adds to a file: a page not yet shared, one with a text story, or one
// with rich text that cannot be archived.
inline constexpr uint64_t kUnknownFileBytes = UINT64_MAX;

// A page of the source PDF: the lower-case SHA-256 hex of the PDF and the zero-based page.
struct SourcePageRef {
  std::string sourceDigest;
  uint64_t pageIndex = 0;
};

// Index 0: a source page; index 1: added paper.
using PageBacking = std::variant<SourcePageRef, PaperTemplate>;

struct CatalogPage {
  Uuid identity{};
  PageSize size;  // unrotated, PDF points
  PageBacking backing;
  uint32_t quarterTurns = 0;
  bool bookmarked = false;
  std::vector<Mark> drawings;  // page-local: every `page` is 0
  std::shared_ptr<const PageTextStory> textStory;
  // Worked out when the page is shared: at most what the page adds to its catalog's snapshot
  // file, so that proving a whole snapshot's size is a sum over pages (catalog_file.h).
  uint64_t fileBytes = kUnknownFileBytes;
  // Set when sealing: what loading the drawings as a one-page session left in its totals, so
  // that sealing the page again with drawings appended rebuilds only those. A copy that keeps
  // the drawings keeps them.
  std::optional<LoadedTotals> loadedTotals;
  // Set when the page was sealed as the page named here with drawings appended: its first
  // drawings are, bit for bit, all of that page's, so whoever kept something per drawing of
  // that page need not compare them. A copy that keeps the drawings keeps it.
  std::weak_ptr<const CatalogPage> appendedTo;
};

using SharedPage = std::shared_ptr<const CatalogPage>;
using PageList = std::vector<SharedPage>;

struct CatalogHistoryEntry {
  PageList before;
  PageList after;
};

// A catalog's undo history: each entry made once, never changed, and shared by every copy of
// the catalog that keeps it, so that copying a catalog copies a pointer per entry instead of
// its two page lists (a long history of a large book holds hundreds of thousands of pages).
// Read as a sequence of entries.
class CatalogHistory {
 public:
  using Slots = std::vector<std::shared_ptr<const CatalogHistoryEntry>>;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = CatalogHistoryEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const CatalogHistoryEntry*;
    using reference = const CatalogHistoryEntry&;

    const_iterator() = default;
    explicit const_iterator(Slots::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.at_ <=> b.at_;
    }

   private:
    Slots::const_iterator at_;
  };

  size_t size() const { return held.size(); }
  bool empty() const { return held.empty(); }
  // The slots held: the history's own allocation, priced per slot.
  size_t capacity() const { return held.capacity(); }
  const CatalogHistoryEntry& operator[](size_t i) const { return *held[i]; }
  const CatalogHistoryEntry& front() const { return *held.front(); }
  const CatalogHistoryEntry& back() const { return *held.back(); }
  const_iterator begin() const { return const_iterator(held.begin()); }
  const_iterator end() const { return const_iterator(held.end()); }

  Slots held;
};

struct CatalogHistoryLimits {
  uint64_t maxEntries = kCatalogDefaultHistoryEntries;
  uint64_t maxBytes = kCatalogDefaultHistoryBytes;
};

// The byte cost of an undo history kept as running totals: every page, story, rich text and
// image asset counts once while any list of the counted entries holds it, so that a commit
// prices its history by the entries it adds and drops rather than by walking every page.
class CatalogHistoryLedger {
 public:
  void add(const CatalogHistoryEntry& entry);
  void remove(const CatalogHistoryEntry& entry);
  void clear();
  // The counted entries held in `entrySlots` slots, with a pending list of `pendingCapacity`
  // slots whose pages the entries already hold.
  uint64_t cost(uint64_t entrySlots, uint64_t pendingCapacity) const;

 private:
  struct Share {
    uint64_t holders = 0;
    uint64_t bytes = 0;
  };
  template <typename T, typename Bytes>
  void hold(std::unordered_map<const T*, Share>& shares, const T* object, Bytes bytes);
  template <typename T>
  void release(std::unordered_map<const T*, Share>& shares, const T* object);
  void addList(const PageList& list);
  void removeList(const PageList& list);

  std::unordered_map<const CatalogPage*, Share> pages_;      // holders: list slots
  std::unordered_map<const PageTextStory*, Share> stories_;  // holders: pages
  std::unordered_map<const text::RichText*, Share> texts_;   // holders: drawings
  std::unordered_map<const ImageAsset*, Share> images_;      // holders: drawings
  std::map<uint64_t, uint64_t> capacities_;  // list capacity to the lists of that capacity
  uint64_t listBytes_ = 0;
  uint64_t objectBytes_ = 0;
};

// The rules of one page on its own.
void checkCatalogPage(const CatalogPage& page);

// Checks the page, loads its drawings as a one-page drawing session of the mode and returns
// the page as it then is, shared and immutable, with storage trimmed to its contents so that
// its history cost does not depend on how it was built.
SharedPage sealCatalogPage(CatalogPage page, uint32_t mode);

// sealCatalogPage of `page` when its drawings begin with those of the sealed page `sealed` and
// go on with at most kCatalogAppendedSealDrawings more: only those are rebuilt, and the page
// records that it was appended to `sealed`. Anything else is sealed whole. The first
// `unchanged` drawings are known to be sealedDrawingPrefix-equal to the sealed page's, so
// they are neither compared nor trimmed again.
inline constexpr size_t kCatalogAppendedSealDrawings = 16;
SharedPage resealCatalogPage(CatalogPage page, const SharedPage& sealed, uint32_t mode,
                             size_t unchanged = 0);

// How many leading drawings are the sealed page's bit for bit, with the capacities sealing
// trimmed them to: resealing them needs no comparison and no trimming.
size_t sealedDrawingPrefix(std::span<const Mark> drawings, const CatalogPage& sealed);

// A copy of an already sealed page after a change that needs no new validation of its own.
SharedPage shareCatalogPage(CatalogPage page);

// Every rule of a whole page list; throws on the first one broken.
void validateCatalogPages(const PageList& pages, uint32_t mode);

class PageCatalog {
 public:
  // Validates everything; an empty history at revision 0.
  PageCatalog(std::vector<CatalogPage> pages, CatalogHistoryLimits limits, uint32_t mode);

  const PageList& pages() const { return pages_; }
  const CatalogHistory& history() const { return history_; }
  uint64_t position() const { return position_; }
  uint64_t revision() const { return revision_; }
  const CatalogHistoryLimits& limits() const { return limits_; }
  bool trusted() const { return trusted_; }
  uint32_t mode() const { return mode_; }
  // From the running totals: catalogHistoryBytes of the history with the current list pending,
  // while the history holds any entry.
  uint64_t historyBytes() const { return ledger_.cost(history_.capacity(), pages_.capacity()); }

  std::optional<uint64_t> indexOf(const Uuid& identity) const;
  uint64_t requireIndex(const Uuid& identity) const;  // "Unknown catalog page"
  PageSize pageSize(const Uuid& identity) const;      // as shown: odd turns swap the sides

  // Ascending positions of the added paper pages that removeAddedPage accepts; empty for a
  // one-page catalog.
  std::vector<uint64_t> removablePageIndexes() const;

  // Editing and history (catalog_history.cpp).
  void commit(PageList pages);
  bool undo();
  bool redo();
  PageCatalog withoutHistory() const;
  void insertPage(Uuid& identity, PageSize size, const PaperTemplate& paper,
                  const std::optional<Uuid>& before = std::nullopt);
  bool removeAddedPage(const Uuid& identity);
  bool removePages(const std::vector<Uuid>& identities);
  bool setBookmark(const Uuid& identity, bool bookmarked);
  // The first `unchanged` drawings are known to be sealedDrawingPrefix-equal to the page's.
  bool replacePageDrawings(const Uuid& identity, std::vector<Mark> drawings,
                           size_t unchanged = 0);

  // Page text stories (page_text_story.cpp).
  TextStoryExtension extendTextStory(const std::optional<Uuid>& story, text::RichText text,
                                     std::vector<PageTextRegion> frames,
                                     std::vector<FlowPage> flowPages,
                                     const std::optional<Uuid>& before = std::nullopt);

  // The session projection (session_projection.cpp).
  SessionProjection projectSession() const;
  static PageCatalog fromDrawingSession(const SessionContents& contents,
                                        CatalogHistoryLimits limits);
  bool adoptProjection(std::vector<Mark> drawings,
                       const std::optional<std::vector<Uuid>>& bookmarks);
  bool adoptProjectedDrawings(std::vector<Mark> drawings);

 private:
  PageCatalog() = default;
  // commit without the list's validation, for a list already validated.
  void record(PageList pages);

  PageList pages_;
  CatalogHistory history_;
  uint64_t position_ = 0;
  uint64_t revision_ = 0;
  CatalogHistoryLedger ledger_;  // counts every entry of history_
  bool ledgerStale_ = false;     // after a failed commit: recounted by the next one
  CatalogHistoryLimits limits_;
  bool trusted_ = false;
  uint32_t mode_ = 0;
};

// Positions, in catalog order, of the pages named; throws "Invalid catalog selection",
// "Duplicate selected page" or "Unknown selected page".
std::vector<uint64_t> selectedPageIndexes(const PageList& pages,
                                          const std::vector<Uuid>& identities);

// The byte cost of a proposed history (held in entries.capacity() slots) with the pending page
// list, every page walked; catalogHistoryFits compares it with the catalog's byte limit.
uint64_t catalogHistoryBytes(const std::vector<CatalogHistoryEntry>& entries,
                             const PageList& pending);
uint64_t catalogHistoryBytes(const CatalogHistory& entries, const PageList& pending);

// Whether the proposed history with the pending page list stays within the catalog's byte limit.
bool catalogHistoryFits(const PageCatalog& catalog, const std::vector<CatalogHistoryEntry>& entries,
                        const PageList& pending);
bool catalogHistoryFits(const PageCatalog& catalog, const CatalogHistory& entries,
                        const PageList& pending);

// Field-by-field equality (stored bounds aside; image assets by object, doubles with ==).
bool sameDrawings(const std::vector<Mark>& a, const std::vector<Mark>& b);
bool sameDrawing(const Mark& a, const Mark& b);
// sameDrawing without the points and the width profile, for callers that compare those
// themselves (bit for bit).
bool sameDrawingFields(const Mark& a, const Mark& b);
bool sameLegacyMetadata(const LegacyMetadata& a, const LegacyMetadata& b);
bool samePaperTemplate(const PaperTemplate& a, const PaperTemplate& b);
bool sameColor(const std::array<double, 3>& a, const std::array<double, 3>& b);

}  // namespace quillary::drawing
