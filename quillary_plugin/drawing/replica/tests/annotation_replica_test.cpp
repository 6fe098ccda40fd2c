/*
 * Runs the replica against an in-memory store and checks what it returns, what it publishes and
 * how often it touches the store. ReplicaStore wires the layers together, and candidate roots are
 * made by opening a snapshot and then clearing the root, which leaves the objects readable.
 * RacingStore plays the other writer by changing the root just before a swap. Counts of writes and
 * swaps show that repeated or refused operations leave the store alone. The last test checks the
 * reference text by itself, without a store.
 */
#include "drawing/replica/annotation_replica.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/formats/session_file.h"
#include "drawing/legacy/legacy_ink_import.h"
#include "drawing/legacy/tests/legacy_fixtures.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_index.h"
#include "drawing/store/tests/memory_object_store.h"
#include "drawing/store/tests/store_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

const Uuid kPage0 = sourcePageIdentity(kLegacySource, 0);
const Uuid kPage1 = sourcePageIdentity(kLegacySource, 1);

// Another writer stepping in just before the next compare-and-set of the root.
class RacingStore : public MemoryObjectStore {
 public:
  bool compareAndSetRoot(const std::optional<AnnotationObjectRef>& expected,
                         const AnnotationObjectRef& next) override {
    if (beforeSwap) {
      // The step is moved out and the member cleared before it runs, so it fires for one swap only
      // and a step that swaps the root itself would not call itself again. The explicit reset is
      // needed because a moved-from std::function has an unspecified value.
      const std::function<void()> step = std::move(beforeSwap);
      beforeSwap = {};
      step();
    }
    // Compares against the root as the step left it, which is how a forced root turns into a
    // conflict for the caller.
    return MemoryObjectStore::compareAndSetRoot(expected, next);
  }
  std::function<void()> beforeSwap;
};

CatalogPage letterPage(const Uuid& identity, uint64_t index, std::vector<Mark> drawings = {}) {
  CatalogPage page;
  page.identity = identity;
  page.size = {612, 792};
  page.backing = SourcePageRef{kLegacySource, index};
  page.drawings = std::move(drawings);
  return page;
}

// By default one pen stroke on the first page and none on the second. Tests pass other pen numbers
// to get snapshots that differ in content and therefore in root.
AnnotationSnapshot studentSnapshot(std::vector<Mark> page0 = {pen(50)}) {
  return {catalogOf({letterPage(kPage0, 0, std::move(page0)), letterPage(kPage1, 1)}),
          std::nullopt,
          {}};
}

// Uses the same encoder and final flag as checkpointReference(), so these bytes can stand for a
// stored baseline.
std::vector<uint8_t> bytesOf(const AnnotationSnapshot& snapshot) {
  return encodeAnnotationSnapshot(snapshot, kLegacySource, letterSizes(), false);
}

// Two older notes, one on each page, as the import prepares them.
std::vector<uint8_t> legacyAdditions() {
  std::vector<LegacyInkRecord> records{legacyStroke(1), legacyStroke(2, 1)};
  // Distinct digests keep the two records apart, and the migration test expects one receipt for
  // each.
  records[0].applicationDigest = digestOf('1');
  records[1].applicationDigest = digestOf('2');
  return bytesOf(importLegacyInk(records, letterPages(), kLegacySource, letterSizes()));
}

// Built from the same fields as the session that open() encodes when it gets no archive, so its
// hash is the expected initial digest for an empty document.
std::vector<uint8_t> emptySession() {
  return encodeDrawingSession({kLegacySource, letterSizes(), {}, {}, {}});
}

std::vector<Uuid> drawingsOn(const AnnotationSnapshot& snapshot, size_t page) {
  std::vector<Uuid> identities;
  for (const Mark& mark : snapshot.catalog.pages()[page]->drawings)
    identities.push_back(mark.identity);
  return identities;
}

