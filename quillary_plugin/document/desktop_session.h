#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/recovery_store.h"
#include "drawing/formats/annotation_object_ref.h"

// The open document of one editor and where its annotations live between runs: either one
// whole snapshot in the private recovery location of the session identity, beside the app's
// sync journal, or (object mode) sealed objects of a prepared annotation session. Used only on
// the editor's worker, but for the stores its snapshot writer runs on a thread of its own.
namespace quillary::desktop {

class DesktopDocument;
class DesktopAnnotationSession;
class SnapshotWriter;

inline constexpr uint32_t kSaveStateSaved = 0;
inline constexpr uint32_t kSaveStatePending = 1;
inline constexpr uint32_t kSaveStateSaving = 2;
inline constexpr uint32_t kSaveStateError = 3;
// The state reply's words, indexed by the value.
inline constexpr std::array<std::string_view, 4> kSaveStateWords{"saved", "pending", "saving",
                                                                 "error"};

inline constexpr uint32_t kRestoredFromNew = 0;
inline constexpr uint32_t kRestoredFromRemote = 1;
inline constexpr uint32_t kRestoredFromLocal = 2;
inline constexpr std::array<std::string_view, 3> kRestoredFromWords{"new", "remote", "local"};

inline constexpr size_t kDesktopIdentityPartMaxBytes = 512;
inline constexpr size_t kDesktopOpeningMaxSnapshotBytes = 16777216;  // 16 MiB
inline constexpr size_t kSyncJournalMaxBytes = 41943040;             // 40 MiB

struct DesktopSessionIdentityParts {
  std::string applicationId;
  std::string memberId;
  std::string documentId;
  std::string recoveryBranch;  // empty, or a lower-case hyphenated UUID
};

// "quillary-desktop-v2:", each part as "<byte length>:<part>:", the source digest, then the
// recovery branch. Parts of 1..512 bytes without NUL, else "Invalid desktop session identity".
std::string desktopSessionIdentity(const DesktopSessionIdentityParts& parts,
                                   std::string_view sourceDigest);

// "Desktop opening budget exceeded" for an empty PDF, one over 512 MiB or a snapshot over
// 16 MiB.
void checkDesktopOpeningBudget(size_t pdfBytes, size_t snapshotBytes);

struct DesktopCheckpoint {
  uint64_t revision = 0;  // of the page catalog the stored snapshot holds
  std::vector<uint8_t> bytes;
};

// Both absent when no journal is stored.
struct SyncJournalContent {
  std::optional<std::vector<uint8_t>> bytes;
  std::optional<std::string> digest;
};

// One document command: true when it changed something.
using DesktopDocumentCommand = std::function<bool(DesktopDocument&)>;

class DesktopSession {
 public:
  // Recovery-file mode. A stored local snapshot wins over `initialSnapshot`; a revision
  // preview opens no recovery location and stores nothing.
  DesktopSession(std::vector<uint8_t>&& pdf, const DesktopSessionIdentityParts& parts,
                 const RecoveryBackendFactory& backendFactory,
                 std::span<const uint8_t> initialSnapshot, bool readOnlyPreview,
                 bool accessSuspended, const std::string& password, bool requireLocalRecovery);
  // Object mode: annotations are opened from and saved to the prepared annotation session,
  // which must be of this identity and PDF. A revision preview shows a pinned candidate root.
  DesktopSession(std::vector<uint8_t>&& pdf, const DesktopSessionIdentityParts& parts,
                 std::shared_ptr<DesktopAnnotationSession> annotations,
                 std::span<const uint8_t> initialSnapshot,
                 const std::optional<drawing::AnnotationObjectRef>& initialObjectRoot,
                 bool readOnlyPreview, bool accessSuspended, const std::string& password,
                 bool requireLocalRecovery, std::span<const uint8_t> legacyAdditions);
  // Releases everything without saving: only close stores the final snapshot.
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  void requireUsable() const;
  DesktopDocument& document();
  bool apply(const DesktopDocumentCommand& command);
  void cancelGesture();
  DesktopCheckpoint persist();
  void recordSaveFailure();
  DesktopCheckpoint checkpoint();
  void save();
  // The same store without waiting for the disk: the snapshot is taken now and stored by the
  // snapshot writer (a recovery file, or the replica's objects and root), `saveState` stays
  // "saving" until settleBackgroundSave sees it stored (or failed). Every other store (save,
  // checkpoint, close) and the end of the session wait for the store in flight.
  void saveInBackground();
  // Waits for the snapshot writer; its stored digest becomes the next store's expectation.
  // Whoever reaches the annotation session outside this session waits here first.
  void drainBackgroundSave();
  // Takes the snapshot writer's outcome into `saveState`; true when that changed it.
  bool settleBackgroundSave();
  // Runs on the snapshot writer's thread after each of its writes; set before the first
  // saveInBackground.
  void setBackgroundSaveListener(std::function<void()> listener);
  void close();
  SyncJournalContent readSyncJournal();
  std::string writeSyncJournal(std::span<const uint8_t> bytes,
                               const std::optional<std::string>& expectedDigest);
  void setAccessSuspended(bool suspended);

  bool isOpen() const { return document_ != nullptr; }
  uint32_t saveState() const { return saveState_; }
  uint32_t restoredFrom() const { return restoredFrom_; }
  // Notes kept on this device could not be opened with the key and were set aside.
  bool localNotesSetAside() const;
  const std::string& saveError() const { return saveError_; }
  const std::optional<std::string>& lastDigest() const { return lastDigest_; }
  bool readOnlyPreview() const { return readOnlyPreview_; }
  bool accessSuspended() const { return accessSuspended_; }
  bool objectMode() const { return annotations_ != nullptr; }
  // The identity its notes are kept under (desktopSessionIdentity).
  const std::string& identity() const { return identity_; }

 private:
  void requireJournalAccess() const;
  struct EncodedSnapshot {
    uint64_t revision = 0;
    std::vector<uint8_t> bytes;
    std::string digest;
  };
  EncodedSnapshot encodeSnapshot();

  // Destroyed in reverse: the document goes before its annotation storage, and the snapshot
  // writer finishes before the location it writes to (a store in flight holds the annotation
  // session it writes to).
  // The backend, shared with the snapshot writer; the worker may reach it again from inside
  // its own store.
  std::recursive_mutex recoveryLock_;
  std::unique_ptr<RecoveryBackend> recovery_;
  std::unique_ptr<SnapshotWriter> writer_;
  std::function<void()> backgroundListener_;
  uint64_t awaitedWrite_ = 0;  // the writer's generation that settles "saving"
  std::shared_ptr<DesktopAnnotationSession> annotations_;
  std::unique_ptr<DesktopDocument> document_;
  std::optional<std::string> lastDigest_;  // the expected digest of the next store
  std::string identity_;
  uint32_t restoredFrom_ = kRestoredFromNew;
  bool localSetAside_ = false;
  uint32_t saveState_ = kSaveStateSaved;
  std::string saveError_;
  bool readOnlyPreview_ = false;
  bool accessSuspended_ = false;
  bool closing_ = false;
};

}  // namespace quillary::desktop
