/*
 * Runs the legacy ink import on small in-memory records and checks the drawings, receipts and
 * error texts that come out. Drawing points are expected as fractions of the page, with the origin
 * at its top left, while the records use PDF units with y growing upwards. Two tables drive most
 * of the checks: one changes a good pair of records and their pages, the other generates lists
 * that sit on or just past a budget. Tests of receipts and pages go through importLegacyInk, and
 * those that need only drawings or budget errors call buildLegacyDrawings directly.
 */
#include "drawing/legacy/legacy_ink_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "desktop/uuid.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/geometry/polygon.h"
#include "drawing/legacy/tests/legacy_fixtures.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// NaN compares false with every number, so a plain "below the minimum or above the maximum" test
// would let it through. That is why it has a row of its own beside infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The page arrives by value, so the shared letter page stays unturned. The rotation is stored as
// given: rows pass -90 and 630 and expect the import to reduce both to 270 (630 - 360).
LegacyPageGeometry turned(int32_t rotation, LegacyPageGeometry page = kLetterPage) {
  page.rotation = rotation;
  return page;
}

// The edge cases of coordinates and records in one table: a row either fails the whole import
// with its message, or gives record 0 the drawing points listed (and a receipt for record 1
// only while it keeps its digest).
TEST(ImportLegacyInk, MapsCoordinatesAndRefusesEachBrokenRule) {
  using Records = std::vector<LegacyInkRecord>;
  using Pages = std::vector<LegacyPageGeometry>;
  // Rows that fail can leave out the last two fields, since the loop moves on once the message has
  // matched. One receipt is the default because the loop gives a digest to record 1 and none to
  // record 0.
  struct Case {
    const char* name;
    std::function<void(Records&, Pages&)> change;
    const char* message;          // null: the import succeeds
    std::vector<Point> points{};  // of record 0's drawing
    size_t receipts = 1;
  };
  // Record 0 as a one-point stroke at `point`, on page 0 of the given box and rotation.
  auto pointOn = [](Point point, LegacyPageGeometry page = kLetterPage) {
    // Captures by copy, because the returned function runs in the loop, long after the parameters
    // of pointOn are gone. Only page 0 is replaced, so page 1 stays a letter page.
    return [=](Records& r, Pages& pages) {
      r[0].points = {point};
      pages[0] = page;
    };
  };
  // Expected boxes are inset by half the line width: width 10 turns x from 100..200 into 105..195
  // and y from 100..150 into 105..145. At width 60 the inset of 30 would put the bottom at 130 and
  // the top at 120, which leaves no box.
  auto shape = [](uint32_t kind, Point first, Point second, double width) {
    // The whole record is replaced, identity included. The shape brings the identity of seed 30,
    // which still differs from that of record 1.
    return [=](Records& r, Pages&) { r[0] = legacyShape(kind, first, second, width); };
  };
  // Four corners of a text line become two drawing points, top left then bottom right, whatever
  // order the sides are listed in. Eight points therefore give four, and a count that is not a
  // multiple of four is refused.
  auto highlight = [](std::vector<Point> points) {
    return [=](Records& r, Pages&) {
      r[0].kind = kTextHighlightKind;
      r[0].points = points;
    };
  };
  // Joins the lists without checking their lengths, so that a row can pass a full quad and a half
  // one to reach 6 points.
  auto quads = [](std::vector<std::vector<Point>> each) {
    std::vector<Point> points;
    for (const auto& quad : each) points.insert(points.end(), quad.begin(), quad.end());
    return points;
  };
  // Same size as the letter page but moved by (10, 20), so its top-left corner (10, 812) must map
  // to (0, 0). A mapping that forgot to subtract the box origin would pass the letter page rows
  // and fail here.
  const LegacyPageGeometry offset{10, 20, 622, 812, 0};
  // Unit vector of the turned text line. The quad runs 100 units along (c30, s30) and 20 along
  // (s30, -c30); the two are perpendicular, so it is a true rectangle and is refused for its angle
  // alone.
  const double c30 = std::cos(M_PI / 6);
  const double s30 = std::sin(M_PI / 6);
  const std::vector<Case> cases = {
      // Coordinates.
      {"the top-left corner", pointOn({0, 792}), nullptr, {{0, 0}}},
      {"the bottom-right corner", pointOn({612, 0}), nullptr, {{1, 1}}},
      {"a quarter turn", pointOn({0, 792}, turned(90)), nullptr, {{1, 0}}},
      {"a half turn", pointOn({0, 792}, turned(180)), nullptr, {{1, 1}}},
      {"three quarter turns", pointOn({0, 792}, turned(270)), nullptr, {{0, 1}}},
      {"-90 as 270", pointOn({0, 792}, turned(-90)), nullptr, {{0, 1}}},
      {"630 as 270", pointOn({0, 792}, turned(630)), nullptr, {{0, 1}}},
      {"-720 as 0", pointOn({0, 792}, turned(-720)), nullptr, {{0, 0}}},
      {"a box away from the origin", pointOn({10, 812}, offset), nullptr, {{0, 0}}},
      {"on the right edge of the box", pointOn({612, 396}), nullptr, {{1, 0.5}}},
      {"one unit right of the box", pointOn({613, 396}),
       "Legacy ink extends outside the visible page"},
      {"one unit below the box", pointOn({300, -1}), "Legacy ink extends outside the visible page"},
      {"left of a box away from the origin", pointOn({9, 400}, offset),
       "Legacy ink extends outside the visible page"},
      {"not a number", pointOn({kNaN, 10}), "Invalid legacy ink coordinate"},
      {"infinite", pointOn({10, -std::numeric_limits<double>::infinity()}),
       "Invalid legacy ink coordinate"},
      {"a page at 45 degrees", pointOn({0, 0}, turned(45)), "Unsupported legacy page geometry"},
      {"a page without records at 45 degrees",
       [](Records&, Pages& pages) { pages[1].rotation = 45; }, "Unsupported legacy page geometry"},
      {"a box half a point wide", pointOn({0, 0}, {0, 0, 0.5, 792, 0}),
       "Unsupported legacy page geometry"},
      {"a box one point wide", pointOn({1, 0}, {0, 0, 1, 792, 0}), nullptr, {{1, 1}}},
      {"a box wider than 65536", pointOn({0, 0}, {0, 0, 65537, 792, 0}),
       "Unsupported legacy page geometry"},
      {"an upside-down box", pointOn({0, 0}, {0, 792, 612, 0, 0}),
       "Unsupported legacy page geometry"},
      {"an infinite box", pointOn({0, 0}, {0, 0, std::numeric_limits<double>::infinity(), 792, 0}),
       "Unsupported legacy page geometry"},
      {"no pages", [](Records&, Pages& pages) { pages.clear(); }, "Legacy ink limits exceeded"},
      {"10,001 pages", [](Records&, Pages& pages) { pages.resize(10001, kLetterPage); },
       "Legacy ink limits exceeded"},
      // Records.
      {"page -1", [](Records& r, Pages&) { r[0].page = -1; }, "Invalid legacy ink record"},
      {"a page past the last", [](Records& r, Pages&) { r[0].page = 2; },
       "Invalid legacy ink record"},
      {"a nil identity", [](Records& r, Pages&) { r[0].identity = Uuid{}; },
       "Invalid legacy ink record"},
      {"no points", [](Records& r, Pages&) { r[0].points.clear(); }, "Invalid legacy ink record"},
      {"a grouped stroke at opacity 0.5",
       [](Records& r, Pages&) {
         // The group alone would be accepted: another test builds a grouped stroke at opacity 1.
         // It is the pair of group and partial opacity that breaks the rule.
         r[0].group = identityOf(90);
         r[0].style.opacity = 0.5;
       },
       "Invalid legacy ink record"},
      {"kind 8", [](Records& r, Pages&) { r[0].kind = kCommentKind; },
       "Unsupported legacy stroke type"},
      {"kind 0", [](Records& r, Pages&) { r[0].kind = 0; }, "Unsupported legacy stroke type"},
      {"a filled pen stroke",
       [](Records& r, Pages&) { r[0].fillColor = std::array<double, 3>{1, 0, 0}; },
       "Legacy fill requires a closed shape"},
      {"a line of three points", [](Records& r, Pages&) { r[0].kind = kLineKind; },
       "Invalid legacy line"},
      {"a line of one point twice",
       [](Records& r, Pages&) {
         // The count of two is right for a line, so the row reaches the refusal of zero length
         // rather than that of a wrong count.
         r[0].kind = kLineKind;
         r[0].points = {{50, 50}, {50, 50}};
       },
       "Invalid legacy line"},
      {"a grouped line",
       [](Records& r, Pages&) {
         r[0].kind = kLineKind;
         // Leaves two distinct points, a valid line, so that the group is the only thing left to
         // refuse.
         r[0].points.pop_back();
         r[0].group = identityOf(90);
       },
       "Invalid legacy line"},
      {"a rectangle of width 10 from (100, 100) to (200, 150)",
       shape(kRectangleKind, {100, 100}, {200, 150}, 10), nullptr,
       {{105.0 / 612, 1 - 145.0 / 792}, {195.0 / 612, 1 - 105.0 / 792}}},
      {"the same rectangle of width 60", shape(kRectangleKind, {100, 100}, {200, 150}, 60),
       "Invalid legacy shape rectangle"},
      {"a rectangle drawn from its far corner", shape(kRectangleKind, {200, 150}, {100, 100}, 10),
       "Invalid legacy shape rectangle"},
      {"a rectangle of three points", [](Records& r, Pages&) { r[0].kind = kRectangleKind; },
       "Invalid legacy shape"},
      {"a grouped ellipse",
       [](Records& r, Pages&) {
         // The same box and width succeed as an ungrouped rectangle, and ungrouped as an ellipse
         // in the test of kinds, so the refusal can only come from the group.
         r[0] = legacyShape(kEllipseKind, {100, 100}, {200, 150}, 10);
         r[0].group = identityOf(90);
       },
       "Invalid legacy shape"},
      // The second line lists its left side first, then its right side.
      {"a highlight of 8 points",
       highlight(quads({highlightQuad(100, 700, 300, 712),
                        {{100, 600}, {100, 612}, {250, 600}, {250, 612}}})),
       nullptr,
       {{100.0 / 612, 1 - 712.0 / 792},
        {300.0 / 612, 1 - 700.0 / 792},
        {100.0 / 612, 1 - 612.0 / 792},
        {250.0 / 612, 1 - 600.0 / 792}}},
      {"a highlight of 6 points",
       highlight(quads({highlightQuad(100, 700, 300, 712), {{100, 600}, {300, 600}}})),
       "Invalid legacy highlight"},
      {"a grouped highlight",
       [](Records& r, Pages&) {
         r[0].kind = kTextHighlightKind;
         // A well-formed quad, so the point count and the angle cannot be what fails.
         r[0].points = highlightQuad(100, 700, 300, 712);
         r[0].group = identityOf(90);
       },
       "Invalid legacy highlight"},
      {"a quad turned by 30 degrees",
       highlight({{300, 400},
                  {300 + 100 * c30, 400 + 100 * s30},
                  {300 + 20 * s30, 400 - 20 * c30},
                  {300 + 100 * c30 + 20 * s30, 400 + 100 * s30 - 20 * c30}}),
       "Unsupported skewed legacy highlight"},
      {"records without digests",
       [](Records& r, Pages&) { r[1].applicationDigest.clear(); },
       nullptr,
       {{100.0 / 612, 1 - 700.0 / 792},
        {200.0 / 612, 1 - 650.0 / 792},
        {300.0 / 612, 1 - 600.0 / 792}},
       0},
      {"an upper-case digest", [](Records& r, Pages&) { r[1].applicationDigest = digestOf('A'); },
       "Invalid legacy application digest"},
      {"a digest one digit short",
       [](Records& r, Pages&) { r[1].applicationDigest = std::string(63, '1'); },
       "Invalid legacy application digest"},
      // The messages of the layers the import relies on pass through unchanged.
      {"two records of one identity", [](Records& r, Pages&) { r[1].identity = r[0].identity; },
       "Duplicate drawing identity"},
      {"a polygon of two vertices",
       [](Records& r, Pages&) {
         // The default stroke has three points, just enough for a polygon; dropping one puts it
         // below the minimum.
         r[0].kind = kPolygonKind;
         r[0].points.pop_back();
       },
       "Polygon requires 3 to 32 vertices"},
      {"unknown metadata", [](Records& r, Pages&) { r[0].legacyMetadata["author"] = "x"; },
       "Unsupported or oversized legacy metadata"},
      // Two receipts with one note identity could never be saved.
      {"two records of one digest",
       [](Records& r, Pages&) { r[0].applicationDigest = r[1].applicationDigest; },
       "Invalid reviewed note receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh records for each row, so no change leaks into the next. Record 0 lies on page 0 and
    // record 1 on page 1, which lets the checks below find record 0's drawing alone on its page.
    Records records{legacyStroke(1), legacyStroke(2, 1)};
    records[1].applicationDigest = digestOf('1');
    Pages pages = letterPages();
    c.change(records, pages);
    // Captures by reference and runs after the change. The page sizes stay at two even in the rows
    // that clear or enlarge the page list, and those rows expect the limits message all the same.
    const auto run = [&] { return importLegacyInk(records, pages, kLegacySource, letterSizes()); };
    if (c.message != nullptr) {
      EXPECT_EQ(errorOf(run), c.message);
      continue;
    }
    const AnnotationSnapshot snapshot = run();
    const std::vector<Mark>& first = snapshot.catalog.pages()[0]->drawings;
    // Stops the test if the page is empty or holds more than one drawing, because the next line
    // reads the first element.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].points, c.points);
    EXPECT_EQ(snapshot.receipts.size(), c.receipts);
  }
}

// Every budget is tested on all records before the first drawing is built: record 0 has a kind
// the import cannot build, so only a budget check can answer first.
TEST(ImportLegacyInk, TestsEveryBudgetBeforeBuildingAnyDrawing) {
  auto fullMetadata = [](size_t lastValueBytes) {
    LegacyMetadata metadata;
    for (const char* key : {"name", "title", "subject", "date", "creationdate"}) {
      metadata[key] = std::string(4096, 'm');
    }
    // Replaces the value the loop has just stored, so the record has four values of 4096 bytes and
    // one of the length asked for. This last value is what tunes the total to the byte.
    metadata["creationdate"] = std::string(lastValueBytes, 'm');
    return metadata;
  };
  struct Case {
    const char* name;
    std::function<std::vector<LegacyInkRecord>()> records;
    const char* message;
  };
  // Tells the two outcomes apart: a list within its budgets gets as far as this record's kind and
  // reports an unsupported type, while a list over a budget reports that budget instead.
  const LegacyInkRecord unbuildable = [] {
    LegacyInkRecord record = legacyStroke(1);
    record.kind = 99;
    return record;
  }();
  // The count includes the unbuildable record, which brings three points of its own. With a count
  // of 2 the only other record is also the last, so pointsEach goes unused and lastPoints decides
  // its size.
  auto strokes = [&](size_t count, size_t pointsEach, size_t lastPoints) {
    std::vector<LegacyInkRecord> records{unbuildable};
    for (size_t i = 1; i < count; ++i) {
      LegacyInkRecord record = legacyStroke(2);
      // A one-byte seed cannot number 10,000 records, so the index is spread over two identity
      // bytes. Index 10,000 is 0x2710 and gives 0x10 here and 0x27 in the next byte.
      record.identity[2] = static_cast<uint8_t>(i);
      record.identity[3] = static_cast<uint8_t>(i >> 8);
      record.points.assign(i + 1 == count ? lastPoints : pointsEach, Point{300, 300});
      records.push_back(std::move(record));
    }
    return records;
  };
  // 49 records of five 4096-byte values cost 1,028,608; the fiftieth brings the total to the
  // value given.
  auto metadataTotal = [&](uint64_t total) {
    std::vector<LegacyInkRecord> records{unbuildable};
    for (size_t i = 0; i < 50; ++i) {
      // A full record costs 5 × 4096 + 512 = 20,992, and 49 of them make 1,028,608. For a total of
      // 1,048,576 the last value is 1,048,576 - 1,028,608 - 512 - 16,384 = 3,072 bytes; the row
      // one byte over gets 3,073.
      LegacyInkRecord record = legacyStroke(static_cast<uint8_t>(2 + i));
      record.legacyMetadata =
          fullMetadata(i < 49 ? 4096 : static_cast<size_t>(total - 1028608 - 512 - 4 * 4096));
      records.push_back(std::move(record));
    }
    return records;
  };
  const std::vector<Case> cases = {
      {"10,000 records", [&] { return strokes(10000, 1, 1); }, "Unsupported legacy stroke type"},
      {"10,001 records", [&] { return strokes(10001, 1, 1); }, "Legacy ink limits exceeded"},
      {"8,192 points in one record", [&] { return strokes(2, 0, 8192); },
       "Unsupported legacy stroke type"},
      {"8,193 points in one record", [&] { return strokes(2, 0, 8193); },
       "Invalid legacy ink record"},
      // 61 × 8192 + 285 + the three points of record 0.
      {"500,000 points in all", [&] { return strokes(63, 8192, 285); },
       "Unsupported legacy stroke type"},
      {"500,001 points in all", [&] { return strokes(63, 8192, 286); },
       "Invalid legacy ink record"},
      {"1 MiB of metadata cost", [&] { return metadataTotal(1048576); },
       "Unsupported legacy stroke type"},
      {"one byte over 1 MiB of metadata cost", [&] { return metadataTotal(1048577); },
       "Legacy metadata budget exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so only one of the large lists exists at a time.
    const std::vector<LegacyInkRecord> records = c.records();
    EXPECT_EQ(errorOf([&] { buildLegacyDrawings(records, letterPages()); }), c.message);
  }
}

TEST(BuildLegacyDrawings, TurnsEachKindIntoItsDrawing) {
  // Uses the import's own mapping for the expected points. This is sound only because the table
  // above checks that mapping against literal fractions.
  auto at = [](double x, double y) { return legacyInkPoint(kLetterPage, {x, y}); };
  LegacyInkRecord rectangle = legacyShape(kRectangleKind, {100, 100}, {200, 150}, 10);
  LegacyInkRecord ellipse = legacyShape(kEllipseKind, {100, 100}, {200, 150}, 10);
  // Both shapes come from legacyShape with the same identity, and two records of one identity are
  // refused, so the ellipse needs another.
  ellipse.identity = identityOf(31);
  ellipse.fillColor = std::array<double, 3>{0.25, 0.5, 0.75};
  LegacyInkRecord line = legacyStroke(32, 0, {{100, 100}, {300, 500}});
  line.kind = kLineKind;
  LegacyInkRecord polygon = legacyStroke(34, 0, {{100, 100}, {400, 100}, {250, 400}});
  polygon.kind = kPolygonKind;
  LegacyInkRecord grouped = legacyStroke(35, 1);
  grouped.group = identityOf(90);
  grouped.style.patternKind = kDashedPattern;
  grouped.legacyMetadata = {{"title", "old note"}};

  // The checks below find each drawing by its record's position in this list. The second page is
  // turned so that the last record shows its own page's rotation being used.
  const std::vector<Mark> drawings =
      buildLegacyDrawings(std::vector<LegacyInkRecord>{rectangle, ellipse, line, polygon, grouped},
                          std::vector<LegacyPageGeometry>{kLetterPage, turned(90)});
  ASSERT_EQ(drawings.size(), 5u);

  // Rectangle and ellipse share their inset box; only the rectangle gets mitred corners.
  EXPECT_EQ(drawings[0].style.miterJoins, 1u);
  EXPECT_FALSE(drawings[0].hasFill);
  // Covers the inset too: both boxes are 100..200 by 100..150 at width 10.
  EXPECT_EQ(drawings[1].points, drawings[0].points);
  EXPECT_EQ(drawings[1].style.miterJoins, 0u);
  EXPECT_TRUE(drawings[1].hasFill);
  EXPECT_EQ(drawings[1].fillColor, (std::array<double, 3>{0.25, 0.5, 0.75}));

  EXPECT_EQ(drawings[2].points, (std::vector<Point>{at(100, 100), at(300, 500)}));
  EXPECT_EQ(drawings[2].style.buttCaps, 1u);

  const std::vector<Point> vertices{at(100, 100), at(400, 100), at(250, 400)};
  // A polygon is stored as a cubic path, so its points are the path built from the vertices and
  // not the three vertices themselves.
  EXPECT_EQ(drawings[3].pathKind, kCubicPath);
  EXPECT_EQ(drawings[3].points, polygonPathPoints(vertices));
  EXPECT_DOUBLE_EQ(drawings[3].bounds[0], 100.0 / 612);
  // The bounds run left, top, right, bottom. Since y is flipped, the lowest vertices in PDF space,
  // at y = 100, give the largest value, 1 - 100 / 792.
  EXPECT_DOUBLE_EQ(drawings[3].bounds[3], at(0, 100).y);

  // Everything else of the record is kept as it was, on the quarter-turned second page.
  const Mark& stroke = drawings[4];
  EXPECT_EQ(stroke.page, 1u);
  EXPECT_EQ(stroke.kind, kPenKind);
  EXPECT_EQ(stroke.pathKind, kStraightPath);
  EXPECT_EQ(stroke.identity, identityOf(35));
  EXPECT_EQ(stroke.group, identityOf(90));
  EXPECT_EQ(stroke.style, grouped.style);
  EXPECT_EQ(stroke.legacyMetadata, grouped.legacyMetadata);
  EXPECT_EQ(stroke.points.front(), legacyInkPoint(turned(90), {100, 700}));
  // A quarter turn sends (x, y) to (y / 792, x / 612), so y from 600 to 700 becomes the horizontal
  // range and x from 100 to 300 the vertical one. The stroke width of 2 does not widen the box.
  EXPECT_EQ(stroke.bounds, (BoundingBox{600.0 / 792, 100.0 / 612, 700.0 / 792, 300.0 / 612}));
}

TEST(ImportLegacyInk, GivesSourcePagesAndOneReceiptPerDigest) {
  // The middle record gets no digest. Receipts must skip it without losing their order, so receipt
  // 1 belongs to record 2 and not to record 1.
  std::vector<LegacyInkRecord> records{legacyStroke(1), legacyStroke(2, 1), legacyStroke(3, 1)};
  records[0].applicationDigest = digestOf('1');
  records[2].applicationDigest = digestOf('2');
  const AnnotationSnapshot snapshot =
      importLegacyInk(records, letterPages(), kLegacySource, letterSizes());

  ASSERT_EQ(snapshot.catalog.pages().size(), 2u);
  EXPECT_EQ(snapshot.catalog.mode(), kStrictValidation);
  EXPECT_FALSE(snapshot.draft);
  EXPECT_EQ(snapshot.catalog.pages()[0]->drawings.size(), 1u);
  EXPECT_EQ(snapshot.catalog.pages()[1]->drawings.size(), 2u);
  EXPECT_EQ(snapshot.catalog.pages()[1]->identity, sourcePageIdentity(kLegacySource, 1));

  // The first 16 bytes of the SHA-256 of "Quillary legacy application v1:" + 64 "0" + ":" +
  // 64 "1" are 3ca64cca76868776618eb002287a16ec; byte 6 takes the version 5, byte 8 the variant.
  ASSERT_EQ(snapshot.receipts.size(), 2u);
  // A literal value pins the derivation, which the comparison below cannot do because it calls the
  // same function as the import. Byte 6 goes from 87 to 57 and byte 8 from 61 to a1.
  EXPECT_EQ(uuidHex(snapshot.receipts[0].noteIdentity), "3ca64cca76865776a18eb002287a16ec");
  EXPECT_EQ(
      snapshot.receipts[0],
      (ReviewedNoteReceipt{legacyApplicationIdentity(kLegacySource, digestOf('1')), digestOf('1'),
                           sourcePageIdentity(kLegacySource, 0), identityOf(1)}));
  EXPECT_EQ(snapshot.receipts[1].pageIdentity, sourcePageIdentity(kLegacySource, 1));
  EXPECT_EQ(snapshot.receipts[1].drawingIdentity, identityOf(3));
  const Uuid second = snapshot.receipts[1].noteIdentity;
  // The upper four bits hold the version and, in byte 8, the upper two bits hold the variant,
  // binary 10.
  EXPECT_EQ(second[6] >> 4, 5);
  EXPECT_EQ(second[8] >> 6, 2);

  // Without digests there are no receipts, and nothing stops the bare session form.
  for (LegacyInkRecord& record : records) record.applicationDigest.clear();
  const AnnotationSnapshot plain =
      importLegacyInk(records, letterPages(), kLegacySource, letterSizes());
  EXPECT_TRUE(plain.receipts.empty());
  const std::vector<uint8_t> bytes =
      encodeAnnotationSnapshot(plain, kLegacySource, letterSizes(), true);
  // Compares only the eight leading bytes, so later changes to the rest of the encoding do not
  // break this test.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QUILLARY");

  // No records at all make a snapshot of the bare pages.
  const AnnotationSnapshot empty = importLegacyInk({}, letterPages(), kLegacySource, letterSizes());
  // Reading page 0 relies on pages being made from the page list and not from the records.
  EXPECT_TRUE(empty.catalog.pages()[0]->drawings.empty());
}

}  // namespace
}  // namespace quillary::drawing
