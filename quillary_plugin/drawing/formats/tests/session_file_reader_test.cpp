/*
 * Checks that the session reader accepts files of versions 1 to 27 and refuses damaged ones with a
 * fixed message. Files are laid out by a writer that does not validate, then patched at known
 * offsets and given a new checksum, so that the reader gets past the checksum to the check under
 * test. Fields that an old version lacks come back as defaults or derived identities. Further
 * tests cover limits that run across a whole file, and the last one cuts a rich file at each
 * possible payload length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "desktop/sha256.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/formats/tests/session_file_fixtures.h"
#include "text/rich_text.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// Returns the reader's message, or "<no error>" when the file is read, so one comparison serves
// both outcomes.
std::string decodeError(const std::vector<uint8_t>& file, PageSize page = {612, 792}) {
  return errorOf([&] { decodeOnePage(file, page); });
}

// Kinds that a version first accepts, each with a drawing of that kind.
struct KindIntroduction {
  // Files of this version accept the kind, and files one version older must refuse it.
  uint32_t version;
  std::function<Mark()> make;
};

// Fixtures that take arguments are wrapped in lambdas, and so are those with default arguments,
// because a default is not part of a function's type and the plain name could not be called
// without arguments.
std::vector<KindIntroduction> kindIntroductions() {
  return {
      {3,
       [] {
         return storedStroke(kLineKind, {{0.1, 0.1}, {0.5, 0.4}});
       }},
      {3,
       [] {
         return storedStroke(kArrowKind, {{0.1, 0.1}, {0.5, 0.4}});
       }},
      {3,
       [] {
         return storedStroke(kMarkerKind, {{0.1, 0.1}, {0.5, 0.4}});
       }},
      {4, storedHighlight},
      {5, storedComment},
      {12, [] { return storedTape(); }},
      {17, storedPencil},
      {18, [] { return storedImage(); }},
      {19, storedTextBox},
      {21, storedPolygon},
      {22, [] { return storedStickyNote(identityOf(90)); }},
  };
}

TEST(SessionFileReader, ReadsEveryVersion) {
  for (uint32_t version = 1; version <= 27; ++version) {
    SCOPED_TRACE(version);
    // These two kinds are readable from version 1, so they are in each file of the loop.
    std::vector<Mark> drawings{identified(storedPen(), 1), identified(storedRectangle(), 2)};
    // Opacity and path kind are set to values that the oldest versions cannot store, which makes
    // the fallback visible below.
    drawings[0].style.opacity = 0.5;
    drawings[0].pathKind = kSmoothedPath;
    for (const KindIntroduction& intro : kindIntroductions()) {
      // The two base drawings use seeds 1 and 2, and the list already has two entries here, so
      // added drawings get seeds from 12 upwards and none repeats.
      if (intro.version <= version)
        drawings.push_back(identified(intro.make(), 10 + drawings.size()));
    }
    SessionContents contents = onePageContents(drawings);
    contents.pages.push_back({300, 400});
    contents.pageIdentities = {identityOf(101), identityOf(102)};
    contents.bookmarks = {identityOf(102)};
    const auto file = fileAtVersion(contents, version);
    const SessionContents read =
        decodeDrawingSession(file, kZeroSource, contents.pages, kExactGeometry);

    ASSERT_EQ(read.drawings.size(), drawings.size());
    // The last 64 characters are the checksum text. Files without stored identities derive them
    // from it and the drawing's position.
    const std::string trailer(file.end() - 64, file.end());
    for (size_t i = 0; i < drawings.size(); ++i) {
      EXPECT_EQ(read.drawings[i].kind, drawings[i].kind);
      // Drawing identities are stored from version 6 on.
      EXPECT_EQ(read.drawings[i].identity,
                version >= 6 ? drawings[i].identity : legacyMarkIdentity(trailer, i));
    }
    // Version 1 has no path kind, so its strokes come back straight. In the same way opacity is
    // stored from version 3, and older files give 1.0.
    EXPECT_EQ(read.drawings[0].pathKind, version >= 2 ? kSmoothedPath : kStraightPath);
    EXPECT_EQ(read.drawings[0].style.opacity, version >= 3 ? 0.5 : 1.0);
    const std::vector<Uuid> derived{sourcePageIdentity(kZeroSource, 0),
                                    sourcePageIdentity(kZeroSource, 1)};
    // Page identities are stored from version 11 and bookmarks only from 14, so versions 11 to 13
    // return the given pages but no bookmarks.
    EXPECT_EQ(read.pageIdentities, version >= 11 ? contents.pageIdentities : derived);
    EXPECT_EQ(read.bookmarks, version >= 14 ? contents.bookmarks : std::vector<Uuid>{});
  }
}

TEST(SessionFileReader, EachKindNeedsTheVersionThatIntroducedIt) {
  for (const KindIntroduction& intro : kindIntroductions()) {
    // The identity has to be set because versions from 6 on refuse a nil one.
    const Mark drawing = identified(intro.make(), 5);
    SCOPED_TRACE(drawing.kind);
    EXPECT_EQ(decodeError(fileAtVersion(onePageContents({drawing}), intro.version)), "<no error>");
    // A version-18 file needs an image for its table.
    std::vector<Mark> older{drawing};
    // The text box arrived with 19, so its older file is version 18, which refuses an empty image
    // table. The added image is valid there, which leaves the text box as the only cause of the
    // error.
    if (intro.version - 1 == 18) older.insert(older.begin(), identified(storedImage(), 6));
    EXPECT_EQ(decodeError(fileAtVersion(onePageContents(older), intro.version - 1)),
              "Invalid session drawing type or page");
  }
}

TEST(SessionFileReader, VersionGatedGeometry) {
  // Cubic outlines from 9, off-page controls from 10, cubic paths from 7.
  const Mark outline = identified(storedCubicRectangle(), 1);
  // Version 8 already reads cubic paths, so it is the outline on a rectangle that is refused and
  // not the path kind.
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({outline}), 8)),
            "Shape outline requires session v9");
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({outline}), 9)), "<no error>");
  const Mark offPage = identified(storedCubicPen(), 1);
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({offPage}), 9)),
            "Off-page controls require session v10");
  const SessionContents read = decodeOnePage(fileAtVersion(onePageContents({offPage}), 10));
  // The points are compared exactly: controls at y = -0.2 and 1.2 must come back without clamping.
  EXPECT_EQ(read.drawings[0].points, offPage.points);
  // At version 6 the cubic path kind is refused before the positions of the controls are looked
  // at.
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({offPage}), 6)),
            "Unsupported ink smoothing mode");
}

TEST(SessionFileReader, OldFilesDeriveStableIdentitiesFromTheirTrailer) {
  // Version 5 is the last one without stored identities. The two strokes are equal, so only their
  // position can tell them apart.
  const auto file = fileAtVersion(onePageContents({storedPen(), storedPen()}), 5);
  const SessionContents first = decodeOnePage(file);
  const SessionContents second = decodeOnePage(file);
  EXPECT_EQ(first.drawings[0].identity, second.drawings[0].identity);
  EXPECT_NE(first.drawings[0].identity, first.drawings[1].identity);
  EXPECT_EQ(first.drawings[1].identity,
            legacyMarkIdentity(std::string(file.end() - 64, file.end()), 1));
}

TEST(SessionFileReader, TheDrawingValidationJudgesRawBytes) {
  // A version-13 Tape pattern byte of any value is read; only the validation refuses it.
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({identified(storedTape(200), 1)}), 13)),
            "Invalid Tape pattern");
  // A version-27 file without newer content reads like any other.
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({identified(storedPen(), 1)}), 27)),
            "<no error>");
  // Repeated samples are dropped and bounds computed, as in every strict load.
  const Mark repeated = identified(storedPen({{0.1, 0.1}, {0.1, 0.1}, {0.3, 0.2}}), 1);
  // Validation runs on reading too: three stored samples come back as two, with bounds from 0.1 to
  // 0.3 across and 0.1 to 0.2 down.
  const SessionContents read = decodeOnePage(fileAtVersion(onePageContents({repeated}), 14));
  EXPECT_EQ(read.drawings[0].points.size(), 2u);
  EXPECT_EQ(read.drawings[0].bounds, (BoundingBox{0.1, 0.1, 0.3, 0.2}));
}

// A version-27 file of one plain pen stroke; `at` is where the identity stands, and every
// field is addressed from there.
struct PlainFile {
  // Must be declared before the offset, since members are initialised in order of declaration and
  // the offset is searched in these bytes.
  std::vector<uint8_t> bytes = fileAtVersion(onePageContents({identified(storedPen(), 1)}), 27);
  size_t at = offsetOf(bytes, identityOf(1));
};

TEST(SessionFileReader, EachRecordFieldRefusesWithItsMessage) {
  struct Case {
    const char* name;
    // Signed, because many fields stand before the identity.
    long offset;  // from the identity
    uint64_t value;
    size_t count;
    const char* message;
  };
  // The stroke has no note text and three points of 16 bytes. The note length is therefore at -56,
  // the point count at -52, and the points fill -48 up to the identity at 0. Adding a field, or
  // changing the number of points in the fixture, shifts these offsets. Where a limit and the
  // file's end both apply, there is a case for each: a note length of 8193 breaks the limit, while
  // 8192 is allowed but runs past the end.
  const Case cases[] = {
      {"kind 9", -108, 9, 4, "Invalid session drawing type or page"},
      {"kind 12", -108, 12, 4, "Invalid session drawing type or page"},
      {"page 1 of 1", -104, 1, 4, "Invalid session drawing type or page"},
      {"path kind 3", -100, 3, 4, "Unsupported ink smoothing mode"},
      {"note text 8193", -56, 8193, 4, "Note text exceeds limit"},
      {"note text past the end", -56, 8192, 4, "Truncated drawing session"},
      {"no points", -52, 0, 4, "Invalid session point count"},
      {"8193 straight points", -52, 8193, 4, "Invalid session point count"},
      {"points past the end", -52, 100, 4, "Invalid session point count"},
      {"huge point count", -52, 0xffffffff, 4, "Invalid session point count"},
      {"nil identity", 0, 0, 16, "Missing drawing identity"},
      {"Tape reveal 2", 32, 2, 1, "Invalid Tape reveal flag"},
      {"width count 1 of 3", 43, 1, 4, "Invalid session width profile count"},
      {"width count past the end", 43, 0xffffffff, 4, "Invalid session width profile count"},
      {"Pencil flag 2", 47, 2, 1, "Invalid Pencil material flag"},
      {"image reference without table entry", 48, 1, 4, "Invalid image asset reference"},
      {"image lock 2", 84, 2, 1, "Invalid image lock flag"},
      {"rich text above 8 MiB", 89, 8388609, 4, "Invalid rich text payload length"},
      {"rich text past the end", 89, 1000, 4, "Invalid rich text payload length"},
      {"fill flag 2", 93, 2, 1, "Invalid shape fill flag"},
      {"sticky flag 2", 94, 2, 1, "Invalid sticky paper flag"},
      {"legacy flag 2", 113, 2, 1, "Invalid legacy metadata flag"},
      {"source anchor flag 2", 118, 2, 1, "Invalid source anchor flag"},
      {"source anchor past the end", 118, 1, 1, "Truncated drawing session"},
  };
  for (const Case& c : cases) {
    PlainFile file;
    // Shows that the unpatched file is readable, so the error that follows comes from the patched
    // field.
    ASSERT_EQ(decodeError(file.bytes), "<no error>");
    // A negative offset wraps around in the unsigned addition and still lands before the identity.
    putLittleEndian(file.bytes, file.at + c.offset, c.value, c.count);
    // Without a new checksum each case would stop at the checksum mismatch and never reach its
    // field.
    EXPECT_EQ(decodeError(resealed(file.bytes)), c.message) << c.name;
  }
}

TEST(SessionFileReader, HeaderAndTableChecksComeInOrder) {
  const std::vector<uint8_t> valid = PlainFile().bytes;
  // The first 76 bytes hold the magic (8), the version (4) and the source (64). The page count
  // takes 4 more and the single page's two sides 16, so the image count stands at 96.
  const size_t assetCount = 76 + 4 + 16;
  // The image table is empty, so the drawing count follows its count directly.
  const size_t drawingCount = assetCount + 4;
  // There are no bookmarks, so their count is the last field before the 64-character checksum.
  const size_t bookmarkCount = valid.size() - 64 - 4;
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> change;
    const char* message;
  };
  const auto patched = [](size_t offset, uint64_t value, size_t count) {
    // Captures by copy, because the returned function runs after the arguments of this call are
    // gone.
    return [=](std::vector<uint8_t> f) {
      putLittleEndian(f, offset, value, count);
      return resealed(std::move(f));
    };
  };
  const Case cases[] = {
      {"75 bytes",
       [](std::vector<uint8_t> f) {
         // The smallest length is 76, made up of magic, version and checksum. The length is
         // checked first, so no new checksum is needed.
         f.resize(75);
         return f;
       },
       "Invalid drawing session length"},
      {"76 bytes of nothing", [](std::vector<uint8_t>) { return std::vector<uint8_t>(76); },
       "Drawing session checksum mismatch"},
      {"flipped payload byte",
       [](std::vector<uint8_t> f) {
         // The checksum is left as it was on purpose, so that it no longer fits the payload.
         f[40] ^= 1;
         return f;
       },
       "Drawing session checksum mismatch"},
      {"upper-case trailer",
       [](std::vector<uint8_t> f) {
         // The digest is the same number in upper case, but the trailer is compared as text and
         // has to be lower case.
         for (size_t i = f.size() - 64; i < f.size(); ++i) f[i] = std::toupper(f[i]);
         return f;
       },
       "Drawing session checksum mismatch"},
      {"other magic", patched(0, 'X', 1), "Unsupported drawing session format"},
      {"version 0", patched(8, 0, 4), "Unsupported drawing session version"},
      {"version 28", patched(8, 28, 4), "Unsupported drawing session version"},
      {"other source", patched(12, '1', 1), "These drawings belong to a different PDF"},
      {"page count 2", patched(76, 2, 4), "Session page count mismatch"},
      {"page width", patched(80, std::bit_cast<uint64_t>(612.5), 8),
       "Session page geometry mismatch"},
      {"NaN page height", patched(88, std::bit_cast<uint64_t>(std::nan("")), 8),
       "Session page geometry mismatch"},
      {"129 assets", patched(assetCount, 129, 4), "Invalid image asset table"},
      {"asset past the end",
       [&](std::vector<uint8_t> f) {
         // An image count of 1 turns the next four bytes, until now the drawing count, into the
         // length of that image. The huge value must be refused by comparing it with the bytes
         // left.
         putLittleEndian(f, assetCount, 1, 4);
         putLittleEndian(f, drawingCount, 0xfffffff0, 4);
         return resealed(std::move(f));
       },
       "Invalid image asset length"},
      {"10001 drawings", patched(drawingCount, 10001, 4), "Session drawing limit exceeded"},
      {"two bookmarks on one page", patched(bookmarkCount, 2, 4), "Too many page bookmarks"},
      {"bookmark past the end", patched(bookmarkCount, 1, 4), "Truncated drawing session"},
      {"trailing byte",
       [](std::vector<uint8_t> f) {
         // The extra byte goes in before the checksum and is covered by it, so all fields are read
         // correctly and one byte is left over.
         f.insert(f.end() - 64, 0);
         return resealed(std::move(f));
       },
       "Unexpected trailing session data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError(c.change(valid)), c.message) << c.name;
  }
  // The file is intact here; the size expected by the caller differs from it.
  EXPECT_EQ(decodeError(valid, {612, 792.5}), "Session page geometry mismatch");
  EXPECT_EQ(errorOf([&] { decodeDrawingSession(valid, kZeroSource, {}, 0); }),
            "Session page count mismatch");
  EXPECT_EQ(errorOf([&] {
              decodeDrawingSession(valid, "0", {{612, 792}}, 0);
            }),
            "These drawings belong to a different PDF");
}

TEST(SessionFileReader, SinglePrecisionGeometryMode) {
  // The added 1e-10 is visible in a double but far below the spacing of floats near 595, about
  // 0.00006, so both values become the same float.
  const double stored = 595.3 + 1e-10;
  ASSERT_NE(stored, 595.3);
  const auto file = encodeDrawingSession(onePageContents({}, {stored, 842}));
  EXPECT_EQ(errorOf([&] {
              decodeOnePage(file, {595.3, 842}, kExactGeometry);
            }),
            "Session page geometry mismatch");
  const SessionContents read = decodeOnePage(file, {595.3, 842}, kSinglePrecisionGeometry);
  EXPECT_EQ(read.pages[0].width, stored);  // the file's own size comes back
  EXPECT_EQ(errorOf([&] {
              // A difference of 0.1 survives the rounding to float, so the looser mode still
              // refuses another page size.
              decodeOnePage(file, {595.4, 842}, kSinglePrecisionGeometry);
            }),
            "Session page geometry mismatch");
  EXPECT_TRUE(samePageSize({1, 2}, {1, 2}, kExactGeometry));
  EXPECT_FALSE(samePageSize({1, 2}, {1, 2 + 1e-12}, kExactGeometry));
  EXPECT_TRUE(samePageSize({1, 2}, {1, 2 + 1e-12}, kSinglePrecisionGeometry));
}

TEST(SessionFileReader, AssetTableRulesByVersion) {
  const Mark pen = identified(storedPen(), 1);
  // Version 18 requires at least one image, while version 19 accepts an empty table.
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({pen}), 18)), "Invalid image asset table");
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({pen}), 19)), "<no error>");
  // A broken container fails in the asset parser.
  std::vector<uint8_t> file = fileAtVersion(onePageContents({identified(storedImage(), 1)}), 18);
  // After the 96 bytes up to the image count come the count itself and the length of the first
  // image, 4 bytes each, so 104 is the first byte of the container.
  file[76 + 4 + 16 + 4 + 4] = 'X';
  EXPECT_EQ(decodeError(resealed(file)), "Invalid image asset header");
}

TEST(SessionFileReader, RunningBudgetsAcrossDrawings) {
  // 62 full strokes pass 500,000 points on the last one.
  std::vector<Mark> strokes;
  std::vector<Point> points;
  // Lays the samples out on a grid 91 wide. The coordinates stay within 0 to 0.91 and no two
  // samples are equal.
  for (int i = 0; i < 8192; ++i) points.push_back({(i % 91) / 100.0, (i / 91) / 100.0});
  // 61 strokes hold 499,712 points and the last one brings the sum to 507,904. Each stroke has the
  // largest allowed count of 8192, so only the running total can refuse the file.
  for (int i = 0; i < 62; ++i) strokes.push_back(identified(storedPen(points), i + 1));
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents(strokes), 14)),
            "Invalid session point count");

  // Legacy metadata over all drawings: 49 drawings with five full values fit in 1 MiB, 50 not.
  std::vector<Mark> legacy;
  for (int i = 0; i < 50; ++i) {
    Mark pen = identified(storedPen(), i + 1);
    for (const char* key : {"name", "title", "subject", "date", "creationdate"}) {
      pen.legacyMetadata[key] = std::string(4096, 'v');
    }
    legacy.push_back(pen);
  }
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents(legacy), 23)),
            "Legacy metadata budget exceeded");
  legacy.pop_back();
  EXPECT_NE(decodeError(fileAtVersion(onePageContents(legacy), 23)),
            "Legacy metadata budget exceeded");
  Mark longValue = identified(storedPen(), 1);
  // One byte longer than the values above. A single drawing is far below the total, so this is the
  // limit for one value, reported with the same message.
  longValue.legacyMetadata["date"] = std::string(4097, 'v');
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({longValue}), 23)),
            "Legacy metadata budget exceeded");

  // An anchor is validated as it is read.
  Mark anchored = identified(storedComment(), 1);
  // The 64-character text is the one that other tests use successfully, so the two zero numbers
  // cause the refusal.
  anchored.sourceAnchor = PdfTextAnchor{0, 0, std::string(64, 'a')};
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents({anchored}), 27)), "Invalid PDF text anchor");
}

TEST(SessionFileReader, RichTextBudgetAcrossDrawings) {
  text::TextParagraph paragraph;
  // One text stays well below the 8 MiB allowed for a single payload. Nine of them come to at
  // least 9,000,000 bytes, so only the total can be refused.
  paragraph.runs[0].text = std::string(1000000, 'a');
  const auto big = std::make_shared<const text::RichText>(text::RichText::validate({paragraph}));
  std::vector<Mark> boxes;
  for (int i = 0; i < 9; ++i) {
    Mark box = identified(storedTextBox(), i + 1);
    // The boxes share one object in memory, but each record stores its own payload, so sharing
    // does not lower the total.
    box.richText = big;
    boxes.push_back(box);
  }
  EXPECT_EQ(decodeError(fileAtVersion(onePageContents(boxes), 19)),
            "Session rich text budget exceeded");
}

TEST(SessionFileReader, PixelBudgetAcrossTheAssetTable) {
  // Two images of 2^24 pixels are exactly 128 MiB decoded; one more pixel is too many.
  const std::vector<uint8_t> rgba(size_t{4096} * 4096 * 4, 0);
  const auto first = ImageAsset::encode(4096, 4096, rgba, 0);
  std::vector<uint8_t> other = rgba;
  // One different byte makes this a separate image with its own contents and the same number of
  // pixels.
  other[0] = 1;
  const auto second = ImageAsset::encode(4096, 4096, other, 0);
  // The writer refuses such a table itself, so it is laid out by hand here.
  const auto fileOf = [](const std::vector<std::shared_ptr<const ImageAsset>>& assets) {
    SessionAssetTable table;
    std::vector<Mark> images;
    for (const auto& asset : assets) {
      // The index is taken before the image is appended, so the table's current size is the
      // position it will get.
      table.positions.emplace(asset.get(), static_cast<uint32_t>(table.assets.size()));
      table.assets.push_back(asset);
      images.push_back(identified(storedImage(asset), static_cast<uint8_t>(images.size() + 1)));
    }
    const SessionContents contents = onePageContents(images);
    return writeSessionFile(contents, 18, table, {identityOf(200)});
  };
  EXPECT_EQ(decodeError(fileOf({first, second})), "<no error>");
  // The first two images use up the budget exactly, so even a tiny third one exceeds it.
  EXPECT_EQ(decodeError(fileOf({first, second, tinyImage(3)})),
            "Document image pixel budget exceeded");
}

TEST(SessionFileReader, EveryTruncationIsRefused) {
  const Uuid note = identityOf(50);
  Mark onNote = identified(storedPencil(), 2);
  onNote.stickyParent = note;
  Mark anchored = identified(storedComment(), 3);
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  Mark legacy = identified(storedPen(), 4);
  legacy.legacyMetadata = {{"title", "T"}, {"name", "N"}};
  legacy.widthProfile = {0.5, 0.6, 0.7};
  // The drawings are chosen to fill the optional parts of a record: parent link, pencil data,
  // source anchor, legacy metadata, widths, image, rich text and cubic path. Cuts can then fall
  // inside each of them.
  SessionContents contents = onePageContents(
      {storedStickyNote(note), onNote, anchored, legacy, identified(storedImage(), 5),
       identified(storedTextBox(), 6), identified(storedPolygon(), 7)});
  // No page identities are stored in the contents, so the bookmark has to use the derived one.
  contents.bookmarks = {sourcePageIdentity(kZeroSource, 0)};
  const std::vector<uint8_t> file = encodeDrawingSession(contents);
  ASSERT_EQ(decodeError(file), "<no error>");
  size_t truncated = 0;
  // Starts at 12 bytes of payload, because anything shorter fails the length check for the whole
  // file. The loop makes file.size() - 76 cuts, the number that is halved below.
  for (size_t payload = 12; payload < file.size() - 64; ++payload) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + payload);
    // Adds room for a checksum, which resealing then fills in; without it the reader would stop at
    // the mismatch and not at the cut.
    cut.resize(payload + 64);
    const std::string message = decodeError(resealed(cut));
    // A cut must never be read as a shorter valid file. Any refusal will do here, and the counter
    // notes how many were truncation errors.
    ASSERT_NE(message, "<no error>") << payload;
    truncated += message == "Truncated drawing session";
  }
  // Most cuts land inside a fixed-size field; the rest fail a count or length check.
  EXPECT_GT(truncated, (file.size() - 76) / 2);
}

}  // namespace
}  // namespace quillary::drawing