// A replica with its whole store, new for each test. Each member holds a pointer to ones above it,
// so the order of declaration matters and the struct must stay where it was built.
struct ReplicaStore {
  // Without arguments this migrates an empty document on a new store, or reopens the published
  // one.
  AnnotationReplicaOpening open(std::span<const uint8_t> archive = {},
                                std::optional<AnnotationObjectRef> remote = std::nullopt,
                                bool localRequired = false,
                                std::span<const uint8_t> baseline = {},
                                std::span<const uint8_t> additions = {}) {
    return replica.open(archive, remote, localRequired, baseline, additions);
  }
  std::string reference(const AnnotationSnapshot& snapshot) {
    const std::vector<uint8_t> bytes = replica.checkpointReference(snapshot);
    return {bytes.begin(), bytes.end()};
  }
  // A root of this store that is not published: the store is emptied again afterwards.
  AnnotationObjectRef unpublished(const AnnotationSnapshot& snapshot) {
    // Needs a store without a root. With one published, open() would return that document and
    // ignore the snapshot, and the next line would then unpublish it. Call it before the test
    // opens its own document.
    const AnnotationObjectRef root = open(bytesOf(snapshot)).root;
    store.forceRoot(std::nullopt);
    return root;
  }

  RacingStore store;
  AnnotationObjects objects{&store, {std::string(64, 'd'), kLegacySource, std::string(64, 'e')}};
  AnnotationDocuments documents{&objects};
  AnnotationReplica replica{&objects, &documents, letterSizes(), kSinglePrecisionGeometry};
};

// Spelled out by hand instead of calling writeCheckpointReference(), so that a change in the
// format shows up here. `initial` is raw JSON: either null or a digest with its quotes.
std::string expectedReference(const AnnotationObjectRef& root,
                              const std::string& generation, const std::string& initial) {
  return "QLRYREF1{\"scope\":{\"document\":\"" + std::string(64, 'd') + "\",\"source\":\"" +
         kLegacySource + "\",\"legacy\":\"" + std::string(64, 'e') +
         "\"},\"root\":{\"kind\":3,\"bytes\":" + std::to_string(root.bytes) + ",\"sha256\":\"" +
         root.sha256 + "\"},\"generation\":" + generation + ",\"initial_archive_sha256\":" +
         initial + "}";
}

TEST(AnnotationReplica, MigratesAnEmptyDocumentAndReportsTheBaselineUntilAChange) {
  ReplicaStore s;
  const AnnotationReplicaOpening opening = s.open();
  EXPECT_EQ(opening.origin, kReplicaMigrated);
  EXPECT_EQ(s.store.root(), opening.root);
  EXPECT_TRUE(drawingsOn(opening.snapshot, 0).empty());

  const std::string initial = "\"" + sha256Hex(emptySession()) + "\"";
  const std::string first = s.reference(opening.snapshot);
  EXPECT_EQ(first, expectedReference(opening.root, "1", initial));
  // The second reference saves the same snapshot again and must write nothing, which lets the app
  // ask for a reference as often as it likes.
  const size_t writes = s.store.writes();
  EXPECT_EQ(s.reference(opening.snapshot), first);
  EXPECT_EQ(s.store.writes(), writes);

  // Adds a stroke to the empty document, so the generation goes from 1 to 2 and the initial digest
  // gives way to null.
  const AnnotationCheckpoint saved = s.replica.save(studentSnapshot());
  EXPECT_EQ(saved.generation, 2u);
  EXPECT_EQ(s.reference(studentSnapshot()), expectedReference(*saved.root, "2", "null"));
}

TEST(AnnotationReplica, EditsOverABaselineMigrateAsGenerationOneWithoutInitialDigest) {
  ReplicaStore s;
  // The baseline has an empty first page and the edited archive one stroke there. Both go in with
  // a single commit, so the generation is 1 and the null digest comes from the comparison of
  // content.
  const std::vector<uint8_t> baseline = bytesOf(studentSnapshot({}));
  const std::vector<uint8_t> edited = bytesOf(studentSnapshot());
  const AnnotationReplicaOpening opening = s.open(edited, std::nullopt, false, baseline);
  EXPECT_EQ(opening.origin, kReplicaMigrated);
  EXPECT_EQ(drawingsOn(opening.snapshot, 0), drawingsOn(studentSnapshot(), 0));
  EXPECT_EQ(s.reference(opening.snapshot), expectedReference(opening.root, "1", "null"));
  // The baseline is what the document remembers as migrated.
  EXPECT_EQ(s.replica.restoreAt(opening.root).catalog.pages().size(), 2u);

  ReplicaStore plain;
  // Equal archive and baseline count as an unedited migration, so here the digest is reported.
  const AnnotationReplicaOpening same = plain.open(baseline, std::nullopt, false, baseline);
  EXPECT_EQ(plain.reference(same.snapshot),
            expectedReference(same.root, "1", "\"" + sha256Hex(baseline) + "\""));
}

