/*
 * Connects the generic sync coordinator to the reader repository. createQuillarySync builds two
 * callbacks, one that fetches the server head and one that saves a pending upload, and the
 * coordinator decides when to run them. The legacy sync class then forwards the screen's calls to
 * that coordinator.
 */
#include "platform/quillary/talvo_reader_sync.h"

#include "platform/quillary/quillary_repository.h"
#include "sync_coordinator/sync_coordinator.h"

namespace talvo {

namespace {

using quillary_vexa::QuillarySyncHead;
using quillary_vexa::QuillarySyncUpload;

// Filled by position, so the order must follow the fields of QuillarySyncHead.
QuillarySyncHead syncHeadOf(const QuillaryRemoteHead& head) {
  return QuillarySyncHead{head.revision, head.sourceSha256, head.legacySha256, head.snapshotSha256};
}

// check returns nothing, so it can stop the fetch only by throwing. The parameters are taken by
// value because the coroutine keeps using them after the calling lambda has returned.
QCoro::Task<QuillarySyncHead> remoteHead(std::function<void()> check,
                                         QuillaryRepository* repository, int bookId) {
  check();
  const QuillaryRemoteHead head = co_await repository->head(bookId);
  check();
  co_return syncHeadOf(head);
}

// The document the upload was made on: the opened one's identity at the upload's base head.
// It carries no saved annotations, so it never needs reconciliation.
QuillaryRemoteDocument uploadDocument(const QuillaryRemoteDocument& opened,
                                      const QuillarySyncHead& base) {
  QuillaryRemoteDocument document;
  document.kind = opened.kind;
  document.bookId = opened.bookId;
  document.memberId = opened.memberId;
  document.sourceBytes = opened.sourceBytes;
  document.legacyXfdf = opened.legacyXfdf;
  // The hashes and revision come from the upload's base, not from the opened document. If the
  // document was opened at revision 4 and the upload was made on revision 6, save gets 6.
  document.sourceSha256 = base.source;
  document.legacySha256 = base.legacy;
  document.revision = base.revision;
  return document;
}

QCoro::Task<int64_t> saveUpload(std::function<void()> check, QuillaryRepository* repository,
                                QuillaryRemoteDocument opened, QuillarySyncUpload upload) {
  check();
  const QuillaryRemoteDocument document = uploadDocument(opened, upload.base);
  try {
    const int64_t revision = co_await repository->save(document, upload.operation, upload.snapshot);
    // Runs after the save has finished, so a throw here withholds the new revision but does not
    // undo the save.
    check();
    co_return revision;
  } catch (const QuillaryAccessException& error) {
    // The server answered 409 or 412: someone else moved the head.
    if (error.code() == QLatin1String("revision_conflict")) throw QuillarySyncConflict();
    // Other access errors keep their type and code; only the conflict is translated.
    throw;
  }
}

}  // namespace

std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> createQuillarySync(
    std::function<void()> check, QuillaryRemoteDocument document, QuillaryRepository& repository,
    std::shared_ptr<quillary_vexa::QuillarySyncStorage> storage) {
  QuillaryRepository* client = &repository;
  // Taken out so that fetchHead captures just the id and not the document with its source bytes.
  const int bookId = document.bookId;
  quillary_vexa::QuillarySyncCoordinator::FetchHead fetchHead = [check, client, bookId] {
    return remoteHead(check, client, bookId);
  };
  // Keeps the opened document for the coordinator's whole life, since each upload builds its own
  // document from it.
  quillary_vexa::QuillarySyncCoordinator::Upload upload = [check, client,
                                                           document](QuillarySyncUpload pending) {
    return saveUpload(check, client, document, std::move(pending));
  };
  return std::make_shared<quillary_vexa::QuillarySyncCoordinator>(
      std::move(storage), std::move(fetchHead), std::move(upload));
}

TalvoLegacyReaderSync::TalvoLegacyReaderSync(
    std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

// This and the next four methods return the coordinator's task directly, so its exceptions reach
// the caller unchanged.
QCoro::Task<void> TalvoLegacyReaderSync::stage(QByteArray checkpoint) {
  return coordinator_->stage(std::move(checkpoint));
}

QCoro::Task<void> TalvoLegacyReaderSync::synchronize(QByteArray checkpoint) {
  return coordinator_->synchronize(std::move(checkpoint));
}

QCoro::Task<void> TalvoLegacyReaderSync::keepLocal(QByteArray checkpoint,
                                                   quillary_vexa::QuillarySyncHead reviewed) {
  return coordinator_->keepLocal(std::move(checkpoint), std::move(reviewed));
}

QCoro::Task<quillary_vexa::QuillarySyncHead> TalvoLegacyReaderSync::reviewConflict() {
  return coordinator_->reviewConflict();
}

QCoro::Task<bool> TalvoLegacyReaderSync::hasUnchangedCheckpoint(QByteArray checkpoint) {
  return coordinator_->hasUnchangedCheckpoint(std::move(checkpoint));
}

void TalvoLegacyReaderSync::dispose() { coordinator_->dispose(); }

// No journal head gives nullopt, which callers must keep apart from a revision of 0.
std::optional<int64_t> TalvoLegacyReaderSync::journalRevision() const {
  const std::optional<quillary_vexa::QuillarySyncHead> head = coordinator_->journalHead();
  if (!head) return std::nullopt;
  return head->revision;
}

}  // namespace talvo
