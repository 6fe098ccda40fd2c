#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_index_batch.h"
#include "drawing/store/annotation_object.h"

// One page's records: QLRYPGV1 (the page, its metadata blob and three page-level indexes by
// order, identity and sticky parent), QLRYITEM (a mark on a page at an order) and QLRYGRP1
// (a drawing group's page and member count). The document index names every page, mark and
// group too; every read checks that both agree.
namespace quillary::drawing {

inline constexpr size_t kAnnotationPagePayloadBytes = 61;
inline constexpr size_t kAnnotationItemPayloadBytes = 32;
inline constexpr size_t kAnnotationGroupPayloadBytes = 32;
inline constexpr size_t kAnnotationPageListBatch = 64;

struct AnnotationPageState {
  Uuid identity{};
  PageSize size;
  AnnotationObjectRef metadata;
  uint64_t itemCount = 0;
  uint64_t nextOrder = 0;
  std::optional<AnnotationObjectRef> orderIndex;
  std::optional<AnnotationObjectRef> identityIndex;
  std::optional<AnnotationObjectRef> stickyIndex;
  friend bool operator==(const AnnotationPageState&, const AnnotationPageState&) = default;
};

struct AnnotationPageItem {
  Uuid identity{};
  uint64_t order = 0;
  AnnotationObjectRef mark;
  friend bool operator==(const AnnotationPageItem&, const AnnotationPageItem&) = default;
};

// Throws "Invalid annotation page state".
void validateAnnotationPage(const AnnotationPageState& page);

AnnotationPageState readAnnotationPage(const AnnotationObjects& objects,
                                       const AnnotationObjectRef& ref, const Uuid& expected);
AnnotationObjectRef writeAnnotationPage(const AnnotationObjects& objects,
                                        const AnnotationPageState& page);

AnnotationPageItem readAnnotationPageItem(const AnnotationObjects& objects,
                                          const AnnotationPageState& page, const Uuid& expected,
                                          const AnnotationObjectRef& ref);
// The same with the page's order index given apart, as a command holds it with its changes.
AnnotationPageItem readAnnotationPageItem(const AnnotationObjects& objects,
                                          const AnnotationPageState& page,
                                          const AnnotationIndexBatch& orderIndex,
                                          const Uuid& expected, const AnnotationObjectRef& ref);
AnnotationObjectRef writeAnnotationPageItem(const AnnotationObjects& objects,
                                            const Uuid& page, uint64_t order,
                                            const AnnotationObjectRef& mark);

// The page's own catalog entry without drawings or story, as a one-page QUILLCAT file.
std::vector<uint8_t> pageMetadataBytes(const CatalogPage& page);

// A document's index read whole, in key order, for many lookups: the scan checks every node of
// the tree as a lookup checks the nodes on its path, so a lookup here answers as one there would.
class AnnotationDocumentEntries {
 public:
  AnnotationDocumentEntries(const AnnotationDocuments& documents,
                            const AnnotationCheckpoint& document);

  std::optional<AnnotationObjectRef> find(const AnnotationIndexKey& key) const;
  const std::vector<AnnotationIndexEntry>& entries() const { return entries_; }

 private:
  std::vector<AnnotationIndexEntry> entries_;
};

// A read-only view of one page of one document, used by one thread at a time.
class AnnotationPageView {
 public:
  // The objects, documents and entries are not owned and must outlive the view. With `entries`
  // (the same document's), its lookups stand for lookups in the document's index.
  AnnotationPageView(const AnnotationObjects* objects, const AnnotationDocuments* documents,
                     AnnotationCheckpoint document, const Uuid& page,
                     const AnnotationDocumentEntries* entries = nullptr);

  // None when the mark is not on this page (it may be on another).
  std::optional<AnnotationPageItem> findMark(const Uuid& mark) const;
  // At most 64 items in order from `start` (or after it).
  std::vector<AnnotationPageItem> listItems(uint64_t start, bool after) const;
  // The same, each item's mark record read once: `marks` is given the reader of each item's
  // mark, in the items' order.
  std::vector<AnnotationPageItem> listItems(uint64_t start, bool after,
                                            std::vector<AnnotationMarkReader>& marks) const;

  const AnnotationPageState& page() const { return page_; }
  const AnnotationCheckpoint& document() const { return document_; }

 private:
  // `known`, when it reads the mark the item names, stands for reading that mark again.
  std::optional<AnnotationPageItem> findMark(const Uuid& mark,
                                             const AnnotationMarkReader* known) const;

  std::optional<AnnotationObjectRef> findInDocument(const AnnotationIndexKey& key) const;

  const AnnotationObjects* objects_;
  const AnnotationDocuments* documents_;
  const AnnotationDocumentEntries* entries_;
  AnnotationCheckpoint document_;
  AnnotationPageState page_;
  // The page's index nodes as read, since every mark's lookup descends both indexes again.
  mutable AnnotationIndexNodes nodes_;
};

}  // namespace quillary::drawing
