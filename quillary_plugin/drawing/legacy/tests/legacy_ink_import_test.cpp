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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LegacyPageGeometry turned(int32_t rotation, LegacyPageGeometry page = kLetterPage) {
  page.rotation = rotation;
  return page;
}

TEST(LegacyInkPoint, MapsPdfSpaceOntoThePageAsDisplayed) {
  struct Case {
    const char* name;
    LegacyPageGeometry page;
    Point point;
    std::optional<Point> expected;  // none: the message below
    const char* message = nullptr;
  };
  const LegacyPageGeometry offset{10, 20, 622, 812, 0};
  const std::vector<Case> cases = {
      {"top-left corner", kLetterPage, {0, 792}, Point{0, 0}},
      {"bottom-right corner", kLetterPage, {612, 0}, Point{1, 1}},
      {"a quarter turn", turned(90), {0, 792}, Point{1, 0}},
      {"a half turn", turned(180), {0, 792}, Point{1, 1}},
      {"three quarter turns", turned(270), {0, 792}, Point{0, 1}},
      {"minus 90 is 270", turned(-90), {0, 792}, Point{0, 1}},
      {"450 is 90", turned(450), {0, 792}, Point{1, 0}},
      {"a box away from the origin", offset, {10, 812}, Point{0, 0}},
      {"on the right edge", kLetterPage, {612, 396}, Point{1, 0.5}},
      {"one unit right of the box", kLetterPage, {613, 396}, std::nullopt,
       "Legacy ink extends outside the visible page"},
      {"one unit below the box", kLetterPage, {300, -1}, std::nullopt,
       "Legacy ink extends outside the visible page"},
      {"left of a box away from the origin", offset, {9, 400}, std::nullopt,
       "Legacy ink extends outside the visible page"},
      {"not a number", kLetterPage, {kNaN, 10}, std::nullopt, "Invalid legacy ink coordinate"},
      {"infinite", kLetterPage, {10, -std::numeric_limits<double>::infinity()}, std::nullopt,
       "Invalid legacy ink coordinate"},
      {"45 degrees", turned(45), {0, 0}, std::nullopt, "Unsupported legacy page geometry"},
      {"half a point wide", {0, 0, 0.5, 792, 0}, {0, 0}, std::nullopt,
       "Unsupported legacy page geometry"},
      {"one point wide", {0, 0, 1, 792, 0}, {1, 0}, Point{1, 1}},
      {"wider than 65536", {0, 0, 65537, 792, 0}, {0, 0}, std::nullopt,
       "Unsupported legacy page geometry"},
      {"upside down", {0, 792, 612, 0, 0}, {0, 0}, std::nullopt,
       "Unsupported legacy page geometry"},
      {"an infinite box", {0, 0, std::numeric_limits<double>::infinity(), 792, 0}, {0, 0},
       std::nullopt, "Unsupported legacy page geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      const Point mapped = legacyInkPoint(c.page, c.point);
      EXPECT_EQ(mapped.x, c.expected->x);
      EXPECT_EQ(mapped.y, c.expected->y);
    } else {
      EXPECT_EQ(errorOf([&] { legacyInkPoint(c.page, c.point); }), c.message);
    }
  }
  EXPECT_EQ(legacyPageRotation(turned(-90)), 270);
  EXPECT_EQ(legacyPageRotation(turned(-720)), 0);
  EXPECT_EQ(legacyPageRotation(turned(630)), 270);
}

