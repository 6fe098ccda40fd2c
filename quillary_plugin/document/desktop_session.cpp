/*
 * Keeps one open document together with the place its annotations are stored, and moves snapshots
 * between them. Opening hashes the PDF into an identity, loads stored or supplied annotations and
 * records where they came from. Edits through apply mark the session pending; persist stores on
 * the calling thread, while saveInBackground hands a store to the writer and settleBackgroundSave
 * later takes its outcome. In recovery-file mode lastDigest_ links the stores, since a write names
 * the digest it expects to replace, so persist drains the writer before it compares or writes.
 * close stores once more and then releases everything.
 */
#include "document/desktop_session.h"

#include <exception>
#include <utility>

#include "desktop/error.h"
#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"
#include "document/desktop_annotation_session.h"
#include "document/desktop_document.h"
#include "document/snapshot_writer.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop {

// The length prefixes keep the parts apart: application app, member m1 and document d give
// 3:app:2:m1:1:d: after the fixed prefix, and a colon moved from one part into the next changes
// the lengths. Notes are kept under this string, so a changed format would no longer lead to them.
std::string desktopSessionIdentity(const DesktopSessionIdentityParts& parts,
                                   std::string_view sourceDigest) {
  std::string identity = "quillary-desktop-v2:";
  for (const std::string* part : {&parts.applicationId, &parts.memberId, &parts.documentId}) {
    if (part->empty() || part->size() > kDesktopIdentityPartMaxBytes ||
        part->find('\0') != std::string::npos) {
      throw Error("Invalid desktop session identity");
    }
    identity += std::to_string(part->size());
    identity += ':';
    identity += *part;
    identity += ':';
  }
  identity += sourceDigest;
  return withRecoveryBranch(std::move(identity), parts.recoveryBranch);
}

void checkDesktopOpeningBudget(size_t pdfBytes, size_t snapshotBytes) {
  if (pdfBytes == 0 || pdfBytes > kMaxPdfSourceBytes ||
      snapshotBytes > kDesktopOpeningMaxSnapshotBytes) {
    throw Error("Desktop opening budget exceeded");
  }
}

DesktopSession::DesktopSession(std::vector<uint8_t>&& pdf, const DesktopSessionIdentityParts& parts,
                               const RecoveryBackendFactory& backendFactory,
                               std::span<const uint8_t> initialSnapshot, bool readOnlyPreview,
                               bool accessSuspended, const std::string& password,
                               bool requireLocalRecovery)
    : readOnlyPreview_(readOnlyPreview) {
  // The budget comes before hashing, so an oversized PDF is refused without that work. The hash
  // comes before open, which takes the PDF bytes away.
  checkDesktopOpeningBudget(pdf.size(), initialSnapshot.size());
  const std::string identity = desktopSessionIdentity(parts, sha256Hex(pdf));
  identity_ = identity;

  std::optional<std::vector<uint8_t>> local;
  if (!readOnlyPreview) {
    if (!backendFactory) throw Error("Private recovery adapter unavailable");
    recovery_ = backendFactory(identity);
    if (!recovery_) throw Error("Private recovery adapter unavailable");
    local = readSettingAsideUnreadable(*recovery_, kRecoveryAnnotations,
                                       kDesktopOpeningMaxSnapshotBytes, localSetAside_);
    // A stored snapshot that is present but empty is an error; it is not treated as absent and
    // does not fall through to initialSnapshot.
    if (local && (local->empty() || local->size() > kDesktopOpeningMaxSnapshotBytes)) {
      throw Error("Private recovery exceeds snapshot budget");
    }
  }
  if (requireLocalRecovery && !local) {
    throw Error("Selected local recovery is unavailable; original notes were preserved");
  }

  const std::span<const uint8_t> opening =
      local ? std::span<const uint8_t>(*local) : initialSnapshot;
  document_ = std::make_unique<DesktopDocument>(DesktopDocument::open(
      std::move(pdf), opening, readOnlyPreview, password, drawing::kStrictValidation));
  // Only a local start sets lastDigest_. After a remote or new start it stays unset, which differs
  // from every digest, so the first store writes even when nothing was edited.
  if (local) {
    lastDigest_ = sha256Hex(*local);
    restoredFrom_ = kRestoredFromLocal;
  } else if (!initialSnapshot.empty()) {
    restoredFrom_ = kRestoredFromRemote;
  }
  document_->setAccessSuspended(accessSuspended);
  accessSuspended_ = accessSuspended;
}