TEST(AnnotationReplica, AnExistingReplicaIgnoresArchivesRemoteRootAndLocalRequirement) {
  ReplicaStore s;
  const AnnotationObjectRef first = s.open(bytesOf(studentSnapshot())).root;
  const AnnotationObjectRef other = s.replica.save(studentSnapshot({pen(60)})).root.value();
  const size_t writes = s.store.writes();
  const size_t swaps = s.store.casCalls();
  // Not a valid archive, so the call could not succeed if either argument were decoded. The older
  // root and the recovery flag set to true must be ignored in the same way.
  const std::vector<uint8_t> garbage(300, 0x5A);
  const AnnotationReplicaOpening opening = s.open(garbage, first, true, garbage);
  EXPECT_EQ(opening.origin, kReplicaExisting);
  EXPECT_EQ(opening.root, other);
  EXPECT_EQ(drawingsOn(opening.snapshot, 0), std::vector<Uuid>{pen(60).identity});
  // Neither an object write nor an attempted swap: reopening only reads.
  EXPECT_EQ(s.store.writes(), writes);
  EXPECT_EQ(s.store.casCalls(), swaps);
}

TEST(AnnotationReplica, LegacyAdditionsOnAnExistingReplicaPublishOnceAndThenNothing) {
  ReplicaStore s;
  s.open(bytesOf(studentSnapshot()));
  const std::vector<uint8_t> additions = legacyAdditions();
  // The first page ends up with its own stroke and one legacy stroke, the second with one legacy
  // stroke. Publishing them makes generation 2.
  const AnnotationReplicaOpening merged = s.open({}, std::nullopt, false, {}, additions);
  EXPECT_EQ(merged.origin, kReplicaExisting);
  EXPECT_EQ(s.store.root(), merged.root);
  EXPECT_EQ(s.documents.current().generation, 2u);
  EXPECT_EQ(drawingsOn(merged.snapshot, 0).size(), 2u);
  EXPECT_EQ(drawingsOn(merged.snapshot, 1).size(), 1u);

  // The additions are now found as already present. save() still runs, but has nothing to change,
  // so root and generation stay as they are.
  const AnnotationReplicaOpening again = s.open({}, std::nullopt, false, {}, additions);
  EXPECT_EQ(again.root, merged.root);
  EXPECT_EQ(s.documents.current().generation, 2u);
}

TEST(AnnotationReplica, MigrationAppliesLegacyAdditionsOnTopOfTheArchive) {
  ReplicaStore s;
  const AnnotationReplicaOpening opening =
      s.open(bytesOf(studentSnapshot()), std::nullopt, false, {}, legacyAdditions());
  EXPECT_EQ(opening.origin, kReplicaMigrated);
  EXPECT_EQ(s.documents.current().generation, 1u);
  EXPECT_EQ(drawingsOn(opening.snapshot, 0).size(), 2u);
  EXPECT_EQ(opening.snapshot.receipts.size(), 2u);
  // The archive alone is the baseline, and the additions make the state differ from it, hence null
  // although the generation is 1.
  EXPECT_EQ(s.reference(opening.snapshot), expectedReference(opening.root, "1", "null"));
}

TEST(AnnotationReplica, AdoptsARemoteRootAlsoWhenItWasPublishedMeanwhile) {
  for (const bool publishedMeanwhile : {false, true}) {
    SCOPED_TRACE(publishedMeanwhile);
    ReplicaStore s;
    const AnnotationObjectRef remote = s.unpublished(studentSnapshot());
    // Set only after unpublished(), whose own open() swaps the root and would use up the step. It
    // publishes the very root being adopted, which must not count as a conflict.
    if (publishedMeanwhile) s.store.beforeSwap = [&] { s.store.forceRoot(remote); };
    const size_t writes = s.store.writes();
    const AnnotationReplicaOpening opening = s.open({}, remote);
    EXPECT_EQ(opening.origin, kReplicaAdopted);
    EXPECT_EQ(opening.root, remote);
    EXPECT_EQ(s.store.root(), remote);
    EXPECT_EQ(drawingsOn(opening.snapshot, 0), drawingsOn(studentSnapshot(), 0));
    // Adoption only moves the root, as the remote document's objects are in the store already.
    EXPECT_EQ(s.store.writes(), writes);
  }
}

