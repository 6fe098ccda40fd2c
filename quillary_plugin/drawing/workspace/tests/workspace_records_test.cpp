/*
 * Pins the stored form of workspace records, receipts, text stories and bounded blobs, and the
 * rules their readers enforce. Helpers build payloads byte by byte, so that a test can store
 * values the normal writers would not produce. A raw workspace record is put into the object
 * store, placed under its key in a prepared document and read back through that document, while
 * receipts and stories are read straight from their reference. Several tests also compare the
 * store's read and write counters, to show that a check comes early or that a repeated write
 * stores nothing new.
 */
#include "drawing/workspace/workspace_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "text/rich_text_archive.h"
#include "drawing/store/annotation_index.h"
#include "drawing/workspace/tests/workspace_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The layout is an 8-byte magic, two 64-bit counts and one flag byte, 25 bytes in total. Nothing
// is validated here, so the counts and flags can contradict the children.
std::vector<uint8_t> workspacePayload(uint64_t pages, uint64_t receipts, uint8_t flags) {
  std::vector<uint8_t> payload = bytesOf("QLRYWRK1");
  desktop::ByteWriter out(payload);
  out.u64(pages);
  out.u64(receipts);
  out.u8(flags);
  return payload;
}

// The stated count and the number of regions written are separate, so a list can lie about its
// length. Each region takes 48 bytes, a 16-byte owner and four doubles, after a 16-byte header.
std::vector<uint8_t> regionList(uint64_t count, size_t regions) {
  std::vector<uint8_t> bytes = bytesOf("QLRYREG1");
  desktop::ByteWriter out(bytes);
  out.u64(count);
  for (size_t i = 0; i < regions; ++i) {
    // One frame per owner page, as a story holds them.
    Uuid owner = pageId(kStoryPage);
    // The index is spread over two bytes to give each region its own owner: 300 becomes 44 in byte
    // 2 and 1 in byte 3. One byte would repeat after 256 regions.
    owner[2] = static_cast<uint8_t>(i);
    owner[3] = static_cast<uint8_t>(i >> 8);
    out.identity(owner);
    for (double value : {40.0, 60.0, 300.0, 200.0}) out.f64(value);
  }
  return bytes;
}

class WorkspaceRecordsTest : public ::testing::Test {
 protected:
  // Any stored kind-2 object serves as a child where only the kind is read.
  AnnotationObjectRef inner() { return writeLegacyPageIdentity(s.objects, pageId(1)); }
  // A stored object of the other kind, for cases where a reference exists but has the wrong kind.
  AnnotationObjectRef leaf() {
    const std::vector<uint8_t> bytes{1, 2, 3};
    return s.objects.put(kAnnotationLeafObject, bytes, {});
  }

  // A document holding `record` under the workspace key, at reader floor 2.
  AnnotationCheckpoint holding(const AnnotationObjectRef& record, uint32_t floor = 2) {
    AnnotationTransaction transaction = s.documents.begin(std::nullopt);
    transaction.put({annotationSingletonKey(2), record});
    // The workspace reader refuses a document with a floor of 1, so the default of 2 is what lets
    // the other tests reach the record itself.
    transaction.raiseReaderFloor(floor);
    return transaction.prepare();
  }
  WorkspaceRecord readBack(uint8_t kind, const std::vector<uint8_t>& payload,
                           const std::vector<AnnotationObjectRef>& children) {
    return readWorkspaceRecord(s.objects, s.documents,
                               holding(s.objects.put(kind, payload, children)));
  }
  // The header and the text child are valid, so whatever the story reader rejects must come from
  // the region bytes passed in.
  AnnotationObjectRef storyWith(const std::vector<uint8_t>& regions) {
    const std::vector<uint8_t> payload = [] {
      std::vector<uint8_t> p = bytesOf("QLRYTXT1");
      const Uuid id = storyId(kStorySeed);
      p.insert(p.end(), id.begin(), id.end());
      return p;
    }();
    const AnnotationObjectRef text =
        storeAnnotationBlob(s.objects, text::encodeRichTextArchive(plainText("story")));
    return s.objects.put(kAnnotationInnerObject, payload,
                         {text, storeAnnotationBlob(s.objects, regions)});
  }

