/*
 * Decides how a document enters object sync and, if needed, carries its last whole archive over.
 * open() takes the first route that fits: an existing object journal, a server head that already
 * has a root, or a promotion once both heads agree. The promotion settles the whole-archive
 * journal, has the acknowledged archive retained and only then opens the object coordinator, which
 * starts the object journal. That order lets a failed attempt start again, since nothing marks the
 * document as promoted until the last step.
 */
#include "segmented_promotion/segmented_promotion.h"

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "sync_coordinator/sync_coordinator.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <cstring>

namespace quillary_vexa {

namespace {

constexpr qsizetype kArchiveMinimum = 144;

// The archive the engine retains must be exactly the acknowledged one, made on this source.
void requireExactArchive(const QByteArray& archive, const QString& snapshot,
                         const QString& source) {
  // The size test comes first because the comparison reads bytes 12 to 75, which need at least 76
  // bytes; the minimum of 144 covers that. The expected text must be 64 characters for the same
  // reason.
  const QByteArray expected = source.toLatin1();
  const bool exact = archive.size() >= kArchiveMinimum &&
                     archive.size() <= kQuillarySyncArchiveLimit &&
                     talvo::hexSha256(archive) == snapshot && expected.size() == 64 &&
                     std::memcmp(archive.constData() + 12, expected.constData(), 64) == 0;
  if (!exact) {
    throw talvo::FormatException(QStringLiteral("Exact legacy annotation recovery unavailable"));
  }
}

// The whole-archive head must describe the very revision the object head names.
bool sameRevision(const QuillarySyncHead& legacy, const QuillarySegmentedHead& server,
                  const QuillaryObjectScope& scope) {
  // Both hashes may be absent, as at revision 0, and two absent ones count as equal.
  return legacy.source == scope.source && legacy.legacy == scope.legacy &&
         legacy.revision == server.revision && legacy.snapshot == server.hash;
}

// The root stays unset: this revision exists as a whole archive, not as objects.
QuillarySegmentedHead archiveOnlyHead(const QuillarySyncHead& acknowledged) {
  QuillarySegmentedHead head;
  head.revision = acknowledged.revision;
  head.hash = acknowledged.snapshot;
  return head;
}

// Steps 7 to 11 of a promotion, with the whole-archive coordinator made for it.
QCoro::Task<void> promote(QuillarySegmentedPromotion::Check check,
                          std::shared_ptr<QuillarySegmentedSyncCoordinator> coordinator,
                          QuillarySegmentedPromotion::ArchiveDownload downloadArchive,
                          std::shared_ptr<QuillarySyncCoordinator> legacy,
                          QuillarySyncHead legacyHead, bool legacySeeded,
                          QuillarySegmentedPromotion::Retain retainLegacy) {
  co_await legacy->open(legacyHead, legacySeeded);
  check();
  const std::optional<QuillarySyncUpload> flushed = co_await legacy->flushPending();
  check();
  const std::optional<QuillarySyncHead> acknowledged = legacy->journalHead();
  // A flush that returns is not enough: the journal must name an acknowledged head and hold no
  // waiting upload, or there is no settled revision to start from.
  if (!acknowledged || legacy->pendingUpload()) {
    throw talvo::StateError(QStringLiteral("Legacy annotation acknowledgement unavailable"));
  }
  if (acknowledged->snapshot) {
    QByteArray archive;
    // The upload just flushed is reused if its hash is the acknowledged one; with nothing flushed,
    // or another hash, the archive is downloaded.
    if (flushed && flushed->hash == *acknowledged->snapshot) {
      archive = flushed->snapshot;
    } else {
      const QuillarySyncHead head = *acknowledged;
      archive = co_await downloadArchive(head);
    }
    check();
    requireExactArchive(archive, *acknowledged->snapshot, coordinator->scope().source);
    co_await retainLegacy(archive);
    check();
  }
  const QuillarySegmentedHead start = archiveOnlyHead(*acknowledged);
  co_await coordinator->open(start, true);
  check();
}

}  // namespace

QCoro::Task<void> QuillarySegmentedPromotion::open(
    Check check, std::shared_ptr<QuillarySegmentedSyncCoordinator> coordinator,
    ArchiveDownload downloadArchive, QuillarySegmentedHead serverHead,
    LegacyFactory legacyCoordinator, QuillarySyncHead legacyHead, bool legacySeeded,
    bool objectSeeded, Retain retainLegacy) {
  check();
  serverHead.validate();
  const std::shared_ptr<QuillarySegmentedStorage> objects = coordinator->objects();
  const std::optional<QByteArray> journal = co_await objects->readJournal();
  check();
  // Once the object journal exists the document is never promoted again.
  if (journal) {
    co_await coordinator->open(serverHead, false);
    check();
    co_return;
  }
  if (serverHead.root) {
    co_await coordinator->open(serverHead, objectSeeded);
    check();
    co_return;
  }
  if (!sameRevision(legacyHead, serverHead, coordinator->scope())) {
    throw QuillarySegmentedConflict();
  }
  std::shared_ptr<QuillarySyncCoordinator> legacy = legacyCoordinator();
  // The exception is kept so that dispose() runs on success and failure alike before it is thrown
  // on.
  std::exception_ptr failure;
  try {
    co_await promote(check, coordinator, downloadArchive, legacy, legacyHead, legacySeeded,
                     retainLegacy);
  } catch (...) {
    failure = std::current_exception();
  }
  // The coordinator made for the promotion never outlives it.
  legacy->dispose();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quillary_vexa