DesktopSession::DesktopSession(std::vector<uint8_t>&& pdf, const DesktopSessionIdentityParts& parts,
                               std::shared_ptr<DesktopAnnotationSession> annotations,
                               std::span<const uint8_t> initialSnapshot,
                               const std::optional<drawing::AnnotationObjectRef>& initialObjectRoot,
                               bool readOnlyPreview, bool accessSuspended,
                               const std::string& password, bool requireLocalRecovery,
                               std::span<const uint8_t> legacyAdditions)
    : readOnlyPreview_(readOnlyPreview) {
  const std::string source = sha256Hex(pdf);
  identity_ = desktopSessionIdentity(parts, source);
  if (!annotations || !annotations->matches(identity_, source)) {
    throw Error("Prepared annotation source or identity changed");
  }
  // Opened without annotations, which are adopted below. The members receive the document and the
  // annotation session only after all checks have passed.
  auto document = std::make_unique<DesktopDocument>(DesktopDocument::open(
      std::move(pdf), {}, readOnlyPreview, password, drawing::kTrustedValidation));
  if (readOnlyPreview) {
    if (!initialObjectRoot || !initialSnapshot.empty() || !legacyAdditions.empty() ||
        requireLocalRecovery) {
      throw Error("Invalid read-only annotation preview");
    }
    document->adoptSession(annotations->validateCandidate(*initialObjectRoot));
    restoredFrom_ = kRestoredFromRemote;
  } else {
    drawing::AnnotationReplicaOpening opening = annotations->openReplica(
        initialSnapshot, initialObjectRoot, requireLocalRecovery, legacyAdditions);
    document->adoptSession(std::move(opening.snapshot));
    restoredFrom_ = opening.origin == drawing::kReplicaExisting  ? kRestoredFromLocal
                    : opening.origin == drawing::kReplicaAdopted ? kRestoredFromRemote
                                                                 : kRestoredFromNew;
  }
  document->setAccessSuspended(accessSuspended);
  accessSuspended_ = accessSuspended;
  annotations_ = std::move(annotations);
  document_ = std::move(document);
}

DesktopSession::~DesktopSession() = default;

bool DesktopSession::localNotesSetAside() const {
  return localSetAside_ || (annotations_ && annotations_->setAsideUnreadable());
}

// persist, save and close do not pass through this gate: a suspended session must still store its
// notes, and close calls persist with closing_ already set.
void DesktopSession::requireUsable() const {
  if (!document_) throw Error("Desktop session closed");
  if (accessSuspended_) throw Error("Document access suspended");
  if (closing_) throw Error("Desktop session closing");
}

// The reference is valid only until close. Changes made through it leave saveState_ alone; apply
// is what marks a change pending.
DesktopDocument& DesktopSession::document() {
  requireUsable();
  return *document_;
}

bool DesktopSession::apply(const DesktopDocumentCommand& command) {
  requireUsable();
  if (readOnlyPreview_) throw Error("Revision preview is read-only");
  if (!command) throw Error("Empty document command");
  // The stamp catches what the return value misses: a command that changes the document and then
  // returns false or throws still leaves the session pending.
  const auto stamp = document_->changeStamp();
  try {
    const bool changed = command(*document_);
    if (changed || document_->changeStamp() != stamp) saveState_ = kSaveStatePending;
    return changed;
  } catch (...) {
    if (document_->changeStamp() != stamp) saveState_ = kSaveStatePending;
    throw;
  }
}

void DesktopSession::cancelGesture() {
  if (!document_) throw Error("Desktop session closed");
  document_->cancelGesture();
}

