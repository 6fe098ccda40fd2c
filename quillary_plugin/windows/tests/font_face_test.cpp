/*
 * Tests extractFontFace, which takes a font file or collection and a face index and returns a
 * standalone font file. Most inputs are built byte by byte with the fixtures, so that each breaks
 * one rule or lays out tables in a chosen way, and the output's header and table records are then
 * read back at fixed offsets. The last test runs real fonts through the same path and has Qt load
 * the result.
 */
#include "windows/font_face.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRawFont>

#include <string>
#include <vector>

#include "windows/tests/font_fixtures.h"
#include "windows/tests/image_fixtures.h"

namespace quillary::windows {
namespace {

using namespace testing;

std::vector<uint8_t> bytesOf(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// Gives the failure message for comparison; the extracted bytes are discarded.
std::string extractFailure(const std::vector<uint8_t>& file, uint32_t face = 0) {
  return failureOf([&] { extractFontFace(file, face); });
}

// Messages are compared exactly, so each case pins down which check fires, not just that the file
// is refused. Reordering the checks in extractFontFace can change the message for input that
// breaks several rules.
TEST(FontFace, RefusesWithTheFirstFailingCheck) {
  const auto plain = fontFile({{"head", headTable()}});
  auto v2 = collectionOf({plain}, 0x00020000);
  put32(v2, 12, 16 + 4);  // the face offset points into the signature block (ends at 28)
  auto badVersion = plain;
  put32(badVersion, 0, 0x00020000);
  auto noTables = plain;
  put16(noTables, 4, 0);
  auto truncatedCollection = collectionOf({plain});
  put32(truncatedCollection, 8, 200);  // header would end at 812
  truncatedCollection.resize(100);

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t face;
    const char* message;
  };
  // In the overlap cases head takes bytes 64 to 117, so a table at 80 starts inside it. With a
  // single table the directory ends at 28, so a table at offset 4 runs into it.
  const std::vector<Case> cases = {
      {"over 64 MiB", bytesOf(kPrivateFontMaxBytes + 1, 0), 0, "Private font file exceeds limit"},
      {"three bytes", bytesOf(3, 0), 0, "Truncated private font"},
      {"single font, face 1", plain, 1, "Private font face index unavailable"},
      {"collection, face = count", collectionOf({plain, plain}), 2, "Invalid private font collection"},
      {"signature block", v2, 0, "Invalid private font face offset"},
      {"truncated collection header", truncatedCollection, 0, "Truncated private font collection"},
      {"unknown sfnt version", badVersion, 0, "Unsupported private font format"},
      {"no tables", noTables, 0, "Invalid private font directory"},
      {"duplicate tag", fontFile({{"head", headTable()}, {"head", headTable()}}), 0,
       "Invalid private font table"},
      {"table past the end", fontFile({{"head", headTable(), 0, 4000}}), 0,
       "Invalid private font table"},
      {"table over the directory", fontFile({{"head", headTable(), 4}}), 0,
       "Private font table overlaps directory"},
      {"overlapping tables",
       fontFile({{"head", headTable(), 64}, {"cmap", bytesOf(8, 1), 80}}), 0,
       "Overlapping private font tables"},
      {"DSIG over a kept table",
       fontFile({{"head", headTable(), 64}, {"DSIG", bytesOf(8, 1), 80}}), 0,
       "Overlapping private font tables"},
      {"only DSIG", fontFile({{"DSIG", bytesOf(8, 1)}}), 0, "Invalid private font output"},
      {"DSIG and empty tables", fontFile({{"DSIG", bytesOf(8, 1)}, {"cmap", {}}, {"name", {}}}),
       0, "Private font head unavailable"},
      {"11-byte head", fontFile({{"head", headTable(11)}}), 0, "Invalid private font head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractFailure(c.file, c.face), c.message);
  }
}

// The same layout as the refused case of DSIG over a kept table, but with DSIG listed first. Its
// bytes 80 to 95 lie inside head's 64 to 117, yet head is accepted and is the one table in the
// output.
TEST(FontFace, ADroppedSignatureMayShareBytesWithALaterTable) {
  const auto file = fontFile({{"DSIG", bytesOf(16, 7), 80}, {"head", headTable(), 64}});
  const auto out = extractFontFace(file, 0);
  EXPECT_EQ(get16(out, 4), 1u);
  EXPECT_EQ(get32(out, 12), tagOf("head"));
}

// The tables go in out of order, with lengths that are not multiples of four and a DSIG that must
// disappear.
TEST(FontFace, TablesComeOutSortedAlignedAndChecksummed) {
  const auto file = fontFile({{"name", bytesOf(5, 0x11)},
                              {"head", headTable()},
                              {"cmap", bytesOf(7, 0x22)},
                              {"DSIG", bytesOf(9, 0x33)},
                              {"OS/2", bytesOf(2, 0x44)}});
  const auto out = extractFontFace(file, 0);
  EXPECT_EQ(get16(out, 4), 4u);
  // The header's search fields follow from four tables: 64 is 16 times the largest power of two
  // not above 4, 2 is its base-2 logarithm, and 0 is what remains of 4 times 16.
  EXPECT_EQ(get16(out, 6), 64u);
  EXPECT_EQ(get16(out, 8), 2u);
  EXPECT_EQ(get16(out, 10), 0u);
  const std::vector<std::string> order = {"OS/2", "cmap", "head", "name"};  // unsigned tag order
  const std::vector<uint32_t> lengths = {2, 7, 54, 5};
  // Table data starts right after the directory, at 76. With padding, the four tables then start
  // at 76, 80, 88 and 144, and the file ends at 152.
  size_t expectedOffset = 12 + 16 * 4;
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    const size_t record = 12 + 16 * i;
    EXPECT_EQ(get32(out, record), tagOf(order[i].c_str()));
    EXPECT_EQ(get32(out, record + 8), expectedOffset);
    EXPECT_EQ(get32(out, record + 12), lengths[i]);
    // A copy, so that clearing the adjustment for head leaves the output intact for the whole-file
    // sum below.
    std::vector<uint8_t> table(out.begin() + expectedOffset,
                               out.begin() + expectedOffset + lengths[i]);
    // The head's record sums the table with a zero adjustment.
    if (order[i] == "head") put32(table, 8, 0);
    EXPECT_EQ(get32(out, record + 4), fontTableChecksum(table));
    for (size_t pad = lengths[i]; pad % 4; ++pad) EXPECT_EQ(out[expectedOffset + pad], 0);
    // Rounds the length up to a multiple of four: 5 becomes 8 and 54 becomes 56.
    expectedOffset += (lengths[i] + 3) & ~3u;
  }
  EXPECT_EQ(out.size(), expectedOffset);
  // OpenType sets the adjustment in head so that the complete file sums to this constant, which
  // therefore covers header, records and padding at once.
  EXPECT_EQ(fontTableChecksum(out), 0xB1B0AFBAu);
  // A single table is the smallest case of the search fields: 16, 0 and 0.
  const auto one = extractFontFace(fontFile({{"head", headTable()}}), 0);
  EXPECT_EQ(get16(one, 6), 16u);
  EXPECT_EQ(get16(one, 8), 0u);
  EXPECT_EQ(get16(one, 10), 0u);
}

// Offset 14 lies within the 44-byte directory, where a table with data would be refused. A table
// of length 0 covers no bytes, so it passes and gets a fresh offset in the output.
TEST(FontFace, AZeroLengthTableInsideTheDirectoryIsKept) {
  const auto file = fontFile({{"head", headTable()}, {"zero", {}, 14, 0}});
  const auto out = extractFontFace(file, 0);
  ASSERT_EQ(get16(out, 4), 2u);
  EXPECT_EQ(get32(out, 12 + 16), tagOf("zero"));
  EXPECT_EQ(get32(out, 12 + 16 + 8), 12u + 32u + 56u);  // after head's 54 bytes padded to 56
  EXPECT_EQ(get32(out, 12 + 16 + 12), 0u);
}

// The second face has its own version and a glyf table that the first one lacks. Since glyf sorts
// before head, finding it in the first record shows that face 1 was the one extracted.
TEST(FontFace, ACollectionFaceKeepsItsOwnVersion) {
  const auto first = fontFile({{"head", headTable()}, {"cmap", bytesOf(4, 1)}});
  const auto second = fontFile({{"head", headTable()}, {"glyf", bytesOf(12, 2)}}, 0x74727565);
  const auto out = extractFontFace(collectionOf({first, second}), 1);
  EXPECT_EQ(get32(out, 0), 0x74727565u);
  EXPECT_EQ(get32(out, 12), tagOf("glyf"));
}

// Gives an empty vector when the file can't be opened, which the caller asserts against.
std::vector<uint8_t> readFixture(const char* name) {
  QFile file(QStringLiteral(QUILLARY_TEST_FONT_DIR "/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

void expectLoadsWithTablesOf(const std::vector<uint8_t>& extracted,
                             const std::vector<uint8_t>& original) {
  const QByteArray data(reinterpret_cast<const char*>(extracted.data()),
                        static_cast<qsizetype>(extracted.size()));
  const QRawFont font(data, 12);
  ASSERT_TRUE(font.isValid());
  const QByteArray source(reinterpret_cast<const char*>(original.data()),
                          static_cast<qsizetype>(original.size()));
  const QRawFont reference(source, 12);
  // Two missing tables would compare equal, so each is first checked to be present.
  for (const char* tag : {"cmap", "glyf", "hmtx", "name"}) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(font.fontTable(tag).isEmpty());
    EXPECT_EQ(font.fontTable(tag), reference.fontTable(tag));
  }
  EXPECT_EQ(font.familyName(), reference.familyName());
}

// Each font is the reference for its own face, so a mix-up of faces in the collection would show
// as differing tables or family names.
TEST(FontFace, RealFacesLoadWithTheirTables) {
  const auto sans = readFixture("DejaVuSans.ttf");
  const auto mono = readFixture("DejaVuSansMono.ttf");
  ASSERT_FALSE(sans.empty());
  ASSERT_FALSE(mono.empty());
  expectLoadsWithTablesOf(extractFontFace(sans, 0), sans);
  const auto collection = collectionOf({sans, mono});
  expectLoadsWithTablesOf(extractFontFace(collection, 0), sans);
  expectLoadsWithTablesOf(extractFontFace(collection, 1), mono);
}

}  // namespace
}  // namespace quillary::windows
