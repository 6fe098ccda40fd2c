// Text markup and stamps of older XFDF: quads read and checked, upright markup as plain
// highlights and lines, slanted markup and squiggly waves rasterised, stamp images placed.

#include "controller/xfdf_markup_migration.h"
#include "xfdf_test_documents.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace quillary_vexa {
namespace {

using namespace testing_support;

// One self-closed annotation on page 0 without rotation. The text in more goes in verbatim as
// further attributes, and the default rect covers the quads below, so a test passes its own rect
// only when the rect matters.
QString markup(const char* kind, const QString& coords, const QString& more = QString(),
               const QString& rect = QStringLiteral("0,0,100,100")) {
  return QStringLiteral("<%1 page=\"0\" rotation=\"0\" rect=\"%2\" coords=\"%3\" %4/>")
      .arg(QLatin1String(kind), rect, coords, more);
}

// Horizontal text from x 10 to 90, its edges at y 30 (p0, p1) and y 10 (p2, p3).
const QString kHorizontal = QStringLiteral("10,30,90,30,10,10,90,10");
const QString kHorizontal2 = QStringLiteral("10,70,90,70,10,50,90,50");
// Vertical text: p0 to p1 upwards at x 20, the opposite edge at x 40.
const QString kVertical = QStringLiteral("20,10,20,90,40,10,40,90");
// A parallelogram leaning right.
const QString kSlanted = QStringLiteral("15,30,95,30,10,10,90,10");

TEST(XfdfMarkupMigration, QuadsAreCountedAndHeldToParallelograms) {
  QString many;
  // 2049 valid quads of eight numbers make 16392, so only their count can be the reason for the
  // refusal.
  for (int i = 0; i < 2049; ++i) many += (i ? QStringLiteral(",") : QString()) + kHorizontal;
  struct Row {
    const char* name;
    QString coords;
  };
  // With p0, p1 and p2 given, the fourth point has to be p1 + p2 - p0. For the horizontal quad
  // that is (90 + 10 - 10, 30 + 10 - 30) = (90, 10), so 90.002 misses it by 0.002. The flat quad
  // meets this rule (50 + 90 - 10 = 130) but has no area, and 12 numbers are a quad and a half.
  const std::vector<Row> rows = {
      {"12 numbers", QStringLiteral("10,30,90,30,10,10,90,10,1,2,3,4")},
      {"no numbers", QString()},
      {"16392 numbers", many},
      {"a fourth point off by 0.002", QStringLiteral("10,30,90,30,10,10,90.002,10")},
      {"a flat quad", QStringLiteral("10,10,50,10,90,10,130,10")},
      {"a number out of range", QStringLiteral("10,30,90,30,10,10,90,1e10")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expandedRefusal(markup("highlight", row.coords)), QStringLiteral("unsupported_legacy_annotation"));
  }
  // Within the tolerance, separated by blanks and commas, points outside the rect: accepted.
  EXPECT_FALSE(expandedRefusal(markup("underline", QStringLiteral(" 10 30,,90 30 10,10 90.0009,10 "))));
  // The rect ends at 5 while the quad starts at 10, so the quad need not lie inside the rect.
  EXPECT_FALSE(expandedRefusal(markup("highlight", kHorizontal, QString(), QStringLiteral("0,0,5,5"))));
}

TEST(XfdfMarkupMigration, HighlightsArePlainWhenEveryQuadIsUpright) {
  // Both quads share one coords list and come back as one record of eight points in the order
  // read: index 1 is p1 of the first quad, index 4 is p0 of the second and index 7 its p3.
  const QuillaryXfdfInkMigration upright = expandedOf(markup("highlight", kHorizontal + u',' + kVertical));
  ASSERT_EQ(recordKinds(upright), (std::vector<QString>{"highlight"}));
  const std::vector<LegacyPoint>& points = upright.strokes()[0].points();
  ASSERT_EQ(points.size(), 8u);
  EXPECT_EQ(points[1].x, 90);
  EXPECT_EQ(points[4].x, 20);
  EXPECT_EQ(points[7].y, 90);

  // One slanted quad turns the whole annotation into a single image record, the upright quad
  // beside it included.
  const QuillaryXfdfInkMigration slanted = expandedOf(markup("highlight", kHorizontal + u',' + kSlanted));
  ASSERT_EQ(recordKinds(slanted), (std::vector<QString>{"multiplyImage"}));
  const QImage image = QImage::fromData(*slanted.strokes()[0].imageBytes());
  EXPECT_FALSE(image.isNull());
}

TEST(XfdfMarkupMigration, StrikeoutsAndUnderlinesAreLinesOverHorizontalText) {
  const QuillaryXfdfInkMigration strikeout = expandedOf(markup("strikeout", kHorizontal + u',' + kHorizontal2));
  ASSERT_EQ(recordKinds(strikeout), (std::vector<QString>{"line", "line"}));
  const std::vector<LegacyPoint>& first = strikeout.strokes()[0].points();
  EXPECT_EQ(first[0].x, 10);
  // Halfway between the edges: (30 + 10) / 2 = 20, and (70 + 50) / 2 = 60 for the second quad.
  EXPECT_EQ(first[0].y, 20);
  EXPECT_EQ(first[1].x, 90);
  EXPECT_EQ(first[1].y, 20);
  EXPECT_EQ(strikeout.strokes()[1].points()[0].y, 60);
  EXPECT_NE(strikeout.strokes()[0].id(), strikeout.strokes()[1].id());

  const QuillaryXfdfInkMigration underline = expandedOf(markup("underline", kHorizontal));
  ASSERT_EQ(recordKinds(underline), (std::vector<QString>{"line"}));
  // An underline runs along the p2 to p3 edge itself, not through the middle.
  EXPECT_EQ(underline.strokes()[0].points()[0].y, 10);

  // Vertical or slanted text: one image per quad, each of its own identity.
  const QuillaryXfdfInkMigration vertical = expandedOf(markup("strikeout", kVertical + u',' + kSlanted));
  ASSERT_EQ(recordKinds(vertical), (std::vector<QString>{"image", "image"}));
  EXPECT_NE(vertical.strokes()[0].id(), vertical.strokes()[1].id());
  // The image is anchored at the top left corner of the annotation's rect, (0, 100), not at a
  // corner of the quad.
  EXPECT_EQ(vertical.strokes()[0].points()[0].x, 0);
  EXPECT_EQ(vertical.strokes()[0].points()[0].y, 100);
}

// Signed distance of a point from the line through p2 and p3, towards p0 positive.
double rise(LegacyPoint p, LegacyPoint p0, LegacyPoint p2, LegacyPoint p3) {
  // The cross product with the edge, divided by its length, gives the distance, and side flips the
  // sign when p0 lies on the negative side. With the edge at y 10 from x 10 to 90 and p0 at y 0,
  // side is -1, so a point at y 8 rises by 2. The edge must have a length, or this divides by
  // zero.
  const double dx = p3.x - p2.x, dy = p3.y - p2.y, length = std::hypot(dx, dy);
  const double side = ((p0.x - p2.x) * -dy + (p0.y - p2.y) * dx) >= 0 ? 1 : -1;
  return side * ((p.x - p2.x) * -dy + (p.y - p2.y) * dx) / length;
}

TEST(XfdfMarkupMigration, SquigglyWavesStayBetweenTheBaselineAndTheOppositeEdge) {
  struct Row {
    const char* name;
    LegacyPoint p0, p2, p3;
    double width;
    std::size_t points;  // 0: refused
  };
  // The count expected falls from 241 to 121 over the same 80 units when the width doubles. In the
  // row with width 10 and height 10 the band from width / 2 to height - width / 2 shrinks to the
  // single value 5, which leaves no room for a wave.
  const std::vector<Row> rows = {
      {"horizontal", {10, 30}, {10, 10}, {90, 10}, 1, 241},
      {"the opposite edge below", {10, 0}, {10, 10}, {90, 10}, 2, 121},
      {"slanted, waves rounded half up", {0, 8}, {0, 0}, {30, 40}, 0.25, 157},
      {"long: at most 8191 points", {0, 20}, {0, 10}, {10000, 10}, 1, 8191},
      {"no taller than the stroke", {10, 20}, {10, 10}, {90, 10}, 10, 0},
      {"an edge of no length", {10, 20}, {10, 10}, {10, 10}, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.points == 0) {
      EXPECT_THROW(expanded::squigglyWave(row.p0, row.p2, row.p3, row.width), talvo::QuillaryXfdfError);
      continue;
    }
    const std::vector<LegacyPoint> wave = expanded::squigglyWave(row.p0, row.p2, row.p3, row.width);
    EXPECT_EQ(wave.size(), row.points);
    const double height = std::abs(rise(row.p0, row.p0, row.p2, row.p3));
    // Each bound starts at the far end of the band, so the points of the wave pull them apart.
    double low = height, high = 0;
    for (const LegacyPoint& p : wave) {
      low = std::min(low, rise(p, row.p0, row.p2, row.p3));
      high = std::max(high, rise(p, row.p0, row.p2, row.p3));
    }
    // Half the stroke width stays free at both edges so that the painted line keeps inside the
    // quad. For the first row the band is 0.5 to 19.5.
    EXPECT_GE(low, row.width / 2 - 1e-9);
    EXPECT_LE(high, height - row.width / 2 + 1e-9);
    // A straight line within the band would pass the two checks above; this one demands a real
    // wave.
    EXPECT_GT(high - low, 0.5);
  }

  // A zero-length edge within the parallelogram tolerance reaches the same refusal in a run.
  EXPECT_TRUE(expandedRefusal(markup("squiggly", QStringLiteral("10,20,10.0005,20,10,10,10,10"))));

  // Drawn: one image over the rect, painted only about the wave's rows. The rect is 100 x 40
  // drawn at 2 pixels a unit, so y 10..13 are rows 54..60.
  const QuillaryXfdfInkMigration drawn = expandedOf(markup("squiggly", kHorizontal, QString(), "0,0,100,40"));
  ASSERT_EQ(recordKinds(drawn), (std::vector<QString>{"image"}));
  const QImage image = QImage::fromData(*drawn.strokes()[0].imageBytes()).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(200, 80));
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) {
        ++painted;
        // Two rows of slack on either side of 54 to 60 leave room for the thickness of the stroke
        // and its soft edges.
        EXPECT_TRUE(y >= 52 && y <= 62) << y;
      }
  // A blank image would pass the loop untouched, so some paint is required as well.
  EXPECT_GT(painted, 100);
}

