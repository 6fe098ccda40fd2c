// The prepared object storage of one document: the original location, the sealed store and
// the replica, and the migration inputs found in the original location.
#include "document/desktop_annotation_session.h"

#include <utility>

#include "desktop/error.h"
#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "document/desktop_session.h"
#include "document/recovery_annotation_store.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/store/annotation_documents.h"

namespace quillary::desktop {

// Each part points into the ones above it: objects uses the store, documents uses objects, and the
// replica uses both. Declaration order is therefore construction order, and destruction runs in
// reverse. Impl lives behind a unique_ptr, so these addresses stay fixed.
struct DesktopAnnotationSession::Impl {
  Impl(std::string id, drawing::AnnotationObjectScope s, std::vector<PageSize> sizes,
       const RecoveryBackendFactory& factory)
      : identity(std::move(id)),
        scope(std::move(s)),
        original(factory ? factory(identity) : nullptr),
        store(factory, identity, scope),
        objects(&store, scope),
        documents(&objects),
        replica(&objects, &documents, std::move(sizes), 1) {}

  std::string identity;
  drawing::AnnotationObjectScope scope;
  std::unique_ptr<RecoveryBackend> original;
  // No value means that there is nothing to migrate from the original location; zero bytes count
  // as an error.
  std::optional<std::vector<uint8_t>> originalRecovery;
  bool originalSetAside = false;
  RecoveryAnnotationStore store;
  drawing::AnnotationObjects objects;
  drawing::AnnotationDocuments documents;
  drawing::AnnotationReplica replica;
};

DesktopAnnotationSession::DesktopAnnotationSession(std::string identity,
                                                   drawing::AnnotationObjectScope scope,
                                                   std::vector<PageSize> pageSizes,
                                                   const RecoveryBackendFactory& factory)
    : impl_(std::make_unique<Impl>(std::move(identity), std::move(scope), std::move(pageSizes),
                                   factory)) {
  // A missing factory, or one that returns null, ends construction here, so the other methods use
  // the original location without checking it.
  if (!impl_->original) throw Error("Original recovery adapter unavailable");
  // A stored root takes precedence: the original location is then not read, and
  // hasOriginalRecovery reports false.
  if (!impl_->store.root()) loadOriginalRecovery();
}

DesktopAnnotationSession::~DesktopAnnotationSession() = default;

void DesktopAnnotationSession::loadOriginalRecovery() {
  impl_->originalRecovery = readSettingAsideUnreadable(
      *impl_->original, kRecoveryAnnotations, kOriginalRecoveryMaxBytes, impl_->originalSetAside);
  if (impl_->originalRecovery && impl_->originalRecovery->empty()) {
    throw Error("Invalid original recovery; notes retained");
  }
}

// Compares the session identity and the scope's source, so a prepared session is matched to one
// document and one source digest.
bool DesktopAnnotationSession::matches(const std::string& identity,
                                       const std::string& sourceDigest) const {
  return identity == impl_->identity && sourceDigest == impl_->scope.source;
}

bool DesktopAnnotationSession::hasOriginalRecovery() const {
  return impl_->originalRecovery.has_value();
}

std::optional<drawing::AnnotationObjectRef> DesktopAnnotationSession::currentRoot() {
  return impl_->store.root();
}

const drawing::AnnotationObjects& DesktopAnnotationSession::objects() const {
  return impl_->objects;
}

RecoveryAnnotationStore& DesktopAnnotationSession::store() { return impl_->store; }

// Covers both places where notes are kept, the original location and the sealed store.
bool DesktopAnnotationSession::setAsideUnreadable() const {
  return impl_->originalSetAside || impl_->store.setAsideUnreadable();
}

const std::string& DesktopAnnotationSession::identity() const { return impl_->identity; }
const drawing::AnnotationObjectScope& DesktopAnnotationSession::scope() const {
  return impl_->scope;
}
const std::vector<PageSize>& DesktopAnnotationSession::pageSizes() const {
  return impl_->replica.pageSizes();
}

// Chooses the migration inputs and hands them to the replica. If the original location held notes,
// they become the primary input and the passed snapshot the secondary one; otherwise the snapshot
// is primary and the secondary is empty.
drawing::AnnotationReplicaOpening DesktopAnnotationSession::openReplica(
    std::span<const uint8_t> initialSnapshot,
    const std::optional<drawing::AnnotationObjectRef>& initialRoot, bool requireLocalRecovery,
    std::span<const uint8_t> legacyAdditions) {
  // Exactly 16777216 bytes still pass; one byte more in either input throws before any storage is
  // read.
  if (initialSnapshot.size() > kLegacyMigrationInputMaxBytes ||
      legacyAdditions.size() > kLegacyMigrationInputMaxBytes) {
    throw Error("Invalid legacy migration input");
  }
  const std::optional<drawing::AnnotationObjectRef> root = impl_->store.root();
  // Without a root the location is read again, so the migration does not rely on the copy taken at
  // construction.
  if (!root) loadOriginalRecovery();
  // The restore reads every object of the current root: read ahead together, they are read
  // side by side instead of one after the other.
  struct Release {
    RecoveryAnnotationStore& store;
    // Runs on return and on a throw alike. The guard exists before holdReachable is called, so
    // objects held by a call that fails halfway are released too.
    ~Release() { store.releaseHeld(); }
  } release{impl_->store};
  if (root) impl_->store.holdReachable(*root);
  const bool original = impl_->originalRecovery.has_value();
  // These spans view memory owned by originalRecovery or by the caller, so neither may change
  // until open returns.
  const std::span<const uint8_t> primary =
      original ? std::span<const uint8_t>(*impl_->originalRecovery) : initialSnapshot;
  const std::span<const uint8_t> secondary =
      original ? initialSnapshot : std::span<const uint8_t>();
  // Notes found in the original location meet the demand for local recovery: a true flag is passed
  // on as false when they exist.
  return impl_->replica.open(primary, initialRoot, requireLocalRecovery && !original, secondary,
                             legacyAdditions);
}

void DesktopAnnotationSession::requireCandidate(const drawing::AnnotationObjectRef& ref) {
  if (!impl_->store.hasCandidate(ref)) throw Error("Annotation candidate pin missing");
}

// The pin is checked first, so a reference the store does not hold as a candidate throws before
// any restore begins.
drawing::AnnotationSnapshot DesktopAnnotationSession::validateCandidate(
    const drawing::AnnotationObjectRef& ref) {
  requireCandidate(ref);
  return impl_->replica.restoreAt(ref);
}

// Works on a copy, so the caller's snapshot stays unchanged. A draft without a catalog digest gets
// the digest of the catalog saved with it; a digest already present is kept.
std::vector<uint8_t> DesktopAnnotationSession::save(const drawing::AnnotationSnapshot& snapshot) {
  drawing::AnnotationSnapshot copy{snapshot.catalog, snapshot.draft, snapshot.receipts};
  if (copy.draft && copy.draft->catalogDigest.empty()) {
    copy.draft->catalogDigest = drawing::drawingSessionDigest(copy.catalog);
  }
  return impl_->replica.checkpointReference(copy);
}

drawing::AnnotationObjectRef DesktopAnnotationSession::retainLegacyRecovery(
    std::span<const uint8_t> bytes) {
  return *impl_->replica.retainLegacyRecovery(bytes).root;
}

drawing::AnnotationObjectRef DesktopAnnotationSession::retainRecoveriesFrom(
    const drawing::AnnotationObjectRef& ref) {
  // Comes before the replica call, so nothing is retained from a reference that is not pinned as a
  // candidate.
  requireCandidate(ref);
  return *impl_->replica.retainRecoveriesFrom(ref).root;
}

// Returns the journal together with its SHA-256, which a caller can later give to
// writeLegacySyncJournal as the expected digest. No journal gives an empty result, while a journal
// of zero bytes throws.
SyncJournalContent DesktopAnnotationSession::readLegacySyncJournal() {
  std::optional<std::vector<uint8_t>> bytes = readSettingAsideUnreadable(
      *impl_->original, kRecoverySyncJournal, kSyncJournalMaxBytes, impl_->originalSetAside);
  if (!bytes) return {};
  if (bytes->empty()) throw Error("Invalid original outbox; pending notes retained");
  // Hashed before the return moves the bytes away.
  std::string digest = sha256Hex(*bytes);
  return {std::move(bytes), std::move(digest)};
}

// Replaces the journal only if it still has the digest the caller expects, so a change made in
// between is not overwritten unnoticed. The returned digest describes the new bytes and serves as
// the expected digest for the next write.
std::string DesktopAnnotationSession::writeLegacySyncJournal(
    std::span<const uint8_t> bytes, const std::optional<std::string>& expectedDigest) {
  // An empty journal would make the next read throw, and the size limit is the one used for
  // reading, so neither kind is written.
  if (bytes.empty() || bytes.size() > kSyncJournalMaxBytes) {
    throw Error("Invalid original sync receipt");
  }
  if (readLegacySyncJournal().digest != expectedDigest) {
    throw Error("Original sync journal changed");
  }
  // The expected digest goes along with the write as well, not just into the comparison above.
  impl_->original->write(kRecoverySyncJournal, bytes, expectedDigest);
  return sha256Hex(bytes);
}

}  // namespace quillary::desktop
