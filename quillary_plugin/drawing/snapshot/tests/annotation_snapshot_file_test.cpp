/*
 * Exercises the stored form of an annotation snapshot by encoding it, reading fields at fixed
 * offsets and decoding it again. The writer has two forms, told apart by their first 8 bytes: a
 * bare session starting with QUILLARY and a full record starting with QLRYANNO. Helpers damage a
 * record and then seal it again, so that the reader gets past the checksum to the rule under test.
 * Later tests hold the writer to its size limit and compare it with the page bounds and with the
 * separate proof function.
 */
#include "drawing/snapshot/annotation_snapshot_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "desktop/image_asset.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/geometry/pdf_text_anchor.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "drawing/snapshot/text_draft_file.h"

namespace quillary::drawing {
namespace {

using namespace testing;

const std::vector<PageSize> kFileTwoSourcePages{{600, 800}, {600, 800}};
// The full record's header ends here: 8 bytes of magic, 4 of version, 64 of source digest, then 4
// each for the catalog length at 76 and the draft length at 80.
constexpr size_t kCatalogAt = 84;

std::string magicOf(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.begin() + 8);
}

// The offset must not lie past the end of the bytes, because subspan does not check it.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  desktop::ByteReader reader(std::span<const uint8_t>(bytes).subspan(offset), "short");
  return reader.u32();
}

// Takes a body that has no trailer and appends the 64 hex characters of its hash. Passing a
// complete record would leave the old trailer inside the body as extra data.
std::vector<uint8_t> fileSealedBody(std::vector<uint8_t> body) {
  const std::string trailer = sha256Hex(body);
  body.insert(body.end(), trailer.begin(), trailer.end());
  return body;
}

// Overwrites count bytes at the offset, lowest byte first, and renews the checksum. Without the
// renewal the patched cases would stop at the checksum message.
std::vector<uint8_t> filePatched(std::vector<uint8_t> record, size_t offset, uint64_t value,
                                 size_t count) {
  putLittleEndian(record, offset, value, count);
  return resealed(std::move(record));
}

// Two source pages: drawings on the first, a bookmark on the second.
std::vector<CatalogPage> sourceOnlyPages(Mark extra = pen(8, {{0.5, 0.5}, {0.6, 0.7}})) {
  // This shape qualifies for the bare form unless the extra drawing prevents it. Callers that pass
  // their own drawing give it identity 9, apart from the 7 used here.
  std::vector<CatalogPage> pages{sourcePage(1, 0, {pen(7), std::move(extra)}), sourcePage(2, 1)};
  pages[1].bookmarked = true;
  return pages;
}

AnnotationSnapshot fileSnapshotOf(std::vector<CatalogPage> pages,
                                  uint32_t mode = kStrictValidation) {
  return {catalogOf(std::move(pages), mode), std::nullopt, {}};
}

AnnotationSnapshot decodeTwoPages(const std::vector<uint8_t>& bytes,
                                  uint32_t geometryMode = kExactGeometry) {
  return decodeAnnotationSnapshot(bytes, kCatalogSource, kFileTwoSourcePages, geometryMode);
}

// The validation mode is not carried by the file: a snapshot made on a trusted catalog also reads
// back as strict, with the same catalog record as one built strict from the start.
TEST(AnnotationSnapshotFileTest, SourcePagesAloneAreABareSessionReadBackStrict) {
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    const AnnotationSnapshot snapshot = fileSnapshotOf(sourceOnlyPages(), mode);
    // The last argument permits the bare form but does not force it; the writer falls back to the
    // full record when the content needs it.
    const std::vector<uint8_t> bare =
        encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
    EXPECT_EQ(magicOf(bare), "QUILLARY");
    EXPECT_LE(u32At(bare, 8), kSnapshotMaxBareSessionVersion);
    const AnnotationSnapshot read = decodeTwoPages(bare);
    EXPECT_EQ(read.catalog.mode(), kStrictValidation);
    EXPECT_FALSE(read.draft);
    EXPECT_TRUE(read.receipts.empty());
    EXPECT_EQ(encodePageCatalog(read.catalog),
              encodePageCatalog(catalogOf(sourceOnlyPages(), kStrictValidation)));

    // With the bare form forbidden, the same snapshot becomes a full record, and both forms must
    // decode to the same catalog bytes.
    const std::vector<uint8_t> full =
        encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, false);
    EXPECT_EQ(magicOf(full), "QLRYANNO");
    EXPECT_EQ(encodePageCatalog(decodeTwoPages(full).catalog), encodePageCatalog(read.catalog));
  }
}