  WorkspaceStore s;
};

// Compares against literal bytes and not through the readers, since a writer and reader changed
// together would still agree while stored documents became unreadable.
TEST_F(WorkspaceRecordsTest, WritersPinTheirBytes) {
  WorkspaceRecord record;
  record.pageCount = 3;
  record.receiptCount = 2;
  record.pages = inner();
  record.receiptIndex = inner();
  record.receiptOrder = inner();
  record.draft = inner();
  const AnnotationObject workspace = s.objects.read(writeWorkspaceRecord(s.objects, record));
  // After the magic come the counts 3 and 2 with the low byte first. The flag byte 0e is 2 + 4 + 8
  // for receipt index, receipt order and draft; bit 1 is clear because there are no stories. With
  // the page list that makes four children.
  EXPECT_EQ(toHex(workspace.payload),
            "514c525957524b31" "0300000000000000" "0200000000000000" "0e");
  EXPECT_EQ(workspace.children.size(), 4u);

  ReviewedNoteReceipt receipt = receiptOf(3);
  // The parts are magic 8, note 16, digest 64, page 16 and drawing 16, so 120 bytes. The digest is
  // stored as its 64 characters, not as 32 raw bytes.
  EXPECT_EQ(toHex(encodeReceipt(receipt)),
            "514c525952435031" + toHex(receipt.noteIdentity) + toHex(bytesOf(std::string(64, '3'))) +
                toHex(receipt.pageIdentity) + toHex(receipt.drawingIdentity));

  const auto story = PageTextStory::create(storyId(kStorySeed), plainText("story"),
                                           {frameOn(kStoryPage, 40, 60, 300, 200)});
  const AnnotationObject stored = s.objects.read(writeTextStory(s.objects, *story));
  EXPECT_EQ(toHex(stored.payload), "514c525954585431" + toHex(storyId(kStorySeed)));
  EXPECT_EQ(readBlob(s.objects, stored.children[1], 1000), regionList(1, 1));
  // The three lengths are in hex digits: 32 for magic and count, 32 for the owner and 16 for the
  // first double, which is 40.0 with its low byte first.
  EXPECT_EQ(toHex(regionList(1, 1)).substr(0, 32 + 32 + 16),
            "514c5259524547310100000000000000" + toHex(pageId(kStoryPage)) + "0000000000004440");
}

TEST_F(WorkspaceRecordsTest, WorkspaceRecordReaderRules) {
  const AnnotationObjectRef a = inner();
  struct Case {
    uint64_t pages;
    uint64_t receipts;
    uint8_t flags;
    std::vector<AnnotationObjectRef> children;
    const char* message;  // nullptr: accepted
  };
  // The page list is required, and each of the flag bits 1, 2, 4 and 8 adds one child after it, so
  // 15 needs five. Bits 2 and 4 must be set together, and only with a receipt count above zero.
  // The page count runs from 1 to 10000, and 16 is no known flag.
  const std::vector<Case> cases{
      {1, 0, 0, {a}, nullptr},
      {10000, 0, 0, {a}, nullptr},
      {10001, 0, 0, {a}, "Invalid workspace state"},
      {0, 0, 0, {a}, "Invalid workspace state"},
      {1, 0, 16, {a}, "Invalid workspace state"},
      {1, 0, 1, {a}, "Invalid workspace references"},
      {1, 0, 0, {}, "Invalid workspace references"},
      {1, 0, 0, {leaf()}, "Invalid workspace references"},
      {1, 0, 8, {a, leaf()}, "Invalid workspace references"},
      {1, 0, 0, {a, a}, "Workspace receipt state mismatch"},
      {1, 3, 2, {a, a}, "Workspace receipt state mismatch"},
      {1, 3, 0, {a}, "Workspace receipt state mismatch"},
      {1, 0, 6, {a, a, a}, "Workspace receipt state mismatch"},
      {1, 3, 6, {a, a, a}, nullptr},
      {1, 3, 15, {a, a, a, a, a}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<uint64_t>{c.pages, c.receipts, c.flags}));
    // Reading is wrapped in a lambda so that it happens inside the expectation, where the error is
    // caught.
    const auto read = [&] {
      return readBack(kAnnotationInnerObject, workspacePayload(c.pages, c.receipts, c.flags),
                      c.children);
    };
    if (c.message) {
      EXPECT_QERROR(read(), c.message);
    } else {
      EXPECT_EQ(read().pageCount, c.pages);
    }
  }
}

