/*
 * Pins the bytes that the drawing session encoder writes, by comparing them with layouts built by
 * hand and by reading them back through the decoder. A file holds a magic, a version, the source
 * identity, pages, drawings, page identities and bookmarks, and ends in the SHA-256 of the bytes
 * before it, written as hex text. The cases fix which version the content calls for, how long a
 * record may be, how missing identities are filled in and how images are shared.
 */
#include "drawing/formats/session_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/byte_cursor.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/formats/tests/session_file_fixtures.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// The version is the little-endian number in bytes 8 to 11, right after the eight letters of the
// magic. The top byte is widened to unsigned first, because shifting a promoted int by 24 could
// reach its sign bit.
uint32_t versionOf(const std::vector<uint8_t>& file) {
  return file[8] | file[9] << 8 | file[10] << 16 | uint32_t{file[11]} << 24;
}

// Takes two digits per byte, so "46d0" gives 0x46 and 0xd0. The digit count must be even, or the
// last digit becomes a byte of its own.
std::vector<uint8_t> bytesOfHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The size adds up as 8 for the magic, 4 version, 64 source, 4 page count, 16 page size, 4 drawing
// count, 16 page identity, 4 bookmark count and 64 trailer.
TEST(SessionFileWriter, OnePageWithoutDrawingsIsTheGolden184Bytes) {
  std::string expected = "QUILLARY";
  expected += std::string("\x0e\0\0\0", 4);
  expected += kZeroSource;
  expected += std::string("\x01\0\0\0", 4);
  std::vector<uint8_t> file = encodeDrawingSession(onePageContents());
  // 612 and 792 as little-endian doubles, no drawings, the derived page identity of page 0,
  // no bookmarks.
  std::vector<uint8_t> want(expected.begin(), expected.end());
  for (const auto& hex :
       {std::string("0000000000208340") + "0000000000c08840", std::string("00000000"),
        std::string("46d0a078b9e38411208f43fcd04fcbc3"), std::string("00000000")}) {
    const auto bytes = bytesOfHex(hex);
    want.insert(want.end(), bytes.begin(), bytes.end());
  }
  // The hash is taken before the trailer is appended, so it covers the first 120 bytes and not
  // itself.
  const std::string trailer = sha256Hex(want);
  want.insert(want.end(), trailer.begin(), trailer.end());
  ASSERT_EQ(file.size(), 184u);
  EXPECT_EQ(file, want);
}

// The contents mix given and missing identities, so an encoder that filled the gaps with random
// values would give two different files.
TEST(SessionFileWriter, EncodingIsDeterministic) {
  SessionContents contents = onePageContents(
      {storedPen(), identified(storedImage(), 3), storedTextBox(), storedPolygon()});
  contents.bookmarks = {sourcePageIdentity(kZeroSource, 0)};
  EXPECT_EQ(encodeDrawingSession(contents), encodeDrawingSession(contents));
}

