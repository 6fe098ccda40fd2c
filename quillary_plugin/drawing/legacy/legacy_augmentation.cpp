/*
 * Merges the reviewed notes of a prepared snapshot into the current one, driven by the prepared
 * receipts. Each receipt is first looked up among the receipts already held, then matched with its
 * prepared drawing and source page, and then placed on a current page that shows the same source
 * page. All work happens on a copy and on a projected list of drawings; the copy is validated as a
 * whole before its parts are moved into the current snapshot.
 */
#include "drawing/legacy/legacy_augmentation.h"

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "desktop/error.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/session_projection.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"

namespace quillary::drawing {
namespace {

// Borrows the mark from the prepared catalog, which stays unchanged for the whole merge.
struct PreparedDrawing {
  uint64_t pageIndex = 0;
  const Mark* drawing = nullptr;
};

const SourcePageRef* sourceOf(const CatalogPage& page) {
  return std::get_if<SourcePageRef>(&page.backing);
}

// A page without a source backing, such as added paper, never matches.
bool sameSourcePage(const CatalogPage& page, const SourcePageRef& wanted) {
  const SourcePageRef* ref = sourceOf(page);
  return ref != nullptr && ref->sourceDigest == wanted.sourceDigest &&
         ref->pageIndex == wanted.pageIndex;
}

// The page of the current catalog a prepared note belongs on: the page it names when that page
// still shows the same source page, else the only page that shows it.
std::optional<uint64_t> targetPage(const PageList& pages, const Uuid& pageIdentity,
                                   const SourcePageRef& source) {
  std::optional<uint64_t> showing;
  size_t showingCount = 0;
  for (uint64_t i = 0; i < pages.size(); ++i) {
    if (!sameSourcePage(*pages[i], source)) continue;
    if (pages[i]->identity == pageIdentity) return i;
    // Remembers the latest match, but it is used only when the count ends at 1. With two pages
    // showing the source page and neither of them named, the result is empty, since the choice
    // would be a guess.
    showing = i;
    ++showingCount;
  }
  if (showingCount == 1) return showing;
  return std::nullopt;
}

const ReviewedNoteReceipt* receiptOf(const std::vector<ReviewedNoteReceipt>& receipts,
                                     const Uuid& noteIdentity) {
  for (const ReviewedNoteReceipt& receipt : receipts) {
    if (receipt.noteIdentity == noteIdentity) return &receipt;
  }
  return nullptr;
}

}  // namespace

LegacyAugmentationCounts applyLegacyAugmentation(AnnotationSnapshot& current,
                                                 const AnnotationSnapshot& prepared,
                                                 const std::string& source,
                                                 const std::vector<PageSize>& pageSizes) {
  checkSnapshotSource(current, source, pageSizes, kSinglePrecisionGeometry);
  checkSnapshotSource(prepared, source, pageSizes, kSinglePrecisionGeometry);
  if (prepared.draft) throw Error("Legacy preparation must not contain an editing draft");
  LegacyAugmentationCounts counts;
  // Drawings without a receipt are not merged, so with no receipts there is nothing to do.
  if (prepared.receipts.empty()) return counts;

  AnnotationSnapshot copy{current.catalog, current.draft, current.receipts};
  SessionProjection projection = copy.catalog.projectSession();

  const PageList& preparedPages = prepared.catalog.pages();
  std::map<Uuid, PreparedDrawing> preparedDrawings;
  for (uint64_t i = 0; i < preparedPages.size(); ++i) {
    for (const Mark& drawing : preparedPages[i]->drawings) {
      // The map keeps one drawing per identity, so a second one would leave a receipt ambiguous.
      if (!preparedDrawings.emplace(drawing.identity, PreparedDrawing{i, &drawing}).second) {
        throw Error("Duplicate legacy output identity");
      }
    }
  }
  std::set<Uuid> present;
  for (const Mark& drawing : projection.drawings) present.insert(drawing.identity);

  for (const ReviewedNoteReceipt& receipt : prepared.receipts) {
    // The copy's list grows during this loop, so a note repeated within the preparation is also
    // found here and counted as already applied.
    if (const ReviewedNoteReceipt* applied = receiptOf(copy.receipts, receipt.noteIdentity)) {
      if (applied->applicationDigest != receipt.applicationDigest ||
          applied->drawingIdentity != receipt.drawingIdentity) {
        throw Error("Legacy application payload changed");
      }
      ++counts.alreadyApplied;
      continue;
    }
    const auto found = preparedDrawings.find(receipt.drawingIdentity);
    const std::optional<uint64_t> owner = prepared.catalog.indexOf(receipt.pageIdentity);
    if (found == preparedDrawings.end() || !owner) throw Error("Missing prepared legacy output");
    // The receipt names both a page and a drawing; they must agree, because the page decides where
    // the drawing will go.
    if (found->second.pageIndex != *owner) throw Error("Legacy output owner mismatch");
    const SourcePageRef* sourcePage = sourceOf(*preparedPages[*owner]);
    if (sourcePage == nullptr) throw Error("Legacy preparation requires source PDF pages");

    const std::optional<uint64_t> target =
        targetPage(copy.catalog.pages(), receipt.pageIdentity, *sourcePage);
    // No receipt is recorded for an unplaced note, so a later merge can still place it once a
    // single page shows its source page.
    if (!target) {
      ++counts.unplaced;
      continue;
    }
    // Tested only when a new receipt is needed, so notes already applied pass even when the list
    // is full.
    if (copy.catalog.mode() == kStrictValidation && copy.receipts.size() >= kSnapshotMaxReceipts) {
      throw Error("Legacy application receipt limit reached");
    }
    // Records the page the note landed on, which may have another identity than the page named in
    // the preparation.
    copy.receipts.push_back({receipt.noteIdentity, receipt.applicationDigest,
                             copy.catalog.pages()[*target]->identity, receipt.drawingIdentity});
    // The receipt above stays even when the drawing is already there, so the next merge stops at
    // the receipt lookup.
    if (!present.insert(receipt.drawingIdentity).second) {
      ++counts.alreadyPresent;
      continue;
    }
    // Appended after the page's own drawings, so the old note lies on top of them.
    projection.drawings.push_back(*found->second.drawing);
    // The prepared page index belongs to the other catalog and has to be replaced by the index in
    // this one.
    projection.drawings.back().page = static_cast<uint32_t>(*target);
    ++counts.added;
  }

  // Without new drawings the catalog is not edited. With them, the draft's digest must be computed
  // after the adoption, because it describes the changed catalog.
  if (counts.added != 0) {
    copy.catalog.adoptProjectedDrawings(std::move(projection.drawings));
    if (copy.draft) copy.draft->catalogDigest = drawingSessionDigest(copy.catalog);
  }
  if (copy.catalog.mode() == kStrictValidation) {
    // The encoded bytes are dropped; the call is made for its checks, which throw before the
    // current snapshot is touched.
    encodeAnnotationSnapshot(copy, source, pageSizes, true);
  } else {
    checkSnapshotSource(copy, source, pageSizes, kSinglePrecisionGeometry);
  }
  if (copy.draft.has_value() != current.draft.has_value()) {
    throw Error("Legacy augmentation changed draft ownership");
  }

  // Only the digest of the draft is taken over, so its text and target stay in place. The presence
  // check above guarantees that the copy has a draft whenever the current snapshot has one.
  current.catalog = std::move(copy.catalog);
  current.receipts = std::move(copy.receipts);
  if (current.draft) current.draft->catalogDigest = std::move(copy.draft->catalogDigest);
  return counts;
}

}  // namespace quillary::drawing