// The bare form is permitted in each case, so the extra drawing alone decides. The tape built with
// 4 and the anchored comment force the full record, while the tape built with 3 stays bare. The
// catalog must survive unchanged in either form.
TEST(AnnotationSnapshotFileTest, SessionVersionsAbove25StayFull) {
  Mark tape = identified(storedTape(4), 9);
  Mark anchored = identified(storedComment(), 9);
  anchored.sourceAnchor = PdfTextAnchor{3, 5, kCatalogSource};
  Mark oldTape = identified(storedTape(3), 9);
  const std::vector<std::pair<Mark, const char*>> cases = {
      {tape, "QLRYANNO"}, {anchored, "QLRYANNO"}, {oldTape, "QUILLARY"}};
  for (const auto& [extra, magic] : cases) {
    const AnnotationSnapshot snapshot = fileSnapshotOf(sourceOnlyPages(extra));
    const std::vector<uint8_t> bytes =
        encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
    EXPECT_EQ(magicOf(bytes), magic);
    EXPECT_EQ(encodePageCatalog(decodeTwoPages(bytes).catalog),
              encodePageCatalog(snapshot.catalog));
  }
}

// Version 1 ends after the catalog and the optional draft. Receipts raise the version to 2 and add
// a 4-byte count and 112 bytes per receipt: 16 for the note, 64 for the digest, 16 for the page
// and 16 for the drawing. Two receipts therefore add 4 + 224 = 228 bytes.
TEST(AnnotationSnapshotFileTest, ReceiptsMakeVersionTwo) {
  AnnotationSnapshot snapshot{draftCatalog(), std::nullopt, {}};
  const std::vector<uint8_t> plain =
      encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
  EXPECT_EQ(u32At(plain, 8), 1u);
  const uint32_t catalogBytes = u32At(plain, 76);
  // An absent draft is stored as length zero, so the trailer directly follows the catalog here.
  EXPECT_EQ(u32At(plain, 80), 0u);
  EXPECT_EQ(plain.size(), kCatalogAt + catalogBytes + 64);

  const ReviewedNoteReceipt first{identityOf(1), std::string(64, 'd'), pageId(kTextPage),
                                  identityOf(101)};
  const ReviewedNoteReceipt second{identityOf(2), std::string(64, 'e'), pageId(kStoryPage),
                                   identityOf(102)};
  snapshot.receipts = {first, second};
  const std::vector<uint8_t> withReceipts =
      encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
  EXPECT_EQ(u32At(withReceipts, 8), 2u);
  // With no draft between them, the receipt count sits right behind the catalog. Its length is
  // still valid because receipts do not alter the catalog bytes.
  EXPECT_EQ(u32At(withReceipts, kCatalogAt + catalogBytes), 2u);
  EXPECT_EQ(withReceipts.size(), kCatalogAt + catalogBytes + 4 + 2 * 112 + 64);
  EXPECT_EQ(decodeTwoPages(withReceipts).receipts, snapshot.receipts);
}

// The writer replaces the draft's digest with the hash of the embedded catalog bytes. This matters
// because the catalog is read back as strict, where the chained digest of the trusted original
// would no longer match.
TEST(AnnotationSnapshotFileTest, StoredDraftCarriesTheCatalogRecordDigest) {
  // Made on a trusted catalog, whose own digest is the chained one.
  const PageCatalog trusted = draftCatalog(kTrustedValidation);
  AnnotationSnapshot snapshot{draftCatalog(kTrustedValidation), std::nullopt, {}};
  snapshot.draft = boxDraft(trusted, noteBox());
  snapshot.draft->selectionStart = 3;
  const std::vector<uint8_t> bytes =
      encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
  ASSERT_EQ(magicOf(bytes), "QLRYANNO");
  const uint32_t catalogBytes = u32At(bytes, 76);
  const uint32_t draftBytes = u32At(bytes, 80);
  const std::span<const uint8_t> all(bytes);
  // The draft is a complete sealed record of its own, so it can be cut out by its length and
  // decoded separately.
  const TextDraft stored = decodeTextDraft(all.subspan(kCatalogAt + catalogBytes, draftBytes));
  EXPECT_EQ(stored.catalogDigest, sha256Hex(all.subspan(kCatalogAt, catalogBytes)));
  EXPECT_EQ(stored.selectionStart, 3u);

  const AnnotationSnapshot read = decodeTwoPages(bytes);
  ASSERT_TRUE(read.draft);
  EXPECT_EQ(read.draft->catalogDigest, stored.catalogDigest);
  // The draft that was read back must be accepted for the strict copy and also for the trusted
  // catalog it was made on, although that catalog's own digest is the chained one.
  EXPECT_EQ(errorOf([&] { validateTextDraft(*read.draft, trusted); }), "<no error>");
  EXPECT_EQ(errorOf([&] { validateTextDraft(*read.draft, read.catalog); }), "<no error>");
}