// The most demanding drawing decides the version, wherever it stands in the list. The last row
// holds an image (18), Tape pattern 4 (26) and a source anchor (27), so the file gets 27.
TEST(SessionFileWriter, ChoosesTheLowestVersionThatHoldsTheDrawings) {
  const Uuid note = identityOf(40);
  struct Case {
    const char* name;
    std::vector<Mark> drawings;
    uint32_t version;
  };
  Mark dashed = storedPen();
  dashed.style.patternKind = kDashedPattern;
  dashed.style.patternPhase = 3;
  Mark profiled = storedPen();
  profiled.widthProfile = {0.5, 0.75, 1};
  Mark filled = storedRectangle();
  filled.hasFill = true;
  filled.fillColor = {0.1, 0.2, 0.3};
  Mark onNote = storedPen();
  onNote.stickyParent = note;
  Mark polygonOnNote = storedStroke(
      kPolygonKind, polygonPathPoints(std::vector<Point>{{0.3, 0.3}, {0.5, 0.3}, {0.4, 0.45}}));
  polygonOnNote.pathKind = kCubicPath;
  polygonOnNote.stickyParent = note;
  Mark legacy = storedPen();
  legacy.legacyMetadata = {{"title", "T"}};
  Mark butt = storedStroke(kLineKind, {{0.1, 0.1}, {0.5, 0.4}});
  butt.style.buttCaps = 1;
  Mark miter = storedRectangle();
  miter.style.miterJoins = 1;
  Mark anchored = storedComment();
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  const Case cases[] = {
      {"nothing", {}, 14},
      {"pen, shapes, Tape 3, old kinds",
       {storedPen(), storedRectangle(), storedTape(3), storedHighlight(), storedComment(),
        storedCubicPen()},
       14},
      {"stroke pattern", {dashed}, 15},
      {"width profile", {profiled}, 16},
      {"Pencil", {storedPencil()}, 17},
      {"image", {storedImage()}, 18},
      {"rich text", {storedTextBox()}, 19},
      {"fill", {filled}, 20},
      {"polygon", {storedPolygon()}, 21},
      {"sticky note", {storedStickyNote(note), onNote}, 22},
      {"sticky note over a polygon", {storedStickyNote(note), polygonOnNote}, 22},
      {"legacy metadata", {legacy}, 23},
      {"butt caps", {butt}, 24},
      {"miter joins", {miter}, 25},
      {"Tape pattern 4", {storedTape(4)}, 26},
      {"source anchor", {anchored, storedTape(4), storedImage()}, 27},
  };
  for (const Case& c : cases) {
    const auto file = encodeDrawingSession(onePageContents(c.drawings));
    EXPECT_EQ(versionOf(file), c.version) << c.name;
    // Every written file reads back as what was validated.
    const SessionContents read = decodeOnePage(file);
    const auto validated = validatedSessionDrawings(onePageContents(c.drawings));
    ASSERT_EQ(read.drawings.size(), validated.size()) << c.name;
    for (size_t i = 0; i < validated.size(); ++i) {
      Mark expected = validated[i];
      // A mark that came in without an identity is written with one derived from the source and
      // its index. The expected mark needs the same value, or the record bytes would differ.
      if (isNilIdentity(c.drawings[i].identity)) {
        expected.identity = legacyMarkIdentity(kZeroSource, i);
      }
      EXPECT_EQ(recordBytes(read.drawings[i]), recordBytes(expected)) << c.name << " " << i;
      // The hand-laid records below have no field for bounds, so equal record bytes say nothing
      // about them and they need their own comparison.
      EXPECT_EQ(read.drawings[i].bounds, expected.bounds) << c.name << " " << i;
    }
  }
}

// Checks that drawingRecordBytes predicts the size of a record without writing it. Because older
// versions never exceed that figure in these cases, it also works as an upper limit before the
// version is known.
TEST(SessionFileWriter, RecordLengthIsTheNewestVersionsAndNoOlderOneIsLonger) {
  Mark profiled = storedPen();
  profiled.widthProfile = {0.5, 0.75, 1};
  Mark filled = storedRectangle();
  filled.hasFill = true;
  filled.fillColor = {0.1, 0.2, 0.3};
  Mark legacy = storedPen();
  // The "unlisted" key must stay out of the record, so the predicted length must not count it
  // either.
  legacy.legacyMetadata = {{"title", "Title"}, {"subject", "S"}, {"unlisted", "not written"}};
  Mark anchored = storedComment();
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  Mark box = storedTextBox();
  text::TextParagraph paragraph;
  paragraph.runs.front().text = "some words";
  box.richText = std::make_shared<const text::RichText>(text::RichText::validate({paragraph}));
  Mark note = storedStickyNote(identityOf(40));
  note.noteText = "a note's text";
  const std::pair<const char*, Mark> cases[] = {
      {"pen", storedPen()},        {"width profile", profiled},      {"Pencil", storedPencil()},
      {"image", storedImage()},    {"rich text", box},               {"fill", filled},
      {"sticky note", note},       {"legacy metadata", legacy},      {"source anchor", anchored},
      {"comment", storedComment()}, {"Tape", storedTape(4)},
  };
  for (const auto& [name, mark] : cases) {
    const uint64_t archive = mark.richText ? text::encodeRichTextArchive(*mark.richText).size() : 0;
    const uint64_t length = drawingRecordBytes(mark, archive);
    EXPECT_EQ(length, recordBytes(mark).size()) << name;
    for (uint32_t version = kSessionFirstVersion; version < kSessionLastVersion; ++version) {
      std::vector<uint8_t> older;
      // Image reference 0 stands for no image, as in the hand-laid records, so a mark with an
      // image is written with 1.
      writeDrawingRecord(older, mark, version, mark.image ? 1 : 0);
      EXPECT_LE(older.size(), length) << name << " at " << version;
    }
  }
}