TEST(AnnotationReplica, RetainingALegacyRecoveryTwiceWritesItOnce) {
  ReplicaStore s;
  s.open(bytesOf(studentSnapshot()));
  const std::vector<uint8_t> recovery = bytesOf(studentSnapshot({pen(70), pen(71)}));
  const std::string digest = sha256Hex(recovery);
  EXPECT_FALSE(s.replica.retainsLegacyRecovery(digest));
  const AnnotationCheckpoint retained = s.replica.retainLegacyRecovery(recovery);
  // Retaining is a published change of its own, so it follows the migration as generation 2.
  EXPECT_EQ(retained.generation, 2u);
  EXPECT_TRUE(s.replica.retainsLegacyRecovery(digest));

  const size_t writes = s.store.writes();
  // Returns the same checkpoint, so the second call neither stored the archive again nor made a
  // generation 3.
  EXPECT_EQ(s.replica.retainLegacyRecovery(recovery), retained);
  EXPECT_EQ(s.store.writes(), writes);
  std::string upper = digest;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_QERROR(s.replica.retainsLegacyRecovery(upper), "Invalid legacy recovery hash");
}

TEST(AnnotationReplica, RetainsTheRecoveriesOfACandidateRootOnce) {
  ReplicaStore s;
  const std::vector<uint8_t> theirBaseline = bytesOf(studentSnapshot({pen(80)}));
  const std::vector<uint8_t> theirRecovery = bytesOf(studentSnapshot({pen(81)}));
  // The candidate is a full document in the same store: migrated from its own baseline, then given
  // one retained recovery. Clearing the root afterwards lets the local document be migrated as if
  // by another replica.
  s.open(theirBaseline);
  const AnnotationObjectRef candidate = s.replica.retainLegacyRecovery(theirRecovery).root.value();
  s.store.forceRoot(std::nullopt);
  s.open(bytesOf(studentSnapshot()));

  const AnnotationCheckpoint retained = s.replica.retainRecoveriesFrom(candidate);
  EXPECT_EQ(s.store.root(), retained.root);
  // This one comes from the candidate's migration baseline and the next from its retained index,
  // so both sources are covered.
  EXPECT_TRUE(s.replica.retainsLegacyRecovery(sha256Hex(theirBaseline)));
  EXPECT_TRUE(s.replica.retainsLegacyRecovery(sha256Hex(theirRecovery)));
  const size_t writes = s.store.writes();
  // Every entry is known by now, so the call returns the local head without writing.
  EXPECT_EQ(s.replica.retainRecoveriesFrom(candidate), retained);
  EXPECT_EQ(s.store.writes(), writes);
}

TEST(AnnotationReplica, AConflictingRetainedKeyPublishesNothing) {
  ReplicaStore s;
  const std::vector<uint8_t> theirBaseline = bytesOf(studentSnapshot({pen(80)}));
  const AnnotationObjectRef candidate = s.unpublished(studentSnapshot({pen(80)}));
  const AnnotationCheckpoint local = s.documents.read(s.open(bytesOf(studentSnapshot())).root);
  // The local document already names other bytes under the candidate baseline's digest.
  AnnotationBlobWriter writer(&s.objects);
  writer.write(bytesOf(studentSnapshot({pen(90)})));
  const AnnotationObjectRef wrong = writer.finish();
  // Goes past retainLegacyRecovery(), which derives the key from the bytes and so could not make
  // this mismatch.
  AnnotationTransaction forged = s.documents.begin(local.root);
  forged.put({annotationSingletonKey(3),
              s.documents.index().put(std::nullopt,
                                      {retainedRecoveryKey(sha256Hex(theirBaseline)), wrong})});
  const AnnotationObjectRef head = forged.commit().committed.root.value();

  // Counted after the forged commit, which makes a swap itself. The conflict is raised while the
  // entries are merged, before a transaction begins, so the count must not move.
  const size_t swaps = s.store.casCalls();
  EXPECT_QERROR(s.replica.retainRecoveriesFrom(candidate), "Legacy recovery identity changed");
  EXPECT_EQ(s.store.root(), head);
  EXPECT_EQ(s.store.casCalls(), swaps);
  // The length of 64 is right, so it is the last digit that gets refused.
  EXPECT_QERROR(s.replica.retainsLegacyRecovery(std::string(63, 'a') + "g"),
                "Invalid legacy recovery hash");
}

