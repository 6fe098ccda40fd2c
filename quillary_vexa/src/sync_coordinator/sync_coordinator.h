#pragma once

#include "controller/object_checkpoint.h"
#include "controller/controller_objects.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillary_vexa {

// The largest archive whole-archive sync sends.
constexpr qsizetype kQuillarySyncArchiveLimit = 16777216;

// One archive waiting for the server. The operation id stays fixed for the upload's life and
// is sent with every attempt, so the server can tell a retry from a new upload.
struct QuillarySyncUpload {
  QuillarySyncHead base;  // always the journal's head when the upload was made
  QString operation;      // lower-case UUID
  QString hash;           // lower-case hex SHA-256 of the archive
  QByteArray snapshot;    // the archive, a private copy
};

// Keeps the editor's annotations and the server's whole-archive head in step. The journal in
// engine storage remembers the head the local notes are based on and the pending upload, so a
// pending upload survives the process and goes out again, under its operation id, after the
// next `open`. Operations run one after another; a failure never blocks the next one.
// Conflicts (the server's head is not a successor of the journal's) are
// talvo::QuillarySyncConflict. Hashing and journal coding run on the background pool.
class QuillarySyncCoordinator {
 public:
  using FetchHead = std::function<QCoro::Task<QuillarySyncHead>()>;
  // Answers the revision the server gave the uploaded archive.
  using Upload = std::function<QCoro::Task<int64_t>(QuillarySyncUpload)>;

  QuillarySyncCoordinator(std::shared_ptr<QuillarySyncStorage> storage, FetchHead fetchHead,
                          Upload upload);
  ~QuillarySyncCoordinator();
  QuillarySyncCoordinator(const QuillarySyncCoordinator&) = delete;
  QuillarySyncCoordinator& operator=(const QuillarySyncCoordinator&) = delete;

  // Starts sync at the server's head. Only a `seeded` open (the local notes are still exactly
  // that head's archive) may start a journal where none is stored.
  QCoro::Task<void> open(QuillarySyncHead remote, bool seeded);
  // Makes the archive the pending upload when it differs from the head and nothing is pending.
  QCoro::Task<void> stage(QByteArray archive);
  // Uploads the pending archive, if any, once the server is seen at its base (else
  // QuillarySyncConflict); answers the upload that was pending.
  QCoro::Task<std::optional<QuillarySyncUpload>> flushPending();
  // Confirms the server did not move, uploads what is pending, then the archive if changed.
  QCoro::Task<void> synchronize(QByteArray archive);
  // Resolves a conflict: the archive becomes the successor of the reviewed server head.
  QCoro::Task<void> keepLocal(QByteArray archive, QuillarySyncHead reviewed);
  // The server's head for a conflict review: the same source and legacy as the journal's head,
  // at any revision (an older one when the server's notes were put back).
  QCoro::Task<QuillarySyncHead> reviewConflict();
  // Whether the archive is the journal head's and nothing is pending.
  QCoro::Task<bool> hasUnchangedCheckpoint(QByteArray archive);
  // Queued operations fail when their turn comes, running ones at their next check.
  void dispose();

  bool isOpened() const;
  bool isBusy() const;
  bool isDisposed() const;
  // The journal in force (after a successful write), if one was read or started.
  std::optional<QuillarySyncHead> journalHead() const;
  std::optional<QuillarySyncUpload> pendingUpload() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The file-level rules of whole-archive sync, exposed for their own tests.
namespace quillary_sync {

// The journal record: the head and the pending upload.
struct Record {
  QuillarySyncHead head;
  std::optional<QuillarySyncUpload> pending;
};

// FormatException "Invalid annotation sync head" unless the head keeps the head rules.
void validateHead(const QuillarySyncHead& head);
// The archive's lower-case hex SHA-256 after the archive checks (size, magic and version,
// embedded source hash, trailer); FormatException "Invalid annotation archive" otherwise.
QString snapshotHash(const QByteArray& archive, const QString& expectedSource);
// The "quillary-sync-1" journal text.
QByteArray encode(const Record& record);
// FormatException "Cannot read annotation sync history" for anything malformed.
Record decode(const QByteArray& bytes);

}  // namespace quillary_sync

}  // namespace quillary_vexa
