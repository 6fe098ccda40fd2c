/*
 * Checks the archive encoder and decoder against a second writer that lays out the same records by
 * hand. The writer can also produce what the encoder would not, such as split runs, counts without
 * their records and strings over budget, and those bytes go to the decoder for its exact error
 * message. The offsets noted while writing let the last tests alter each flag and cut the archive
 * at each length. Those tests first require the writer's bytes to equal the encoder's, since
 * otherwise the offsets would point at the wrong fields.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "text/rich_text_archive.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

using testing::errorOf;
using testing::listItem;
using testing::paragraph;
using testing::richText;

// An independent writer of the archive layout, written from the record tables, that also
// remembers where the string bodies and the flags are.
struct Sxrt {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> stringBodies;  // [begin, end), non-empty only
  // Offsets of the low byte of each four-byte flag.
  std::vector<size_t> flags;

  // Little-endian, low byte first: 0x01020304 is written as 04 03 02 01.
  Sxrt& u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    return *this;
  }
  // Writes the bit pattern of the double low byte first, so 18.0 ends in 0x32 0x40.
  Sxrt& f64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int k = 0; k < 8; ++k) bytes.push_back(uint8_t(bits >> (8 * k)));
    return *this;
  }
  Sxrt& flag(bool v) {
    flags.push_back(bytes.size());
    return u32(v ? 1 : 0);
  }
  // The length goes first, so the body offsets are taken after it is written. An empty string has
  // no body and is left out of the list.
  Sxrt& str(const std::string& s) {
    u32(uint32_t(s.size()));
    if (!s.empty()) stringBodies.emplace_back(bytes.size(), bytes.size() + s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Sixteen bytes, used alike for a paragraph's own list entry and for its parents.
  Sxrt& entry(ListEntry e) {
    u32(uint32_t(e.kind)).u32(e.start).u32(e.identity);
    return flag(e.checked);
  }
  Sxrt& header(uint32_t version, uint32_t count) {
    bytes.insert(bytes.end(), {'S', 'X', 'R', 'T'});
    return u32(version).u32(count);
  }
  // Strings come before numbers. Without string bodies a run takes 72 bytes: four lengths (16),
  // the size (8), four colour values (32) and four flags (16).
  Sxrt& run(const TextRun& r) {
    str(r.text).str(r.style.fontFamily).str(r.style.fontFace).str(r.style.link);
    f64(r.style.fontSize);
    for (double c : r.style.color) f64(c);
    return flag(r.style.bold)
        .flag(r.style.italic)
        .flag(r.style.underline)
        .flag(r.style.strikethrough);
  }
  // A paragraph record up to and including its run count.
  Sxrt& paragraphHead(const TextParagraph& p, uint32_t version, uint32_t runCount) {
    // Alignment, direction, the own entry, the level and the parent count come first, then the
    // parents themselves, so a reader knows the count before it meets a parent.
    u32(uint32_t(p.alignment)).u32(uint32_t(p.direction)).entry(p.ownEntry());
    u32(p.listLevel).u32(uint32_t(p.parents.size()));
    for (const ListEntry& e : p.parents) entry(e);
    f64(p.leadingIndent).f64(p.firstLineIndent).f64(p.lineSpacing).f64(p.spaceBefore);
    f64(p.spaceAfter);
    if (version == 2) f64(p.lineHeightMultiple);
    return u32(runCount);
  }
  Sxrt& paragraph(const TextParagraph& p, uint32_t version) {
    paragraphHead(p, version, uint32_t(p.runs.size()));
    for (const TextRun& r : p.runs) run(r);
    return *this;
  }
  static Sxrt of(const RichText& text, uint32_t version) {
    Sxrt out;
    out.header(version, uint32_t(text.paragraphs().size()));
    for (const TextParagraph& p : text.paragraphs()) out.paragraph(p, version);
    return out;
  }
};

// Gives an empty string when the archive is accepted, so a missing error shows up as a mismatch.
std::string decodeError(const std::vector<uint8_t>& bytes) {
  return errorOf([&] { decodeRichTextArchive(bytes); });
}

TextParagraph oneByteFamilyParagraph() {
  TextParagraph p;
  p.runs[0].style.fontFamily = "A";
  return p;
}

// Pins the size and single bytes as well as comparing the two writers, so a mistake shared by both
// would still show. The size is 12 + 76 + 72 bytes and one more for the family "A", 161 in all.
TEST(RichTextArchive, GoldenSingleRunVector) {
  const RichText text = richText({oneByteFamilyParagraph()});
  const std::vector<uint8_t> bytes = encodeRichTextArchive(text);
  ASSERT_EQ(bytes.size(), 161u);
  EXPECT_EQ(bytes, Sxrt::of(text, 1).bytes);
  const uint8_t head[] = {'S', 'X', 'R', 'T', 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
  // The run starts at 88: text length, family length 1 and "A", face and link lengths, then
  // the size 18.0 and the colour, so the link comes before the numbers.
  const uint8_t run[] = {0, 0, 0, 0, 1, 0, 0, 0, 'A', 0, 0,    0,   0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0x32, 0x40};
  EXPECT_EQ(std::memcmp(bytes.data() + 88, run, sizeof run), 0);
  EXPECT_EQ(bytes[144], 0x3f);  // the last byte of alpha 1.0
  EXPECT_TRUE(sameRichText(decodeRichTextArchive(bytes), text));

  std::vector<uint8_t> badStart = bytes;
  // Offset 24 follows the 12-byte header, the alignment, the direction and the entry's kind, each
  // of these three taking four bytes.
  badStart[24] = 0;  // own list start
  EXPECT_EQ(decodeError(badStart), "Invalid list level/start");

  Sxrt emptyFamily;
  TextParagraph p = oneByteFamilyParagraph();
  p.runs[0].style.fontFamily.clear();
  // Written by hand because richText would refuse the empty family before there was anything to
  // encode.
  emptyFamily.header(1, 1).paragraph(p, 1);
  EXPECT_EQ(emptyFamily.bytes.size(), 160u);
  EXPECT_EQ(decodeError(emptyFamily.bytes), "Rich text font family must contain 1–256 UTF-8 bytes");
}

// The encoder picks version 2 as soon as one paragraph has a line height other than 1. The field
// then appears in both paragraphs, which accounts for the 16 extra bytes.
TEST(RichTextArchive, VersionFollowsLineHeight) {
  TextParagraph tall = paragraph("b");
  tall.lineHeightMultiple = 1.5;
  const RichText v1 = richText({paragraph("a"), paragraph("b")});
  const RichText v2 = richText({paragraph("a"), tall});
  const std::vector<uint8_t> one = encodeRichTextArchive(v1);
  const std::vector<uint8_t> two = encodeRichTextArchive(v2);
  EXPECT_EQ(one[4], 1);
  EXPECT_EQ(two[4], 2);
  EXPECT_EQ(two.size(), one.size() + 16);  // eight more bytes in every paragraph record
  EXPECT_EQ(two, Sxrt::of(v2, 2).bytes);
  EXPECT_EQ(decodeRichTextArchive(two).paragraphs()[1].lineHeightMultiple, 1.5);
  // Version 1 reads a line height of 1; a canonical archive writes back to the same bytes.
  EXPECT_EQ(encodeRichTextArchive(decodeRichTextArchive(one)), one);
  // A version 2 archive whose line heights are all 1 comes back as version 1.
  EXPECT_EQ(encodeRichTextArchive(decodeRichTextArchive(Sxrt::of(v1, 2).bytes)), one);
}

// Valid input need not be canonical. Two neighbouring runs of equal style come back as one, and
// the list identity 7 is renumbered to 1, so encoding again gives other bytes.
TEST(RichTextArchive, ForeignArchiveComesBackCanonical) {
  TextParagraph p = listItem(ListKind::numbered, 0, "");
  p.listIdentity = 7;
  p.runs = {{"ab", {}}, {"cd", {}}};
  Sxrt foreign;
  foreign.header(1, 1).paragraph(p, 1);
  const RichText text = decodeRichTextArchive(foreign.bytes);
  ASSERT_EQ(text.paragraphs()[0].runs.size(), 1u);
  EXPECT_EQ(text.paragraphs()[0].runs[0].text, "abcd");
  EXPECT_EQ(text.paragraphs()[0].listIdentity, 1u);
  EXPECT_NE(encodeRichTextArchive(text), foreign.bytes);
}

TEST(RichTextArchive, HeaderAndCountErrors) {
  const std::vector<uint8_t> good = encodeRichTextArchive(richText({paragraph("x")}));
  // Overwrites four bytes of a copy, low byte first, and leaves the good archive intact for the
  // next case.
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 4; ++k) b[offset + k] = uint8_t(value >> (8 * k));
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  // Offsets 0, 4 and 8 hold the signature, the version and the paragraph count, 12 the alignment,
  // 84 the run count and 88 the first text length. A count of 2 is within the limit but has no
  // second record, so it ends in truncation. The last case is all zeros, and its size message
  // shows that the size is tested before the signature.
  const Case cases[] = {
      {{}, "Truncated rich text archive"},
      {with(0, 0x55525853), "Unsupported rich text archive"},
      {with(4, 0), "Unsupported rich text archive"},
      {with(4, 3), "Unsupported rich text archive"},
      {with(8, 0), "Rich text paragraph limit"},
      {with(8, 2049), "Rich text paragraph limit"},
      {with(8, 2), "Truncated rich text archive"},
      {with(12, 7), "Invalid text alignment"},
      {with(84, 0), "Rich text run limit"},
      {with(84, 16385), "Rich text run limit"},
      {with(88, 0xFFFFFFFF), "Rich text archive string limit"},  // text length
      {with(88, 1048577), "Rich text archive string limit"},
      {with(88, 200), "Rich text archive string limit"},  // points past the end
      {trailing, "Trailing rich text archive data"},
      {std::vector<uint8_t>(8388609), "Rich text archive size limit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError(c.bytes), c.message) << ::testing::PrintToString(c.bytes.size());
  }
}

// Both archives stop right after the parent count. Nine fails on the count alone, while eight
// passes that check and fails only when the first parent is missing.
TEST(RichTextArchive, ParentCountIsCheckedBeforeParentsAreRead) {
  Sxrt s;
  s.header(1, 1).u32(0).u32(0).entry({ListKind::bullet, 1, 0, false}).u32(9).u32(9);
  EXPECT_EQ(decodeError(s.bytes), "Rich text list nesting limit");
  Sxrt eight;
  eight.header(1, 1).u32(0).u32(0).entry({ListKind::bullet, 1, 0, false}).u32(8).u32(8);
  EXPECT_EQ(decodeError(eight.bytes), "Truncated rich text archive");
}

TEST(RichTextArchive, StringBudgets) {
  // Two paragraphs leave 1,048,575 bytes for run text.
  Sxrt text;
  text.header(1, 2).paragraphHead(TextParagraph(), 1, 1).u32(1048576);
  EXPECT_EQ(decodeError(text.bytes), "Rich text archive string limit");

  TextRun longFamily;
  // One byte over the limit for a family. The body is written in full, so running past the end
  // cannot be what causes the error.
  longFamily.style.fontFamily = std::string(257, 'f');
  Sxrt family;
  family.header(1, 1).paragraphHead(TextParagraph(), 1, 1).run(longFamily);
  EXPECT_EQ(decodeError(family.bytes), "Rich text archive string limit");

  TextRun longLink;
  // The prefix is 8 bytes long, so the link has 2049 bytes, one too many.
  longLink.style.link = "https://" + std::string(2041, 'l');
  Sxrt link;
  link.header(1, 1).paragraphHead(TextParagraph(), 1, 1).run(longLink);
  EXPECT_EQ(decodeError(link.bytes), "Rich text archive string limit");

  // The metadata budget includes the fields of the run being read: after 1638 runs of 2560
  // metadata bytes, 1024 remain for the family, face and link of the last run.
  TextRun heavy{"x", {}};
  heavy.style.fontFamily = std::string(256, 'f');
  heavy.style.fontFace = std::string(256, 'g');
  heavy.style.link = "https://" + std::string(2040, 'h');
  // With 256 bytes each for family and face, a link of 512 uses up the remaining 1024 exactly and
  // 513 is one over.
  for (size_t lastLink : {512u, 513u}) {
    Sxrt s;
    s.header(1, 1).paragraphHead(TextParagraph(), 1, 1639);
    for (int i = 0; i < 1638; ++i) s.run(heavy);
    TextRun last = heavy;
    last.style.link = "https://" + std::string(lastLink - 8, 'h');
    s.run(last);
    if (lastLink == 512) {
      // The 1638 equal runs come back merged and count once with 2560 bytes, next to 1024 for the
      // last run. While reading, the budget counted each of them.
      EXPECT_EQ(decodeRichTextArchive(s.bytes).metadataBytes(), 2560u + 512 + 512);
    } else {
      EXPECT_EQ(decodeError(s.bytes), "Rich text archive string limit");
    }
  }
}

// Mixes what the sweeps need: two-byte characters, a face and a link, an item nested under
// another, a tick, a line height that calls for version 2, and an empty paragraph at the end. The
// nested item is given only its level; its parent entry is filled in by validation.
RichText sweepFixture() {
  TextStyle linked = testing::boldStyle();
  linked.link = "https://example.org/é";
  linked.fontFace = "Bold Italic";
  linked.color = {0.25, 0.5, 0.75, 0.5};
  TextParagraph first = listItem(ListKind::numbered, 0, "", 3);
  first.runs = {{"Hé", {}}, {"llo", linked}};
  first.alignment = TextAlignment::justified;
  TextParagraph second = listItem(ListKind::checklist, 1, "done");
  second.checked = true;
  second.lineHeightMultiple = 1.5;
  second.spaceBefore = 6;
  return richText({first, second, paragraph("")});
}

TEST(RichTextArchive, EveryFlagRefusesTwo) {
  const RichText text = sweepFixture();
  const Sxrt layout = Sxrt::of(text, 2);
  ASSERT_EQ(encodeRichTextArchive(text), layout.bytes);
  // Twenty flags: three paragraphs, one parent and four runs with four each.
  ASSERT_EQ(layout.flags.size(), 3u + 1 + 4 * 4);  // own entries, one parent, four per run
  for (size_t offset : layout.flags) {
    std::vector<uint8_t> bytes = layout.bytes;
    // Changes only the low byte, which makes the flag 2 whatever it held before.
    bytes[offset] = 2;
    EXPECT_EQ(decodeError(bytes), "Invalid rich text flag") << offset;
  }
}

// Every proper prefix is refused: inside a string body with the string-limit message (its
// length points past the end), anywhere else with the truncation message. Each prefix is
// its own exact-size allocation, so an address-sanitized build catches any read past it.
TEST(RichTextArchive, EveryPrefixIsRefused) {
  for (uint32_t version : {1u, 2u}) {
    RichText text = sweepFixture();
    if (version == 1) {
      std::vector<TextParagraph> flat = text.paragraphs();
      // With all line heights at 1 the encoder chooses version 1, so the same fixture serves both
      // layouts.
      for (TextParagraph& p : flat) p.lineHeightMultiple = 1;
      text = richText(flat);
    }
    const Sxrt layout = Sxrt::of(text, version);
    ASSERT_EQ(encodeRichTextArchive(text), layout.bytes);
    ASSERT_GE(layout.stringBodies.size(), 6u);
    for (size_t length = 0; length < layout.bytes.size(); ++length) {
      bool inString = false;
      // A prefix that stops right at begin already holds the full length but no body, so it counts
      // as inside the string. One that stops at end has the whole body and fails on the next
      // field.
      for (auto [begin, end] : layout.stringBodies) inString |= begin <= length && length < end;
      const std::vector<uint8_t> prefix(layout.bytes.begin(), layout.bytes.begin() + length);
      EXPECT_EQ(decodeError(prefix),
                inString ? "Rich text archive string limit" : "Truncated rich text archive")
          << "version " << version << " length " << length;
    }
    EXPECT_TRUE(sameRichText(decodeRichTextArchive(layout.bytes), text));
  }
}

}  // namespace
}  // namespace quillary::text
