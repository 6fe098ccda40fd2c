#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_object.h"
#include "drawing/workspace/annotation_workspace.h"

// One document's annotations as whole-document operations over the object store: opening
// (the replica exists, a remote root is adopted, or an archive is migrated), saving with
// detection of concurrent change, the checkpoint reference the app stores, restoring a
// candidate root and the legacy recoveries the document must remember byte for byte.
// Everything persistent lives in the store; every change ends in one compare-and-set of its
// root. Not synchronised: one operation at a time, from the owning session's worker.
namespace quillary::drawing {

struct AnnotationReplicaOpening {
  AnnotationSnapshot snapshot;
  AnnotationObjectRef root;
  uint32_t origin = 0;  // 0 existing, 1 remote root adopted, 2 archive migrated
};

inline constexpr uint32_t kReplicaExisting = 0;
inline constexpr uint32_t kReplicaAdopted = 1;
inline constexpr uint32_t kReplicaMigrated = 2;
inline constexpr uint64_t kRetainedRecoveryMaxBytes = 16777216;

class AnnotationReplica {
 public:
  // The objects and documents are not owned and must outlive the replica; `mode` is the
  // validation mode of every archive decoded (0 strict, 1 trusted).
  AnnotationReplica(const AnnotationObjects* objects, const AnnotationDocuments* documents,
                    std::vector<PageSize> pageSizes, uint32_t mode);
  AnnotationReplica(const AnnotationReplica&) = delete;
  AnnotationReplica& operator=(const AnnotationReplica&) = delete;

  AnnotationReplicaOpening open(std::span<const uint8_t> archive,
                                const std::optional<AnnotationObjectRef>& remoteRoot,
                                bool localRecoveryRequired,
                                std::span<const uint8_t> baselineArchive,
                                std::span<const uint8_t> legacyAdditions);
  AnnotationCheckpoint save(const AnnotationSnapshot& snapshot);
  // Saves, then answers the QLRYREF1 reference of the published document.
  std::vector<uint8_t> checkpointReference(const AnnotationSnapshot& snapshot);
  // Nothing is published; the workspace's cache follows the root.
  AnnotationSnapshot restoreAt(const AnnotationObjectRef& root);

  AnnotationCheckpoint retainLegacyRecovery(std::span<const uint8_t> archive);
  bool retainsLegacyRecovery(const std::string& digest);
  AnnotationCheckpoint retainRecoveriesFrom(const AnnotationObjectRef& root);

  const std::vector<PageSize>& pageSizes() const { return pageSizes_; }
  uint32_t mode() const { return mode_; }
  AnnotationWorkspace& workspace() { return workspace_; }

 private:
  bool applyAdditions(AnnotationSnapshot& snapshot, std::span<const uint8_t> additions) const;
  AnnotationSnapshot decode(std::span<const uint8_t> bytes) const;

  const AnnotationObjects* objects_;
  const AnnotationDocuments* documents_;
  std::vector<PageSize> pageSizes_;
  uint32_t mode_;
  AnnotationWorkspace workspace_;
};

// The QLRYREF1 text of one published root document: "QLRYREF1" and one JSON object without
// spaces, members in a fixed order, numbers in plain decimal.
std::string writeCheckpointReference(const AnnotationObjectScope& scope,
                                     const AnnotationObjectRef& root, uint64_t generation,
                                     const std::optional<std::string>& initialArchiveDigest);

// 64 lower-case hex digits as the 32 bytes of an index key, high nibble first.
AnnotationIndexKey retainedRecoveryKey(const std::string& digest);

}  // namespace quillary::drawing