// In object mode this already stores, because annotations_->save is the write itself. That is why
// persist skips its own write there, and why saveInBackground must not call this in object mode,
// or the store would run on the worker.
DesktopSession::EncodedSnapshot DesktopSession::encodeSnapshot() {
  DocumentAnnotations current = document_->annotationSnapshot();
  std::vector<uint8_t> bytes;
  if (annotations_) {
    bytes = annotations_->save(current.snapshot);
  } else {
    bytes = drawing::encodeAnnotationSnapshot(current.snapshot, document_->sourceDigest(),
                                              document_->pageSizes(), true);
  }
  std::string digest = sha256Hex(bytes);
  return {current.revision, std::move(bytes), std::move(digest)};
}

void DesktopSession::drainBackgroundSave() {
  if (!writer_) return;
  SnapshotWriter::Outcome outcome = writer_->drain();
  lastDigest_ = std::move(outcome.stored);
}

// Called inside a handler: the failure being handled becomes the session's save error.
void DesktopSession::recordSaveFailure() {
  saveState_ = kSaveStateError;
  try {
    // Rethrowing gives access to the current exception's text; with none being handled, a bare
    // throw would end the process. A failure that is not a std::exception leaves the text empty,
    // and only the state shows it.
    throw;
  } catch (const std::exception& failure) {
    saveError_ = failure.what();
  } catch (...) {
    saveError_.clear();
  }
}

DesktopCheckpoint DesktopSession::persist() {
  if (!document_) throw Error("Desktop session closed");
  if (readOnlyPreview_) throw Error("Revision preview is read-only");
  saveState_ = kSaveStateSaving;
  try {
    // A snapshot still on its way to the disk goes first: this store is newer and swaps
    // against what it left.
    drainBackgroundSave();
    EncodedSnapshot current = encodeSnapshot();
    // Unchanged notes are not written again: on a nearly full disk the copy a rewrite needs
    // may not fit, and a save of nothing new must not fail.
    if (!annotations_ && current.digest != lastDigest_) {
      // A copy: the expected digest must stay the one this store started from.
      const std::optional<std::string> expected = lastDigest_;
      std::lock_guard lock(recoveryLock_);
      recovery_->write(kRecoveryAnnotations, current.bytes, expected);
    }
    lastDigest_ = std::move(current.digest);
    // The writer is given its expected digest separately, so it has to learn of this store before
    // its next write.
    if (writer_) writer_->adoptStored(lastDigest_);
    // With zero awaited, a later settleBackgroundSave cannot report an earlier background save
    // over this result.
    awaitedWrite_ = 0;
    saveState_ = kSaveStateSaved;
    saveError_.clear();
    return {current.revision, std::move(current.bytes)};
  } catch (...) {
    recordSaveFailure();
    throw;
  }
}

void DesktopSession::saveInBackground() {
  if (!document_) throw Error("Desktop session closed");
  if (readOnlyPreview_) throw Error("Revision preview is read-only");
  saveState_ = kSaveStateSaving;
  try {
    SnapshotWriter::Store store;
    if (annotations_) {
      // The replica stages the objects and moves the root on the writer's thread; the worker
      // reaches the annotation session again only after drainBackgroundSave.
      auto current = std::make_shared<const drawing::AnnotationSnapshot>(
          document_->annotationSnapshot().snapshot);
      store = [annotations = annotations_, current](const std::optional<std::string>&) {
        return sha256Hex(annotations->save(*current));
      };
    } else {
      // Encoding happens here on the worker, and only the write is left to the writer. The shared
      // pointer lets the closure be copied without copying the bytes.
      auto current = std::make_shared<const EncodedSnapshot>(encodeSnapshot());
      RecoveryBackend* backend = recovery_.get();
      std::recursive_mutex* backendLock = &recoveryLock_;
      store = [backend, backendLock, current](const std::optional<std::string>& expected) {
        // Unchanged notes are not written again (as the worker's own stores skip them).
        if (current->digest != expected) {
          std::lock_guard lock(*backendLock);
          backend->write(kRecoveryAnnotations, current->bytes, expected);
        }
        return current->digest;
      };
    }
    if (!writer_) writer_ = std::make_unique<SnapshotWriter>(lastDigest_, backgroundListener_);
    awaitedWrite_ = writer_->submit(std::move(store));
  } catch (...) {
    recordSaveFailure();
    throw;
  }
}

