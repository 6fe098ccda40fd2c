/*
 * Turns a decoded legacy archive into page records and checks the stored result against the
 * decoded catalog. stageLegacyMigration drives it: for each page it stores metadata, marks and an
 * entry in an ordered page list, then ties that list and the archive's own bytes together in a
 * baseline record, lets the caller add to the transaction, and prepares it. Only a prepared
 * checkpoint can be read back, so the checks come last, going through the same listing and reading
 * functions the header offers to others. A failed check throws quillary::Error, and the
 * transaction is then not handed over.
 */
#include "drawing/workspace/legacy_migration.h"

#include <algorithm>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/formats/session_file.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_index_batch.h"
#include "drawing/workspace/workspace_records.h"

namespace quillary::drawing {
namespace {

constexpr char kNamespaceMismatch[] = "Legacy annotation migration namespace or head mismatch";

// Walks every legacy page of the prepared document against the catalog, in position order.
void verifyLegacyPages(const AnnotationObjects& objects, const AnnotationDocuments& documents,
                       const AnnotationMigrationBaseline& baseline, const PageCatalog& catalog) {
  const PageList& pages = catalog.pages();
  // Counts pages across batches and must equal each entry's stored position, so a gap, repeat or
  // swap is caught: positions 0 and 2 fail at the second entry, where k is 1.
  uint64_t k = 0;
  std::vector<LegacyPageEntry> batch = listLegacyPages(baseline, 0, false);
  while (!batch.empty()) {
    for (const LegacyPageEntry& entry : batch) {
      // An entry past the catalog's last page is a page out of order like any other.
      if (entry.order != k || k >= pages.size() || entry.page != pages[k]->identity) {
        throw Error("Migrated page order changed");
      }
      const CatalogPage& page = *pages[k];
      // Both sides go through the same encoder, so the comparison covers whatever the metadata
      // encoding carries, without a field list to keep up to date here.
      if (pageMetadataBytes(page) !=
          pageMetadataBytes(readPageMetadata(objects, documents, baseline.document, page.identity))) {
        throw Error("Migrated page metadata changed");
      }
      const AnnotationPageView view(&objects, &documents, baseline.document, page.identity);
      // Runs on across item batches; restarting it for a batch would compare later items with the
      // page's first drawings.
      uint64_t j = 0;
      std::vector<AnnotationPageItem> items = view.listItems(0, false);
      while (!items.empty()) {
        for (const AnnotationPageItem& item : items) {
          if (j >= page.drawings.size() || item.identity != page.drawings[j].identity) {
            throw Error("Migrated drawing order or identity changed");
          }
          verifyMark(objects, item, page.drawings[j], page.size);
          ++j;
        }
        // Resumes strictly after the last item seen. Passing false here would return that item
        // again, and the identity check would fail.
        items = view.listItems(items.back().order, true);
      }
      // The first test catches a list that ends early, the second a page record whose own count
      // disagrees with the items actually listed.
      if (j != page.drawings.size() || j != view.page().itemCount) {
        throw Error("Migration omitted a drawing");
      }
      ++k;
    }
    batch = listLegacyPages(baseline, batch.back().order, true);
  }
  // Entries beyond the catalog were refused above, so this catches a short list: two entries for
  // three pages leave k at 2. The store had no root when staging began, so a root here means
  // something was committed meanwhile.
  if (k != pages.size() || documents.current().root) {
    throw Error("Migration was incomplete or document changed");
  }
}

}  // namespace

AnnotationObjectRef storeAnnotationBlob(const AnnotationObjects& objects,
                                        std::span<const uint8_t> bytes) {
  AnnotationBlobWriter writer(&objects);
  writer.write(bytes);
  return writer.finish();
}

std::vector<uint8_t> boundedBlob(const AnnotationBlobReader& reader, uint64_t limit) {
  return wholeBlob(reader, limit, "Invalid legacy migration metadata size");
}

std::vector<uint8_t> wholeBlob(const AnnotationBlobReader& reader, uint64_t limit,
                               const char* tooLarge) {
  // Checked before the reserve below, so a stored length above the limit never leads to an
  // allocation of that size.
  if (reader.total() > limit) throw Error(tooLarge);
  std::vector<uint8_t> bytes;
  bytes.reserve(reader.total());
  reader.visit([&bytes](std::span<const uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  });
  return bytes;
}

std::vector<uint8_t> singleDrawingSessionBytes(const Mark& drawing, PageSize pageSize) {
  SessionContents contents;
  // Both sides of a comparison get this same source string, so a difference in the bytes can come
  // only from the drawing or the page size.
  contents.source = std::string(64, '0');
  contents.pages = {pageSize};
  contents.drawings = {drawing};
  // A drawing written on a sticky note cannot stand alone in a session without its note; the
  // link is compared on its own, so the session holds the drawing without it, as the mark
  // record's own metadata session does.
  contents.drawings.front().stickyParent = Uuid{};
  return encodeDrawingSession(contents);
}

Mark readStoredMark(const AnnotationObjects& objects, const AnnotationObjectRef& mark,
                    PageSize pageSize) {
  return readStoredMark(AnnotationMarkReader(objects, mark, pageSize));
}

Mark readStoredMark(const AnnotationMarkReader& reader) {
  Mark drawing = reader.mark();
  // The samples are appended piece by piece below, so both lists must start empty, or anything the
  // record brought along would stand in front of them.
  drawing.points.clear();
  drawing.widthProfile.clear();
  drawing.points.reserve(reader.sampleCount());
  if (reader.hasWidths()) drawing.widthProfile.reserve(reader.sampleCount());
  reader.visitSamples([&drawing](std::span<const Point> points, std::span<const double> widths) {
    drawing.points.insert(drawing.points.end(), points.begin(), points.end());
    drawing.widthProfile.insert(drawing.widthProfile.end(), widths.begin(), widths.end());
  });
  return drawing;
}

void verifyMark(const AnnotationObjects& objects, const AnnotationPageItem& item,
                const Mark& drawing, PageSize pageSize) {
  const Mark stored = readStoredMark(objects, item.mark, pageSize);
  // Needed as a separate test because the session bytes compared next have the parent cleared on
  // both sides; a changed link would pass there unnoticed.
  if (stored.stickyParent != drawing.stickyParent) throw Error("Migrated sticky ownership changed");
  if (singleDrawingSessionBytes(stored, pageSize) != singleDrawingSessionBytes(drawing, pageSize)) {
    throw Error("Migrated drawing changed");
  }
}

CatalogPage metadataPageOf(std::span<const uint8_t> metadata, const AnnotationPageState& page,
                           const char* mismatch) {
  const PageCatalog catalog = decodePageCatalog(
      metadata, {kCatalogDefaultHistoryEntries, kCatalogDefaultHistoryBytes});
  if (catalog.pages().size() != 1) throw Error(mismatch);
  const CatalogPage& entry = *catalog.pages().front();
  // Sizes must match exactly, with no tolerance: a width of 600 against 600.5 is refused, and so
  // is NaN, which equals nothing. Drawings are refused because they are kept as mark records, not
  // in the metadata.
  if (entry.identity != page.identity || !entry.drawings.empty() || entry.textStory ||
      !(entry.size.width == page.size.width) || !(entry.size.height == page.size.height)) {
    throw Error(mismatch);
  }
  // Returned as a copy, since entry refers into a catalog that ends with this function.
  return entry;
}

// Finds the page's record in the given checkpoint, loads the metadata blob it points to, and holds
// the blob's identity and size against that same record. Blobs over kLegacyPageMetadataLimit are
// refused before they are read.
CatalogPage readPageMetadata(const AnnotationObjects& objects,
                             const AnnotationDocuments& documents,
                             const AnnotationCheckpoint& document, const Uuid& page) {
  const AnnotationPageView view(&objects, &documents, document, page);
  const std::vector<uint8_t> metadata =
      boundedBlob(AnnotationBlobReader(&objects, view.page().metadata), kLegacyPageMetadataLimit);
  return metadataPageOf(metadata, view.page(),
                        "Migrated page metadata does not match drawing ownership");
}

// Each entry is checked in full before it is returned: key shape, position range, identity record,
// and that the document really has that page. An empty result means there is nothing further,
// which is how verifyLegacyPages ends its loop.
std::vector<LegacyPageEntry> listLegacyPages(const AnnotationMigrationBaseline& baseline,
                                             uint64_t start, bool after) {
  const AnnotationObjects& objects = *baseline.objects;
  const AnnotationIndex index(&objects);
  std::vector<LegacyPageEntry> entries;
  for (const AnnotationIndexEntry& entry :
       index.scan(baseline.pages, annotationOrderKey(start), after)) {
    // The position sits in the last 8 of the key's 32 bytes; the 24 before it must be zero, or a
    // different key could read as the same position.
    if (!std::all_of(entry.key.begin(), entry.key.begin() + 24, [](uint8_t b) { return b == 0; })) {
      throw Error("Invalid legacy migration page order");
    }
    uint64_t position = 0;
    // Reads the bytes most significant first: a key ending in 1, 2 with zeros before gives 1 * 256
    // + 2 = 258.
    for (size_t i = 24; i < 32; ++i) position = (position << 8) | entry.key[i];
    if (position >= baseline.pageCount) throw Error("Legacy migration page order exceeds count");
    const AnnotationObject object = objects.read(entry.ref);
    // The exact size matters for the copy below: 24 bytes less the 8 of the magic leave just the
    // 16 that fill the identity.
    if (object.kind != kAnnotationInnerObject ||
        object.payload.size() != kLegacyPageIdentityBytes || !object.children.empty() ||
        !hasPrefix(object.payload, kLegacyPageIdentityMagic)) {
      throw Error("Invalid legacy migration page reference");
    }
    Uuid page{};
    std::copy(object.payload.begin() + 8, object.payload.end(), page.begin());
    if (isNilIdentity(page) ||
        !baseline.documents->find(baseline.document, annotationPageKey(page))) {
      throw Error("Legacy migration page identity mismatch");
    }
    const AnnotationPageView view(&objects, baseline.documents, baseline.document, page);
    entries.push_back({position, page});
  }
  return entries;
}

AnnotationBlobReader openLegacyArchive(const AnnotationMigrationBaseline& baseline) {
  return AnnotationBlobReader(baseline.objects, baseline.archive);
}

// Writes 8 bytes of magic and 16 of identity, with no children. listLegacyPages insists on this
// exact shape, so the two have to change together.
AnnotationObjectRef writeLegacyPageIdentity(const AnnotationObjects& objects, const Uuid& page) {
  std::vector<uint8_t> payload;
  payload.reserve(kLegacyPageIdentityBytes);
  desktop::ByteWriter out(payload);
  out.text(kLegacyPageIdentityMagic);
  out.identity(page);
  return objects.put(kAnnotationInnerObject, payload, {});
}

AnnotationObjectRef writeMigrationBaseline(const AnnotationObjects& objects, uint64_t pageCount,
                                           const AnnotationObjectRef& archive,
                                           const AnnotationObjectRef& pages) {
  std::vector<uint8_t> payload;
  payload.reserve(16);
  desktop::ByteWriter out(payload);
  out.text(kLegacyBaselineMagic);
  out.u64(pageCount);
  // The order of the children is part of the format: archive first, page list second.
  return objects.put(kAnnotationInnerObject, payload, {archive, pages});
}

AnnotationTransaction stageLegacyMigration(const AnnotationObjects& objects,
                                           const AnnotationDocuments& documents,
                                           std::span<const uint8_t> archive,
                                           const AnnotationLegacyBinding& binding,
                                           const std::vector<PageSize>& geometry, uint32_t mode,
                                           const LegacyMigrationCompletion& completion) {
  // Runs before anything is written. The store must have no root yet, and the binding must name
  // this scope and the digest of these very bytes; all four failures share one message.
  if (objects.root() || binding.source != objects.scope().source ||
      binding.legacy != objects.scope().legacy || sha256Hex(archive) != binding.archiveDigest) {
    throw Error(kNamespaceMismatch);
  }
  const AnnotationSnapshot snapshot =
      decodeAnnotationSnapshot(archive, binding.source, geometry, mode);
  // The result is dropped; the call matters here only for throwing when the geometry does not fit
  // the snapshot.
  archivedSourceGeometry(snapshot, binding.source, geometry, mode);

  AnnotationTransaction transaction = documents.begin(std::nullopt);
  AnnotationIndexBatch pageList(&objects, std::nullopt);
  const PageList& pages = snapshot.catalog.pages();
  for (size_t i = 0; i < pages.size(); ++i) {
    const CatalogPage& page = *pages[i];
    const AnnotationObjectRef metadata = storeAnnotationBlob(objects, pageMetadataBytes(page));
    // The transaction moves into the command and comes back from finish(). In between, the local
    // one is moved-from and must not be used.
    AnnotationPageCommand command = AnnotationPageCommand::create(
        &objects, std::move(transaction), page.identity, page.size, metadata);
    // Marks go in catalog order, the order verifyLegacyPages expects when it lists the page's
    // items.
    for (const Mark& drawing : page.drawings) command.addMark(drawing);
    transaction = command.finish();
    if (!transaction.find(annotationPageKey(page.identity))) {
      throw Error("Migration page staging failed");
    }
    // The loop index is the stored position, so the list runs from 0 to count - 1 without gaps.
    // Entries gather in the batch, and the list's root exists only once write() is called after
    // the loop.
    pageList.put({annotationOrderKey(i), writeLegacyPageIdentity(objects, page.identity)});
  }
  const AnnotationObjectRef archiveBlob = storeAnnotationBlob(objects, archive);
  transaction.put({annotationSingletonKey(1),
                   writeMigrationBaseline(objects, pages.size(), archiveBlob, *pageList.write())});
  // May be empty. Running it before prepare() puts the caller's records into the same checkpoint
  // as the pages, so they are committed together or not at all.
  if (completion) completion(transaction, snapshot);
  const AnnotationCheckpoint prepared = transaction.prepare();

  // Opened on the prepared checkpoint, so what follows tests what the store gives back, not the
  // values still in memory.
  const AnnotationMigrationBaseline baseline(&objects, &documents, prepared);
  if (!std::ranges::equal(boundedBlob(openLegacyArchive(baseline), kLegacyMigrationMaxArchiveBytes),
                          archive)) {
    throw Error("Legacy migration recovery archive changed");
  }
  verifyLegacyPages(objects, documents, baseline, snapshot.catalog);
  return transaction;
}

}  // namespace quillary::drawing
