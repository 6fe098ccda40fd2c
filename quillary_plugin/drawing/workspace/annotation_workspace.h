#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_object.h"
#include "drawing/workspace/legacy_migration.h"

// The editable form of one document's annotations in the object store: page records for the
// pages and marks, workspace records for the page order, stories, receipts and draft. Restore
// proves that every record the document names belongs to the workspace; saving writes only
// what differs from the last restored or prepared document. One thread at a time.
namespace quillary::drawing {

// The document last restored or prepared, and the snapshot it holds.
struct WorkspaceCache {
  AnnotationCheckpoint checkpoint;
  AnnotationSnapshot snapshot;
};

class AnnotationWorkspace {
 public:
  // The objects and documents are not owned and must outlive the workspace. The objects'
  // source namespace is the source every snapshot is bound to; `mode` is the geometry mode of
  // the snapshot checks.
  AnnotationWorkspace(const AnnotationObjects* objects, const AnnotationDocuments* documents,
                      std::vector<PageSize> geometry, uint32_t mode);

  // Replaces the cache only when everything checked out.
  AnnotationSnapshot restore(const AnnotationCheckpoint& document);

  // Each returns a prepared, unpublished transaction and then holds it in the cache; on
  // failure the cache is as before.
  AnnotationTransaction prepareSave(const AnnotationSnapshot& snapshot,
                                    const std::optional<AnnotationObjectRef>& root);
  // Into an empty store; with a newer snapshot, that snapshot's changes go into the same
  // transaction on top of the migrated workspace.
  AnnotationTransaction prepareMigration(std::span<const uint8_t> archive,
                                         const AnnotationLegacyBinding& binding,
                                         const AnnotationSnapshot* newer);
  AnnotationTransaction prepareChanges(const AnnotationSnapshot& snapshot,
                                       const AnnotationCheckpoint& base,
                                       AnnotationTransaction transaction);
  // Writes the workspace records of the snapshot and puts the workspace record.
  void stageWorkspace(AnnotationTransaction& transaction, const AnnotationSnapshot& snapshot,
                      const std::optional<AnnotationCheckpoint>& base);

  const std::optional<WorkspaceCache>& cache() const { return cache_; }
  const std::vector<PageSize>& geometry() const { return geometry_; }
  uint32_t mode() const { return mode_; }

 private:
  // prepareChanges once the old page of every new page (null: a new page) and the old pages to
  // clear (identity order, with whether each was removed) are known.
  AnnotationTransaction writeChanges(const AnnotationSnapshot& snapshot,
                                     const AnnotationCheckpoint& base,
                                     AnnotationTransaction transaction,
                                     const std::vector<const SharedPage*>& oldOf,
                                     const std::vector<std::pair<Uuid, bool>>& cleared,
                                     const std::set<Uuid>& rewritten);

  const AnnotationObjects* objects_;
  const AnnotationDocuments* documents_;
  std::vector<PageSize> geometry_;
  uint32_t mode_;
  std::optional<WorkspaceCache> cache_;
};

// Every field equal, doubles with == (NaN never equal), the image by object.
bool sameMark(const Mark& a, const Mark& b);

}  // namespace quillary::drawing
