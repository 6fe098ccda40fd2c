/*
 * Checks that bytes given to the blob writer are cut into chunks of 131072 bytes, indexed by chunk
 * number, and come back unchanged through the reader. One group of helpers makes this round trip;
 * the other stores descriptors and chunk indexes by hand, in shapes the writer does not produce,
 * to reach the reader's refusals. Objects are addressed by content, so two equal references stand
 * for equal blobs and the tests often compare only those. The failure tests arm the in-memory
 * store to refuse a chosen write, then show that the writer can carry on.
 */
#include "drawing/store/annotation_blob.h"

#include <gtest/gtest.h>

#include "desktop/byte_cursor.h"
#include "memory_object_store.h"
#include "store_fixtures.h"

namespace quillary::drawing::testing {
namespace {

class AnnotationBlobTest : public ::testing::Test {
 protected:
  // Takes a new writer for every blob, because a writer accepts no bytes once finish has been
  // called.
  AnnotationObjectRef blobOf(const std::vector<uint8_t>& bytes) {
    AnnotationBlobWriter writer(&objects);
    writer.write(bytes);
    return writer.finish();
  }

  // Collects through visit, since a single read refuses more than 131072 bytes.
  std::vector<uint8_t> whole(const AnnotationObjectRef& descriptor) {
    std::vector<uint8_t> all;
    AnnotationBlobReader(&objects, descriptor).visit([&all](std::span<const uint8_t> piece) {
      all.insert(all.end(), piece.begin(), piece.end());
    });
    return all;
  }

  // A descriptor over a hand-built chunk index: chunk number → payload size.
  AnnotationObjectRef handBuilt(uint64_t total, const std::vector<std::pair<uint64_t, size_t>>& chunks,
                                uint8_t chunkKind = 1) {
    // Stays empty when no chunks are listed, and the descriptor then gets no child at all.
    std::optional<AnnotationObjectRef> root;
    for (const auto& [number, size] : chunks) {
      const AnnotationObjectRef chunk =
          chunkKind == 1 ? objects.put(1, filled(size), {}) : objects.put(2, filled(size), {});
      root = index.put(root, {annotationOrderKey(number), chunk});
    }
    return descriptor(total, root ? std::vector{*root} : std::vector<AnnotationObjectRef>{});
  }

  // The defaults give the valid form: kind 2 and 16 payload bytes, eight of magic and eight of
  // total. Each argument spoils one property, for example extra = 1 makes the payload 17 bytes
  // long.
  AnnotationObjectRef descriptor(uint64_t total, std::vector<AnnotationObjectRef> children,
                                 std::string_view magic = "QLRYBLOB", size_t extra = 0,
                                 uint8_t kind = 2) {
    std::vector<uint8_t> payload;
    desktop::ByteWriter out(payload);
    out.text(magic);
    out.u64(total);
    payload.insert(payload.end(), extra, 0);
    return objects.put(kind, payload, children);
  }