void DesktopSession::setBackgroundSaveListener(std::function<void()> listener) {
  // A writer keeps the listener it was made with: the next background save makes a new one.
  if (writer_) {
    // Settling has to come before the reset, since the outcome goes away with the writer. The
    // drained lastDigest_ then seeds the next one.
    drainBackgroundSave();
    settleBackgroundSave();
    writer_.reset();
  }
  backgroundListener_ = std::move(listener);
}

bool DesktopSession::settleBackgroundSave() {
  if (!writer_) return false;
  SnapshotWriter::Outcome outcome = writer_->outcome();
  // If saves 4 and 5 were submitted, 5 is awaited and an outcome of 4 changes nothing yet.
  if (outcome.written < awaitedWrite_) return false;
  lastDigest_ = std::move(outcome.stored);
  // An edit made during the save has turned the state to pending, and it stays so because the
  // written snapshot is older than the edit. The digest is taken first all the same, as the next
  // store needs it.
  if (awaitedWrite_ == 0 || saveState_ != kSaveStateSaving) return false;
  awaitedWrite_ = 0;
  if (outcome.failed) {
    saveState_ = kSaveStateError;
    saveError_ = std::move(outcome.error);
  } else {
    saveState_ = kSaveStateSaved;
    saveError_.clear();
  }
  return true;
}

DesktopCheckpoint DesktopSession::checkpoint() {
  requireUsable();
  if (readOnlyPreview_) throw Error("Revision preview is read-only");
  return persist();
}

void DesktopSession::save() { persist(); }

// A call after a successful close does nothing. If persist throws, the document and its storage
// stay in place and closing_ is lowered, so the caller can try again. The writer is released
// before recovery_, because its stores hold a raw pointer to that backend.
void DesktopSession::close() {
  if (!document_) return;
  if (closing_) throw Error("Desktop session closing");
  closing_ = true;
  try {
    document_->cancelGesture();
    if (!readOnlyPreview_) persist();
    document_.reset();
    writer_.reset();
    recovery_.reset();
    annotations_.reset();
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
}

// recovery_ is null in previews and in object mode, so these refusals are also what lets both
// journal methods use it without a null test.
void DesktopSession::requireJournalAccess() const {
  requireUsable();
  if (readOnlyPreview_) throw Error("Revision preview is read-only");
  if (annotations_) throw Error("Use the prepared original/object sync journal adapter");
}

SyncJournalContent DesktopSession::readSyncJournal() {
  requireJournalAccess();
  std::unique_lock lock(recoveryLock_);
  std::optional<std::vector<uint8_t>> stored = readSettingAsideUnreadable(
      *recovery_, kRecoverySyncJournal, recoveryPayloadCap(kRecoverySyncJournal), localSetAside_);
  lock.unlock();
  if (!stored) return {};
  if (stored->empty() || stored->size() > kSyncJournalMaxBytes) {
    throw Error("Sync journal budget exceeded");
  }
  // Hashed before the return moves the bytes out.
  std::string digest = sha256Hex(*stored);
  return {std::move(stored), std::move(digest)};
}

// The returned digest describes the journal just written and can serve as expectedDigest next
// time; the session does not remember it, and saveState_ is unaffected.
std::string DesktopSession::writeSyncJournal(std::span<const uint8_t> bytes,
                                             const std::optional<std::string>& expectedDigest) {
  requireJournalAccess();
  if (bytes.empty() || bytes.size() > kSyncJournalMaxBytes) {
    throw Error("Sync journal budget exceeded");
  }
  std::string digest = sha256Hex(bytes);
  std::lock_guard lock(recoveryLock_);
  recovery_->write(kRecoverySyncJournal, bytes, expectedDigest);
  return digest;
}

void DesktopSession::setAccessSuspended(bool suspended) {
  if (!document_) throw Error("Desktop session closed");
  if (closing_) throw Error("Desktop session closing");
  // The document goes first, so if it throws the session's own flag stays as it was. requireUsable
  // is not used here, since it would refuse to lift a suspension.
  document_->setAccessSuspended(suspended);
  accessSuspended_ = suspended;
}

}  // namespace quillary::desktop
