/*
 * Tests the page catalog's file encoder and decoder against files laid out by hand. The helpers
 * write the parts in order: magic, format, page count, page records, a length-prefixed drawing
 * session, an optional story section and a checksum of 64 hex characters. Most refusal tests break
 * one part and expect the exact error, which also fixes the order of the decoder's checks. The
 * checksum is tested before the content, so a changed file must get a new one before the decoder
 * reaches the rule under test.
 */
#include "drawing/catalog/catalog_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "desktop/sha256.h"
#include "drawing/formats/session_file.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing::testing {
namespace {

// The file is written here byte by byte, independently of the encoder.
void le32(std::vector<uint8_t>& out, uint32_t value) {
  // The lowest byte goes first: 10001, which is 0x2711, becomes 11 27 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void leDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  // Copying the bits out and shifting them gives the same file bytes on a machine of either byte
  // order.
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// Writes 86 bytes: the turns, backing tag 0, 64 digest characters, a 4-byte page index and two
// 8-byte sides. Offsets used in the tests below rest on this size.
std::vector<uint8_t> sourceRecord(uint8_t turns, uint32_t index, double w = 600, double h = 800) {
  std::vector<uint8_t> out{turns, 0};
  bytes(out, kCatalogSource.data(), 64);
  le32(out, index);
  leDouble(out, w);
  leDouble(out, h);
  return out;
}

// Writes 91 bytes: turns, tag and kind, nine doubles for the template and two for the page size.
// Kind and tag are written unchecked so that tests can pass values the reader must refuse.
std::vector<uint8_t> paperRecord(uint8_t kind, uint8_t tag = 1) {
  const PaperTemplate paper = ruledPaper();
  std::vector<uint8_t> out{0, tag, kind};
  for (double v :
       {paper.spacing, paper.margin, paper.lineWidth, paper.background[0], paper.background[1],
        paper.background[2], paper.line[0], paper.line[1], paper.line[2], 600.0, 800.0}) {
    leDouble(out, v);
  }
  return out;
}

// Holds a story as raw parts instead of a PageTextStory, whose creation would refuse the bad
// identities and frames that the tests need to write.
struct StoryRecord {
  Uuid identity;
  std::vector<uint8_t> archive;
  std::vector<PageTextRegion> regions;
};

// Each story is its 16-byte identity, the archive length and bytes, the region count, and 48 bytes
// per region. Nothing is checked, so empty and duplicate entries can be written.
std::vector<uint8_t> storySection(const std::vector<StoryRecord>& stories) {
  std::vector<uint8_t> out;
  le32(out, static_cast<uint32_t>(stories.size()));
  for (const StoryRecord& story : stories) {
    bytes(out, story.identity.data(), 16);
    le32(out, static_cast<uint32_t>(story.archive.size()));
    bytes(out, story.archive.data(), story.archive.size());
    le32(out, static_cast<uint32_t>(story.regions.size()));
    for (const PageTextRegion& r : story.regions) {
      bytes(out, r.owner.data(), 16);
      for (double v : {r.x, r.y, r.width, r.height}) leDouble(out, v);
    }
  }
  return out;
}

// The digest covers everything before it and is stored as hex text, not as 32 raw bytes.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> body) {
  const std::string hex = sha256Hex(body);
  bytes(body, hex.data(), hex.size());
  return body;
}

// Swaps the old checksum for one that matches the changed bytes. The file must hold at least those
// 64 bytes.
std::vector<uint8_t> retrailed(std::vector<uint8_t> file) {
  file.resize(file.size() - 64);
  return withTrailer(std::move(file));
}

// A file from its parts, with the session bound to the page table as the writer binds it.
std::vector<uint8_t> assemble(uint32_t format, const std::vector<std::vector<uint8_t>>& records,
                              SessionContents contents, const std::vector<uint8_t>& tail = {}) {
  std::vector<uint8_t> out;
  bytes(out, "QUILLCAT", 8);
  le32(out, format);
  le32(out, static_cast<uint32_t>(records.size()));
  for (const auto& record : records) bytes(out, record.data(), record.size());
  // The session's source is the digest of all bytes so far, from the magic to the last page
  // record. It has to be taken before the session length is appended.
  contents.source = sha256Hex(out);
  const std::vector<uint8_t> session = encodeDrawingSession(contents);
  le32(out, static_cast<uint32_t>(session.size()));
  bytes(out, session.data(), session.size());
  bytes(out, tail.data(), tail.size());
  return withTrailer(std::move(out));
}

// Two pages of 600 by 800, the default size in the page records, so the session fits the tables
// built from them.
SessionContents twoPages() {
  SessionContents contents;
  contents.pages = {{600, 800}, {600, 800}};
  contents.pageIdentities = {pageId(1), pageId(2)};
  return contents;
}

// Gives the decoder's error message, or "<no error>" when the file is accepted.
std::string decodeError(const std::vector<uint8_t>& file) {
  return errorOf([&] { decodePageCatalog(file, {}); });
}

// Covers both backings, two paper kinds, a turned page, bookmarks and drawings. One story spans
// two pages that are not neighbours and another has a single page, so the file needs the highest
// format.
PageCatalog richCatalog() {
  CatalogPage first = sourcePage(1, 0, {pen(1), pen(2)});
  first.bookmarked = true;
  CatalogPage turned = sourcePage(3, 7, {pen(3)});
  turned.quarterTurns = 3;
  turned.bookmarked = true;
  CatalogPage paper = paperPage(2), last = paperPage(4), dots = paperPage(5);
  PaperTemplate dotted = ruledPaper();
  dotted.kind = kDottedPaper;
  dots.backing = dotted;
  paper.textStory = last.textStory = storyOver(1, {frameOn(2), frameOn(4, 10, 20, 30, 40)}, "one");
  dots.textStory = storyOver(2, {frameOn(5)}, "two");
  return catalogOf({first, paper, turned, last, dots});
}

TEST(CatalogFile, RoundTripsEveryPageFieldAndStory) {
  const PageCatalog original = richCatalog();
  const std::vector<uint8_t> file = encodePageCatalog(original);
  EXPECT_EQ(std::memcmp(file.data(), "QUILLCAT", 8), 0);
  EXPECT_EQ(file[8], 3);
  const PageCatalog read = decodePageCatalog(file, {});
  EXPECT_FALSE(read.trusted());
  EXPECT_TRUE(read.history().empty());
  EXPECT_EQ(read.revision(), 0u);
  ASSERT_EQ(read.pages().size(), original.pages().size());
  for (size_t i = 0; i < read.pages().size(); ++i) {
    const CatalogPage& a = *original.pages()[i];
    const CatalogPage& b = *read.pages()[i];
    EXPECT_EQ(a.identity, b.identity) << i;
    EXPECT_EQ(a.size, b.size) << i;
    EXPECT_EQ(a.quarterTurns, b.quarterTurns) << i;
    EXPECT_EQ(a.bookmarked, b.bookmarked) << i;
    EXPECT_TRUE(sameDrawings(a.drawings, b.drawings)) << i;
    ASSERT_EQ(a.backing.index(), b.backing.index()) << i;
    if (const auto* source = std::get_if<SourcePageRef>(&a.backing)) {
      EXPECT_EQ(source->sourceDigest, std::get<SourcePageRef>(b.backing).sourceDigest);
      EXPECT_EQ(source->pageIndex, std::get<SourcePageRef>(b.backing).pageIndex);
    } else {
      EXPECT_TRUE(samePaperTemplate(std::get<PaperTemplate>(a.backing),
                                    std::get<PaperTemplate>(b.backing)));
    }
    ASSERT_EQ(bool(a.textStory), bool(b.textStory)) << i;
    if (a.textStory) {
      EXPECT_EQ(a.textStory->identity(), b.textStory->identity());
      EXPECT_TRUE(text::sameRichText(a.textStory->text(), b.textStory->text()));
      ASSERT_EQ(a.textStory->regions().size(), b.textStory->regions().size());
      for (size_t r = 0; r < a.textStory->regions().size(); ++r) {
        EXPECT_EQ(a.textStory->regions()[r].owner, b.textStory->regions()[r].owner);
        EXPECT_EQ(a.textStory->regions()[r].height, b.textStory->regions()[r].height);
      }
    }
  }
  // One story object per identity after reading, shared by its pages.
  EXPECT_EQ(read.pages()[1]->textStory, read.pages()[3]->textStory);
  // Writing the catalog again must give the same bytes. This also covers fields not compared
  // above, such as the x, y and width of the regions.
  EXPECT_EQ(encodePageCatalog(read), file);
}

TEST(CatalogFile, WritesTheLowestFormatThatHoldsTheCatalog) {
  const std::vector<uint8_t> plain = encodePageCatalog(catalogOf({sourcePage(1, 4)}));
  EXPECT_EQ(plain[8], 1);
  // The page record sits at offset 16, as laid out by hand.
  const std::vector<uint8_t> record = sourceRecord(0, 4);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), plain.begin() + 16));
  EXPECT_EQ(plain[12], 1);

  PaperTemplate dotted = ruledPaper();
  dotted.kind = kDottedPaper;
  // Each step adds one feature: ruled paper still fits format 1, dotted paper needs 2, and a story
  // needs 3 even on ruled paper.
  EXPECT_EQ(encodePageCatalog(catalogOf({sourcePage(1), paperPage(2)}))[8], 1);
  EXPECT_EQ(encodePageCatalog(catalogOf({sourcePage(1), paperPage(2, dotted)}))[8], 2);
  CatalogPage storied = paperPage(2);
  storied.textStory = storyOver(1, {frameOn(2)});
  EXPECT_EQ(encodePageCatalog(catalogOf({sourcePage(1), storied}))[8], 3);
}

