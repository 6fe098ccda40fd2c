/*
 * Checks how versions of a document are built and published. A transaction begins from the current
 * root, edits a working index, prepares a document object with the next generation and commits it
 * by swapping the root; status 0 means published, 1 already current and 2 that the root had moved.
 * Tests share one store within themselves, so each later transaction must begin from the root the
 * previous one left. Other tests store document objects by hand to reach the reader's refusals,
 * and a derived fixture checks the limits of a migration baseline kept inside a document.
 */
#include "drawing/store/annotation_documents.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/byte_cursor.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_migration_baseline.h"
#include "memory_object_store.h"
#include "store_fixtures.h"

namespace quillary::drawing::testing {
namespace {

class AnnotationDocumentsTest : public ::testing::Test {
 protected:
  // Stores the leaf at once and returns its index entry. The same n gives the same key and
  // reference, so tests call it again to get the expected value instead of keeping the first
  // result.
  AnnotationIndexEntry entry(uint64_t n) {
    return {annotationOrderKey(n), objects.put(1, filled(5, static_cast<uint8_t>(n)), {})};
  }

  // Stores a document object without a transaction, so that its kind, fields and children can be
  // wrong.
  AnnotationObjectRef rawDocument(std::vector<uint8_t> payload,
                                  std::vector<AnnotationObjectRef> children, uint8_t kind = 3) {
    return objects.put(kind, payload, children);
  }

  // Lays out the 20 bytes of a document: magic at 0 to 7, generation at 8 to 15, reader floor at
  // 16 and three reserved zero bytes at 17 to 19.
  static std::vector<uint8_t> docPayload(uint64_t generation, uint8_t floor) {
    std::vector<uint8_t> payload;
    desktop::ByteWriter out(payload);
    out.text("QLRYDOC1");
    out.u64(generation);
    out.u8(floor);
    out.bytes(std::vector<uint8_t>(3, 0));
    return payload;
  }