// Each case breaks one rule, and the expected message shows which check comes first. Size precedes
// magic, magic precedes checksum, and the checksum precedes version and source. The payload limits
// come before truncation, and trailing data is noticed after the receipts are read. The 147-byte
// case is one byte short of the 84-byte header plus the 64-byte trailer, and the lone QUILLARY is
// handed to the session reader, which reports its own length error.
TEST(AnnotationSnapshotFileTest, ReaderMessagesInOrder) {
  AnnotationSnapshot snapshot{draftCatalog(), std::nullopt, {}};
  snapshot.draft = boxDraft(snapshot.catalog, textBox(0));
  snapshot.receipts = {{identityOf(1), std::string(64, 'd'), pageId(kTextPage), identityOf(101)}};
  const std::vector<uint8_t> record =
      encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
  const uint32_t catalogBytes = u32At(record, 76);
  const uint32_t draftBytes = u32At(record, 80);
  // Start of the receipt count. Raising it from 1 to 2 asks for 224 bytes where 112 remain, which
  // is truncation; lowering the version to 1 makes the reader skip the section, so the same bytes
  // become trailing data.
  const size_t countAt = kCatalogAt + catalogBytes + draftBytes;
  // The old trailer is dropped before the extra byte goes in, so that the byte lies inside the
  // newly sealed body.
  std::vector<uint8_t> trailing(record.begin(), record.end() - 64);
  trailing.push_back(0);
  // Byte 20 lies within the source digest, at 12 to 75. It is changed without sealing again, so
  // the checksum must complain before the source comparison does.
  std::vector<uint8_t> flipped = record;
  flipped[20] ^= 1;
  // Exactly at the size limit and with a valid magic, this buffer passes both of those checks and
  // fails at the checksum.
  std::vector<uint8_t> largest(kSnapshotMaxBytes, 0);
  std::copy_n("QLRYANNO", 8, largest.begin());

  const std::vector<std::pair<std::vector<uint8_t>, const char*>> cases = {
      {record, "<no error>"},
      {std::vector<uint8_t>(kSnapshotMaxBytes + 1, 0),
       "Annotation snapshot exceeds transport limit"},
      {largest, "Annotation checksum mismatch"},
      {std::vector<uint8_t>(kSnapshotMaxBytes, 0), "Unsupported annotation snapshot"},
      {std::vector<uint8_t>(record.begin(), record.begin() + 147),
       "Unsupported annotation snapshot"},
      {filePatched(record, 7, 'X', 1), "Unsupported annotation snapshot"},
      {std::vector<uint8_t>{'Q', 'U', 'I', 'L', 'L', 'A', 'R', 'Y'},
       "Invalid drawing session length"},
      {flipped, "Annotation checksum mismatch"},
      {filePatched(record, 8, 3, 4), "Annotation version or source mismatch"},
      {filePatched(record, 12, 'b', 1), "Annotation version or source mismatch"},
      {filePatched(record, 76, kSnapshotMaxCatalogBytes + 1, 4),
       "Annotation payload exceeds limit"},
      {filePatched(record, 80, kSnapshotMaxDraftBytes + 1, 4), "Annotation payload exceeds limit"},
      {filePatched(record, 76, record.size(), 4), "Truncated annotation snapshot"},
      {filePatched(record, 80, record.size(), 4), "Truncated annotation snapshot"},
      {filePatched(record, countAt, 0, 4), "Invalid reviewed note receipt count"},
      {filePatched(record, countAt, kSnapshotMaxReceipts + 1, 4),
       "Invalid reviewed note receipt count"},
      {filePatched(record, countAt, 2, 4), "Truncated annotation snapshot"},
      {filePatched(record, 8, 1, 4), "Trailing annotation data"},
      {fileSealedBody(trailing), "Trailing annotation data"},
      // The receipts are checked with the rest of the binding once everything is read.
      {filePatched(record, countAt + 4 + 16, 'D', 1), "Invalid reviewed note receipt"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(errorOf([&] { decodeTwoPages(cases[i].first); }), cases[i].second) << "case " << i;
  }
  // The record itself is intact here; it is the caller that expects another source.
  EXPECT_EQ(errorOf([&] {
              decodeAnnotationSnapshot(record, std::string(64, 'b'), kFileTwoSourcePages, 0);
            }),
            "Annotation version or source mismatch");
}

// Each prefix is sealed again, so its checksum holds and the length checks have to catch the cut.
// Below the header's size the record is unsupported, from there on it is truncated. The uncut body
// is left out of the loop because it would decode.
TEST(AnnotationSnapshotFileTest, EveryCutIsRefused) {
  AnnotationSnapshot snapshot{draftCatalog(), std::nullopt, {}};
  snapshot.draft = boxDraft(snapshot.catalog, textBox(0));
  snapshot.receipts = {{identityOf(1), std::string(64, 'd'), pageId(kTextPage), identityOf(101)}};
  const std::vector<uint8_t> record =
      encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
  const size_t body = record.size() - 64;
  for (size_t cut = 0; cut < body; ++cut) {
    const std::vector<uint8_t> prefix(record.begin(), record.begin() + cut);
    const std::string message = errorOf([&] { decodeTwoPages(fileSealedBody(prefix)); });
    ASSERT_EQ(message, cut < kSnapshotMinBytes - 64 ? "Unsupported annotation snapshot"
                                                    : "Truncated annotation snapshot")
        << "cut at " << cut;
  }
}

// A height of 800.00001 differs from 800 as a double but rounds to 800 as a float, whose
// neighbours there are about 0.00006 apart. The reader accepts the difference in single-precision
// mode and refuses it in exact mode, in both forms.
TEST(AnnotationSnapshotFileTest, GeometryModeOfTheReader) {
  std::vector<CatalogPage> pages = sourceOnlyPages();
  pages[1].size = {600, 800.00001};
  const AnnotationSnapshot snapshot = fileSnapshotOf(std::move(pages));
  // The writer takes no geometry mode and compares exactly, so it needs the sizes recorded in the
  // catalog. Given the source's own sizes it refuses, as the last check shows.
  const std::vector<PageSize> archived = archivedSourceGeometry(
      snapshot, kCatalogSource, kFileTwoSourcePages, kSinglePrecisionGeometry);
  for (bool bare : {true, false}) {
    const std::vector<uint8_t> bytes =
        encodeAnnotationSnapshot(snapshot, kCatalogSource, archived, bare);
    EXPECT_EQ(errorOf([&] { decodeTwoPages(bytes, kSinglePrecisionGeometry); }), "<no error>");
    EXPECT_NE(errorOf([&] { decodeTwoPages(bytes, kExactGeometry); }), "<no error>");
  }
  EXPECT_EQ(errorOf([&] {
              encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, true);
            }),
            "Annotations reference a different source PDF or geometry");
}