TEST(CatalogFile, SizeAndChecksumComeFirst) {
  std::vector<uint8_t> body;
  bytes(body, "QUILLCAT", 8);
  le32(body, 1);
  le32(body, 0);
  le32(body, 0);
  const std::vector<uint8_t> smallest = withTrailer(body);
  // The 84 bytes are 8 of magic, three 4-byte numbers and the 64-byte checksum. This passes the
  // size check and is refused for having no pages; one byte less fails on size.
  ASSERT_EQ(smallest.size(), 84u);
  EXPECT_EQ(decodeError(smallest), "Invalid catalog page count");
  body.pop_back();
  EXPECT_EQ(decodeError(withTrailer(body)), "Invalid page catalog size");
  // Only the length is looked at, so the bytes need not be written.
  const std::unique_ptr<uint8_t[]> oversized(new uint8_t[135266305]);
  EXPECT_EQ(errorOf([&] {
              decodePageCatalog({oversized.get(), 135266305}, {});
            }),
            "Invalid page catalog size");

  const std::vector<uint8_t> file = encodePageCatalog(catalogOf({sourcePage(1, 0, {pen(1)})}));
  // Flips one bit in every seventh byte before the checksum. Even a damaged magic or length must
  // report the checksum, which shows that nothing is interpreted earlier.
  for (size_t i = 0; i + 64 < file.size(); i += 7) {
    std::vector<uint8_t> changed = file;
    changed[i] ^= 0x01;
    EXPECT_EQ(decodeError(changed), "Page catalog checksum mismatch") << i;
  }
  std::vector<uint8_t> upper = file;
  for (size_t i = file.size() - 64; i < file.size(); ++i) {
    upper[i] = static_cast<uint8_t>(std::toupper(upper[i]));
  }
  // A digest made of digits alone would not change in upper case and the test would prove nothing,
  // so this makes sure that it did change.
  ASSERT_NE(upper, file);
  EXPECT_EQ(decodeError(upper), "Page catalog checksum mismatch");
}