  MemoryObjectStore store;
  AnnotationObjects objects{&store, testScope()};
  AnnotationDocuments documents{&objects};
};

TEST_F(AnnotationDocumentsTest, EmptyStoreAndGenerations) {
  // A store without a root reads as generation 0 with reader floor 1, so the first commit gets
  // generation 1.
  EXPECT_EQ(documents.current(), (AnnotationCheckpoint{0, std::nullopt, std::nullopt, 1}));
  const AnnotationIndexEntry first = entry(1);
  // A transaction may begin only from the current root. Here there is none, so any reference is
  // refused.
  EXPECT_QERROR(documents.begin(first.ref), "Annotation document changed before command began");

  AnnotationTransaction t1 = documents.begin(std::nullopt);
  t1.put(first);
  const AnnotationCommit c1 = t1.commit();
  EXPECT_EQ(c1.status, 0u);
  EXPECT_EQ(c1.committed.generation, 1u);
  EXPECT_EQ(documents.current(), c1.committed);
  EXPECT_EQ(documents.find(c1.committed, first.key), first.ref);
  EXPECT_EQ(t1.commit().status, 1u);  // again: nothing new, still the root

  AnnotationTransaction t2 = documents.begin(c1.committed.root);
  t2.put(entry(2));
  const AnnotationCommit c2 = t2.commit();
  EXPECT_EQ(c2.status, 0u);
  EXPECT_EQ(c2.committed.generation, 2u);
  EXPECT_EQ(documents.scan(c2.committed, {}, false).size(), 2u);
  // Moving the root leaves older documents in place, and they can still be read by reference.
  EXPECT_EQ(documents.read(*c1.committed.root), c1.committed);
}

TEST_F(AnnotationDocumentsTest, UnchangedWorkAdoptsTheBase) {
  AnnotationTransaction seed = documents.begin(std::nullopt);
  // The floor is already 1, so this does not count as a change.
  seed.raiseReaderFloor(1);
  const AnnotationIndexEntry e = entry(1);
  // Counted after entry has stored its leaf, so that the comparison below covers only what the
  // transaction writes.
  const size_t writes = store.writes();
  seed.put(e);
  seed.erase(e.key);
  EXPECT_EQ(seed.working().index, std::nullopt);
  const AnnotationCommit idle = seed.commit();
  EXPECT_EQ(idle.status, 1u);
  EXPECT_EQ(idle.committed, idle.base);
  EXPECT_EQ(store.writes(), writes);  // the put's leaf was erased before it was stored; no document

  AnnotationTransaction other = documents.begin(std::nullopt);
  other.put(e);
  ASSERT_EQ(other.commit().status, 0u);
  AnnotationTransaction stale = documents.begin(documents.current().root);
  // The root moves away after the transaction began. Even without edits, commit compares its base
  // with the root and reports a conflict instead of status 1.
  store.forceRoot(std::nullopt);
  EXPECT_EQ(stale.commit().status, 2u);
}

TEST_F(AnnotationDocumentsTest, ReaderFloorAndSavepoints) {
  AnnotationTransaction t = documents.begin(std::nullopt);
  // The floor may stay or rise but not fall, and 2 is the highest value accepted.
  EXPECT_QERROR(t.raiseReaderFloor(3), "Invalid annotation reader floor transition");
  t.raiseReaderFloor(2);
  EXPECT_QERROR(t.raiseReaderFloor(1), "Invalid annotation reader floor transition");
  t.raiseReaderFloor(2);
  AnnotationTransaction stranger = documents.begin(std::nullopt);
  // A savepoint is tied to the transaction that made it, so another one refuses it even though
  // both began from the same base.
  AnnotationSavepoint foreign = stranger.savepoint();
  EXPECT_QERROR(t.rollback(std::move(foreign)), "Invalid annotation command savepoint");
  EXPECT_EQ(foreign.token, nullptr);  // consumed even when refused

  t.put(entry(1));
  const AnnotationSavepoint saved = t.savepoint();
  const std::optional<AnnotationObjectRef> before = t.working().index;
  for (uint64_t n = 2; n <= 4; ++n) t.put(entry(n));
  EXPECT_NE(t.working().index, before);
  // Undoes the three later puts together and brings back the index reference seen at the
  // savepoint.
  t.rollback(saved);
  EXPECT_EQ(t.working().index, before);

  // Preparing fixes the outcome: a second call returns the same checkpoint, and edits, savepoints
  // and rollbacks are refused from here on. Lookups and commit still work.
  const AnnotationCheckpoint prepared = t.prepare();
  EXPECT_EQ(prepared.readerFloor, 2u);
  EXPECT_EQ(prepared.generation, 1u);
  EXPECT_EQ(t.prepare(), prepared);
  EXPECT_QERROR(t.put(entry(9)), "Annotation command is already prepared or moved");
  EXPECT_QERROR(t.erase(annotationOrderKey(1)), "Annotation command is already prepared or moved");
  EXPECT_QERROR(t.savepoint(), "Annotation command is already prepared or moved");
  // Accepted before prepare as a repeat of the same floor, refused now.
  EXPECT_QERROR(t.raiseReaderFloor(2), "Invalid annotation reader floor transition");
  EXPECT_QERROR(t.rollback(saved), "Invalid annotation command savepoint");
  EXPECT_EQ(t.find(annotationOrderKey(1)), entry(1).ref);
  EXPECT_EQ(t.commit().status, 0u);
  EXPECT_EQ(documents.current().readerFloor, 2u);
}

TEST_F(AnnotationDocumentsTest, FloorRaisedAloneWritesADocument) {
  AnnotationTransaction t = documents.begin(std::nullopt);
  // A raised floor is a change of its own, so commit writes and publishes a document that has no
  // index.
  t.raiseReaderFloor(2);
  const AnnotationCommit c = t.commit();
  EXPECT_EQ(c.status, 0u);
  EXPECT_EQ(c.committed.index, std::nullopt);
  EXPECT_EQ(documents.current().readerFloor, 2u);
}

TEST_F(AnnotationDocumentsTest, MovedTransactions) {
  AnnotationTransaction a = documents.begin(std::nullopt);
  a.put(entry(1));
  AnnotationTransaction b = std::move(a);
  // Moved-from transactions refuse every call made here. Lookup and prepare name the move, while
  // edits share one message with the prepared state.
  EXPECT_QERROR(a.find(annotationOrderKey(1)), "Annotation command was moved");
  EXPECT_QERROR(a.prepare(), "Annotation command was moved");
  EXPECT_QERROR(a.put(entry(2)), "Annotation command is already prepared or moved");
  EXPECT_EQ(b.find(annotationOrderKey(1)), entry(1).ref);
  AnnotationTransaction c = documents.begin(std::nullopt);
  const AnnotationSavepoint oldToken = c.savepoint();
  c = std::move(b);
  // The assignment replaced the state that the savepoint belonged to, so it is no longer valid
  // although the variable is the same.
  EXPECT_QERROR(c.rollback(oldToken), "Invalid annotation command savepoint");

  MemoryObjectStore otherStore;
  AnnotationObjects otherObjects{&otherStore, testScope()};
  AnnotationDocuments otherDocuments{&otherObjects};
  AnnotationTransaction elsewhere = otherDocuments.begin(std::nullopt);
  EXPECT_QERROR(elsewhere = std::move(c), "Cannot move commands between annotation stores");
  // The refused move must leave its source whole: the entry that came from a through b is still
  // found in c.
  EXPECT_EQ(c.find(annotationOrderKey(1)), entry(1).ref);
}

TEST_F(AnnotationDocumentsTest, DocumentObjectRefusals) {
  const AnnotationObjectRef node = AnnotationIndex(&objects).put(std::nullopt, entry(1));
  const AnnotationObjectRef leaf = entry(2).ref;
  std::vector<uint8_t> longer = docPayload(1, 1);
  longer.push_back(0);
  std::vector<uint8_t> magic = docPayload(1, 1);
  // Turns the last character of the magic from 1 to 2 and keeps the length, so only the magic is
  // wrong.
  magic[7] = '2';
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::vector<AnnotationObjectRef> children;
    uint8_t kind;
    const char* message;
  };
  // The first message covers the shape of the object, meaning kind, length, magic and children;
  // the second covers the values of generation, floor and reserved bytes.
  const char* root = "Unsupported annotation document root";
  const char* version = "Unsupported annotation document version";
  std::vector<Case> cases = {
      {"kind 2", docPayload(1, 1), {}, 2, root},
      {"21 bytes", longer, {}, 3, root},
      {"magic", magic, {}, 3, root},
      {"two children", docPayload(1, 1), {node, node}, 3, root},
      {"leaf child", docPayload(1, 1), {leaf}, 3, root},
      {"generation 0", docPayload(0, 1), {}, 3, version},
      {"floor 0", docPayload(1, 0), {}, 3, version},
      {"floor 3", docPayload(1, 3), {}, 3, version},
  };
  // Sets each reserved byte in turn, since a check of only one of them would pass a single case.
  for (size_t at = 17; at < 20; ++at) {
    std::vector<uint8_t> p = docPayload(1, 1);
    p[at] = 1;
    cases.push_back({"reserved byte", p, {}, 3, version});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_QERROR(documents.read(rawDocument(c.payload, c.children, c.kind)), c.message);
  }
  // A hand-made document may start at any generation from 1 up; reading it does not ask for a
  // predecessor.
  const AnnotationCheckpoint good = documents.read(rawDocument(docPayload(7, 2), {node}));
  EXPECT_EQ(good.generation, 7u);
  EXPECT_EQ(good.index, node);
  EXPECT_EQ(good.readerFloor, 2u);