TEST_F(WorkspaceRecordsTest, WorkspaceRecordEnvelopeAndDocument) {
  const std::vector<uint8_t> good = workspacePayload(1, 0, 0);
  // Every shorter length from 0 to 24 is refused with the same message as a wrong magic, so no
  // part of a cut record is interpreted.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_QERROR(readBack(kAnnotationInnerObject,
                           std::vector<uint8_t>(good.begin(), good.begin() + length), {inner()}),
                  "Unsupported editable workspace");
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> magic = good;
  magic[7] = '2';
  EXPECT_QERROR(readBack(kAnnotationInnerObject, longer, {inner()}),
                "Unsupported editable workspace");
  EXPECT_QERROR(readBack(kAnnotationInnerObject, magic, {inner()}),
                "Unsupported editable workspace");
  EXPECT_QERROR(readBack(kAnnotationLeafObject, good, {}), "Unsupported editable workspace");

  const AnnotationObjectRef record = s.objects.put(kAnnotationInnerObject, good, {inner()});
  const AnnotationCheckpoint floorOne = holding(record, 1);
  // Taken after the document is prepared. The unchanged count afterwards shows that the reader
  // floor is checked before any object is read.
  const size_t reads = s.store.reads();
  EXPECT_QERROR(readWorkspaceRecord(s.objects, s.documents, floorOne),
                "This checkpoint has no editable workspace");
  EXPECT_EQ(s.store.reads(), reads);
  AnnotationTransaction other = s.documents.begin(std::nullopt);
  // The record and the floor are both valid but stored under key 1 and not 2, so only the lookup
  // can fail.
  other.put({annotationSingletonKey(1), record});
  other.raiseReaderFloor(2);
  EXPECT_QERROR(readWorkspaceRecord(s.objects, s.documents, other.prepare()),
                "Editable annotation workspace missing");
}

TEST_F(WorkspaceRecordsTest, RecordsRoundTripAndShareOneAddress) {
  WorkspaceRecord record;
  record.pageCount = 7;
  record.pages = inner();
  // The page list, stories and draft get three different objects, so a reader that mixed up its
  // children would not compare equal.
  record.stories = writeLegacyPageIdentity(s.objects, pageId(2));
  record.draft = writeLegacyPageIdentity(s.objects, pageId(3));
  const AnnotationObjectRef first = writeWorkspaceRecord(s.objects, record);
  const size_t writes = s.store.writes();
  // Objects are stored by content: writing an equal record yields the same reference and adds no
  // write.
  EXPECT_EQ(writeWorkspaceRecord(s.objects, record), first);
  EXPECT_EQ(s.store.writes(), writes);
  EXPECT_EQ(readWorkspaceRecord(s.objects, s.documents, holding(first)), record);

  const ReviewedNoteReceipt receipt = receiptOf(4);
  const AnnotationObjectRef stored =
      s.objects.put(kAnnotationInnerObject, encodeReceipt(receipt), {});
  EXPECT_EQ(readReceipt(s.objects, stored), receipt);

  // The second frame uses negative zero and 1e-300, values that a text or single-precision form
  // could lose.
  const auto story = PageTextStory::create(
      storyId(kStorySeed), plainText("two frames"),
      {frameOn(kStoryPage, 40, 60, 300, 200), frameOn(kPaperPage, -0.0, 1e-300, 0.5, 7)});
  const AnnotationObjectRef storyRef = writeTextStory(s.objects, *story);
  const size_t storyWrites = s.store.writes();
  EXPECT_EQ(writeTextStory(s.objects, *story), storyRef);
  EXPECT_EQ(s.store.writes(), storyWrites);
  const auto read = readTextStory(s.objects, storyRef, story->identity());
  EXPECT_TRUE(sameTextRegions(read->regions(), story->regions()));
  // Checked by sign bit because -0.0 == 0.0 is true, so an ordinary comparison would not notice a
  // lost sign.
  EXPECT_TRUE(std::signbit(read->regions()[1].x));
  EXPECT_TRUE(text::sameRichText(read->text(), story->text()));
}

