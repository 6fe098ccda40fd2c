#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_index_batch.h"
#include "drawing/store/annotation_object.h"

// Root documents (QLRYDOC1, kind 3) and the transactions that publish them: every change of
// a document's records is prepared into one new root and published by compare-and-set.
namespace quillary::drawing {

struct AnnotationCheckpoint {
  uint64_t generation = 0;  // 0 only for the empty document
  std::optional<AnnotationObjectRef> root;
  std::optional<AnnotationObjectRef> index;
  uint32_t readerFloor = 1;  // 1, or 2 once a workspace record is stored
  friend bool operator==(const AnnotationCheckpoint&, const AnnotationCheckpoint&) = default;
};

struct AnnotationSavepoint {
  std::shared_ptr<uint8_t> token;
  AnnotationIndexBatch index;
  uint32_t readerFloor = 1;
};

struct AnnotationCommit {
  uint32_t status = 0;  // 0 published, 1 already the store's root, 2 conflict
  AnnotationCheckpoint base;
  AnnotationCheckpoint committed;
};

AnnotationObjectRef writeAnnotationDocument(const AnnotationObjects& objects,
                                            const AnnotationCheckpoint& document);

class AnnotationTransaction;

class AnnotationDocuments {
 public:
  // The objects are not owned and must outlive the handle and its transactions.
  explicit AnnotationDocuments(const AnnotationObjects* objects)
      : objects_(objects), index_(objects) {}

  AnnotationCheckpoint current() const;
  AnnotationCheckpoint read(const AnnotationObjectRef& root) const;
  std::optional<AnnotationObjectRef> find(const AnnotationCheckpoint& document,
                                          const AnnotationIndexKey& key) const;
  std::vector<AnnotationIndexEntry> scan(const AnnotationCheckpoint& document,
                                         const AnnotationIndexKey& key, bool after) const;
  AnnotationTransaction begin(const std::optional<AnnotationObjectRef>& expected) const;
  AnnotationTransaction beginFromCandidate(const std::optional<AnnotationObjectRef>& expected,
                                           const AnnotationObjectRef& candidate) const;

  const AnnotationObjects* objects() const { return objects_; }
  const AnnotationIndex& index() const { return index_; }

 private:
  const AnnotationObjects* objects_;
  AnnotationIndex index_;
};

class AnnotationTransaction {
 public:
  AnnotationTransaction(AnnotationTransaction&& other) noexcept;
  AnnotationTransaction& operator=(AnnotationTransaction&& other);
  AnnotationTransaction(const AnnotationTransaction&) = delete;
  AnnotationTransaction& operator=(const AnnotationTransaction&) = delete;
  ~AnnotationTransaction() = default;

  void put(const AnnotationIndexEntry& entry);
  void erase(const AnnotationIndexKey& key);
  std::optional<AnnotationObjectRef> find(const AnnotationIndexKey& key) const;
  void raiseReaderFloor(uint32_t floor);
  AnnotationSavepoint savepoint() const;
  void rollback(AnnotationSavepoint savepoint);
  AnnotationCheckpoint prepare();
  AnnotationCommit commit();

  const AnnotationCheckpoint& base() const { return base_; }
  // The working document; its index's changed nodes are stored first.
  AnnotationCheckpoint working() const;
  bool prepared() const { return prepared_; }

 private:
  friend class AnnotationDocuments;
  AnnotationTransaction(AnnotationDocuments documents, AnnotationCheckpoint base);
  void requireChangeable() const;

  std::shared_ptr<uint8_t> token_;
  AnnotationDocuments documents_;
  AnnotationCheckpoint base_;
  AnnotationCheckpoint working_;  // its index is the batch's once prepared
  AnnotationIndexBatch index_;    // the working index's changes, stored at prepare
  bool prepared_ = false;
};

}  // namespace quillary::drawing