  // A base at the largest generation cannot have a successor.
  store.forceRoot(rawDocument(docPayload(UINT64_MAX, 1), {}));
  AnnotationTransaction last = documents.begin(store.root());
  last.put(entry(3));
  // Adding 1 would wrap to generation 0, which the reader refuses. The failed call must not leave
  // the transaction marked as prepared.
  EXPECT_QERROR(last.prepare(), "Annotation generation overflow");
  EXPECT_FALSE(last.prepared());
}

TEST_F(AnnotationDocumentsTest, CandidateFloors) {
  const AnnotationObjectRef index = AnnotationIndex(&objects).put(std::nullopt, entry(1));
  const AnnotationObjectRef low = rawDocument(docPayload(5, 1), {index});
  const AnnotationObjectRef high = rawDocument(docPayload(5, 2), {index});

  // The candidate supplies its index and floor but not its generation: the base is the empty store
  // at 0, so the commit gets 1 and not 6. That makes a new document object, with a reference other
  // than the candidate's.
  AnnotationTransaction t = documents.beginFromCandidate(std::nullopt, high);
  const AnnotationCommit c = t.commit();
  EXPECT_EQ(c.status, 0u);
  EXPECT_EQ(c.committed.generation, 1u);
  EXPECT_EQ(c.committed.readerFloor, 2u);
  EXPECT_EQ(c.committed.index, index);
  EXPECT_NE(c.committed.root, high);
  // The base now has floor 2, and a candidate with floor 1 would lower it.
  EXPECT_QERROR(documents.beginFromCandidate(c.committed.root, low),
                "Cannot downgrade a prepared annotation candidate");
}

TEST_F(AnnotationDocumentsTest, RacingTransactionsPublishOnce) {
  for (int round = 0; round < 50; ++round) {
    const std::optional<AnnotationObjectRef> base = documents.current().root;
    // Rounds use keys 100 to 199, two new ones each, so a key found later can only come from its
    // own round.
    const AnnotationIndexEntry mine[2] = {entry(round * 2 + 100), entry(round * 2 + 101)};
    uint32_t status[2] = {9, 9};
    std::latch begun(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([this, &base, &mine, &status, &begun, i] {
        AnnotationTransaction t = documents.begin(base);
        // Both threads must have begun before either commits. Otherwise the slower one could find
        // the root already moved, and the error from begin would escape its thread and end the
        // process.
        begun.arrive_and_wait();
        t.put(mine[i]);
        // Each thread writes only its own slot, and the slots are read after both joins, so no
        // lock is needed.
        status[i] = t.commit().status;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::min(status[0], status[1]), 0u);
    EXPECT_EQ(std::max(status[0], status[1]), 2u);
    const AnnotationCheckpoint now = documents.current();
    // One commit wins per round, so the generation rises by exactly one each time.
    EXPECT_EQ(now.generation, static_cast<uint64_t>(round + 1));
    const int winner = status[0] == 0 ? 0 : 1;
    EXPECT_EQ(documents.find(now, mine[winner].key), mine[winner].ref);
    // The loser's entry must not have leaked into the published document.
    EXPECT_EQ(documents.find(now, mine[1 - winner].key), std::nullopt);
  }

  AnnotationTransaction t = documents.begin(documents.current().root);
  t.put(entry(1));
  const AnnotationCheckpoint prepared = t.prepare();
  uint32_t same[2] = {9, 9};
  std::vector<std::thread> threads;
  // The loop variable refers to an element of the array, so each thread keeps writing to its own
  // slot after the loop has moved on.
  for (uint32_t& status : same) {
    threads.emplace_back([&] { status = objects.publishRoot(t.base().root, *prepared.root); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(same[0] + same[1], 1u);  // one swap, one already current
  EXPECT_EQ(documents.current(), prepared);
}

class MigrationBaselineTest : public AnnotationDocumentsTest {
 protected:
  // Commits a document with a baseline under singleton key 1: a payload of magic and page count,
  // with the archive blob and the page index as children in that order. It begins from the current
  // root, so repeated calls in one test each replace the previous baseline.
  AnnotationCheckpoint withBaseline(uint64_t pages, size_t archiveBytes) {
    AnnotationBlobWriter writer(&objects);
    const std::vector<uint8_t> chunk = filled(131072);
    // Feeds the archive from one reused buffer. 16777216 bytes take 128 full writes, and one byte
    // more adds a 129th write of length 1.
    for (size_t done = 0; done < archiveBytes; done += chunk.size()) {
      writer.write(std::span(chunk).first(std::min(chunk.size(), archiveBytes - done)));
    }
    const AnnotationObjectRef archive = writer.finish();
    const AnnotationObjectRef list = AnnotationIndex(&objects).put(std::nullopt, entry(1));
    std::vector<uint8_t> payload;
    desktop::ByteWriter out(payload);
    out.text("QLRYIMP1");
    out.u64(pages);
    AnnotationTransaction t = documents.begin(documents.current().root);
    t.put({annotationSingletonKey(1), objects.put(2, payload, {archive, list})});
    return t.commit().committed;
  }
};

TEST_F(MigrationBaselineTest, LimitsOfPagesAndArchive) {
  // Both limits are inclusive and are tried together here; the refusals below exceed one at a time
  // and keep the other value acceptable.
  const AnnotationCheckpoint largest = withBaseline(10000, 16777216);
  const AnnotationMigrationBaseline baseline(&objects, &documents, largest);
  EXPECT_EQ(baseline.pageCount, 10000u);
  EXPECT_EQ(AnnotationBlobReader(&objects, baseline.archive).total(), 16777216u);
  EXPECT_EQ(baseline.document, largest);

  EXPECT_QERROR(AnnotationMigrationBaseline(&objects, &documents, withBaseline(10001, 10)),
                "Invalid legacy migration page count");
  EXPECT_QERROR(AnnotationMigrationBaseline(&objects, &documents, withBaseline(0, 10)),
                "Invalid legacy migration page count");
  EXPECT_QERROR(AnnotationMigrationBaseline(&objects, &documents, withBaseline(1, 16777217)),
                "Invalid legacy migration archive");
  // A default checkpoint has no index, so there is no entry for the baseline to be found under.
  EXPECT_QERROR(AnnotationMigrationBaseline(&objects, &documents, AnnotationCheckpoint{}),
                "Annotation migration baseline is missing");
}

}  // namespace
}  // namespace quillary::drawing::testing
