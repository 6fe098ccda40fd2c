/*
 * Stores a page and its items as small records and reads them back, checking each link from both
 * ends. A page record refers to its metadata and up to three indexes; an item record ties one mark
 * to a page and an order. AnnotationPageView finds the page through the document index, then
 * resolves marks by identity or lists them by order. Both ways meet in readItem, which requires
 * the item, the mark and the order index to agree. The view keeps index nodes in a cache shared by
 * its lookups.
 */
#include "drawing/records/annotation_page.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/session/drawing_session.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_index.h"

namespace quillary::drawing {
namespace {

constexpr char kPageMagic[] = "QLRYPGV1";
constexpr char kItemMagic[] = "QLRYITEM";

// The length test keeps memcmp inside the payload; the terminating zero of the magic is not
// compared.
bool hasMagic(const std::vector<uint8_t>& payload, const char* magic) {
  return payload.size() >= 8 && std::memcmp(payload.data(), magic, 8) == 0;
}

// Every field of the record was length-checked before these reads.
uint64_t fieldAt(const std::vector<uint8_t>& payload, size_t offset, size_t width) {
  return readLittleEndian(std::span(payload).subspan(offset, width));
}

// Does no length check of its own, so callers verify the payload size first.
Uuid identityAt(const std::vector<uint8_t>& payload, size_t offset) {
  Uuid id{};
  std::memcpy(id.data(), payload.data() + offset, id.size());
  return id;
}

}  // namespace

// Order and identity indexes exist exactly when the page has items, and a sticky index only then.
// Orders lie below nextOrder and may have gaps, so 3 items with nextOrder 5 is valid, while 5
// items with nextOrder 3 is not.
void validateAnnotationPage(const AnnotationPageState& page) {
  const bool valid = !isNilIdentity(page.identity) && pageSizeInRange(page.size) &&
                     page.metadata.kind == kAnnotationInnerObject &&
                     page.orderIndex.has_value() == (page.itemCount != 0) &&
                     page.identityIndex.has_value() == (page.itemCount != 0) &&
                     page.itemCount <= page.nextOrder &&
                     (page.itemCount != 0 || !page.stickyIndex.has_value());
  if (!valid) throw Error("Invalid annotation page state");
}

AnnotationObjectRef writeAnnotationPage(const AnnotationObjects& objects,
                                        const AnnotationPageState& page) {
  validateAnnotationPage(page);
  std::vector<uint8_t> payload;
  payload.reserve(kAnnotationPagePayloadBytes);
  desktop::ByteWriter out(payload);
  out.text(kPageMagic);
  out.u32(1);
  out.identity(page.identity);
  out.f64(page.size.width);
  out.f64(page.size.height);
  out.u64(page.itemCount);
  out.u64(page.nextOrder);
  std::vector<AnnotationObjectRef> children{page.metadata};
  uint8_t flags = 0;
  // Position in this array is both the flag bit and the order of the children, so it must match
  // the array in readAnnotationPage. With order and identity indexes only, flags is 3 and the
  // children are metadata, order, identity.
  const std::optional<AnnotationObjectRef>* indexes[3] = {&page.orderIndex, &page.identityIndex,
                                                          &page.stickyIndex};
  for (uint8_t bit = 0; bit < 3; ++bit) {
    if (!indexes[bit]->has_value()) continue;
    flags |= static_cast<uint8_t>(1u << bit);
    children.push_back(**indexes[bit]);
  }
  out.u8(flags);
  return objects.put(kAnnotationInnerObject, payload, children);
}

// The caller passes the identity it looked up, so a valid record of a different page is refused as
// well.
AnnotationPageState readAnnotationPage(const AnnotationObjects& objects,
                                       const AnnotationObjectRef& ref, const Uuid& expected) {
  const AnnotationObject object = objects.read(ref);
  const std::vector<uint8_t>& payload = object.payload;
  if (object.kind != kAnnotationInnerObject || payload.size() != kAnnotationPagePayloadBytes ||
      object.children.empty() || !hasMagic(payload, kPageMagic) || fieldAt(payload, 8, 4) != 1) {
    throw Error("Unsupported annotation page record");
  }
  AnnotationPageState page;
  page.identity = identityAt(payload, 12);
  if (page.identity != expected) throw Error("Annotation page identity mismatch");
  // The fixed fields start after magic (8), version (4) and identity (16), at offset 28.
  const std::span<const uint8_t> fields = std::span(payload).subspan(28);
  desktop::ByteReader in(fields, "Unsupported annotation page record");
  page.size.width = in.f64();
  page.size.height = in.f64();
  page.itemCount = in.u64();
  page.nextOrder = in.u64();
  const uint8_t flags = in.u8();
  // Only three bits have a meaning; a higher one would name an index that the loop below ignores.
  if (flags > 7) throw Error("Invalid annotation page index flags");
  page.metadata = object.children[0];
  size_t next = 1;
  std::optional<AnnotationObjectRef>* indexes[3] = {&page.orderIndex, &page.identityIndex,
                                                    &page.stickyIndex};
  for (uint8_t bit = 0; bit < 3; ++bit) {
    if ((flags & (1u << bit)) == 0) continue;
    // Each set bit uses up the next child. A flag without a child left for it, or with one of the
    // wrong kind, fails here.
    if (next >= object.children.size() ||
        object.children[next].kind != kAnnotationInnerObject) {
      throw Error("Invalid annotation page index");
    }
    *indexes[bit] = object.children[next++];
  }
  // The opposite case: children that no flag accounts for.
  if (next != object.children.size()) throw Error("Invalid annotation page children");
  validateAnnotationPage(page);
  // Built only for what its constructor does with the reference; the page metadata is not decoded
  // here.
  const AnnotationBlobReader metadata(&objects, page.metadata);
  return page;
}

// Checks nothing about the order or the mark. The reading side tests the order against nextOrder
// and against the order index.
AnnotationObjectRef writeAnnotationPageItem(const AnnotationObjects& objects,
                                            const Uuid& page, uint64_t order,
                                            const AnnotationObjectRef& mark) {
  std::vector<uint8_t> payload;
  payload.reserve(kAnnotationItemPayloadBytes);
  desktop::ByteWriter out(payload);
  out.text(kItemMagic);
  out.identity(page);
  out.u64(order);
  return objects.put(kAnnotationInnerObject, payload, {mark});
}

AnnotationPageItem readAnnotationPageItem(const AnnotationObjects& objects,
                                          const AnnotationPageState& page, const Uuid& expected,
                                          const AnnotationObjectRef& ref) {
  return readAnnotationPageItem(objects, page, AnnotationIndexBatch(&objects, page.orderIndex),
                                expected, ref);
}

namespace {

// `known`, when it reads the mark the item names, stands for reading that mark again: the
// record is immutable, so a second read of its address checks the same bytes.
AnnotationPageItem readItem(const AnnotationObjects& objects, const AnnotationPageState& page,
                            const AnnotationIndexBatch& orderIndex, const Uuid& expected,
                            const AnnotationObjectRef& ref, const AnnotationMarkReader* known) {
  const AnnotationObject object = objects.read(ref);
  const std::vector<uint8_t>& payload = object.payload;
  if (object.kind != kAnnotationInnerObject || payload.size() != kAnnotationItemPayloadBytes ||
      object.children.size() != 1 || !hasMagic(payload, kItemMagic)) {
    throw Error("Invalid annotation mark lookup");
  }
  // The item stores its page at offset 8 and its order at offset 24, so an item record of another
  // page is caught even if an index points to it.
  if (identityAt(payload, 8) != page.identity) {
    throw Error("Annotation mark page ownership mismatch");
  }
  const uint64_t order = fieldAt(payload, 24, 8);
  if (order >= page.nextOrder) throw Error("Invalid annotation mark order");
  const AnnotationObjectRef& mark = object.children[0];
  // Declared outside the expression because reader may refer into it and is used until the return.
  // It stays empty when the known reader fits.
  std::optional<AnnotationMarkReader> own;
  const AnnotationMarkReader& reader =
      known != nullptr && known->ref() == mark ? *known : own.emplace(objects, mark, page.size);
  if (reader.mark().identity != expected) throw Error("Annotation mark identity mismatch");
  // The order must lead back to the same mark. A missing key gives an empty result, which also
  // differs from the mark and throws.
  if (orderIndex.find(annotationOrderKey(order)) != mark) {
    throw Error("Annotation mark indices disagree");
  }
  return {expected, order, mark};
}

}  // namespace

// Takes the order index from the caller and not from page, so the two may differ while changes are
// pending.
AnnotationPageItem readAnnotationPageItem(const AnnotationObjects& objects,
                                          const AnnotationPageState& page,
                                          const AnnotationIndexBatch& orderIndex,
                                          const Uuid& expected, const AnnotationObjectRef& ref) {
  return readItem(objects, page, orderIndex, expected, ref, nullptr);
}

// Copies five chosen fields into a fresh entry. A field added to CatalogPage is left out of the
// metadata until it is copied here too.
std::vector<uint8_t> pageMetadataBytes(const CatalogPage& page) {
  CatalogPage entry;
  entry.identity = page.identity;
  entry.size = page.size;
  entry.backing = page.backing;
  entry.quarterTurns = page.quarterTurns;
  entry.bookmarked = page.bookmarked;
  std::vector<CatalogPage> pages;
  pages.push_back(std::move(entry));
  const PageCatalog catalog(std::move(pages),
                            {kCatalogDefaultHistoryEntries, kCatalogDefaultHistoryBytes}, 0);
  return encodePageCatalog(catalog);
}

// Loads the index batch by batch until a scan returns nothing. The whole index then stays in
// memory, and later changes to the document are not seen.
AnnotationDocumentEntries::AnnotationDocumentEntries(const AnnotationDocuments& documents,
                                                     const AnnotationCheckpoint& document) {
  std::vector<AnnotationIndexEntry> batch = documents.scan(document, AnnotationIndexKey{}, false);
  while (!batch.empty()) {
    entries_.insert(entries_.end(), batch.begin(), batch.end());
    // Continues strictly after the last key; an inclusive scan would return that entry again and
    // the loop would not end.
    batch = documents.scan(document, batch.back().key, true);
  }
}

// Binary search, which relies on the scans having delivered the keys in ascending order.
// lower_bound stops at the first key not below the wanted one, so equality still has to be tested.
std::optional<AnnotationObjectRef> AnnotationDocumentEntries::find(
    const AnnotationIndexKey& key) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const AnnotationIndexEntry& entry, const AnnotationIndexKey& k) { return entry.key < k; });
  if (found == entries_.end() || found->key != key) return std::nullopt;
  return found->ref;
}