// Every message of the replica's own, each from the one situation that raises it.
TEST(AnnotationReplica, EachRefusalHasItsMessage) {
  const std::vector<uint8_t> archive = bytesOf(studentSnapshot());
  struct Case {
    const char* message;
    std::function<void(ReplicaStore&)> run;
  };
  // Each case builds the least state that leads to its message. Strings are compared, so a
  // reworded message in the replica has to be changed here too.
  const std::vector<Case> cases{
      {"Selected local recovery is unavailable; original notes were preserved",
       [](ReplicaStore& s) { s.open({}, std::nullopt, true); }},
      {"Local legacy notes and a remote checkpoint require explicit recovery review",
       [&](ReplicaStore& s) {
         const AnnotationObjectRef remote = s.unpublished(studentSnapshot());
         // The archive is passed as baseline only, which shows that a baseline by itself is enough
         // for the refusal.
         s.open({}, remote, false, archive);
       }},
      {"Remote annotations require explicit legacy augmentation review",
       [&](ReplicaStore& s) {
         const AnnotationObjectRef remote = s.unpublished(studentSnapshot());
         s.open({}, remote, false, {}, legacyAdditions());
       }},
      {"Annotation replica changed during remote adoption",
       [&](ReplicaStore& s) {
         const AnnotationObjectRef remote = s.unpublished(studentSnapshot());
         // The second call works because the first one left the store without a root again.
         const AnnotationObjectRef other = s.unpublished(studentSnapshot({pen(60)}));
         // Forces a root other than the one being adopted; the same root would be accepted.
         s.store.beforeSwap = [&s, other] { s.store.forceRoot(other); };
         s.open({}, remote);
       }},
      {"Annotation replica changed during migration",
       [&](ReplicaStore& s) {
         const AnnotationObjectRef other = s.unpublished(studentSnapshot({pen(60)}));
         s.store.beforeSwap = [&s, other] { s.store.forceRoot(other); };
         s.open(archive);
       }},
      {"Open the annotation replica before saving",
       [&](ReplicaStore& s) { s.replica.save(studentSnapshot()); }},
      {"Annotation replica changed during save; previous edits preserved",
       [&](ReplicaStore& s) {
         // Has to come before open(), as it ends by clearing the root. The step below is set after
         // open(), since the migration's swap would otherwise use it up.
         const AnnotationObjectRef other = s.unpublished(studentSnapshot({pen(60)}));
         s.open(archive);
         s.store.beforeSwap = [&s, other] { s.store.forceRoot(other); };
         s.replica.save(studentSnapshot({pen(61)}));
       }},
      {"Unsupported annotation checkpoint generation",
       [&](ReplicaStore& s) {
         AnnotationCheckpoint head = s.documents.read(s.open(archive).root);
         // 2^63, one above the largest generation accepted. The document is written directly
         // because that many saves cannot be made.
         head.generation = 9223372036854775808ull;
         head.root = writeAnnotationDocument(s.objects, head);
         s.store.forceRoot(head.root);
         // Restores from the forged document, so the snapshot passed on matches the head that
         // save() will find.
         const AnnotationSnapshot snapshot = s.replica.restoreAt(*head.root);
         s.replica.checkpointReference(snapshot);
       }},
      {"Invalid retained legacy recovery size",
       [&](ReplicaStore& s) {
         const AnnotationCheckpoint head = s.documents.read(s.open(archive).root);
         AnnotationBlobWriter writer(&s.objects);
         // Finished without a write, so the blob has a total of 0. It is filed under the hash of
         // no bytes, which means that only the size check can refuse it.
         const AnnotationObjectRef empty = writer.finish();
         AnnotationTransaction forged = s.documents.begin(head.root);
         forged.put({annotationSingletonKey(3),
                     s.documents.index().put(std::nullopt,
                                             {retainedRecoveryKey(sha256Hex({})), empty})});
         forged.commit();
         s.replica.retainsLegacyRecovery(sha256Hex({}));
       }},
      {"Retained legacy recovery hash mismatch",
       [&](ReplicaStore& s) {
         const AnnotationCheckpoint head = s.documents.read(s.open(archive).root);
         AnnotationBlobWriter writer(&s.objects);
         // A valid archive filed under a digest that is not its own: the size passes and the hash
         // check is what fails.
         writer.write(archive);
         const AnnotationObjectRef blob = writer.finish();
         AnnotationTransaction forged = s.documents.begin(head.root);
         forged.put({annotationSingletonKey(3),
                     s.documents.index().put(std::nullopt,
                                             {retainedRecoveryKey(std::string(64, 'f')), blob})});
         forged.commit();
         s.replica.retainsLegacyRecovery(std::string(64, 'f'));
       }},
      {"Open annotations before retaining a legacy receipt",
       [&](ReplicaStore& s) { s.replica.retainLegacyRecovery(archive); }},
      {"Annotation recovery changed; retry exact receipt",
       [&](ReplicaStore& s) {
         const AnnotationObjectRef other = s.unpublished(studentSnapshot({pen(60)}));
         s.open(archive);
         s.store.beforeSwap = [&s, other] { s.store.forceRoot(other); };
         s.replica.retainLegacyRecovery(bytesOf(studentSnapshot({pen(62)})));
       }},
      {"Open local annotations before retaining remote recovery",
       [&](ReplicaStore& s) {
         // The candidate itself can be read and restored. What is lacking is a local head, because
         // unpublished() clears the root.
         s.replica.retainRecoveriesFrom(s.unpublished(studentSnapshot()));
       }},
      {"Annotation recovery changed; retry exact remote root",
       [&](ReplicaStore& s) {
         // Its baseline is not known to the local document, so the index changes and the call gets
         // as far as the commit, where the forced root beats it.
         const AnnotationObjectRef candidate = s.unpublished(studentSnapshot({pen(63)}));
         const AnnotationObjectRef other = s.unpublished(studentSnapshot({pen(60)}));
         s.open(archive);
         s.store.beforeSwap = [&s, other] { s.store.forceRoot(other); };
         s.replica.retainRecoveriesFrom(candidate);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new store for each case keeps forced roots, forged entries and unused steps from reaching
    // the next one.
    ReplicaStore s;
    EXPECT_QERROR(c.run(s), c.message);
  }
}

TEST(CheckpointReference, WritesTheSeventeenPiecesWithPlainNumbers) {
  const AnnotationObjectScope scope{std::string(64, '1'), std::string(64, '2'),
                                    std::string(64, '3')};
  const AnnotationObjectRef root{3, 262144, std::string(64, '4')};
  // The largest generation that checkpointReference() lets through, written with all its 19 digits
  // and no exponent or separator.
  const std::string text =
      writeCheckpointReference(scope, root, 9223372036854775807ull, std::string(64, '5'));
  EXPECT_EQ(text, "QLRYREF1{\"scope\":{\"document\":\"" + std::string(64, '1') +
                      "\",\"source\":\"" + std::string(64, '2') + "\",\"legacy\":\"" +
                      std::string(64, '3') + "\"},\"root\":{\"kind\":3,\"bytes\":262144," +
                      "\"sha256\":\"" + std::string(64, '4') +
                      "\"},\"generation\":9223372036854775807,\"initial_archive_sha256\":\"" +
                      std::string(64, '5') + "\"}");
  // Far below the limit of 4096 that checkpointReference() sets, even with the longest generation
  // and a digest present.
  EXPECT_LT(text.size(), 500u);
  EXPECT_TRUE(writeCheckpointReference(scope, root, 1, std::nullopt)
                  .ends_with(",\"generation\":1,\"initial_archive_sha256\":null}"));
}

}  // namespace
}  // namespace quillary::drawing
