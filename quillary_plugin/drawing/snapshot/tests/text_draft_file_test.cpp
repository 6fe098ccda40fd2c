/*
 * Checks the byte form of text drafts: what encodeTextDraft writes, decodeTextDraft must read
 * back, and a damaged record must be refused with a fixed message. Most bad records start as a
 * good one. A helper alters a field or cuts the body and then computes the trailing SHA-256 again,
 * so that reading gets past the checksum to the rule under test. The offsets hold for version 1
 * boxes and for stories that have an identity.
 */
#include "drawing/snapshot/text_draft_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/formats/drawing_clipboard.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// Header: magic, version, digest, selection start and length, kind byte.
constexpr size_t kBodyOffset = 93;
// After the header come the page identity (16 bytes), a flag byte and a four-byte payload length,
// so the payload starts at 93 + 16 + 1 + 4 = 114.
constexpr size_t kBoxPayloadOffsetV1 = kBodyOffset + 16 + 1 + 4;

// The trailer is the body's SHA-256 as 64 hex characters. An empty body therefore gives a record
// of exactly 64 bytes, the shortest one that passes the size check.
std::vector<uint8_t> sealedBody(std::vector<uint8_t> body) {
  const std::string trailer = sha256Hex(body);
  body.insert(body.end(), trailer.begin(), trailer.end());
  return body;
}

// The record with the box payload of a version-1 box draft replaced (length and trailer too).
std::vector<uint8_t> withBoxPayload(const std::vector<uint8_t>& record,
                                    const std::vector<uint8_t>& payload) {
  // Stops at offset 110, before the old length, so that the new length and payload replace
  // everything up to the trailer.
  std::vector<uint8_t> body(record.begin(), record.begin() + kBoxPayloadOffsetV1 - 4);
  desktop::ByteWriter out(body);
  out.u32(static_cast<uint32_t>(payload.size()));
  out.bytes(payload);
  return sealedBody(std::move(body));
}

// Overwrites count bytes at offset, low byte first, and seals the record again: patched(box, 8, 3,
// 4) makes the version 3 under a matching checksum.
std::vector<uint8_t> patched(std::vector<uint8_t> record, size_t offset, uint64_t value,
                             size_t count) {
  putLittleEndian(record, offset, value, count);
  return resealed(std::move(record));
}

void expectSameDraft(const TextDraft& read, const TextDraft& written) {
  EXPECT_EQ(read.catalogDigest, written.catalogDigest);
  EXPECT_EQ(read.selectionStart, written.selectionStart);
  EXPECT_EQ(read.selectionLength, written.selectionLength);
  // Leaves this helper on a mismatch, since the std::get calls below would throw for the other
  // target.
  ASSERT_EQ(read.target.index(), written.target.index());
  if (const auto* box = std::get_if<TextBoxDraft>(&written.target)) {
    const TextBoxDraft& got = std::get<TextBoxDraft>(read.target);
    EXPECT_EQ(got.pageIdentity, box->pageIdentity);
    EXPECT_EQ(got.box.identity, box->box.identity);
    EXPECT_EQ(got.box.stickyParent, box->box.stickyParent);
    EXPECT_EQ(got.box.points, box->box.points);
    EXPECT_EQ(got.box.richText->plainText(), box->box.richText->plainText());
  } else {
    const PageTextDraft& want = std::get<PageTextDraft>(written.target);
    const PageTextDraft& got = std::get<PageTextDraft>(read.target);
    EXPECT_EQ(got.story, want.story);
    EXPECT_TRUE(sameTextRegions(got.regions, want.regions));
    EXPECT_TRUE(text::sameRichText(got.text, want.text));
  }
}