TEST_F(WorkspaceRecordsTest, TextStoryRules) {
  const auto story = PageTextStory::create(storyId(kStorySeed), plainText("story"),
                                           {frameOn(kStoryPage, 40, 60, 300, 200)});
  const AnnotationObjectRef good = writeTextStory(s.objects, *story);
  // The stored story is valid; it is refused because its identity is not the one the caller asked
  // for.
  EXPECT_QERROR(readTextStory(s.objects, good, storyId(kStorySeed + 1)),
                "Invalid editable text story");
  const AnnotationObject object = s.objects.read(good);
  for (size_t length = 0; length < object.payload.size(); ++length) {
    EXPECT_QERROR(readTextStory(s.objects,
                                s.objects.put(kAnnotationInnerObject,
                                              std::span(object.payload).first(length),
                                              object.children),
                                storyId(kStorySeed)),
                  "Invalid editable text story");
  }
  // Keeps only the text child, so the reference to the regions is absent while the payload is
  // intact.
  EXPECT_QERROR(readTextStory(s.objects, edited(s.objects, good, {.children = {{object.children[0]}}}),
                              storyId(kStorySeed)),
                "Invalid editable text story");
  EXPECT_QERROR(readTextStory(s.objects, edited(s.objects, good, {.bytes = {{0, {'X'}}}}),
                              storyId(kStorySeed)),
                "Invalid editable text story");

  std::vector<uint8_t> wrongMagic = regionList(1, 1);
  wrongMagic[0] = 'X';
  // States one region more than the maximum of 10000 but stores none, so the list stays 16 bytes
  // long and passes the size limit.
  std::vector<uint8_t> tooMany = regionList(10001, 0);
  const std::vector<uint8_t> empty = regionList(0, 0);
  struct Case {
    std::vector<uint8_t> regions;
    const char* message;
  };
  // Cuts at 15 and 7 bytes leave the count and the magic incomplete. A count that differs from the
  // regions present is refused in both directions. The last entry is one byte above 16 + 10000 *
  // 48 = 480016 and fails on size before its zero bytes are looked at.
  const std::vector<Case> cases{
      {regionList(1, 1), nullptr},
      {regionList(0, 0), "Invalid editable text region count"},
      {std::vector<uint8_t>(empty.begin(), empty.begin() + 15), "Invalid editable text regions"},
      {std::vector<uint8_t>(empty.begin(), empty.begin() + 7), "Invalid editable text regions"},
      {wrongMagic, "Invalid editable text regions"},
      {regionList(2, 1), "Invalid editable text region count"},
      {regionList(1, 2), "Invalid editable text region count"},
      {tooMany, "Invalid editable text region count"},
      {std::vector<uint8_t>(480017, 0), "Invalid workspace record size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regions.size());
    const AnnotationObjectRef ref = storyWith(c.regions);
    if (c.message) {
      EXPECT_QERROR(readTextStory(s.objects, ref, storyId(kStorySeed)), c.message);
    } else {
      EXPECT_EQ(readTextStory(s.objects, ref, storyId(kStorySeed))->regions().size(), 1u);
    }
  }
  // The largest region list passes the size check and is read whole.
  std::vector<uint8_t> largest = regionList(10000, 10000);
  ASSERT_EQ(largest.size(), 480016u);
  EXPECT_EQ(readTextStory(s.objects, storyWith(largest), storyId(kStorySeed))->regions().size(),
            10000u);
}

TEST_F(WorkspaceRecordsTest, ReceiptRules) {
  const ReviewedNoteReceipt good = receiptOf(5);
  // Applies one change to a copy of the valid receipt, so each entry below has a single fault.
  const auto broken = [&](auto change) {
    ReviewedNoteReceipt receipt = good;
    change(receipt);
    return receipt;
  };
  // The digest must be 64 lower-case hex characters, and none of the three identities may be nil.
  const std::vector<ReviewedNoteReceipt> invalid{
      broken([](ReviewedNoteReceipt& r) { r.applicationDigest[10] = 'A'; }),
      broken([](ReviewedNoteReceipt& r) { r.applicationDigest[63] = 'g'; }),
      broken([](ReviewedNoteReceipt& r) { r.applicationDigest.pop_back(); }),
      broken([](ReviewedNoteReceipt& r) { r.noteIdentity = {}; }),
      broken([](ReviewedNoteReceipt& r) { r.pageIdentity = {}; }),
      broken([](ReviewedNoteReceipt& r) { r.drawingIdentity = {}; }),
  };
  const std::vector<uint8_t> payload = encodeReceipt(good);
  for (const ReviewedNoteReceipt& receipt : invalid) {
    EXPECT_QERROR(encodeReceipt(receipt), "Invalid consumed annotation application");
  }
  // The same faults met in a stored record.
  for (const auto& [offset, byte] : std::vector<std::pair<size_t, uint8_t>>{
           {34, 'A'}, {87, 'g'}, {88 + 15, 0}}) {
    std::vector<uint8_t> patched = payload;
    if (byte == 0) std::memset(patched.data() + 88, 0, 16);
    else patched[offset] = byte;
    EXPECT_QERROR(readReceipt(s.objects, s.objects.put(kAnnotationInnerObject, patched, {})),
                  "Invalid consumed annotation application");
  }
  // Cuts from 0 to 119 bytes give the receipt message, not the application one: the form of the
  // record is judged before its field values.
  for (size_t length = 0; length < payload.size(); ++length) {
    EXPECT_QERROR(readReceipt(s.objects, s.objects.put(kAnnotationInnerObject,
                                                       std::span(payload).first(length), {})),
                  "Invalid consumed annotation receipt");
  }
  std::vector<uint8_t> magic = payload;
  magic[0] = 'q';
  EXPECT_QERROR(readReceipt(s.objects, s.objects.put(kAnnotationInnerObject, magic, {})),
                "Invalid consumed annotation receipt");
  // The payload is valid here and below; a receipt may have no children and must be of the inner
  // kind.
  EXPECT_QERROR(readReceipt(s.objects, s.objects.put(kAnnotationInnerObject, payload, {inner()})),
                "Invalid consumed annotation receipt");
  EXPECT_QERROR(readReceipt(s.objects, s.objects.put(kAnnotationLeafObject, payload, {})),
                "Invalid consumed annotation receipt");
}

TEST_F(WorkspaceRecordsTest, BlobsAreBoundedBeforeTheyAreRead) {
  const AnnotationObjectRef blob = storeAnnotationBlob(s.objects, filled(200000));
  // The limit is inclusive: 200000 bytes pass with a limit of 200000 and fail with 199999.
  EXPECT_EQ(readBlob(s.objects, blob, 200000), filled(200000));
  // Counted after the successful read, so the difference covers only the refused one.
  const size_t reads = s.store.reads();
  EXPECT_QERROR(readBlob(s.objects, blob, 199999), "Invalid workspace record size");
  // The descriptor and the chunk index only, no chunk.
  EXPECT_LE(s.store.reads() - reads, 2u);
  EXPECT_TRUE(hasPrefix(bytesOf("QLRYWPG1"), "QLRY"));
  // An input shorter than the prefix gives false, even though its three bytes all match.
  EXPECT_FALSE(hasPrefix(bytesOf("QLR"), "QLRY"));
  EXPECT_TRUE(hasPrefix({}, ""));
}

}  // namespace
}  // namespace quillary::drawing
