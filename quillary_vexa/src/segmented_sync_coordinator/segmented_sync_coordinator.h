#pragma once

#include "controller/object_checkpoint.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quillary_vexa {

namespace detail {
struct SegmentedSyncCore;
}

// What object sync needs of the editor's object-store session.
class QuillarySegmentedStorage {
 public:
  virtual ~QuillarySegmentedStorage() = default;
  // The stored object-sync journal; null when none was ever written.
  virtual QCoro::Task<std::optional<QByteArray>> readJournal() = 0;
  // Replaces the stored journal (1..8192 bytes).
  virtual QCoro::Task<void> writeJournal(QByteArray bytes) = 0;
  // The bytes of one object of the local tree.
  virtual QCoro::Task<QByteArray> readObject(QuillaryObjectRef reference) = 0;
};

// What object sync needs of the server. The server's own revision conflicts at `begin` and
// `commit`, and a moved object scope at `head`, arrive as QuillarySegmentedConflict.
class QuillarySegmentedRemote {
 public:
  virtual ~QuillarySegmentedRemote() = default;
  virtual QCoro::Task<QuillarySegmentedHead> head() = 0;
  // Opens an upload lease for the commit.
  virtual QCoro::Task<QString> begin(QuillaryObjectCommit commit) = 0;
  virtual QCoro::Task<bool> contains(QString lease, QuillaryObjectRef reference) = 0;
  // Completes only when the server's receipt names the same reference.
  virtual QCoro::Task<void> put(QString lease, QuillaryObjectRef reference, QByteArray bytes) = 0;
  // The server's new head.
  virtual QCoro::Task<QuillarySegmentedHead> commit(QString lease, QuillaryObjectCommit commit) = 0;
};

// The server's objects of one pinned head, for downloading a checkpoint.
class QuillarySegmentedObjectSource {
 public:
  virtual ~QuillarySegmentedObjectSource() = default;
  // One verified object of the pinned head.
  virtual QCoro::Task<QByteArray> fetchObject(QuillaryObjectRef reference) = 0;
};

enum class QuillarySegmentedStage {
  unchanged,              // the root is already the journal's head root
  staged,                 // a new commit was recorded
  olderOperationPending,  // an earlier commit is still outstanding; nothing was recorded
};
// "QuillarySegmentedStage.staged"
QString toString(QuillarySegmentedStage stage);

// A lower-case version 4 UUID with the RFC 4122 variant: operation ids and upload leases.
bool isQuillaryOperationId(const QString& text);

// Keeps the engine's object tree and the server's object head in step. A journal in engine
// storage holds the server head the local tree is based on and, while one is outstanding,
// the commit that makes a new local root the server's next head. Every operation but
// `dispose` runs on one serial queue, one request at a time.
class QuillarySegmentedSyncCoordinator {
 public:
  // Throws talvo::FormatException "Invalid annotation object scope" for a bad scope.
  QuillarySegmentedSyncCoordinator(QuillaryObjectScope scope,
                                   std::shared_ptr<QuillarySegmentedStorage> objects,
                                   std::shared_ptr<QuillarySegmentedRemote> remote);
  ~QuillarySegmentedSyncCoordinator();
  QuillarySegmentedSyncCoordinator(const QuillarySegmentedSyncCoordinator&) = delete;
  QuillarySegmentedSyncCoordinator& operator=(const QuillarySegmentedSyncCoordinator&) = delete;

  const QuillaryObjectScope& scope() const;
  // The session and the server this coordinator works on, for the steps around it
  // (promotion reads the object journal, a conflicted reader reads the server head).
  const std::shared_ptr<QuillarySegmentedStorage>& objects() const;
  const std::shared_ptr<QuillarySegmentedRemote>& remote() const;

  // Reads the stored journal; without one, `seeded` (the local tree is exactly the remote
  // head's) starts a journal at the remote head, else QuillarySegmentedConflict.
  QCoro::Task<void> open(QuillarySegmentedHead remoteHead, bool seeded);
  QCoro::Task<QuillarySegmentedStage> stage(QuillaryObjectRef root);
  // Sends what is outstanding, confirms that the server did not move, and commits the root
  // when it changed.
  QCoro::Task<void> synchronize(QuillaryObjectRef root);
  // Resolves a conflict by making the local root the successor of the reviewed server head.
  QCoro::Task<void> keepLocal(QuillaryObjectRef root, QuillarySegmentedHead reviewedHead);
  // The server's head for a conflict review: any valid head, also one older than the journal's.
  QCoro::Task<QuillarySegmentedHead> reviewConflict();
  QCoro::Task<bool> hasUnchangedCheckpoint(QuillaryObjectRef root);
  // Not queued: queued operations fail when their turn comes, running ones at their next
  // check, with "Annotation sync is closed". The stored journal stays as it is.
  void dispose();
  // The revision of the journal's head in force, if one was read or started.
  std::optional<int64_t> journalRevision() const;

 private:
  std::shared_ptr<detail::SegmentedSyncCore> core_;
};

}  // namespace quillary_vexa