// An upper-case digest is malformed and is refused as such, before it is compared with the
// catalog. A well-formed digest of another source gets the mismatch message, whether or not the
// bare form is permitted.
TEST(AnnotationSnapshotFileTest, WriterChecksTheBindingFirst) {
  const AnnotationSnapshot snapshot = fileSnapshotOf(sourceOnlyPages());
  EXPECT_EQ(errorOf([&] {
              encodeAnnotationSnapshot(snapshot, std::string(64, 'A'), kFileTwoSourcePages, true);
            }),
            "Invalid annotation source identity or geometry");
  EXPECT_EQ(errorOf([&] {
              encodeAnnotationSnapshot(snapshot, std::string(64, 'b'), kFileTwoSourcePages, false);
            }),
            "Annotations reference a different source PDF or geometry");
}

TEST(AnnotationSnapshotFileTest, WriterHoldsTheTransportLimit) {
  // About 16.8 MB of pixels that do not compress.
  constexpr uint32_t kSide = 2100;
  std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4);
  // The fixed seed gives the same bytes on each run, so the encoded size does not vary between
  // runs.
  std::mt19937 random(7);
  for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
  Mark image = identified(storedImage(ImageAsset::encode(kSide, kSide, rgba, 0)), 9);
  const AnnotationSnapshot snapshot = fileSnapshotOf(sourceOnlyPages(image));
  for (bool bare : {true, false}) {
    EXPECT_EQ(errorOf([&] {
                encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, bare);
              }),
              "Annotation snapshot exceeds transport limit");
  }
}

// Seeding with the side makes equal sides give equal pixels and different sides give different
// images. At 4 bytes per pixel, a side of 1500 makes 9,000,000 bytes before encoding.
std::shared_ptr<const ImageAsset> noiseImage(uint32_t side) {
  std::vector<uint8_t> rgba(size_t{side} * side * 4);
  std::mt19937 random(side);
  for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
  return ImageAsset::encode(side, side, rgba, 0);
}