TEST(TextDraftFileTest, RoundTripsEveryTargetAtItsVersion) {
  const PageCatalog catalog = draftCatalog();
  TextDraft selected = boxDraft(catalog, textBox(kBoxSeed, "hello there"));
  // Bytes 6 to 10 of "hello there", the word "there".
  selected.selectionStart = 6;
  selected.selectionLength = 5;
  struct Case {
    const char* name;
    TextDraft draft;
    uint32_t version;
  };
  // Only the box with a sticky parent needs version 2. Page 9 in the last case is not in the
  // catalog, which does not matter to encoding.
  const std::vector<Case> cases = {
      {"new box", boxDraft(catalog, textBox(0)), 1},
      {"existing box with a selection", selected, 1},
      {"box on a sticky note", boxDraft(catalog, noteBox()), 2},
      {"story edit", storyDraft(catalog, storyId(kStorySeed), {storyFrame()}), 1},
      {"new story over two pages",
       storyDraft(catalog, std::nullopt, {frameOn(kPaperPage), frameOn(9, 1.5, 2.25, 3, 4)}), 1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> record = encodeTextDraft(c.draft);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 8), "QLRYDRFT") << c.name;
    EXPECT_EQ(record[8], c.version) << c.name;
    const TextDraft read = decodeTextDraft(record);
    expectSameDraft(read, c.draft);
    // Encoding the read draft again also covers stored fields that expectSameDraft does not
    // compare.
    EXPECT_EQ(encodeTextDraft(read), record) << c.name;
  }
}

TEST(TextDraftFileTest, StickyParentSurvivesOnlyInVersionTwo) {
  const PageCatalog catalog = draftCatalog();
  const TextDraft onNote = boxDraft(catalog, noteBox());
  const TextDraft read = decodeTextDraft(encodeTextDraft(onNote));
  EXPECT_EQ(std::get<TextBoxDraft>(read.target).box.stickyParent, identityOf(kNoteSeed));
  // The catalog's original box belongs to the note, so a lost parent would fail this validation as
  // changed ownership.
  EXPECT_EQ(errorOf([&] { validateTextDraft(read, catalog); }), "<no error>");

  // Version 1 has no sticky field: a box read from it belongs to no note.
  const TextDraft plainRead =
      decodeTextDraft(encodeTextDraft(boxDraft(catalog, textBox(kBoxSeed))));
  EXPECT_EQ(std::get<TextBoxDraft>(plainRead.target).box.stickyParent, Uuid{});
}