  // Declaration order matters: the handle takes the address of the store and the index that of the
  // handle, so each must be built after the one it points to.
  MemoryObjectStore store;
  AnnotationObjects objects{&store, testScope()};
  AnnotationIndex index{&objects};
};

TEST_F(AnnotationBlobTest, EmptyBlob) {
  AnnotationBlobWriter writer(&objects);
  const AnnotationObjectRef ref = writer.finish();
  EXPECT_TRUE(objects.read(ref).children.empty());
  const AnnotationBlobReader reader(&objects, ref);
  EXPECT_EQ(reader.total(), 0u);
  EXPECT_TRUE(reader.read(0, 0).empty());
  // Offset 0 is also the end of an empty blob, so a length of 0 is accepted there and a length of
  // 1 is not.
  EXPECT_QERROR(reader.read(0, 1), "Invalid annotation blob range");
  bool called = false;
  reader.visit([&called](std::span<const uint8_t>) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_QERROR(reader.visit(nullptr), "Missing annotation blob visitor");
}

TEST_F(AnnotationBlobTest, ChunkBoundaries) {
  struct Case {
    size_t bytes;
    std::vector<size_t> chunks;
  };
  // An exact multiple must not leave an empty chunk behind: 131072 bytes make one chunk, one byte
  // more makes a second chunk of size 1, and 393221 bytes make three full chunks and one of 5.
  const Case cases[] = {{1, {1}}, {131072, {131072}}, {131073, {131072, 1}},
                        {3 * 131072 + 5, {131072, 131072, 131072, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> data = filled(c.bytes, 3);
    const AnnotationObjectRef ref = blobOf(data);
    const std::optional<AnnotationObjectRef> chunkIndex = objects.read(ref).children.at(0);
    const std::vector<AnnotationIndexEntry> entries = index.scan(chunkIndex, {}, false);
    // Stops the test on a mismatch, because the loop below indexes the expected sizes by entry
    // number.
    ASSERT_EQ(entries.size(), c.chunks.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].key, annotationOrderKey(i));
      EXPECT_EQ(objects.read(entries[i].ref).payload.size(), c.chunks[i]);
    }
    EXPECT_EQ(whole(ref), data);
  }
}

TEST_F(AnnotationBlobTest, SmallSpansMakeTheSameBlob) {
  const std::vector<uint8_t> data = filled(300000, 9);
  AnnotationBlobWriter writer(&objects);
  // 997 does not divide the chunk size, so spans straddle chunk borders; the 301st and last span
  // has 900 bytes.
  for (size_t at = 0; at < data.size(); at += 997) {
    writer.write(std::span(data).subspan(at, std::min<size_t>(997, data.size() - at)));
  }
  writer.write({});
  EXPECT_EQ(writer.finish(), blobOf(data));
}

TEST_F(AnnotationBlobTest, RangeReads) {
  const std::vector<uint8_t> data = filled(300000, 5);
  const AnnotationBlobReader reader(&objects, blobOf(data));
  // Crosses the border at 131072: 72 bytes come from chunk 0 and 128 from chunk 1.
  const std::vector<uint8_t> across = reader.read(131000, 200);
  EXPECT_EQ(across, std::vector<uint8_t>(data.begin() + 131000, data.begin() + 131200));
  // The longest allowed read, placed off the chunk grid, takes 131071 bytes from chunk 0 and one
  // from chunk 1.
  EXPECT_EQ(reader.read(1, 131072),
            std::vector<uint8_t>(data.begin() + 1, data.begin() + 131073));
  EXPECT_EQ(reader.read(299990, 10), std::vector<uint8_t>(data.end() - 10, data.end()));
  EXPECT_TRUE(reader.read(300000, 0).empty());
  EXPECT_QERROR(reader.read(0, 131073), "Invalid annotation blob range");
  EXPECT_QERROR(reader.read(299991, 10), "Invalid annotation blob range");
  // A length of 0 is accepted at the end of the blob, as above, but not beyond it.
  EXPECT_QERROR(reader.read(300001, 0), "Invalid annotation blob range");
  // The sum of offset and length wraps to 1 in 64 bits, so the range has to be refused without
  // relying on that sum.
  EXPECT_QERROR(reader.read(UINT64_MAX, 2), "Invalid annotation blob range");
}

TEST_F(AnnotationBlobTest, BrokenDescriptorsAndIndexes) {
  const AnnotationObjectRef chunks = index.put(std::nullopt, {annotationOrderKey(0), objects.put(1, filled(4), {})});
  const AnnotationObjectRef leaf = objects.put(1, filled(4), {});
  struct Case {
    const char* name;
    AnnotationObjectRef ref;
    const char* message;
  };
  // All of these are refused by the constructor, before any read. In the last two the index
  // disagrees with the total: 131073 bytes need chunks 0 and 1 but only 0 is there, and 4 bytes
  // need chunk 0 alone but 1 follows it.
  const Case cases[] = {
      {"kind 1", objects.put(1, filled(16), {}), "Invalid annotation blob descriptor"},
      {"17 bytes", descriptor(4, {chunks}, "QLRYBLOB", 1), "Invalid annotation blob descriptor"},
      {"magic", descriptor(4, {chunks}, "QLRYBLOX"), "Invalid annotation blob descriptor"},
      {"two children", descriptor(4, {chunks, chunks}), "Invalid annotation blob descriptor"},
      {"empty with an index", descriptor(0, {chunks}), "Invalid annotation blob index"},
      {"bytes without an index", descriptor(4, {}), "Invalid annotation blob index"},
      {"index of kind 1", descriptor(4, {leaf}), "Invalid annotation blob index"},
      {"missing last chunk", handBuilt(131073, {{0, 131072}}), "Annotation blob index length mismatch"},
      {"chunk after the last", handBuilt(4, {{0, 4}, {1, 4}}), "Annotation blob index length mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_QERROR(AnnotationBlobReader(&objects, c.ref), c.message);
  }

  // Earlier chunks are only checked when a read reaches them.
  const AnnotationBlobReader shortFirst(&objects, handBuilt(131073, {{0, 100}, {1, 1}}));
  // Offset 131072 lies in chunk 1, so the bad length of chunk 0 (100 instead of 131072) goes
  // unnoticed until the next read touches it.
  EXPECT_EQ(shortFirst.read(131072, 1).size(), 1u);
  EXPECT_QERROR(shortFirst.read(0, 1), "Invalid annotation blob chunk length");
  // The last chunk, number 2, is present and full, so the constructor accepts the index; the hole
  // at number 1 shows only when it is read.
  const AnnotationBlobReader gap(&objects, handBuilt(3 * 131072, {{0, 131072}, {2, 131072}}));
  EXPECT_QERROR(gap.read(131072, 1), "Missing annotation blob chunk");
  // A chunk stored as kind 2 is reported as missing, even though the index has an entry for it.
  const AnnotationBlobReader inner(&objects, handBuilt(131073, {{0, 131072}, {1, 1}}, 2));
  EXPECT_QERROR(inner.read(0, 1), "Missing annotation blob chunk");
}

TEST_F(AnnotationBlobTest, FinishingEndsTheWriter) {
  AnnotationBlobWriter writer(&objects);
  writer.write(filled(10));
  const AnnotationObjectRef ref = writer.finish();
  const size_t writes = store.writes();
  // A repeated finish returns the first result without writing any object.
  EXPECT_EQ(writer.finish(), ref);
  EXPECT_EQ(store.writes(), writes);
  EXPECT_QERROR(writer.write(filled(1)), "Annotation blob is already finishing");

  // A failed finish blocks writing and can be retried.
  AnnotationBlobWriter retried(&objects);
  retried.write(filled(20));
  store.failWrite(1);
  EXPECT_QERROR(retried.finish(), "Injected object write failure");
  EXPECT_QERROR(retried.write(filled(1)), "Annotation blob is already finishing");
  EXPECT_EQ(retried.finish(), blobOf(filled(20)));
}

TEST_F(AnnotationBlobTest, FailedChunkWriteLeavesTheWriterAsBefore) {
  const std::vector<uint8_t> data = filled(5 * 131072 + 77, 11);
  const AnnotationObjectRef expected = blobOf(data);
  // Each object write a call makes (chunk objects and index nodes) fails once in turn.
  for (size_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    // An empty store in each round keeps objects of earlier rounds out of the way, so the k-th
    // write means the same step every time.
    MemoryObjectStore fresh;
    AnnotationObjects freshObjects{&fresh, testScope()};
    AnnotationBlobWriter writer(&freshObjects);
    // Leaves the writer in mid-blob, past one full chunk, so that there is state to lose when the
    // next call fails.
    writer.write(std::span(data).first(131072 + 50));
    const uint64_t total = writer.total();
    const std::vector<uint8_t> buffered(writer.buffered().begin(), writer.buffered().end());
    const std::optional<AnnotationObjectRef> chunks = writer.chunks();
    const size_t before = fresh.writes();
    fresh.failWrite(k);
    bool failed = false;
    try {
      writer.write(std::span(data).subspan(131072 + 50));
    } catch (const Error& error) {
      failed = true;
      EXPECT_STREQ(error.what(), "Injected object write failure");
      EXPECT_EQ(writer.total(), total);
      EXPECT_EQ(std::vector<uint8_t>(writer.buffered().begin(), writer.buffered().end()), buffered);
      EXPECT_EQ(writer.chunks(), chunks);
      // The whole span is passed again, not just a rest. Had the failed call kept some of it,
      // those bytes would be doubled and the final reference would differ. The injected failure
      // fires once, so this call succeeds.
      writer.write(std::span(data).subspan(131072 + 50));
    }
    const size_t written = fresh.writes() - before;
    // In the last round the failure has not fired yet and would hit the first write of finish, so
    // it is disarmed.
    fresh.failWrite(0);
    EXPECT_EQ(writer.finish(), expected);
    if (!failed) {
      EXPECT_GT(written, 5u);  // five chunks and their index paths were each made to fail
      // The loop ends at the first k that the call does not reach. With k one above the number of
      // writes, every write from the first to the last has failed in some round.
      EXPECT_EQ(k, written + 1);
      break;
    }
  }
}

TEST_F(AnnotationBlobTest, VisitorSeesWholeChunksAndItsErrorsEndTheVisit) {
  const AnnotationBlobReader reader(&objects, blobOf(filled(2 * 131072 + 3)));
  std::vector<size_t> sizes;
  reader.visit([&sizes](std::span<const uint8_t> piece) { sizes.push_back(piece.size()); });
  EXPECT_EQ(sizes, (std::vector<size_t>{131072, 131072, 3}));
  int calls = 0;
  // An error thrown by the visitor leaves visit unchanged, and no further chunk is delivered.
  EXPECT_QERROR(reader.visit([&calls](std::span<const uint8_t>) {
    ++calls;
    throw Error("visitor stopped");
  }), "visitor stopped");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quillary::drawing::testing