// A Pencil stroke and a sticky note whose fields all differ, so that two fields written and
// read in each other's place cannot go unnoticed.
SessionContents distinctFieldContents() {
  Mark pencil = storedStroke(kPencilKind, {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.2}});
  pencil.style.red = 0.1;
  pencil.style.green = 0.2;
  pencil.style.blue = 0.3;
  pencil.style.width = 3;
  pencil.style.opacity = 0.9;
  pencil.identity = identityOf(11);
  pencil.hasPencil = true;
  pencil.pencilSettings = {1, 77, 1.5, 0.25, 0.75, 0.375};
  pencil.pencilFrame = {{0.125, 0.25}, {2, 0.5}, {-0.5, 3}};
  Mark note = storedStickyNote(identityOf(12));
  note.stickyPaper.background = {0.95, 0.9, 0.7};
  note.stickyPaper.line = {0.3, 0.4, 0.5};
  SessionContents contents = onePageContents({pencil, note});
  contents.pageIdentities = {identityOf(201)};
  contents.bookmarks = {identityOf(201)};
  return contents;
}

// The same contents laid out field by field from the record table.
std::vector<uint8_t> handLaidDistinctFieldFile() {
  desktop::ByteWriter w;
  const auto doubles = [&w](std::initializer_list<double> values) {
    for (double value : values) w.f64(value);
  };
  w.text("QUILLARY");
  // The sticky note calls for version 22, while the Pencil stroke alone would need only 17. The
  // records therefore end before the fields of later versions, such as legacy metadata and source
  // anchors.
  w.u32(22);
  w.text(kZeroSource);
  w.u32(1);
  doubles({612, 792});
  // This count is present even when it is zero. The version 14 file has only the drawing count in
  // this place.
  w.u32(0);  // image assets
  w.u32(2);  // drawings

  // Pencil: kind, page, path kind, colour, width, opacity, note text, points, identity, group.
  w.u32(kPencilKind);
  w.u32(0);
  w.u32(kStraightPath);
  doubles({0.1, 0.2, 0.3, 3, 0.9});
  w.u32(0);
  w.u32(3);
  doubles({0.1, 0.1, 0.2, 0.3, 0.4, 0.2});
  w.identity(identityOf(11));
  w.identity(Uuid{});
  w.u8(0);  // Tape reveal
  w.u8(0);  // Tape pattern
  w.u8(0);  // stroke pattern kind
  doubles({0});
  w.u32(0);  // width profile
  // A flag of 1 means the material fields follow. With 0, as in the sticky note's record, the
  // image reference comes next at once. The ten doubles are four settings and then the three
  // points of the frame.
  w.u8(1);   // Pencil material: versions, scale, first and second factor, edge softness, frame
  w.u32(1);
  w.u32(77);
  doubles({1.5, 0.25, 0.75, 0.375, 0.125, 0.25, 2, 0.5, -0.5, 3});
  w.u32(0);  // image reference
  doubles({0, 0, 1, 1});
  w.u8(0);   // lock
  w.u32(0);  // text input mode
  w.u32(0);  // rich text
  w.u8(0);   // fill
  w.u8(0);   // sticky paper
  w.identity(Uuid{});

  // Sticky note: the same fields up to the sticky paper.
  w.u32(kStickyNoteKind);
  w.u32(0);
  w.u32(kStraightPath);
  doubles({0, 0, 0, 1, 1});
  w.u32(0);
  w.u32(4);
  doubles({0.2, 0.2, 0.6, 0.2, 0.6, 0.5, 0.2, 0.5});
  w.identity(identityOf(12));
  w.identity(Uuid{});
  w.u8(0);
  w.u8(0);
  w.u8(0);
  doubles({0});
  w.u32(0);
  w.u8(0);
  w.u32(0);
  doubles({0, 0, 1, 1});
  w.u8(0);
  w.u32(0);
  w.u32(0);
  w.u8(0);
  w.u8(1);  // sticky paper: kind, size, spacing, margin, line width, background, line colour
  w.u8(kRuledPaper);
  doubles({200, 150, 20, 2, 1, 0.95, 0.9, 0.7, 0.3, 0.4, 0.5});
  w.identity(Uuid{});

  w.identity(identityOf(201));  // page identities
  w.u32(1);                     // bookmarks
  w.identity(identityOf(201));
  std::vector<uint8_t> file = w.take();
  const std::string trailer = sha256Hex(file);
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

// A round trip alone would still pass if writer and reader swapped the same two fields, so both
// are held against fixed bytes. Exact comparison of doubles works because the file stores all 64
// bits.
TEST(SessionFileWriter, HandLaidFileWithDistinctFieldsIsWrittenAndReadFieldByField) {
  const std::vector<uint8_t> golden = handLaidDistinctFieldFile();
  EXPECT_EQ(encodeDrawingSession(distinctFieldContents()), golden);

  const SessionContents read = decodeOnePage(golden);
  ASSERT_EQ(read.drawings.size(), 2u);
  const Mark& pencil = read.drawings[0];
  EXPECT_EQ(pencil.style.red, 0.1);
  EXPECT_EQ(pencil.style.green, 0.2);
  EXPECT_EQ(pencil.style.blue, 0.3);
  EXPECT_EQ(pencil.style.width, 3);
  EXPECT_EQ(pencil.style.opacity, 0.9);
  EXPECT_EQ(pencil.pencilSettings, (PencilTextureSettings{1, 77, 1.5, 0.25, 0.75, 0.375}));
  EXPECT_EQ(pencil.pencilFrame, (PencilTextureFrame{{0.125, 0.25}, {2, 0.5}, {-0.5, 3}}));
  const Mark& note = read.drawings[1];
  EXPECT_EQ(note.identity, identityOf(12));
  EXPECT_EQ(note.stickyPaperSize, (PageSize{200, 150}));
  EXPECT_EQ(note.stickyPaper.spacing, 20);
  EXPECT_EQ(note.stickyPaper.margin, 2);
  EXPECT_EQ(note.stickyPaper.lineWidth, 1);
  EXPECT_EQ(note.stickyPaper.background, (std::array<double, 3>{0.95, 0.9, 0.7}));
  EXPECT_EQ(note.stickyPaper.line, (std::array<double, 3>{0.3, 0.4, 0.5}));
  EXPECT_EQ(read.pageIdentities, std::vector<Uuid>{identityOf(201)});
  EXPECT_EQ(read.bookmarks, std::vector<Uuid>{identityOf(201)});
}

// The derived identity uses the position among all drawings, not among those that lack one: the
// third drawing gets index 2, although only one before it had no identity.
TEST(SessionFileWriter, DrawingsWithoutIdentityGetTheirLegacyIdentity) {
  const auto file =
      encodeDrawingSession(onePageContents({storedPen(), identified(storedPen(), 7), storedPen()}));
  const SessionContents read = decodeOnePage(file);
  EXPECT_EQ(read.drawings[0].identity, legacyMarkIdentity(kZeroSource, 0));
  EXPECT_EQ(read.drawings[1].identity, identityOf(7));
  EXPECT_EQ(read.drawings[2].identity, legacyMarkIdentity(kZeroSource, 2));
  // The derived identities are written, so the file holds no nil identity at all.
  EXPECT_EQ(read.pageIdentities, std::vector<Uuid>{sourcePageIdentity(kZeroSource, 0)});

  // A stored identity equal to a later drawing's derived one collides only after deriving.
  Mark taken = storedPen();
  // Drawing 0 already holds what drawing 1 will be given. A duplicate check on the input alone,
  // where drawing 1 is still nil, would miss this.
  taken.identity = legacyMarkIdentity(kZeroSource, 1);
  EXPECT_EQ(errorOf([&] {
              encodeDrawingSession(onePageContents({taken, storedPen()}));
            }),
            "Duplicate drawing identity");
}

// Sharing goes by content, not by object: four drawings with three asset objects lead to two
// stored assets. After reading, drawings 0, 1 and 3 point to one object.
TEST(SessionFileWriter, ImageAssetsAreStoredOncePerContent) {
  // Two asset objects with the same bytes, one object shared by two drawings, one other image.
  const auto first = tinyImage(10);
  const auto sameBytes = tinyImage(10);
  ASSERT_NE(first.get(), sameBytes.get());
  const auto other = tinyImage(99);
  const SessionContents contents = onePageContents(
      {storedImage(first), storedImage(sameBytes), storedImage(other), storedImage(first)});
  const auto file = encodeDrawingSession(contents);
  // The asset table starts at byte 96, after 76 bytes of magic, version and source, 4 of page
  // count and 16 of page size. The check reads only the low byte of the count.
  const size_t tableOffset = 76 + 4 + 16;
  EXPECT_EQ(file[tableOffset], 2);  // asset count
  const SessionContents read = decodeOnePage(file);
  ASSERT_EQ(read.drawings.size(), 4u);
  EXPECT_EQ(read.drawings[0].image, read.drawings[1].image);
  EXPECT_EQ(read.drawings[0].image, read.drawings[3].image);
  EXPECT_NE(read.drawings[0].image, read.drawings[2].image);
  EXPECT_EQ(read.drawings[2].image->container(), other->container());

  const SessionAssetTable table = buildSessionAssetTable(contents.drawings);
  EXPECT_EQ(table.assets.size(), 2u);
  // Positions are looked up by object address, so the second object with equal bytes has an entry
  // too, and it leads to the asset of the first.
  EXPECT_EQ(table.positions.at(sameBytes.get()), 0u);
  EXPECT_EQ(table.positions.at(other.get()), 1u);
}

TEST(SessionFileWriter, RefusesTheTableEntryBeyondTheImageBudget) {
  std::vector<Mark> drawings;
  // Each image needs its own pixel value, since equal contents would merge into one entry and the
  // limit would not be reached. With 129 images the table is refused; with 128 it is built.
  for (int i = 0; i < 129; ++i) {
    const std::vector<uint8_t> rgba{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 255};
    drawings.push_back(storedImage(ImageAsset::encode(1, 1, rgba, 0)));
  }
  EXPECT_EQ(errorOf([&] { buildSessionAssetTable(drawings); }), "Document image budget exceeded");
  drawings.pop_back();
  EXPECT_EQ(buildSessionAssetTable(drawings).assets.size(), 128u);
}

// The first input has a capital F in its source identity. The second is a rectangle whose corners
// share x = 0.2, which leaves it no width.
TEST(SessionFileWriter, InvalidContentsAreRefusedBeforeWriting) {
  SessionContents contents = onePageContents({storedPen()});
  contents.source[0] = 'F';
  EXPECT_EQ(errorOf([&] { encodeDrawingSession(contents); }), "Invalid session source identity");
  contents = onePageContents({storedRectangle({0.2, 0.2}, {0.2, 0.6})});
  EXPECT_EQ(errorOf([&] { encodeDrawingSession(contents); }), "Degenerate shape in session");
}

// Three bytes of the first value give 88 77 66, lowest first, and 0x0102 in eight bytes is filled
// up with zeros. The leading 0xaa shows that existing content stays.
TEST(SessionFileWriter, AppendLittleEndianWritesTheLowBytes) {
  std::vector<uint8_t> out{0xaa};
  appendLittleEndian(out, 0x1122334455667788ull, 3);
  appendLittleEndian(out, 0x0102, 8);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xaa, 0x88, 0x77, 0x66, 0x02, 0x01, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace quillary::drawing
