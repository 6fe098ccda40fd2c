/*
 * Turns a catalog into one flat list of drawings plus page tables, and turns such a list, or a
 * whole drawing session, back into catalog pages. The catalog position stored in each drawing is
 * the only link between the two forms: projecting writes it, and adopting groups by it and resets
 * it to 0. A projection must therefore be adopted by a catalog whose page order is still the same.
 * Adopting checks the whole list before moving anything, rebuilds only the pages that differ and
 * makes at most one commit.
 */
#include "drawing/catalog/session_projection.h"

#include <set>
#include <utility>

#include "desktop/error.h"
#include "drawing/session/drawing_session.h"
#include "drawing/formats/session_file.h"

namespace quillary::drawing {

SessionProjection PageCatalog::projectSession() const {
  SessionProjection projection;
  projection.pageIdentities.reserve(pages_.size());
  projection.pageSizes.reserve(pages_.size());
  projection.quarterTurns.reserve(pages_.size());
  projection.backings.reserve(pages_.size());
  std::set<Uuid> seenStories;
  for (size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& page = *pages_[i];
    projection.pageIdentities.push_back(page.identity);
    projection.pageSizes.push_back(page.size);
    projection.quarterTurns.push_back(page.quarterTurns);
    projection.backings.push_back(page.backing);
    if (page.bookmarked) projection.bookmarkedPages.push_back(page.identity);
    for (const Mark& drawing : page.drawings) {
      projection.drawings.push_back(drawing);
      // Inside a page each drawing has page 0, so the position is written into the copy just added
      // and the catalog's own drawing stays as it is.
      projection.drawings.back().page = static_cast<uint32_t>(i);
    }
    // A story on pages 1 and 3 is listed once, when page 1 is reached.
    if (page.textStory && seenStories.insert(page.textStory->identity()).second) {
      projection.stories.push_back(page.textStory);
    }
  }
  return projection;
}

PageCatalog PageCatalog::fromDrawingSession(const SessionContents& contents,
                                            CatalogHistoryLimits limits) {
  // The round trip through the file applies every rule of the session file and fills in the
  // derived page identities.
  const std::vector<uint8_t> file = encodeDrawingSession(contents);
  SessionContents read =
      decodeDrawingSession(file, contents.source, contents.pages, kExactGeometry);

  const std::set<Uuid> bookmarks(read.bookmarks.begin(), read.bookmarks.end());
  std::vector<CatalogPage> pages(read.pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    CatalogPage& page = pages[i];
    // Identities come from the decoded session, where the derived ones are filled in, and the
    // bookmark lookup below uses the same ones.
    page.identity = read.pageIdentities[i];
    page.size = read.pages[i];
    page.backing = SourcePageRef{read.source, i};
    page.bookmarked = bookmarks.count(page.identity) != 0;
  }
  // Drawings keep their relative order within a page: for pages 2, 0, 2 the first and third go to
  // page 2 in that order.
  for (Mark& drawing : read.drawings) {
    const uint32_t index = drawing.page;
    drawing.page = 0;
    pages[index].drawings.push_back(std::move(drawing));
  }
  return PageCatalog(std::move(pages), limits, kStrictValidation);
}

// Both arguments describe the complete new state: a page with no drawing in the list ends up
// without drawings, and when bookmarks are given, a page not named loses its own. Without
// bookmarks the flags stay. Returns false, with no commit, when nothing differs.
bool PageCatalog::adoptProjection(std::vector<Mark> drawings,
                                  const std::optional<std::vector<Uuid>>& bookmarks) {
  std::vector<bool> wanted;
  if (bookmarks) {
    wanted.assign(pages_.size(), false);
    for (uint64_t index : selectedPageIndexes(pages_, *bookmarks)) wanted[index] = true;
  }
  if (!trusted_ && drawings.size() > kCatalogMaxDrawings) {
    throw Error("Catalog drawing count exceeded");
  }
  uint64_t points = 0;
  uint64_t bytes = 0;
  for (const Mark& drawing : drawings) {
    // This check holds for trusted catalogs too, since the value indexes `perPage` below.
    if (static_cast<int32_t>(drawing.page) < 0 || drawing.page >= pages_.size()) {
      throw Error("Projected drawing page out of range");
    }
    if (!trusted_) {
      const uint64_t cost = drawingBudgetBytes(drawing);
      // The totals never pass their limits, so the subtractions cannot wrap. With 499000 points
      // counted, a drawing of 1000 more passes and one of 1001 is refused.
      if (drawing.points.size() > kCatalogMaxPoints - points ||
          cost > kCatalogMaxDrawingBytes - bytes) {
        throw Error("Catalog drawing budget exceeded");
      }
      points += drawing.points.size();
      bytes += cost;
    }
  }
  std::vector<std::vector<Mark>> perPage(pages_.size());
  for (Mark& drawing : drawings) {
    const uint32_t index = drawing.page;
    drawing.page = 0;
    perPage[index].push_back(std::move(drawing));
  }

  PageList list;
  list.reserve(pages_.size());
  bool changed = false;
  for (size_t i = 0; i < pages_.size(); ++i) {
    const CatalogPage& page = *pages_[i];
    const bool flag = bookmarks ? bool(wanted[i]) : page.bookmarked;
    // An unchanged page keeps its very object, which lets the history go on sharing it. The
    // comparison must come before the drawings are moved out below.
    if (flag == page.bookmarked && sameDrawings(perPage[i], page.drawings)) {
      list.push_back(pages_[i]);
      continue;
    }
    // Filled field by field instead of copied from `page`: `loadedTotals` and `appendedTo` are
    // only right for a page that keeps its drawings, so here they start empty.
    CatalogPage copy;
    copy.identity = page.identity;
    copy.size = page.size;
    copy.backing = page.backing;
    copy.quarterTurns = page.quarterTurns;
    copy.bookmarked = flag;
    copy.drawings = std::move(perPage[i]);
    copy.textStory = page.textStory;
    // Sealing may throw on a bad drawing. The catalog is still unchanged then, because the pages
    // gather in a local list.
    list.push_back(sealCatalogPage(std::move(copy), mode_));
    changed = true;
  }
  if (!changed) return false;
  commit(std::move(list));
  return true;
}

bool PageCatalog::adoptProjectedDrawings(std::vector<Mark> drawings) {
  return adoptProjection(std::move(drawings), std::nullopt);
}

}  // namespace quillary::drawing