// The lookup in the body uses the document and entries members, so they are set in the initializer
// list. A view exists only for a page that was found and passed its checks.
AnnotationPageView::AnnotationPageView(const AnnotationObjects* objects,
                                       const AnnotationDocuments* documents,
                                       AnnotationCheckpoint document, const Uuid& page,
                                       const AnnotationDocumentEntries* entries)
    : objects_(objects), documents_(documents), entries_(entries), document_(std::move(document)) {
  if (isNilIdentity(page)) throw Error("Invalid annotation page identity");
  const std::optional<AnnotationObjectRef> found = findInDocument(annotationPageKey(page));
  if (!found) throw Error("Annotation page does not exist");
  page_ = readAnnotationPage(*objects_, *found, page);
}

std::optional<AnnotationPageItem> AnnotationPageView::findMark(const Uuid& mark) const {
  return findMark(mark, nullptr);
}

// Looks the identity up in the page's index and in the document's; both must give the same item
// reference before the item is read.
std::optional<AnnotationPageItem> AnnotationPageView::findMark(
    const Uuid& mark, const AnnotationMarkReader* known) const {
  if (isNilIdentity(mark)) throw Error("Invalid annotation mark identity");
  const AnnotationIndex index(objects_, &nodes_);
  const std::optional<AnnotationObjectRef> onPage =
      index.find(page_.identityIndex, annotationIdentityKey(mark));
  const std::optional<AnnotationObjectRef> inDocument = findInDocument(annotationMarkKey(mark));
  // A mark known only to the document belongs elsewhere and is simply not found. A page entry that
  // the document lacks or gives differently is a contradiction and throws. Two empty results are
  // equal and fall through to the next test.
  if (onPage != inDocument) {
    if (onPage) throw Error("Annotation document identity ownership mismatch");
    return std::nullopt;
  }
  if (!onPage) return std::nullopt;
  return readItem(*objects_, page_, AnnotationIndexBatch(objects_, page_.orderIndex, &nodes_), mark,
                  *onPage, known);
}

