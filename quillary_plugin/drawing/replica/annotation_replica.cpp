// Opening, saving and checkpointing one document's annotations, and its retained legacy
// recoveries.
#include "drawing/replica/annotation_replica.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/formats/session_file.h"
#include "drawing/legacy/legacy_augmentation.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_migration_baseline.h"
#include "drawing/workspace/legacy_migration.h"

namespace quillary::drawing {
namespace {

// The largest signed 64-bit value, 2^63 - 1; checkpointReference() refuses a generation above it.
constexpr uint64_t kLargestGeneration = 9223372036854775807ull;
constexpr size_t kReferenceMaxBytes = 4096;
// The singleton key under which a document stores the root of its index of retained recoveries.
// Changing it would hide the recoveries that existing documents already hold.
constexpr uint8_t kRetainedRecoveriesKey = 3;
constexpr CatalogHistoryLimits kMigrationHistory{128, 67108864};

void appendNumber(std::string& out, uint64_t value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
  // run out of room and `error` needs no check. No terminator is written; `end` bounds the append.
  char digits[20];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // The sizes must be compared first, since std::equal reads as many bytes from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Upper-case digits give -1 like any other character, so a digest has just one accepted spelling.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The archive a document's migration baseline names, whole.
std::vector<uint8_t> baselineArchiveOf(const AnnotationObjects* objects,
                                       const AnnotationDocuments* documents,
                                       const AnnotationCheckpoint& document,
                                       AnnotationObjectRef* blob = nullptr) {
  const AnnotationMigrationBaseline baseline(objects, documents, document);
  // Handing out the blob's reference lets retainRecoveriesFrom() index the stored archive without
  // writing its bytes again.
  if (blob) *blob = baseline.archive;
  return wholeBlob(openLegacyArchive(baseline), kLegacyMigrationMaxArchiveBytes,
                   "Invalid legacy migration archive");
}

// Puts one retained entry into R, which only grows: a key already present must name the same
// blob.
void retain(const AnnotationIndex& index, std::optional<AnnotationObjectRef>& root,
            const AnnotationIndexEntry& entry) {
  // Finding the same blob leaves `root` untouched, and retainRecoveriesFrom() relies on that to
  // see that nothing changed.
  const std::optional<AnnotationObjectRef> existing = index.find(root, entry.key);
  if (existing) {
    if (*existing != entry.ref) throw Error("Legacy recovery identity changed");
    return;
  }
  // Only the caller's copy of the root advances here. The document still names the old index until
  // a transaction commits the new root under the singleton key.
  root = index.put(root, entry);
}

}  // namespace

AnnotationIndexKey retainedRecoveryKey(const std::string& digest) {
  AnnotationIndexKey key{};
  // Checked before the loop, which reads up to digest[63].
  if (digest.size() != 64) throw Error("Invalid legacy recovery hash");
  for (size_t i = 0; i < 32; ++i) {
    const int high = hexValue(digest[2 * i]);
    const int low = hexValue(digest[2 * i + 1]);
    if (high < 0 || low < 0) throw Error("Invalid legacy recovery hash");
    // "a7" becomes 10 * 16 + 7 = 167.
    key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return key;
}

// The strings are inserted as they are, without JSON escaping, so they must hold nothing that
// needs it; hex digests meet this. Member order and spacing are part of the format, as the text is
// compared and stored as a whole.
std::string writeCheckpointReference(const AnnotationObjectScope& scope,
                                     const AnnotationObjectRef& root, uint64_t generation,
                                     const std::optional<std::string>& initialArchiveDigest) {
  std::string text;
  text.reserve(480);
  text += "QLRYREF1{\"scope\":{\"document\":\"";
  text += scope.document;
  text += "\",\"source\":\"";
  text += scope.source;
  text += "\",\"legacy\":\"";
  text += scope.legacy;
  text += "\"},\"root\":{\"kind\":";
  appendNumber(text, root.kind);
  text += ",\"bytes\":";
  appendNumber(text, root.bytes);
  text += ",\"sha256\":\"";
  text += root.sha256;
  text += "\"},\"generation\":";
  appendNumber(text, generation);
  text += ",\"initial_archive_sha256\":";
  // The member is written in both cases, as a quoted digest or a bare null, so the shape of the
  // object never varies.
  if (initialArchiveDigest) {
    text += '"';
    text += *initialArchiveDigest;
    text += '"';
  } else {
    text += "null";
  }
  text += '}';
  return text;
}

// The workspace is built from the member pageSizes_, not from the parameter, which has been moved
// from by then. This depends on pageSizes_ and mode_ being declared before workspace_ in the
// class.
AnnotationReplica::AnnotationReplica(const AnnotationObjects* objects,
                                     const AnnotationDocuments* documents,
                                     std::vector<PageSize> pageSizes, uint32_t mode)
    : objects_(objects),
      documents_(documents),
      pageSizes_(std::move(pageSizes)),
      mode_(mode),
      workspace_(objects, documents, pageSizes_, mode) {}

// Ties the bytes to this document's source, page sizes and mode. Some callers drop the result and
// call it only so that an unacceptable archive throws.
AnnotationSnapshot AnnotationReplica::decode(std::span<const uint8_t> bytes) const {
  return decodeAnnotationSnapshot(bytes, objects_->scope().source, pageSizes_, mode_);
}

// True when the additions matter to the snapshot, which includes the case where they were all
// there already. open() therefore calls save() again on a repeat, and refuses a remote root even
// if it already holds the additions.
bool AnnotationReplica::applyAdditions(AnnotationSnapshot& snapshot,
                                       std::span<const uint8_t> additions) const {
  // Empty means that no additions were supplied, and must not reach the decoder.
  if (additions.empty()) return false;
  const AnnotationSnapshot prepared = decode(additions);
  const LegacyAugmentationCounts counts =
      applyLegacyAugmentation(snapshot, prepared, objects_->scope().source, pageSizes_);
  return counts.added != 0 || counts.alreadyPresent != 0;
}

// Tries three sources in a fixed order: the published head, then the remote root, then migration
// of an archive. A head wins outright, and the archives, the remote root and the recovery flag are
// then not looked at; only the additions still apply.
AnnotationReplicaOpening AnnotationReplica::open(
    std::span<const uint8_t> archive, const std::optional<AnnotationObjectRef>& remoteRoot,
    bool localRecoveryRequired, std::span<const uint8_t> baselineArchive,
    std::span<const uint8_t> legacyAdditions) {
  const AnnotationCheckpoint head = documents_->current();
  if (head.root) {
    AnnotationReplicaOpening opening{workspace_.restore(head), *head.root, kReplicaExisting};
    if (applyAdditions(opening.snapshot, legacyAdditions)) {
      // The snapshot now includes the additions, so the returned root has to be the one that
      // save() answers, not the head read above.
      opening.root = *save(opening.snapshot).root;
    }
    return opening;
  }
  // Stands before adoption and migration so that neither can publish a root in place of the
  // recovery that was asked for.
  if (localRecoveryRequired) {
    throw Error("Selected local recovery is unavailable; original notes were preserved");
  }
  if (remoteRoot) {
    // Adopting the remote root would silently drop these local notes, so either archive is enough
    // to refuse.
    if (!archive.empty() || !baselineArchive.empty()) {
      throw Error("Local legacy notes and a remote checkpoint require explicit recovery review");
    }
    // Restored before the root is published, so a remote document that cannot be read throws while
    // the store still has no root.
    AnnotationSnapshot snapshot = workspace_.restore(documents_->read(*remoteRoot));
    // The additions have been merged into the snapshot by now, so it no longer matches remoteRoot
    // and the two could not be returned together.
    if (applyAdditions(snapshot, legacyAdditions)) {
      throw Error("Remote annotations require explicit legacy augmentation review");
    }
    // Expects the store to have no root still. Status 2 means that a different root got in first;
    // the same root published meanwhile counts as adopted.
    if (objects_->publishRoot(std::nullopt, *remoteRoot) == 2) {
      throw Error("Annotation replica changed during remote adoption");
    }
    return {std::move(snapshot), *remoteRoot, kReplicaAdopted};
  }

  // Declared out here because `archive` is a view that may point into it until the function
  // returns.
  std::vector<uint8_t> emptySession;
  if (archive.empty()) {
    if (!baselineArchive.empty()) {
      archive = baselineArchive;
    } else {
      emptySession = encodeDrawingSession({objects_->scope().source, pageSizes_, {}, {}, {}});
      archive = emptySession;
    }
  }
  // The baseline is what the migration records as its origin, while `state` holds content that
  // differs from it. Archive A alone gives baseline A and no state; A with a different baseline B
  // gives baseline B and state A; B alone as baseline gives baseline B and no state.
  const std::span<const uint8_t> baseline = baselineArchive.empty() ? archive : baselineArchive;
  std::optional<AnnotationSnapshot> state;
  if (!sameBytes(archive, baseline)) state = decode(archive);
  if (!legacyAdditions.empty()) {
    // The additions need a snapshot to change, even when the archive equals the baseline and was
    // not decoded above.
    if (!state) state = decode(archive);
    std::vector<CatalogPage> pages;
    pages.reserve(state->catalog.pages().size());
    for (const SharedPage& page : state->catalog.pages()) pages.push_back(*page);
    // The catalog is built anew from copies of the pages, with the history limits and geometry
    // mode used for migration in place of those decode() gave it.
    state->catalog = PageCatalog(std::move(pages), kMigrationHistory, kSinglePrecisionGeometry);
    // The result can be ignored, since `state` goes into the migration whether or not the
    // additions changed it.
    applyAdditions(*state, legacyAdditions);
  }
  // The digest covers the baseline, not the edited archive, so that it names the bytes stored as
  // the migration's origin.
  const AnnotationLegacyBinding binding{objects_->scope().source, objects_->scope().legacy,
                                        sha256Hex(baseline)};
  AnnotationTransaction transaction =
      workspace_.prepareMigration(baseline, binding, state ? &*state : nullptr);
  const AnnotationCheckpoint prepared = transaction.prepare();
  // Reads the prepared document back before commit() moves the root. If it cannot be restored, the
  // error leaves the store without a root and the migration can be tried again.
  AnnotationSnapshot snapshot = workspace_.restore(prepared);
  const AnnotationCommit commit = transaction.commit();
  if (commit.status == 2) throw Error("Annotation replica changed during migration");
  return {std::move(snapshot), *commit.committed.root, kReplicaMigrated};
}

// Publishes against the head read here. If another writer moves the root before the commit, the
// commit reports status 2 and that writer's document stays in place; there is no merge and no
// retry. Saving an unchanged snapshot returns the current checkpoint without a new generation.
AnnotationCheckpoint AnnotationReplica::save(const AnnotationSnapshot& snapshot) {
  const AnnotationCheckpoint head = documents_->current();
  if (!head.root) throw Error("Open the annotation replica before saving");
  AnnotationTransaction transaction = workspace_.prepareSave(snapshot, head.root);
  const AnnotationCommit commit = transaction.commit();
  if (commit.status == 2) {
    throw Error("Annotation replica changed during save; previous edits preserved");
  }
  return commit.committed;
}

std::vector<uint8_t> AnnotationReplica::checkpointReference(const AnnotationSnapshot& snapshot) {
  const AnnotationCheckpoint checkpoint = save(snapshot);
  // 2^63 - 1 is still accepted and 2^63 is not. The save has already taken place when this throws.
  if (!checkpoint.root || checkpoint.generation > kLargestGeneration) {
    throw Error("Unsupported annotation checkpoint generation");
  }
  std::optional<std::string> initial;
  // Generation 1 is the migration itself, the only one whose reference may carry the digest. A
  // later generation gets null even if its content was changed back to the baseline.
  if (checkpoint.generation == 1) {
    const std::vector<uint8_t> bytes = baselineArchiveOf(objects_, documents_, checkpoint);
    const std::string& source = objects_->scope().source;
    const AnnotationSnapshot stored = decode(bytes);
    // Both encodings below use the geometry derived from the stored baseline, so a difference
    // between them can come only from the snapshots.
    const std::vector<PageSize> geometry = archivedSourceGeometry(stored, source, pageSizes_, mode_);
    // The state equals its baseline exactly when both write the same full archive. A state the
    // archive writer refuses (a trusted document past the strict budgets) cannot equal a
    // stored archive, so its reference carries no initial digest instead of failing.
    std::optional<std::vector<uint8_t>> current;
    try {
      current = encodeAnnotationSnapshot(snapshot, source, geometry, false);
    } catch (const Error&) {
    }
    // The stored archive is encoded again rather than compared as bytes, because it may have been
    // written in another form, such as the drawing session that open() makes for an empty
    // document. The digest is still that of the stored bytes.
    if (current && *current == encodeAnnotationSnapshot(stored, source, geometry, false)) {
      initial = sha256Hex(bytes);
    }
  }
  const std::string text =
      writeCheckpointReference(objects_->scope(), *checkpoint.root, checkpoint.generation, initial);
  if (text.size() > kReferenceMaxBytes) throw Error("Invalid native annotation reference size");
  return {text.begin(), text.end()};
}

AnnotationSnapshot AnnotationReplica::restoreAt(const AnnotationObjectRef& root) {
  return workspace_.restore(documents_->read(root));
}

// Answers false only when nothing is recorded under the digest. An entry that exists but has a bad
// size, other bytes or undecodable content throws, so damage is not mistaken for absence.
bool AnnotationReplica::retainsLegacyRecovery(const std::string& digest) {
  const AnnotationIndexKey key = retainedRecoveryKey(digest);
  const AnnotationCheckpoint head = documents_->current();
  if (!head.root) return false;
  const std::optional<AnnotationObjectRef> retained =
      documents_->find(head, annotationSingletonKey(kRetainedRecoveriesKey));
  if (!retained) return false;
  const std::optional<AnnotationObjectRef> blob = documents_->index().find(retained, key);
  if (!blob) return false;
  const AnnotationBlobReader reader(objects_, *blob);
  // The total is checked before the blob is read whole, so an oversized one is not loaded into
  // memory.
  if (reader.total() == 0 || reader.total() > kRetainedRecoveryMaxBytes) {
    throw Error("Invalid retained legacy recovery size");
  }
  const std::vector<uint8_t> bytes =
      wholeBlob(reader, kRetainedRecoveryMaxBytes, "Invalid retained legacy recovery size");
  // The index key only claims a digest, so the bytes are hashed again. Plain string comparison is
  // enough because retainedRecoveryKey() has already refused upper-case digits.
  if (sha256Hex(bytes) != digest) throw Error("Retained legacy recovery hash mismatch");
  decode(bytes);
  return true;
}

AnnotationCheckpoint AnnotationReplica::retainLegacyRecovery(std::span<const uint8_t> archive) {
  // Decoded before anything is written, so only an archive that this document accepts can be
  // retained.
  decode(archive);
  const std::string digest = sha256Hex(archive);
  const AnnotationCheckpoint head = documents_->current();
  if (!head.root) throw Error("Open annotations before retaining a legacy receipt");
  // Makes a repeated call harmless: it returns the head and writes nothing.
  if (retainsLegacyRecovery(digest)) return head;
  AnnotationBlobWriter writer(objects_);
  writer.write(archive);
  const AnnotationObjectRef blob = writer.finish();
  const AnnotationIndexKey singleton = annotationSingletonKey(kRetainedRecoveriesKey);
  // The index is read from the same head that the transaction starts from. If another writer adds
  // an entry meanwhile, the commit fails instead of losing it.
  std::optional<AnnotationObjectRef> retained = documents_->find(head, singleton);
  retain(documents_->index(), retained, {retainedRecoveryKey(digest), blob});
  AnnotationTransaction transaction = documents_->begin(head.root);
  transaction.put({singleton, *retained});
  const AnnotationCommit commit = transaction.commit();
  if (commit.status == 2) throw Error("Annotation recovery changed; retry exact receipt");
  return commit.committed;
}

// Merges a candidate's migration baseline and its retained recoveries into the local document. The
// local annotations are not changed, and the new entries are published together in one commit or
// not at all.
AnnotationCheckpoint AnnotationReplica::retainRecoveriesFrom(const AnnotationObjectRef& root) {
  const AnnotationCheckpoint remote = documents_->read(root);
  // The snapshot is dropped; the call makes a candidate that cannot be restored throw before
  // anything is taken from it.
  workspace_.restore(remote);
  const AnnotationCheckpoint head = documents_->current();
  if (!head.root) throw Error("Open local annotations before retaining remote recovery");
  AnnotationObjectRef archiveBlob;
  const std::vector<uint8_t> archive = baselineArchiveOf(objects_, documents_, remote, &archiveBlob);
  const AnnotationIndexKey singleton = annotationSingletonKey(kRetainedRecoveriesKey);
  const AnnotationIndex& index = documents_->index();
  const std::optional<AnnotationObjectRef> before = documents_->find(head, singleton);
  std::optional<AnnotationObjectRef> retained = before;
  // The candidate's own baseline is not listed in its retained index, so it has to be added
  // separately.
  retain(index, retained, {retainedRecoveryKey(sha256Hex(archive)), archiveBlob});
  const std::optional<AnnotationObjectRef> theirs = documents_->find(remote, singleton);
  AnnotationIndexKey start{};
  bool after = false;
  for (;;) {
    // The first scan includes the start key. Later ones resume after the last key of the previous
    // batch, so no entry is read twice, and an empty batch ends the loop, at once if the candidate
    // has no index.
    const std::vector<AnnotationIndexEntry> batch = index.scan(theirs, start, after);
    if (batch.empty()) break;
    for (const AnnotationIndexEntry& entry : batch) retain(index, retained, entry);
    start = batch.back().key;
    after = true;
  }
  // Every entry was there already, so the head stands and no new generation is made.
  if (retained == before) return head;
  AnnotationTransaction transaction = documents_->begin(head.root);
  transaction.put({singleton, *retained});
  const AnnotationCommit commit = transaction.commit();
  if (commit.status == 2) throw Error("Annotation recovery changed; retry exact remote root");
  return commit.committed;
}

}  // namespace quillary::drawing
