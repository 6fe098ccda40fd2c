/*
 * Finds a query across a document one catalog page per call, keeping matches and their rectangles
 * within fixed budgets. The constructor fixes the page list and remembers the document's source,
 * revision and edit count; advance and resultAt then refuse a document that no longer agrees with
 * them. A caller repeats advance until it returns true, and only then can it read results by
 * index. Pages without a source page use up a step and yield no matches.
 */
#include "document/desktop_search.h"

#include <algorithm>
#include <variant>

#include "desktop/error.h"

namespace quillary::desktop {

DesktopSearch::DesktopSearch(const DesktopDocument& document, std::u16string query,
                             uint64_t resultLimit)
    : sourceDigest_(document.sourceDigest()),
      query_(std::move(query)),
      catalogRevision_(document.catalog().revision()),
      catalogEdits_(document.changeStamp().first),
      resultLimit_(resultLimit) {
  if (query_.empty() || query_.size() > kMaxSearchQueryUnits ||
      query_.find(u'\0') != std::u16string::npos || resultLimit_ < 1 ||
      resultLimit_ > kMaxSearchResults) {
    throw Error("Invalid desktop search query");
  }
  if (hasBrokenSurrogate(query_)) throw Error("Invalid desktop search Unicode");
  const drawing::PageList& pages = document.catalog().pages();
  pages_.reserve(pages.size());
  for (const drawing::SharedPage& page : pages) {
    DesktopSearchPage entry{page->identity, std::nullopt};
    if (const auto* source = std::get_if<drawing::SourcePageRef>(&page->backing)) {
      if (source->sourceDigest != sourceDigest_) throw Error("Search source binding changed");
      entry.sourcePage = source->pageIndex;
    }
    pages_.push_back(entry);
  }
}

// Only the first half of the change stamp is compared, so a change that moves just the second
// leaves the search valid.
void DesktopSearch::checkBinding(const DesktopDocument& document) const {
  if (document.sourceDigest() != sourceDigest_ ||
      document.catalog().revision() != catalogRevision_ ||
      document.changeStamp().first != catalogEdits_) {
    throw Error("Search document changed");
  }
}

bool DesktopSearch::advance(const DesktopDocument& document, const SearchCancelled& cancelled) {
  checkBinding(document);
  if (cancelled && cancelled()) throw Error("Desktop search cancelled");
  if (finished_) return true;
  if (nextPage_ == pages_.size()) {
    finished_ = true;
    return true;
  }
  const uint64_t catalogIndex = nextPage_++;
  const DesktopSearchPage& page = pages_[catalogIndex];
  if (page.sourcePage) {
    // At least one match is requested: with a limit of 3 and 3 results held, the next page is
    // searched with room 1. A hit there marks the search truncated, while none lets it go on.
    const uint64_t room = std::max<uint64_t>(1, resultLimit_ - results_.size());
    PdfPageSearch found = document.search(*page.sourcePage, query_, room, cancelled);
    // Results join only when the whole page succeeded; a failed step adds nothing.
    uint64_t rectTotal = rectTotal_;
    std::vector<DesktopSearchResult> added;
    bool limitReached = false;
    for (PdfSearchMatch& match : found.matches) {
      if (results_.size() + added.size() >= resultLimit_) {
        limitReached = true;
        break;
      }
      // Comparing with what is left avoids overflow, as rectTotal stays within the cap: with 32760
      // held, 8 rectangles fit and 9 throw.
      if (match.rects.size() > kMaxSearchRects - rectTotal) {
        throw Error("Desktop search geometry budget exceeded");
      }
      rectTotal += match.rects.size();
      added.push_back(DesktopSearchResult{catalogIndex, page.identity, match.charStart,
                                          match.charCount, std::move(match.rects)});
    }
    rectTotal_ = rectTotal;
    for (DesktopSearchResult& result : added) results_.push_back(std::move(result));
    if (limitReached || found.truncated) {
      finished_ = true;
      truncated_ = true;
      return true;
    }
  }
  checkBinding(document);
  finished_ = nextPage_ == pages_.size();
  return finished_;
}

const DesktopSearchResult& DesktopSearch::resultAt(const DesktopDocument& document,
                                                   uint64_t index) const {
  checkBinding(document);
  if (!finished_ || index >= results_.size()) throw Error("Invalid desktop search result");
  const DesktopSearchResult& result = results_[index];
  // indexOf gives no value for a missing page, which also differs from the stored index, so a
  // removed page fails like a moved one.
  if (document.catalog().indexOf(result.pageIdentity) != result.pageIndex) {
    throw Error("Search page identity changed");
  }
  return result;
}

}  // namespace quillary::desktop
