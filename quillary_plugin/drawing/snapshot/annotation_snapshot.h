#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/snapshot/text_draft.h"

// The restorable annotation state of one document, bound to one source PDF by the PDF's
// SHA-256 hex and its page sizes, which are passed with every check, read and write and are
// not part of the snapshot.
namespace quillary::drawing {

inline constexpr uint64_t kSnapshotMaxReceipts = 10000;
inline constexpr uint64_t kSnapshotMaxSourcePages = 10000;

// A legacy note already merged, so that it is never merged twice.
struct ReviewedNoteReceipt {
  Uuid noteIdentity{};
  std::string applicationDigest;  // 64 lower-case hex digits of the note as applied
  Uuid pageIdentity{};
  Uuid drawingIdentity{};
  friend bool operator==(const ReviewedNoteReceipt&, const ReviewedNoteReceipt&) = default;
};

struct AnnotationSnapshot {
  PageCatalog catalog;
  std::optional<TextDraft> draft;
  std::vector<ReviewedNoteReceipt> receipts;
};

// In list order: at most 10,000 in strict mode, identities set, digest lower-case hex, note and
// drawing identities each used once.
void validateReviewedNoteReceipts(const std::vector<ReviewedNoteReceipt>& receipts,
                                  uint32_t validationMode);

// The source is well formed, every source page of the catalog is a page of it with its size
// (geometry mode 0 exact, 1 single precision), the draft fits the catalog, the receipts hold.
void checkSnapshotSource(const AnnotationSnapshot& snapshot, const std::string& source,
                         const std::vector<PageSize>& pageSizes, uint32_t geometryMode);

// The source's page sizes with the sizes the snapshot records for its source pages in their
// place; pages showing the same source page must agree exactly.
std::vector<PageSize> archivedSourceGeometry(const AnnotationSnapshot& snapshot,
                                             const std::string& source,
                                             const std::vector<PageSize>& pageSizes,
                                             uint32_t geometryMode);

// Nothing would be lost as a plain session file: no draft, no receipts, and exactly the source
// pages in order, unrotated and without stories.
bool canStoreAsBareSession(const AnnotationSnapshot& snapshot, uint64_t sourcePageCount);

}  // namespace quillary::drawing