// With entries the answer comes from memory, otherwise from a lookup in the stored index; callers
// do not notice which.
std::optional<AnnotationObjectRef> AnnotationPageView::findInDocument(
    const AnnotationIndexKey& key) const {
  return entries_ != nullptr ? entries_->find(key) : documents_->find(document_, key);
}

std::vector<AnnotationPageItem> AnnotationPageView::listItems(uint64_t start, bool after) const {
  std::vector<AnnotationMarkReader> marks;
  return listItems(start, after, marks);
}

// To continue a listing, pass the order of the last item with after set to true. If a check throws
// midway, marks may hold the readers of the items accepted so far.
std::vector<AnnotationPageItem> AnnotationPageView::listItems(
    uint64_t start, bool after, std::vector<AnnotationMarkReader>& marks) const {
  const AnnotationIndex index(objects_, &nodes_);
  std::vector<AnnotationPageItem> items;
  marks.clear();
  for (const AnnotationIndexEntry& entry :
       index.scan(page_.orderIndex, annotationOrderKey(start), after)) {
    // An order key is 32 bytes with the number in the last 8, so anything in the first 24 means
    // this is not an order key.
    for (size_t i = 0; i < 24; ++i) {
      if (entry.key[i] != 0) throw Error("Invalid annotation order key");
    }
    uint64_t order = 0;
    // The order is stored high byte first, unlike the little-endian payload fields, so that
    // comparing keys byte by byte also sorts by number. Last bytes 1 and 4 give 260.
    for (size_t i = 24; i < 32; ++i) order = (order << 8) | entry.key[i];
    if (order >= page_.nextOrder) throw Error("Invalid annotation page order");
    AnnotationMarkReader reader(*objects_, entry.ref, page_.size);
    // Goes the other way round: from the mark's identity through both identity lookups to the
    // item. Passing the reader saves readItem from opening the same mark again.
    const std::optional<AnnotationPageItem> item = findMark(reader.mark().identity, &reader);
    // The item found by identity must carry the order and the mark this scan started from,
    // otherwise the two page indexes describe different items.
    if (!item || item->order != order || item->mark != entry.ref) {
      throw Error("Annotation page lookup mismatch");
    }
    items.push_back(*item);
    // Moved only now, because findMark used the reader through a pointer until it returned. Both
    // vectors grow together, so equal positions belong together.
    marks.push_back(std::move(reader));
  }
  return items;
}

}  // namespace quillary::drawing
