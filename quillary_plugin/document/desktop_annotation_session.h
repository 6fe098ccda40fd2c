#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/recovery_store.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/replica/annotation_replica.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/store/annotation_object.h"

// The object storage an editor prepares before it opens a document in object mode: the
// original recovery location of the session identity (where recovery-file mode kept its
// snapshot and the app's sync journal), the sealed object store of that identity and scope,
// and the replica over them. Shared by the editor and the object-mode session; used only on
// the editor's worker.
namespace quillary::desktop {

class RecoveryAnnotationStore;
struct SyncJournalContent;

inline constexpr size_t kOriginalRecoveryMaxBytes = 16777216;
inline constexpr size_t kLegacyMigrationInputMaxBytes = 16777216;

class DesktopAnnotationSession {
 public:
  DesktopAnnotationSession(std::string identity, drawing::AnnotationObjectScope scope,
                           std::vector<PageSize> pageSizes, const RecoveryBackendFactory& factory);
  ~DesktopAnnotationSession();
  DesktopAnnotationSession(const DesktopAnnotationSession&) = delete;
  DesktopAnnotationSession& operator=(const DesktopAnnotationSession&) = delete;

  bool matches(const std::string& identity, const std::string& sourceDigest) const;
  bool hasOriginalRecovery() const;
  std::optional<drawing::AnnotationObjectRef> currentRoot();
  const drawing::AnnotationObjects& objects() const;
  RecoveryAnnotationStore& store();
  // Whether notes kept on this device could not be opened with the key and were set aside.
  bool setAsideUnreadable() const;

  drawing::AnnotationReplicaOpening openReplica(
      std::span<const uint8_t> initialSnapshot,
      const std::optional<drawing::AnnotationObjectRef>& initialRoot, bool requireLocalRecovery,
      std::span<const uint8_t> legacyAdditions);
  drawing::AnnotationSnapshot validateCandidate(const drawing::AnnotationObjectRef& ref);
  // The QLRYREF1 reference of the saved snapshot.
  std::vector<uint8_t> save(const drawing::AnnotationSnapshot& snapshot);
  drawing::AnnotationObjectRef retainLegacyRecovery(std::span<const uint8_t> bytes);
  drawing::AnnotationObjectRef retainRecoveriesFrom(const drawing::AnnotationObjectRef& ref);
  SyncJournalContent readLegacySyncJournal();
  std::string writeLegacySyncJournal(std::span<const uint8_t> bytes,
                                     const std::optional<std::string>& expectedDigest);

  const std::string& identity() const;
  const drawing::AnnotationObjectScope& scope() const;
  const std::vector<PageSize>& pageSizes() const;

  struct Impl;

 private:
  void loadOriginalRecovery();
  void requireCandidate(const drawing::AnnotationObjectRef& ref);

  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::desktop
