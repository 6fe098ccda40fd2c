#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/records/annotation_page.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_migration_baseline.h"
#include "drawing/store/annotation_object.h"

// Moving a whole legacy archive (QLRYANNO or a bare QUILLARY file) into page records of an
// empty store, in one transaction, proven by reading everything back before it is handed over.
//
// QLRYIMP1 baseline (document index, singleton key 1), 16 bytes: 0 magic, 8 u64 legacy page
//   count 1..10000. Children: [the archive blob (<= 16 MiB), the legacy page list root].
// Legacy page list: an index from the order key of each legacy position 0..count-1 to
//   a QLRYPGID record, 24 bytes, no children: 0 magic, 8 the page identity.
namespace quillary::drawing {

inline constexpr size_t kLegacyPageIdentityBytes = 24;
inline constexpr size_t kLegacyPageListBatch = 64;
inline constexpr uint64_t kLegacyPageMetadataLimit = 4096;
inline constexpr std::string_view kLegacyBaselineMagic = "QLRYIMP1";
inline constexpr std::string_view kLegacyPageIdentityMagic = "QLRYPGID";

// What the archive is bound to: the objects' source and legacy namespaces and the SHA-256
// hex of the archive bytes.
struct AnnotationLegacyBinding {
  std::string source;
  std::string legacy;
  std::string archiveDigest;
};

struct LegacyPageEntry {
  uint64_t order = 0;
  Uuid page{};
  friend bool operator==(const LegacyPageEntry&, const LegacyPageEntry&) = default;
};

// Called once, after the baseline is put and before the transaction is prepared.
using LegacyMigrationCompletion =
    std::function<void(AnnotationTransaction&, const AnnotationSnapshot&)>;

// The transaction comes back prepared, not committed; the store's root is never touched.
AnnotationTransaction stageLegacyMigration(const AnnotationObjects& objects,
                                           const AnnotationDocuments& documents,
                                           std::span<const uint8_t> archive,
                                           const AnnotationLegacyBinding& binding,
                                           const std::vector<PageSize>& geometry, uint32_t mode,
                                           const LegacyMigrationCompletion& completion);

// At most 64 entries in position order, from `start` (or after it).
std::vector<LegacyPageEntry> listLegacyPages(const AnnotationMigrationBaseline& baseline,
                                             uint64_t start, bool after);
AnnotationBlobReader openLegacyArchive(const AnnotationMigrationBaseline& baseline);
CatalogPage readPageMetadata(const AnnotationObjects& objects,
                             const AnnotationDocuments& documents,
                             const AnnotationCheckpoint& document, const Uuid& page);
void verifyMark(const AnnotationObjects& objects, const AnnotationPageItem& item,
                const Mark& drawing, PageSize pageSize);
// The one-page, one-drawing session file two drawings are compared by, without the sticky
// parent (a child cannot stand in a session without its note; verifyMark compares the link).
std::vector<uint8_t> singleDrawingSessionBytes(const Mark& drawing, PageSize pageSize);
AnnotationObjectRef storeAnnotationBlob(const AnnotationObjects& objects,
                                        std::span<const uint8_t> bytes);
// The whole blob; "Invalid legacy migration metadata size" above the limit.
std::vector<uint8_t> boundedBlob(const AnnotationBlobReader& reader, uint64_t limit);
// The whole blob in a buffer reserved at its length; `tooLarge` above the limit, before any
// chunk is read.
std::vector<uint8_t> wholeBlob(const AnnotationBlobReader& reader, uint64_t limit,
                               const char* tooLarge);

AnnotationObjectRef writeLegacyPageIdentity(const AnnotationObjects& objects, const Uuid& page);
AnnotationObjectRef writeMigrationBaseline(const AnnotationObjects& objects, uint64_t pageCount,
                                           const AnnotationObjectRef& archive,
                                           const AnnotationObjectRef& pages);

// A stored mark as the drawing it holds: its record with the points and widths streamed back.
Mark readStoredMark(const AnnotationObjects& objects, const AnnotationObjectRef& mark,
                    PageSize pageSize);
// The same from the mark's checked record.
Mark readStoredMark(const AnnotationMarkReader& reader);
// The single page of a page's metadata catalog, which must be that page alone (identity and
// exact size) without drawings or story; else `mismatch`.
CatalogPage metadataPageOf(std::span<const uint8_t> metadata, const AnnotationPageState& page,
                           const char* mismatch);

}  // namespace quillary::drawing