TEST(CatalogFile, ReaderRefusesBadHeadersAndRecords) {
  const std::vector<uint8_t> file = encodePageCatalog(catalogOf({sourcePage(1), sourcePage(2, 1)}));
  std::vector<uint8_t> magic = file;
  magic[0] = 'X';
  EXPECT_EQ(decodeError(retrailed(magic)), "Unsupported page catalog format");
  std::vector<uint8_t> format = file;
  format[8] = 4;
  EXPECT_EQ(decodeError(retrailed(format)), "Unsupported page catalog format");
  std::vector<uint8_t> count = file;
  // One page over the limit of 10000. The file still holds two records, so the count is refused
  // before the reader tries to read that many.
  count[12] = 0x11;
  count[13] = 0x27;  // 10001
  EXPECT_EQ(decodeError(retrailed(count)), "Invalid catalog page count");

  const SessionContents contents = twoPages();
  EXPECT_EQ(decodeError(assemble(1, {sourceRecord(0, 0), paperRecord(1, 2)}, contents)),
            "Unknown catalog page backing");
  // The same dotted record is refused in format 1 and accepted in format 2 below, so the error
  // comes from the format and not from the record.
  EXPECT_EQ(decodeError(assemble(1, {sourceRecord(0, 0), paperRecord(kDottedPaper)}, contents)),
            "Paper kind requires a newer catalog format");
  const PageCatalog dotted =
      decodePageCatalog(assemble(2, {sourceRecord(0, 0), paperRecord(kDottedPaper)}, contents), {});
  EXPECT_EQ(std::get<PaperTemplate>(dotted.pages()[1]->backing).kind, kDottedPaper);
  EXPECT_EQ(decodeError(assemble(2, {sourceRecord(0, 0), paperRecord(4)}, contents)),
            "Invalid paper template");
  // The reader passes any turn byte on; the catalog refuses it.
  EXPECT_EQ(decodeError(assemble(1, {sourceRecord(4, 0), sourceRecord(0, 1)}, contents)),
            "Invalid catalog page geometry or identity");
  EXPECT_EQ(decodeError(assemble(1, {sourceRecord(0, 0), sourceRecord(0, 1)}, contents,
                                 std::vector<uint8_t>{0})),
            "Unexpected catalog trailing data");
}