// The sum of the pages' fileBytes must never fall below what is really written, or a size check
// based on it could pass a snapshot that is too large. The drawings mix text, legacy metadata,
// pencil and image data so that the bound is tried on different kinds of content.
TEST(AnnotationSnapshotFileTest, PagesBoundWhatEitherFormWrites) {
  Mark box = identified(storedTextBox(), 3);
  box.richText = std::make_shared<const text::RichText>(plainText("bounded words"));
  Mark legacy = pen(4);
  legacy.legacyMetadata = {{"title", "T"}, {"name", "N"}};
  const Mark image = identified(storedImage(noiseImage(40)), 5);
  Mark second = image;
  second.identity = identityOf(6);
  std::vector<CatalogPage> pages = sourceOnlyPages(identified(storedPencil(), 2));
  pages[0].drawings.insert(pages[0].drawings.end(), {box, legacy, image});
  pages[1].drawings.push_back(second);  // one asset on both pages, written once
  const AnnotationSnapshot snapshot = fileSnapshotOf(std::move(pages));
  // Room for the 84-byte header, the 64-byte trailer and the catalog's fixed part; the loop adds
  // what each page claims. There is no draft and no receipt to count.
  uint64_t bound = 84 + 64 + kCatalogFileFixedBytes;
  for (const SharedPage& page : snapshot.catalog.pages()) bound += page->fileBytes;
  for (bool bare : {true, false}) {
    const auto bytes =
        encodeAnnotationSnapshot(snapshot, kCatalogSource, kFileTwoSourcePages, bare);
    EXPECT_EQ(magicOf(bytes), bare ? "QUILLARY" : "QLRYANNO");
    EXPECT_LE(bytes.size(), bound);
  }
  // A page with a story reports an unknown size, so it cannot take part in such a sum.
  CatalogPage storied = paperPage(3);
  storied.textStory = storyOver(1, {frameOn(3)});
  EXPECT_EQ(catalogOf({storied}).pages()[0]->fileBytes, kUnknownFileBytes);
}

// The proof and the writer run on the same cases and must give the same message, so a caller can
// rely on the proof to predict the writer's answer for them.
TEST(AnnotationSnapshotFileTest, ProofRefusesWhatTheWriterRefuses) {
  // About 9 MB of pixels that do not compress: once fits, twice does not; on two pages the
  // pages' bounds count it twice and the writer decides.
  const auto nine = noiseImage(1500);
  const Mark image = identified(storedImage(nine), 9);
  Mark again = image;
  again.identity = identityOf(10);
  std::vector<CatalogPage> shared = sourceOnlyPages(image);
  shared[1].drawings.push_back(again);
  // One more pixel per side makes this a different asset, which cannot be shared with the first.
  // Together they hold 9,000,000 + 9,012,004 bytes of pixels and exceed the limit.
  Mark other = identified(storedImage(noiseImage(1501)), 10);
  std::vector<CatalogPage> twoImages = sourceOnlyPages(image);
  twoImages[1].drawings.push_back(other);
  AnnotationSnapshot receipted = fileSnapshotOf(sourceOnlyPages());
  receipted.receipts = {{identityOf(1), std::string(64, 'd'), pageId(1), identityOf(7)}};
  AnnotationSnapshot misreceipted = fileSnapshotOf(sourceOnlyPages());
  misreceipted.receipts = {{identityOf(1), std::string(64, 'D'), pageId(1), identityOf(7)}};

  struct Case {
    const char* name;
    AnnotationSnapshot snapshot;
    std::string source;
    const char* error;
  };
  Case cases[] = {
      {"small", fileSnapshotOf(sourceOnlyPages()), kCatalogSource, "<no error>"},
      {"one large image on two pages", fileSnapshotOf(shared), kCatalogSource, "<no error>"},
      {"two large images", fileSnapshotOf(twoImages), kCatalogSource,
       "Annotation snapshot exceeds transport limit"},
      {"another source", fileSnapshotOf(sourceOnlyPages()), std::string(64, 'b'),
       "Annotations reference a different source PDF or geometry"},
      {"a receipt", std::move(receipted), kCatalogSource, "<no error>"},
      {"a receipt with an upper-case digest", std::move(misreceipted), kCatalogSource,
       "Invalid reviewed note receipt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { proveAnnotationSnapshot(c.snapshot, c.source, kFileTwoSourcePages); }),
              c.error)
        << c.name;
    EXPECT_EQ(
        errorOf([&] { encodeAnnotationSnapshot(c.snapshot, c.source, kFileTwoSourcePages, true); }),
        c.error)
        << c.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