TEST(TextDraftFileTest, ReaderMessagesInOrder) {
  const PageCatalog catalog = draftCatalog();
  const std::vector<uint8_t> box = encodeTextDraft(boxDraft(catalog, textBox(kBoxSeed)));
  const std::vector<uint8_t> story =
      encodeTextDraft(storyDraft(catalog, storyId(kStorySeed), {storyFrame()}));
  // A story's 16-byte identity comes first here, then the length of the text archive, the archive
  // itself and the region count.
  const size_t archiveLengthAt = kBodyOffset + 16;
  const uint32_t archiveBytes =
      static_cast<uint32_t>(text::encodeRichTextArchive(plainText("the story, edited")).size());
  const size_t regionCountAt = archiveLengthAt + 4 + archiveBytes;
  std::vector<uint8_t> upperTrailer = box;
  // Changes only the letters a to f of the trailer; digits stay as they are.
  for (size_t i = box.size() - 64; i < box.size(); ++i)
    upperTrailer[i] = static_cast<uint8_t>(std::toupper(box[i]));
  std::vector<uint8_t> trailing(box.begin(), box.end() - 64);
  // The extra byte is sealed in with the rest, so the checksum matches and only the check for
  // leftover data can refuse it.
  trailing.push_back(0);
  const std::vector<uint8_t> unitBox = [&] {
    Mark copy = textBox(kBoxSeed);
    return encodeDrawingClipboard(std::span<const Mark>(&copy, 1), {1, 1});
  }();
  const std::vector<Mark> twoBoxes{textBox(kBoxSeed), textBox(kLockedBoxSeed)};

  // Two cases claim more than the record holds: a box payload as long as the whole record, and two
  // regions where only one follows. Both run out of bytes and report truncation.
  const std::vector<std::pair<std::vector<uint8_t>, const char*>> cases = {
      {std::vector<uint8_t>(63, '0'), "Invalid text draft archive size"},
      {std::vector<uint8_t>(kTextDraftMaxBytes + 1, '0'), "Invalid text draft archive size"},
      {std::vector<uint8_t>(kTextDraftMaxBytes, '0'), "Text draft checksum mismatch"},
      {upperTrailer, "Text draft checksum mismatch"},
      {sealedBody({}), "Truncated text draft"},
      {sealedBody({'Q', 'L', 'R', 'Y'}), "Truncated text draft"},
      {patched(box, 0, 'X', 1), "Unsupported text draft format"},
      {patched(box, 8, 0, 4), "Unsupported text draft format"},
      {patched(box, 8, 3, 4), "Unsupported text draft format"},
      {patched(box, 92, 2, 1), "Unknown text draft kind"},
      {patched(box, kBodyOffset + 16, 2, 1), "Invalid text draft target flag"},
      {patched(box, kBoxPayloadOffsetV1 - 4, box.size(), 4), "Truncated text draft"},
      {withBoxPayload(box, {'Q', 'L'}), "Unsupported drawing clipboard"},
      {withBoxPayload(box, encodeDrawingClipboard(twoBoxes, {1, 1})),
       "Invalid text draft box archive"},
      {withBoxPayload(box,
                      [&] {
                        Mark copy = textBox(kBoxSeed);
                        // This page measures 2 by 1, while a draft's box must be stored on a page
                        // of 1 by 1.
                        return encodeDrawingClipboard(std::span<const Mark>(&copy, 1), {2, 1});
                      }()),
       "Invalid text draft box archive"},
      {withBoxPayload(box, unitBox), "<no error>"},
      {patched(story, archiveLengthAt, kTextDraftMaxArchiveBytes + 1, 4),
       "Text draft content too large"},
      {patched(story, regionCountAt, 0, 4), "Invalid text draft region count"},
      {patched(story, regionCountAt, 257, 4), "Invalid text draft region count"},
      {patched(story, regionCountAt, 2, 4), "Truncated text draft"},
      {sealedBody(trailing), "Trailing text draft data"},
      // The shape check ends the reading: an upper-case digest is refused.
      {patched(box, 12, 'A', 1), "Invalid text draft catalog identity"},
      // A region past 65536 points.
      {patched(story, regionCountAt + 4 + 16, std::bit_cast<uint64_t>(70000.0), 8),
       "Invalid text draft region"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(errorOf([&] { decodeTextDraft(cases[i].first); }), cases[i].second) << "case " << i;
  }
}

TEST(TextDraftFileTest, EveryCutIsTruncated) {
  const PageCatalog catalog = draftCatalog();
  for (const TextDraft& draft :
       {boxDraft(catalog, noteBox()), storyDraft(catalog, storyId(kStorySeed), {storyFrame()})}) {
    const std::vector<uint8_t> record = encodeTextDraft(draft);
    const size_t body = record.size() - 64;
    // Tries each body length from 0 to one byte short of complete. Sealing every prefix keeps the
    // checksum right, so the reader has to notice the missing bytes itself.
    for (size_t cut = 0; cut < body; ++cut) {
      const std::vector<uint8_t> prefix(record.begin(), record.begin() + cut);
      ASSERT_EQ(errorOf([&] { decodeTextDraft(sealedBody(prefix)); }), "Truncated text draft")
          << "cut at " << cut;
    }
  }
}

TEST(TextDraftFileTest, WriterRunsTheShapeCheck) {
  const PageCatalog catalog = draftCatalog();
  TextDraft draft = boxDraft(catalog, textBox(0));
  // The content "hello" has 5 bytes, so a start of 99 lies beyond it and the writer throws instead
  // of returning a record.
  draft.selectionStart = 99;
  EXPECT_EQ(errorOf([&] { encodeTextDraft(draft); }),
            "Text draft selection splits Unicode or exceeds content");
}

TEST(TextDraftFileTest, ReadDraftIntegerNeedsItsBytes) {
  const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
  // The reader's own message must not show up. After four of the five bytes are read, one is left
  // for the second read of four, and readDraftInteger reports that in the draft format's words.
  desktop::ByteReader reader(bytes, "another message");
  EXPECT_EQ(readDraftInteger(reader, 4), 0x04030201u);
  EXPECT_EQ(errorOf([&] { readDraftInteger(reader, 4); }), "Truncated text draft");
}

}  // namespace
}  // namespace quillary::drawing