TEST(CatalogFile, SessionIsBoundToThePageTable) {
  const std::vector<uint8_t> file =
      encodePageCatalog(catalogOf({sourcePage(1, 0, {pen(1)}), sourcePage(2, 1)}));
  std::vector<uint8_t> turned = file;
  // The new checksum is right, but the session still names the digest of the old page table, and
  // that mismatch is what gets reported.
  turned[16] = 1;  // quarter turns of the first page
  EXPECT_EQ(decodeError(retrailed(turned)), "These drawings belong to a different PDF");

  // Two source records of 86 bytes after the 16-byte header put the session length at offset 188.
  const size_t sessionLengthAt = 16 + 2 * (2 + 64 + 4 + 16);
  std::vector<uint8_t> huge = file;
  const uint32_t length = 134217729;
  std::memcpy(huge.data() + sessionLengthAt, &length, 4);
  EXPECT_EQ(decodeError(retrailed(huge)), "Catalog drawing payload exceeds limit");
  std::vector<uint8_t> longer = file;
  // Exactly 128 MiB is within the limit, so the reader goes on and finds too few bytes; one more,
  // as above, is refused by the limit itself.
  const uint32_t past = 134217728;
  std::memcpy(longer.data() + sessionLengthAt, &past, 4);
  EXPECT_EQ(decodeError(retrailed(longer)), "Truncated page catalog");
}

TEST(CatalogFile, TruncationAnywhereIsRefused) {
  const std::vector<uint8_t> file = encodePageCatalog(richCatalog());
  const std::vector<uint8_t> body(file.begin(), file.end() - 64);
  const size_t pageTableEnd = 16 + 3 * (2 + 64 + 4 + 16) + 2 * (3 + 72 + 16);
  // Starts at 20 because a shorter body with its 64-byte checksum would fall below the 84-byte
  // minimum and fail on size instead. Later cuts go in steps of 97 to keep the test short.
  for (size_t cut = 20; cut < body.size(); cut += cut < pageTableEnd ? 1 : 97) {
    const std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<ptrdiff_t>(cut));
    const std::string error = decodeError(withTrailer(part));
    EXPECT_NE(error, "<no error>") << cut;
    // A later cut may be refused by whichever part it falls in, so past this point any error will
    // do.
    if (cut < pageTableEnd) {
      EXPECT_EQ(error, "Truncated page catalog") << cut;
    }
  }
}

