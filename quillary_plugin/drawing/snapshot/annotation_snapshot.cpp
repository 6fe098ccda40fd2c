/*
 * Decides whether a snapshot belongs to a given source PDF and what form it may be stored in.
 * checkSnapshotSource is the central check: it validates the source itself, then each catalog page
 * that refers to it, then the draft and the receipts. archivedSourceGeometry runs that check first
 * and relies on it for valid page indexes. canStoreAsBareSession only inspects the snapshot and
 * leaves validation to its caller.
 */
#include "drawing/snapshot/annotation_snapshot.h"

#include <cmath>
#include <set>
#include <variant>

#include "desktop/error.h"
#include "drawing/formats/annotation_object_ref.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/drawing_session.h"

namespace quillary::drawing {
namespace {

bool validSourceSide(double side) {
  return std::isfinite(side) && side > 0 && side <= kSessionMaxPageSide;
}

}  // namespace

void validateReviewedNoteReceipts(const std::vector<ReviewedNoteReceipt>& receipts,
                                  uint32_t validationMode) {
  // Only the count depends on the mode; the rules in the loop below hold in every mode.
  if (validationMode == kStrictValidation && receipts.size() > kSnapshotMaxReceipts) {
    throw Error("Reviewed note receipt limit exceeded");
  }
  std::set<Uuid> notes;
  std::set<Uuid> drawings;
  for (const ReviewedNoteReceipt& receipt : receipts) {
    // insert reports false for a value already in the set, which catches a second receipt for the
    // same note or drawing. Several receipts may name the same page.
    if (isNilIdentity(receipt.noteIdentity) || isNilIdentity(receipt.pageIdentity) ||
        isNilIdentity(receipt.drawingIdentity) || !isLowerHexDigest(receipt.applicationDigest) ||
        !notes.insert(receipt.noteIdentity).second ||
        !drawings.insert(receipt.drawingIdentity).second) {
      throw Error("Invalid reviewed note receipt");
    }
  }
}

void checkSnapshotSource(const AnnotationSnapshot& snapshot, const std::string& source,
                         const std::vector<PageSize>& pageSizes, uint32_t geometryMode) {
  bool valid =
      isLowerHexDigest(source) && !pageSizes.empty() && pageSizes.size() <= kSnapshotMaxSourcePages;
  for (const PageSize& size : pageSizes) {
    valid = valid && validSourceSide(size.width) && validSourceSide(size.height);
  }
  if (!valid) throw Error("Invalid annotation source identity or geometry");
  for (const SharedPage& page : snapshot.catalog.pages()) {
    const auto* ref = std::get_if<SourcePageRef>(&page->backing);
    if (!ref) continue;  // added paper belongs to no source
    // The index is compared with the page count before it is used to look up a size, so this order
    // must stay. With two source pages, index 2 throws without reading past the vector.
    if (ref->sourceDigest != source || ref->pageIndex >= pageSizes.size() ||
        !samePageSize(page->size, pageSizes[ref->pageIndex], geometryMode)) {
      throw Error("Annotations reference a different source PDF or geometry");
    }
  }
  if (snapshot.draft) validateTextDraft(*snapshot.draft, snapshot.catalog);
  validateReviewedNoteReceipts(snapshot.receipts, snapshot.catalog.mode());
}

std::vector<PageSize> archivedSourceGeometry(const AnnotationSnapshot& snapshot,
                                             const std::string& source,
                                             const std::vector<PageSize>& pageSizes,
                                             uint32_t geometryMode) {
  checkSnapshotSource(snapshot, source, pageSizes, geometryMode);
  // Source pages that no catalog page shows keep the size passed in.
  std::vector<PageSize> archived = pageSizes;
  std::vector<bool> placed(pageSizes.size(), false);
  for (const SharedPage& page : snapshot.catalog.pages()) {
    const auto* ref = std::get_if<SourcePageRef>(&page->backing);
    if (!ref) continue;
    PageSize& slot = archived[ref->pageIndex];
    // The first catalog page to show a source page sets its size, and later ones must equal it
    // exactly. Under single-precision geometry two pages can each match the source and still
    // differ slightly from each other, which throws here.
    if (placed[ref->pageIndex] &&
        (slot.width != page->size.width || slot.height != page->size.height)) {
      throw Error("Inconsistent archived source geometry");
    }
    slot = page->size;
    placed[ref->pageIndex] = true;
  }
  return archived;
}

bool canStoreAsBareSession(const AnnotationSnapshot& snapshot, uint64_t sourcePageCount) {
  const PageList& pages = snapshot.catalog.pages();
  if (snapshot.draft || !snapshot.receipts.empty() || pages.size() != sourcePageCount) {
    return false;
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto* ref = std::get_if<SourcePageRef>(&pages[i]->backing);
    // Equal page counts together with index i at position i mean that each source page occurs
    // exactly once and in order. For three source pages, a catalog showing 0, 2, 1 fails at i = 1.
    // Added paper has no source reference and fails too.
    if (!ref || ref->pageIndex != i || pages[i]->quarterTurns != 0 || pages[i]->textStory) {
      return false;
    }
  }
  return true;
}

}  // namespace quillary::drawing