// The rect is 100 wide and 200 high, so a placement that mixes up the two sides shows in the
// corners.
QString stamp(const QString& data, const QString& more = QString()) {
  return QStringLiteral("<stamp page=\"0\" rect=\"10,20,110,220\" %1><imagedata>%2</imagedata></stamp>")
      .arg(more, data);
}

TEST(XfdfMarkupMigration, StampsPlaceTheirDecodedBytes) {
  const QuillaryXfdfInkMigration png = expandedOf(stamp(QStringLiteral(" data:image/png;base64,AA E\nC\n")));
  ASSERT_EQ(recordKinds(png), (std::vector<QString>{"image"}));
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The blanks and line feeds within the base64 text were dropped before decoding.
  EXPECT_EQ(*png.strokes()[0].imageBytes(), QByteArray("\x00\x01\x02", 3));
  EXPECT_EQ(png.strokes()[0].points()[0].x, 10);
  EXPECT_EQ(png.strokes()[0].points()[0].y, 220);

  // 450 is a full turn plus 90, so both values must place the image alike. Its first edge then
  // runs down the right side of the rect, from (110, 220) to (110, 20).
  for (const char* rotation : {"rotation=\"90\"", "rotation=\"450\""}) {
    const QuillaryXfdfInkMigration turned = expandedOf(stamp(QStringLiteral("data:image/jpeg;base64,/9j/"), rotation));
    ASSERT_EQ(recordKinds(turned), (std::vector<QString>{"image"}));
    const std::vector<LegacyPoint>& corners = turned.strokes()[0].points();
    EXPECT_EQ(corners[0].x, 110);
    EXPECT_EQ(corners[0].y, 220);
    EXPECT_EQ(corners[1].x, 110);
    EXPECT_EQ(corners[1].y, 20);
  }

  // 8388609 bytes once decoded, one more than 8 MiB.
  const QString tooLarge = QStringLiteral("data:image/png;base64,") +
                           QString::fromLatin1(QByteArray(8 * 1024 * 1024 + 1, 'x').toBase64());
  struct Row {
    const char* name;
    QString annotation;
  };
  const std::vector<Row> rows = {
      {"another media type", stamp(QStringLiteral("data:image/gif;base64,AAEC"))},
      {"malformed base64", stamp(QStringLiteral("data:image/png;base64,AAE"))},
      {"a character outside base64", stamp(QStringLiteral("data:image/png;base64,AA-C"))},
      {"no bytes", stamp(QStringLiteral("data:image/png;base64, \n "))},
      {"no image data", QStringLiteral("<stamp page=\"0\" rect=\"0,0,10,10\"/>")},
      {"over 8 MiB", stamp(tooLarge)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expandedRefusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
  }
}

}  // namespace
}  // namespace quillary_vexa