TEST(CatalogFile, StorySectionRules) {
  SessionContents contents = twoPages();
  const auto records = std::vector{paperRecord(1), paperRecord(1)};
  const std::vector<uint8_t> archive = text::encodeRichTextArchive(plainText("hello"));
  // Puts the given stories after a valid format 3 file with two paper pages, so that only the
  // story section can cause an error.
  const auto section = [&](std::vector<StoryRecord> stories) {
    return decodeError(assemble(3, records, contents, storySection(stories)));
  };
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1), frameOn(2)}}}), "<no error>");
  EXPECT_EQ(section({}), "Invalid page text story count");
  // Three stories cannot fit on two pages. The third also repeats an owner, but the count is
  // checked first.
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1)}},
                     {storyId(2), archive, {frameOn(2)}},
                     {storyId(3), archive, {frameOn(2)}}}),
            "Invalid page text story count");
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1)}}, {storyId(1), archive, {frameOn(2)}}}),
            "Duplicate page text story");
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1)}}, {storyId(2), archive, {frameOn(1)}}}),
            "Unknown or duplicate page text owner");
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(7)}}}), "Unknown or duplicate page text owner");
  EXPECT_EQ(section({{storyId(1), archive, {}}}), "Invalid page text ownership count");
  // Three regions exceed the two pages, and this is reported before the repeated owner.
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1), frameOn(2), frameOn(2)}}}),
            "Invalid page text ownership count");
  EXPECT_EQ(section({{Uuid{}, archive, {frameOn(1)}}}),
            "Invalid page text story identity or region count");
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1, -5)}}}), "Invalid page text region");
  // The frame is a valid region by itself, but from x 550 it runs past the right edge of the
  // 600-point page.
  EXPECT_EQ(section({{storyId(1), archive, {frameOn(1, 550)}}}),
            "Page text region outside its owner page");
  // The archive's own refusals pass through.
  EXPECT_EQ(section({{storyId(1), {archive.begin(), archive.end() - 1}, {frameOn(1)}}}),
            errorOf([&] {
              text::decodeRichTextArchive({archive.data(), archive.size() - 1});
            }));

  // Built by hand because storySection writes the true archive length. This one claims 8 MiB and
  // one byte and then ends, so the limit must be checked before looking for the bytes.
  std::vector<uint8_t> tooLarge;
  le32(tooLarge, 1);
  bytes(tooLarge, storyId(1).data(), 16);
  le32(tooLarge, 8388609);
  EXPECT_EQ(decodeError(assemble(3, records, contents, tooLarge)), "Page text archive too large");
  std::vector<uint8_t> trailing = storySection({{storyId(1), archive, {frameOn(1)}}});
  trailing.push_back(0);
  EXPECT_EQ(decodeError(assemble(3, records, contents, trailing)),
            "Unexpected catalog trailing data");
}

TEST(CatalogFile, StoryTextBudgetIsHeldWhileReading) {
  // Nine texts of 1,000,000 bytes pass 16 MiB of budget; a trusted catalog can hold them.
  std::vector<CatalogPage> pages;
  const text::RichText big = plainText(std::string(1000000, 'q'));
  for (uint8_t i = 1; i <= 9; ++i) {
    CatalogPage page = paperPage(i);
    page.textStory = PageTextStory::create(storyId(i), big, {frameOn(i)});
    pages.push_back(page);
  }
  // Trusted mode lets the catalog hold more text than the budget, so the refusal has to come from
  // the reader.
  const std::vector<uint8_t> file = encodePageCatalog(catalogOf(pages, kTrustedValidation));
  EXPECT_EQ(decodeError(file), "Page text budget exceeded");
  // Nine texts are over the 16777216-byte budget and eight are within it, so one text of 1000000
  // bytes counts for more than 1.86 and at most about 2.1 million bytes.
  pages.pop_back();
  EXPECT_EQ(decodeError(encodePageCatalog(catalogOf(pages))), "<no error>");
}

}  // namespace
}  // namespace quillary::drawing::testing