// Each record rule broken by one row; the whole import fails with its message.
TEST(ImportLegacyInk, RefusesEachBrokenRecordRule) {
  using Records = std::vector<LegacyInkRecord>;
  struct Case {
    const char* name;
    std::function<void(Records&, std::vector<LegacyPageGeometry>&)> change;
    const char* message;
  };
  const Point a{100, 100};
  const Point b{200, 150};
  const std::vector<Case> cases = {
      {"no pages", [](Records&, auto& pages) { pages.clear(); }, "Legacy ink limits exceeded"},
      {"10,001 pages", [](Records&, auto& pages) { pages.resize(10001, kLetterPage); },
       "Legacy ink limits exceeded"},
      {"a page at 45 degrees", [](Records&, auto& pages) { pages[1].rotation = 45; },
       "Unsupported legacy page geometry"},
      {"a point that is not a number", [](Records& r, auto&) { r[0].points[1].y = kNaN; },
       "Invalid legacy ink coordinate"},
      {"a point past the page", [](Records& r, auto&) { r[0].points[1].x = 613; },
       "Legacy ink extends outside the visible page"},
      {"page -1", [](Records& r, auto&) { r[0].page = -1; }, "Invalid legacy ink record"},
      {"a page past the last", [](Records& r, auto&) { r[0].page = 2; },
       "Invalid legacy ink record"},
      {"a nil identity", [](Records& r, auto&) { r[0].identity = Uuid{}; },
       "Invalid legacy ink record"},
      {"no points", [](Records& r, auto&) { r[0].points.clear(); }, "Invalid legacy ink record"},
      {"a grouped stroke at opacity 0.5",
       [](Records& r, auto&) {
         r[0].group = identityOf(90);
         r[0].style.opacity = 0.5;
       },
       "Invalid legacy ink record"},
      {"kind 8", [](Records& r, auto&) { r[0].kind = kCommentKind; },
       "Unsupported legacy stroke type"},
      {"kind 0", [](Records& r, auto&) { r[0].kind = 0; }, "Unsupported legacy stroke type"},
      {"a filled pen stroke",
       [](Records& r, auto&) { r[0].fillColor = std::array<double, 3>{1, 0, 0}; },
       "Legacy fill requires a closed shape"},
      {"a line of three points", [](Records& r, auto&) { r[0].kind = kLineKind; },
       "Invalid legacy line"},
      {"a line of one point twice",
       [](Records& r, auto&) {
         r[0].kind = kLineKind;
         r[0].points = {{50, 50}, {50, 50}};
       },
       "Invalid legacy line"},
      {"a grouped line",
       [](Records& r, auto&) {
         r[0].kind = kLineKind;
         r[0].points.pop_back();
         r[0].group = identityOf(90);
       },
       "Invalid legacy line"},
      {"a rectangle of three points", [](Records& r, auto&) { r[0].kind = kRectangleKind; },
       "Invalid legacy shape"},
      {"a grouped ellipse",
       [&](Records& r, auto&) {
         r[0] = legacyShape(kEllipseKind, a, b, 10);
         r[0].group = identityOf(90);
       },
       "Invalid legacy shape"},
      {"a rectangle narrower than its stroke",
       [&](Records& r, auto&) { r[0] = legacyShape(kRectangleKind, a, b, 60); },
       "Invalid legacy shape rectangle"},
      {"a rectangle drawn from its far corner",
       [&](Records& r, auto&) { r[0] = legacyShape(kRectangleKind, b, a, 10); },
       "Invalid legacy shape rectangle"},
      {"a highlight of six points",
       [](Records& r, auto&) {
         r[0].kind = kTextHighlightKind;
         r[0].points = highlightQuad(100, 700, 300, 712);
         r[0].points.push_back({100, 600});
         r[0].points.push_back({300, 600});
       },
       "Invalid legacy highlight"},
      {"a grouped highlight",
       [](Records& r, auto&) {
         r[0].kind = kTextHighlightKind;
         r[0].points = highlightQuad(100, 700, 300, 712);
         r[0].group = identityOf(90);
       },
       "Invalid legacy highlight"},
      {"a quad turned by 30 degrees",
       [](Records& r, auto&) {
         const double c = std::cos(M_PI / 6);
         const double s = std::sin(M_PI / 6);
         r[0].kind = kTextHighlightKind;
         r[0].points = {{300, 400}, {300 + 100 * c, 400 + 100 * s},
                        {300 + 20 * s, 400 - 20 * c}, {300 + 100 * c + 20 * s, 400 + 100 * s - 20 * c}};
       },
       "Unsupported skewed legacy highlight"},
      {"an upper-case digest", [](Records& r, auto&) { r[1].applicationDigest = digestOf('A'); },
       "Invalid legacy application digest"},
      {"a digest one digit short",
       [](Records& r, auto&) { r[1].applicationDigest = std::string(63, '1'); },
       "Invalid legacy application digest"},
      // The messages of the layers the import relies on pass through unchanged.
      {"two records of one identity", [](Records& r, auto&) { r[1].identity = r[0].identity; },
       "Duplicate drawing identity"},
      {"a polygon of two vertices",
       [](Records& r, auto&) {
         r[0].kind = kPolygonKind;
         r[0].points.pop_back();
       },
       "Polygon requires 3 to 32 vertices"},
      {"unknown metadata", [](Records& r, auto&) { r[0].legacyMetadata["author"] = "x"; },
       "Unsupported or oversized legacy metadata"},
      // Two receipts with one note identity could never be saved.
      {"two records of one digest",
       [](Records& r, auto&) { r[0].applicationDigest = r[1].applicationDigest; },
       "Invalid reviewed note receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records{legacyStroke(1), legacyStroke(2, 1)};
    records[1].applicationDigest = digestOf('1');
    std::vector<LegacyPageGeometry> pages = letterPages();
    c.change(records, pages);
    EXPECT_EQ(errorOf([&] { importLegacyInk(records, pages, kLegacySource, letterSizes()); }),
              c.message);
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
    metadata["creationdate"] = std::string(lastValueBytes, 'm');
    return metadata;
  };
  struct Case {
    const char* name;
    std::function<std::vector<LegacyInkRecord>()> records;
    const char* message;
  };
  const LegacyInkRecord unbuildable = [] {
    LegacyInkRecord record = legacyStroke(1);
    record.kind = 99;
    return record;
  }();
  auto strokes = [&](size_t count, size_t pointsEach, size_t lastPoints) {
    std::vector<LegacyInkRecord> records{unbuildable};
    for (size_t i = 1; i < count; ++i) {
      LegacyInkRecord record = legacyStroke(2);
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
    const std::vector<LegacyInkRecord> records = c.records();
    EXPECT_EQ(errorOf([&] { buildLegacyDrawings(records, letterPages()); }), c.message);
  }
}

TEST(BuildLegacyDrawings, TurnsEachKindIntoItsDrawing) {
  auto at = [](double x, double y) { return legacyInkPoint(kLetterPage, {x, y}); };
  LegacyInkRecord rectangle = legacyShape(kRectangleKind, {100, 100}, {200, 150}, 10);
  LegacyInkRecord ellipse = legacyShape(kEllipseKind, {100, 100}, {200, 150}, 10);
  ellipse.identity = identityOf(31);
  ellipse.fillColor = std::array<double, 3>{0.25, 0.5, 0.75};
  LegacyInkRecord line = legacyStroke(32, 0, {{100, 100}, {300, 500}});
  line.kind = kLineKind;
  LegacyInkRecord highlight = legacyStroke(33);
  highlight.kind = kTextHighlightKind;
  highlight.points = highlightQuad(100, 700, 300, 712);
  // The second line lists its left side first, then its right side.
  for (Point p : std::vector<Point>{{100, 600}, {100, 612}, {250, 600}, {250, 612}}) {
    highlight.points.push_back(p);
  }
  LegacyInkRecord polygon = legacyStroke(34, 0, {{100, 100}, {400, 100}, {250, 400}});
  polygon.kind = kPolygonKind;
  LegacyInkRecord grouped = legacyStroke(35, 1);
  grouped.group = identityOf(90);
  grouped.style.patternKind = kDashedPattern;
  grouped.legacyMetadata = {{"title", "old note"}};

  const std::vector<Mark> drawings = buildLegacyDrawings(
      std::vector<LegacyInkRecord>{rectangle, ellipse, line, highlight, polygon, grouped},
      std::vector<LegacyPageGeometry>{kLetterPage, turned(90)});
  ASSERT_EQ(drawings.size(), 6u);

  // The rectangle's corners move inwards by half its width: (105, 105) and (195, 145).
  const std::vector<Point> box{{105.0 / 612, at(0, 145).y}, {195.0 / 612, at(0, 105).y}};
  EXPECT_EQ(drawings[0].points, box);
  EXPECT_EQ(drawings[0].style.miterJoins, 1u);
  EXPECT_FALSE(drawings[0].hasFill);
  EXPECT_EQ(drawings[1].points, box);
  EXPECT_EQ(drawings[1].style.miterJoins, 0u);
  EXPECT_TRUE(drawings[1].hasFill);
  EXPECT_EQ(drawings[1].fillColor, (std::array<double, 3>{0.25, 0.5, 0.75}));

  EXPECT_EQ(drawings[2].points, (std::vector<Point>{at(100, 100), at(300, 500)}));
  EXPECT_EQ(drawings[2].style.buttCaps, 1u);

  // Eight points, two boxes of two corners each.
  EXPECT_EQ(drawings[3].points,
            (std::vector<Point>{at(100, 712), at(300, 700), at(100, 612), at(250, 600)}));

  const std::vector<Point> vertices{at(100, 100), at(400, 100), at(250, 400)};
  EXPECT_EQ(drawings[4].pathKind, kCubicPath);
  EXPECT_EQ(drawings[4].points, polygonPathPoints(vertices));
  EXPECT_DOUBLE_EQ(drawings[4].bounds[0], 100.0 / 612);
  EXPECT_DOUBLE_EQ(drawings[4].bounds[3], at(0, 100).y);

  // Everything else of the record is kept as it was, on the quarter-turned second page.
  const Mark& stroke = drawings[5];
  EXPECT_EQ(stroke.page, 1u);
  EXPECT_EQ(stroke.kind, kPenKind);
  EXPECT_EQ(stroke.pathKind, kStraightPath);
  EXPECT_EQ(stroke.identity, identityOf(35));
  EXPECT_EQ(stroke.group, identityOf(90));
  EXPECT_EQ(stroke.style, grouped.style);
  EXPECT_EQ(stroke.legacyMetadata, grouped.legacyMetadata);
  EXPECT_EQ(stroke.points.front(), legacyInkPoint(turned(90), {100, 700}));
  EXPECT_EQ(stroke.bounds, (BoundingBox{600.0 / 792, 100.0 / 612, 700.0 / 792, 300.0 / 612}));
}

TEST(ImportLegacyInk, GivesSourcePagesAndOneReceiptPerDigest) {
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
  EXPECT_EQ(uuidHex(snapshot.receipts[0].noteIdentity), "3ca64cca76865776a18eb002287a16ec");
  EXPECT_EQ(snapshot.receipts[0],
            (ReviewedNoteReceipt{legacyApplicationIdentity(kLegacySource, digestOf('1')),
                                 digestOf('1'), sourcePageIdentity(kLegacySource, 0),
                                 identityOf(1)}));
  EXPECT_EQ(snapshot.receipts[1].pageIdentity, sourcePageIdentity(kLegacySource, 1));
  EXPECT_EQ(snapshot.receipts[1].drawingIdentity, identityOf(3));
  const Uuid second = snapshot.receipts[1].noteIdentity;
  EXPECT_EQ(second[6] >> 4, 5);
  EXPECT_EQ(second[8] >> 6, 2);

  // Without digests there are no receipts, and nothing stops the bare session form.
  for (LegacyInkRecord& record : records) record.applicationDigest.clear();
  const AnnotationSnapshot plain =
      importLegacyInk(records, letterPages(), kLegacySource, letterSizes());
  EXPECT_TRUE(plain.receipts.empty());
  const std::vector<uint8_t> bytes =
      encodeAnnotationSnapshot(plain, kLegacySource, letterSizes(), true);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QUILLARY");

  // No records at all make a snapshot of the bare pages.
  const AnnotationSnapshot empty = importLegacyInk({}, letterPages(), kLegacySource, letterSizes());
  EXPECT_TRUE(empty.catalog.pages()[0]->drawings.empty());
}

}  // namespace
}  // namespace quillary::drawing
