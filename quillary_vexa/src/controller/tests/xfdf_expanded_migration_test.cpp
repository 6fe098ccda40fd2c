// The expanded migration of older XFDF notes: the checks every annotation meets, the run's
// budgets and totals, and ink, squares, circles, lines, polygons and polylines as plain records
// or rasterised images.

#include "controller/xfdf_expanded_migration.h"

#include "reader_errors/quillary_errors.h"
#include "xfdf_test_documents.h"
#include "xfdf/xfdf_xml.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

QString document(const QString& annotations) { return testing_support::xfdfDocument(annotations); }

// Runs both steps: the text is inspected into an inventory, then prepared. With omit set, an
// annotation that cannot be migrated is left out and the result is marked partial; without it the
// same annotation ends the run with an error.
QuillaryXfdfInkMigration expanded(const QString& annotations, bool omit = true) {
  return _prepareExpanded(QuillaryXfdfInventory::_inspect(document(annotations)), omit);
}

std::vector<QString> kindsOf(const QuillaryXfdfInkMigration& migration) {
  std::vector<QString> out;
  // A record without an effective kind shows as "-", so it still takes its place in the list and
  // the order stays comparable.
  for (const QuillaryLegacyInk& record : migration.strokes()) out.push_back(record.effectiveKind().value_or("-"));
  return out;
}

// Gives the error code that one annotation causes when omission is off, or nothing when it
// migrates. Exceptions of other types pass through and fail the test.
std::optional<QString> refusal(const QString& annotations) {
  try {
    expanded(annotations, false);
    return std::nullopt;
  } catch (const talvo::QuillaryXfdfError& error) {
    return error.code();
  }
}

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

// A polygon the first pass does not take: it reaches the expanded rules.
QString polygon(const QString& attributes = QString(), const QString& body = QString()) {
  // Several tests make their faulty variant by replacing a piece of this text. QString::replace
  // changes each match and does nothing when there is none, so a change to the spelling here can
  // quietly turn a refusal row into a valid annotation.
  return QStringLiteral("<polygon page=\"0\" rect=\"0,0,100,100\" vertices=\"1,1,50,1,50,50\" ") + attributes +
         QStringLiteral(">") + body + QStringLiteral("</polygon>");
}

// An ink with a "rotation" of 0, which the first pass leaves to the expanded rules.
QString ink(const QString& attributes, const QString& gestures) {
  // The same holds for this text: one row replaces the rotation and another inserts a child before
  // the closing tag.
  return QStringLiteral("<ink page=\"0\" rect=\"0,0,100,100\" rotation=\"0\" ") + attributes +
         QStringLiteral("><inklist>") + gestures + QStringLiteral("</inklist></ink>");
}

// A diagonal through (25, 25), the point that the image test samples later.
const QString kStroke = QStringLiteral("<gesture>10,10;40,40</gesture>");

TEST(XfdfExpandedMigration, CommonChecksLeaveOneAnnotationOutAndTheOthersMigrate) {
  QString dashes;
  // The first length has no comma before it, so the list has exactly 33 values and no empty one.
  // Each length is fine by itself; only their number is at fault.
  for (int i = 0; i < 33; ++i) dashes += i == 0 ? QStringLiteral("2") : QStringLiteral(",2");
  struct Row {
    const char* name;
    QString annotation;
  };
  // Each row starts from an annotation that migrates and adds the one fault it names, so a refusal
  // can be put down to that fault.
  const std::vector<Row> rows = {
      {"an attribute outside the kind's set", polygon(QStringLiteral("start=\"1,1\""))},
      {"a prefixed attribute", polygon(QStringLiteral("xmlns:q=\"urn:q\" q:page=\"0\""))},
      {"a flag besides print", polygon(QStringLiteral("flags=\"print, hidden\""))},
      {"a reply", ink(QStringLiteral("inreplyto=\"n1\""), kStroke)},
      {"a reply type", ink(QStringLiteral("replyType=\"group\""), kStroke)},
      {"page 10000", polygon().replace(QStringLiteral("page=\"0\""), QStringLiteral("page=\"10000\""))},
      {"x2 < x1", polygon().replace(QStringLiteral("0,0,100,100"), QStringLiteral("100,0,0,100"))},
      {"opacity 0.04", polygon(QStringLiteral("opacity=\"0.04\""))},
      {"width 41", polygon(QStringLiteral("width=\"41\""))},
      {"width 0.2 on an ink", ink(QStringLiteral("width=\"0.2\""), kStroke)},
      {"rotation 45", polygon(QStringLiteral("rotation=\"45\""))},
      {"rotation 90 on an ink", ink(QString(), kStroke).replace(QStringLiteral("rotation=\"0\""),
                                                                QStringLiteral("rotation=\"90\""))},
      {"33 dash lengths", polygon(QStringLiteral("dashes=\"") + dashes + u'"')},
      {"a dash length of 0", polygon(QStringLiteral("dashes=\"3,0\""))},
      {"a kind outside the list", QStringLiteral("<caret page=\"0\" rect=\"0,0,1,1\"/>")},
      {"text inside the element", polygon(QString(), QStringLiteral("words"))},
      {"a child twice", polygon(QString(), QStringLiteral("<contents>a</contents><contents>b</contents>"))},
      {"a child of another kind", polygon(QString(), QStringLiteral("<inklist/>"))},
      {"a popup on another page", polygon(QString(), QStringLiteral("<popup page=\"1\" rect=\"0,0,1,1\"/>"))},
      {"a multiplying appearance on a polygon",
       polygon(QString(), QStringLiteral("<apref objnum=\"1\" gennum=\"0\" x=\"0\" y=\"0\" blend-mode=\"Multiply\"/>"))},
      {"extension data with a key", polygon(QString(), QStringLiteral("<trn-custom-data bytes='{\"Zoom\":\"1\"}'/>"))},
      {"nested extension data", polygon(QString(), QStringLiteral("<trn-custom-data bytes='{\"a\":[[[]]]}'/>"))},
      {"extension data that is not JSON", polygon(QString(), QStringLiteral("<trn-custom-data bytes='{'/>"))},
      {"a style outside the list", polygon(QStringLiteral("style=\"cloudy\""))},
  };
  // The colour makes no difference to the checks; this is the valid neighbour that must survive
  // each bad row.
  const QString good = polygon(QStringLiteral("color=\"#00FF00\""));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QuillaryXfdfInkMigration migration = expanded(row.annotation + good);
    ASSERT_EQ(kindsOf(migration), (std::vector<QString>{"polygon"}));
    // The bad annotation is number 0 and the good one number 1. The index therefore counts
    // annotations in the file, including those left out, and not the records produced.
    EXPECT_EQ(migration.strokes()[0].annotationIndex(), 1);
    EXPECT_TRUE(migration.partial());
    // The same annotation alone with omission off: now it ends the run instead of marking it
    // partial.
    EXPECT_EQ(refusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
  }
  // What the same checks let through.
  const QuillaryXfdfInkMigration passing = expanded(
      polygon(QStringLiteral("flags=\"print,,print\" style=\"dash\" opacity=\"0.05\" width=\"40\""),
              QStringLiteral("<popup open=\"yes\" rect=\"0 0 1 1\"/><apref objnum=\"1\" gennum=\"0\" x=\"0\" "
                             "y=\"0\"/><trn-custom-data bytes='{}'/>")) +
      good);
  EXPECT_EQ(kindsOf(passing), (std::vector<QString>{"image", "polygon"}));
  EXPECT_FALSE(passing.partial());
}

TEST(XfdfExpandedMigration, FirstPassRecordsPassUntouched) {
  // The first pass takes this highlight and ink; the expanded rules would give them a kind and
  // other identities.
  const QString highlight =
      QStringLiteral("<highlight page=\"0\" color=\"#FFFF00\" rect=\"0,0,10,10\" coords=\"1,5,4,5,1,2,4,2\"/>");
  const QString plainInk = QStringLiteral(
      "<ink page=\"0\" width=\"1\" color=\"#000000\" rect=\"0,0,100,100\"><inklist>") + kStroke +
                           QStringLiteral("</inklist></ink>");
  // Both passes start from one inventory, so a difference between their records can only come from
  // the passes themselves.
  const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(document(highlight + plainInk));
  const QuillaryXfdfInkMigration first = QuillaryXfdfInkMigration::_prepare(inventory);
  const QuillaryXfdfInkMigration migration = _prepareExpanded(inventory, false);
  ASSERT_EQ(migration.strokes().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The identity must be the one from the first pass. A missing digest and a missing kind
    // confirm that the expanded rules did not rebuild the record.
    EXPECT_EQ(migration.strokes()[i].id(), first.strokes()[i].id());
    EXPECT_FALSE(migration.strokes()[i].applicationDigest());
    EXPECT_FALSE(migration.strokes()[i].kind());
  }
  EXPECT_TRUE(migration.strokes()[0].isHighlight());
  EXPECT_FALSE(migration.partial());

  // A page matrix turns the first pass off: the same annotations are then examined by the
  // expanded rules, whose records carry an output digest.
  const QString matrix = QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace +
                         QStringLiteral("\"><pages><defmtx matrix=\"1,0,0,1,0,0\"/></pages><annots>") + highlight +
                         plainInk + QStringLiteral("</annots></xfdf>");
  // The matrix is the identity and moves no point. Its mere presence sends the annotations to the
  // expanded rules, which now give each record a kind.
  const QuillaryXfdfInkMigration withMatrix = _prepareExpanded(QuillaryXfdfInventory::_inspect(matrix), true);
  EXPECT_EQ(kindsOf(withMatrix), (std::vector<QString>{"highlight", "ink"}));
  for (const QuillaryLegacyInk& record : withMatrix.strokes()) EXPECT_TRUE(record.applicationDigest());
  EXPECT_FALSE(withMatrix.partial());
}

// Page 0 uses the default matrix, so y becomes 792 - y. Page 1 uses its own matrix in place of the
// default, so x becomes 2x + 10 and y becomes 2y + 20.
TEST(XfdfExpandedMigration, PageMatricesPlaceTheFilesCoordinatesOnTheirPage) {
  // A file written top-down on 792-unit pages: the default matrix flips it, page 1 has its own.
  const QString pages = QStringLiteral(
      "<pages><defmtx matrix=\"1,0,0,-1,0,792\"/><pgmtx page=\"1\" matrix=\"2 0 0 2 10 20\"/></pages>");
  const QString annotations =
      QStringLiteral("<ink page=\"0\" rect=\"0,0,100,100\" width=\"1\" color=\"#000000\"><inklist>"
                     "<gesture>10,10;40,40</gesture></inklist></ink>"
                     "<square page=\"1\" rect=\"10,10,50,30\" width=\"1\" color=\"#000000\"/>"
                     "<square page=\"0\" rect=\"10,10,50,30\" width=\"1\" color=\"#000000\"/>");
  const QString text = QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace + QStringLiteral("\">") + pages +
                       QStringLiteral("<annots>") + annotations + QStringLiteral("</annots></xfdf>");
  const QuillaryXfdfInkMigration migration = _prepareExpanded(QuillaryXfdfInventory::_inspect(text), true);
  ASSERT_EQ(kindsOf(migration), (std::vector<QString>{"ink", "rectangle", "rectangle"}));
  EXPECT_FALSE(migration.partial());
  using Points = std::vector<std::pair<double, double>>;
  // Copies the points into plain pairs, which compare with == against the expected lists.
  const auto points = [&](std::size_t i) {
    Points out;
    for (const LegacyPoint& p : migration.strokes()[i].points()) out.emplace_back(p.x, p.y);
    return out;
  };
  // The ink's y values 10 and 40 become 792 - 10 = 782 and 792 - 40 = 752, and x stays as it is.
  EXPECT_EQ(points(0), (Points{{10, 782}, {40, 752}}));
  // The corner (10, 10) goes to (30, 40) and (50, 30) to (110, 80). Applying the default flip as
  // well would give other y values.
  EXPECT_EQ(points(1), (Points{{30, 40}, {110, 80}}));
  // Flipped corners are given again as the lower-left and the upper-right one.
  EXPECT_EQ(points(2), (Points{{10, 762}, {50, 782}}));
}

TEST(XfdfExpandedMigration, LeftOutAnnotationsGiveTheirBudgetsBack) {
  // Each refused polygon reads 60,000 bytes of contents before its vertices fail; twenty of
  // them would pass the 1 MiB of text if they kept their charge.
  const QString contents = QStringLiteral("<contents>") + QString(60'000, u'w') + QStringLiteral("</contents>");
  QString body;
  // Seventeen charges of 60,000 come to 1,020,000 and still fit 1,048,576 bytes; the eighteenth
  // would not. The fault is the last vertex at y 500, outside the rect, which is found only after
  // the contents have been charged.
  for (int i = 0; i < 20; ++i)
    body += polygon(QString(), contents).replace(QStringLiteral("vertices=\"1,1,50,1,50,50\""),
                                                 QStringLiteral("vertices=\"1,1,50,1,50,500\""));
  // The valid one comes last, when kept charges would already have used up the budget. Its
  // contents give the comment record beside the polygon.
  body += polygon(QString(), contents);
  const QuillaryXfdfInkMigration migration = expanded(body);
  EXPECT_EQ(kindsOf(migration), (std::vector<QString>{"polygon", "comment"}));
  EXPECT_TRUE(migration.partial());
}

TEST(XfdfExpandedMigration, TheRoomOf10000Records) {
  // 9998 one-record polygons, then an ink of three records that does not fit and takes its
  // first two back, then a polygon that fits the room left.
  QString body;
  body.reserve(10'000 * 90);
  const QString one = polygon();
  for (int i = 0; i < 9998; ++i) body += one;
  // The ink would bring the total to 9998 + 3 = 10001. Its first two records fit, but an
  // annotation migrates whole or not at all, so they are taken back and two places are free again
  // for the polygon.
  body += ink(QString(), kStroke + kStroke + kStroke) + one;
  const QuillaryXfdfInkMigration migration = expanded(body);
  // An assertion, because back() below needs a list that is not empty.
  ASSERT_EQ(migration.strokes().size(), 9999u);
  // The polygons have the numbers 0 to 9997 and the ink 9998, so the last polygon is 9999 although
  // it is also the 9999th record.
  EXPECT_EQ(migration.strokes().back().annotationIndex(), 9999);
  EXPECT_EQ(migration.strokes().back().kind(), QStringLiteral("polygon"));
  EXPECT_TRUE(migration.partial());
}

// A total that is too large belongs to no single annotation, so there is nothing to leave out and
// the run fails even with omission on.
TEST(XfdfExpandedMigration, MetadataChargesOfTheFinalTotalsEndTheRunEvenWhenOmitting) {
  // Five one-letter metadata values cost 517 bytes a record: 2028 records fit 1 MiB, 2100 do not.
  const QString annotation =
      polygon(QStringLiteral("name=\"a\" title=\"b\" subject=\"c\" date=\"d\" creationdate=\"e\""));
  const auto many = [&](int count) {
    QString body;
    for (int i = 0; i < count; ++i) body += annotation;
    return body;
  };
  // 2000 records cost 2000 * 517 = 1,034,000 bytes, under the 1,048,576 of 1 MiB. The 2100 below
  // cost 1,085,700.
  EXPECT_EQ(expanded(many(2000)).strokes().size(), 2000u);
  try {
    expanded(many(2100), true);
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "migrated";
  } catch (const talvo::QuillaryXfdfError& error) {
    EXPECT_EQ(error.code(), "unsupported_legacy_annotation");
  }
}

TEST(XfdfExpandedMigration, RecordIdentitiesAndDigestsAreTheSeedsDigests) {
  // Computed outside this code from the seed texts of the one document below.
  const QString text = document(QStringLiteral(
      "<ink page=\"0\" rotation=\"0\" rect=\"0,0,100,100\"><inklist><gesture>1,1;2,2</gesture><gesture>3,3</gesture>"
      "<gesture>5,5;6,6</gesture></inklist></ink>"));
  const QuillaryXfdfInkMigration migration = _prepareExpanded(QuillaryXfdfInventory::_inspect(text));
  ASSERT_EQ(kindsOf(migration), (std::vector<QString>{"ink", "ink", "ink"}));
  EXPECT_EQ(hex(migration.strokes()[0].id()), "f2581ed188c354e0955e6970ae0320ce");
  EXPECT_EQ(hex(migration.strokes()[2].id()), "149076c6853a5b8190b3a8bd6f7d9ecf");
  EXPECT_NE(migration.strokes()[1].id(), migration.strokes()[0].id());
  // The three gestures come from one annotation, so the records share a group id while each has an
  // id of its own. A missing group reads as an empty array and fails the comparison.
  for (const QuillaryLegacyInk& record : migration.strokes())
    EXPECT_EQ(hex(record.groupId().value_or(QByteArray())), "85c16216d2975452a5d7168a127545aa");
  EXPECT_EQ(migration.strokes()[1].applicationDigest(),
            QStringLiteral("54fa9478f8a8c0c7821810131513bc7cd1dcd1b87d66824d5f383ef663890d79"));
  // A gesture of a single point is kept as one record with one point, not dropped or doubled.
  EXPECT_EQ(migration.strokes()[1].points().size(), 1u);
  // Inspecting and preparing the same text again must repeat ids and digests, so neither may
  // depend on time, chance or an earlier run.
  const QuillaryXfdfInkMigration again = _prepareExpanded(QuillaryXfdfInventory::_inspect(text));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(again.strokes()[i].id(), migration.strokes()[i].id());
    EXPECT_EQ(again.strokes()[i].applicationDigest(), migration.strokes()[i].applicationDigest());
  }
}

// ---- Ink ----

TEST(XfdfExpandedInk, PlainTranslucentAndBlendingInk) {
  // The three gestures lie exactly on top of each other. Drawn as separate strokes at opacity 0.5
  // they would build up to 1 - 0.5 * 0.5 * 0.5 = 0.875, which a single image avoids.
  const QString three = kStroke + kStroke + kStroke;
  struct Row {
    const char* name;
    QString annotation;
    std::vector<QString> kinds;
  };
  // Several gestures stay separate records only when they are opaque and do not blend. A single
  // translucent gesture remains an ink and a single blending one becomes a marker, while dashes
  // need an image even for one gesture.
  const std::vector<Row> rows = {
      {"three opaque gestures", ink(QString(), three), {"ink", "ink", "ink"}},
      {"three translucent gestures", ink(QStringLiteral("opacity=\"0.5\""), three), {"image"}},
      {"three blending gestures", ink(QStringLiteral("IT=\"InkHighlight\""), three), {"multiplyImage"}},
      {"three gestures drawn by multiplication",
       ink(QString(), three).replace(QStringLiteral("</ink>"),
                                     QStringLiteral("<apref objnum=\"1\" gennum=\"0\" x=\"0\" y=\"0\" "
                                                    "blend-mode=\"Multiply\"/></ink>")),
       {"multiplyImage"}},
      {"dashed gestures", ink(QStringLiteral("style=\"dash\""), kStroke), {"image"}},
      {"one translucent gesture", ink(QStringLiteral("opacity=\"0.5\""), kStroke), {"ink"}},
      {"one blending gesture", ink(QStringLiteral("IT=\"InkHighlight\""), kStroke), {"marker"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QuillaryXfdfInkMigration migration = expanded(row.annotation, false);
    EXPECT_EQ(kindsOf(migration), row.kinds);
  }

  const QuillaryXfdfInkMigration plain = expanded(ink(QString(), three));
  const QByteArray group = plain.strokes()[0].groupId().value_or(QByteArray());
  EXPECT_EQ(group.size(), 16);
  for (const QuillaryLegacyInk& record : plain.strokes()) {
    EXPECT_EQ(record.groupId(), group);
    EXPECT_EQ(record.alpha(), 1.0);
  }
  // The group exists to tie several records together, so an annotation that gives one record has
  // none.
  EXPECT_FALSE(expanded(ink(QString(), kStroke)).strokes()[0].groupId());
  // A lone translucent ink carries its opacity as the record's alpha, as no image holds it.
  EXPECT_EQ(expanded(ink(QStringLiteral("opacity=\"0.5\""), kStroke)).strokes()[0].alpha(), 0.5);

  // The image covers the rect at rotation 0 and shows the strokes.
  const QuillaryLegacyInk image = expanded(ink(QStringLiteral("opacity=\"0.5\" color=\"#FF0000\""), three)).strokes()[0];
  // The four points are the corners of the rect, starting at the top left (0, 100) with the bottom
  // right (100, 0) opposite. Page y runs upwards.
  ASSERT_EQ(image.points().size(), 4u);
  EXPECT_EQ(image.points()[0].x, 0);
  EXPECT_EQ(image.points()[0].y, 100);
  EXPECT_EQ(image.points()[2].x, 100);
  EXPECT_EQ(image.points()[2].y, 0);
  const QImage png = QImage::fromData(image.imageBytes().value_or(QByteArray()), "PNG");
  ASSERT_FALSE(png.isNull());
  // Image rows run downwards, so 25% across and 75% down is the page point (25, 25), halfway along
  // the strokes from (10, 10) to (40, 40).
  const QColor middle = png.pixelColor(png.width() * 25 / 100, png.height() * 75 / 100);
  EXPECT_GT(middle.alpha(), 0);
  EXPECT_GT(middle.red(), 200);
  // This is the page point (90, 90), away from the strokes: the background of the image must stay
  // clear.
  EXPECT_EQ(png.pixelColor(png.width() * 90 / 100, png.height() * 10 / 100).alpha(), 0);
}

TEST(XfdfExpandedInk, GestureRefusals) {
  struct Row {
    const char* name;
    QString annotation;
  };
  // All rows concern the list or its gestures. The rect ends at x 100, so the point (101, 1) lies
  // just outside it, and a single such point refuses the whole annotation.
  const std::vector<Row> rows = {
      {"an odd count of numbers", ink(QString(), QStringLiteral("<gesture>1,1,2</gesture>"))},
      {"an empty gesture", ink(QString(), QStringLiteral("<gesture></gesture>"))},
      {"a gesture with an attribute", ink(QString(), QStringLiteral("<gesture id=\"a\">1,1</gesture>"))},
      {"a point outside the rect", ink(QString(), QStringLiteral("<gesture>1,1;101,1</gesture>"))},
      {"an ink list without gestures", ink(QString(), QString())},
      {"another element in the list", ink(QString(), QStringLiteral("<stroke>1,1</stroke>"))},
      {"no ink list", QStringLiteral("<ink page=\"0\" rect=\"0,0,1,1\" rotation=\"0\"/>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
  }
}

// ---- Squares and circles ----

QString shape(const char* kind, const QString& attributes) {
  // The rect is 100 wide but 60 high, so a mix-up of width and height shows in the results.
  return QStringLiteral("<") + QLatin1String(kind) + QStringLiteral(" page=\"0\" rect=\"0,0,100,60\" ") + attributes +
         QStringLiteral("/>");
}

TEST(XfdfExpandedShapes, FringesFillsAndRefusals) {
  const QuillaryXfdfInkMigration fringed =
      expanded(shape("square", QStringLiteral("width=\"2\" fringe=\"1,2,3,4\" interior-color=\"#0000FF\"")), false);
  ASSERT_EQ(kindsOf(fringed), (std::vector<QString>{"rectangle"}));
  // The fringe is read as left, bottom, right, top. With 1, 2, 3, 4 the box runs from (1, 2) to
  // (100 - 3, 60 - 4) = (97, 56).
  const QuillaryLegacyInk& box = fringed.strokes()[0];
  EXPECT_EQ(box.points()[0].x, 1);
  EXPECT_EQ(box.points()[0].y, 2);
  EXPECT_EQ(box.points()[1].x, 97);
  EXPECT_EQ(box.points()[1].y, 56);
  // A solid outline with a fill stays a plain record that carries the fill colour, with components
  // from 0 to 1.
  EXPECT_EQ(box.fillColor(), (LegacyColor{0, 0, 1}));
  EXPECT_EQ(kindsOf(expanded(shape("circle", QStringLiteral("fringe=\"5 5 5 5\"")), false)),
            (std::vector<QString>{"ellipse"}));

  struct Row {
    const char* name;
    QString annotation;
  };
  // The inner box must be larger than the stroke, not equal to it: 100 - 49 - 49 = 2 meets the
  // width 2, and 60 - 28 - 28 = 4 meets the width 4. The dashed row shows that the same rule holds
  // for a shape that would become an image.
  const std::vector<Row> rows = {
      {"inner box as wide as the stroke", shape("square", QStringLiteral("width=\"2\" fringe=\"49,0,49,0\""))},
      {"inner box as tall as the stroke", shape("circle", QStringLiteral("width=\"4\" fringe=\"0,28,0,28\""))},
      {"a negative fringe", shape("square", QStringLiteral("fringe=\"0,-1,0,0\""))},
      {"a fringe of three", shape("square", QStringLiteral("fringe=\"1,1,1\""))},
      {"a bad interior colour", shape("square", QStringLiteral("interior-color=\"blue\""))},
      {"dashed and too small", shape("square", QStringLiteral("width=\"2\" dashes=\"1\" fringe=\"49,0,49,0\""))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
  }
}

TEST(XfdfExpandedShapes, ADashedCircleIsAnImageWithItsFillUnderTheDashes) {
  // Long dashes and long gaps; the outline starts at angle 0, in a dash.
  const QuillaryXfdfInkMigration migration = expanded(
      shape("circle", QStringLiteral("width=\"6\" color=\"#FF0000\" dashes=\"20,20\" interior-color=\"#0000FF\"")),
      false);
  ASSERT_EQ(kindsOf(migration), (std::vector<QString>{"image"}));
  const QImage png = QImage::fromData(migration.strokes()[0].imageBytes().value_or(QByteArray()), "PNG");
  ASSERT_FALSE(png.isNull());
  // Turns a page point into a pixel. The image covers the 100 by 60 rect, and y is flipped because
  // rows count from the top.
  const auto at = [&](double x, double y) {
    return png.pixelColor(int(x / 100 * png.width()), int((60 - y) / 60 * png.height()));
  };
  // The centre is filled; the right-hand end of the outline (in the first dash) is stroked over the fill.
  EXPECT_EQ(at(50, 30).blue(), 255);
  EXPECT_EQ(at(50, 30).red(), 0);
  const QColor dash = at(97, 32);  // the first dash runs upwards from (97, 30)
  // The limits are loose because pixels near an edge may be blended. Little blue means that the
  // dash lies over the fill and not under it.
  EXPECT_GT(dash.red(), 200);
  EXPECT_LT(dash.blue(), 60);
  // The outline runs half a stroke inside the box, so the stroke ends at its edge.
  EXPECT_GT(at(99.6, 32).red(), 200);
  // At mid-height the 6 wide stroke covers x from about 94 to 100, so 93.2 is just inside it and
  // shows the bare fill.
  EXPECT_EQ(at(93.2, 32).blue(), 255);
  // Outside the ellipse nothing is drawn.
  EXPECT_EQ(at(2, 2).alpha(), 0);

  // Without a fill the middle stays clear.
  const QuillaryXfdfInkMigration hollow =
      expanded(shape("circle", QStringLiteral("width=\"6\" dashes=\"20,20\"")), false);
  const QImage clear = QImage::fromData(hollow.strokes()[0].imageBytes().value_or(QByteArray()), "PNG");
  // The centre was solid blue in the filled circle, so a clear pixel here shows that no default
  // fill is painted.
  EXPECT_EQ(clear.pixelColor(clear.width() / 2, clear.height() / 2).alpha(), 0);
}

// ---- Lines ----

QString line(const QString& attributes) {
  // A horizontal line at y 50 from x 10 to 90, so the two ends mirror each other around x 50. The
  // refusal rows below replace the coordinates in this text.
  return QStringLiteral("<line page=\"0\" rect=\"0,0,100,100\" start=\"10,50\" end=\"90,50\" ") + attributes +
         QStringLiteral("/>");
}

TEST(XfdfExpandedLines, PlainLinesAndLinesWithEnds) {
  const QuillaryXfdfInkMigration plain = expanded(line(QStringLiteral("rotation=\"0\"")), false);
  ASSERT_EQ(kindsOf(plain), (std::vector<QString>{"line"}));
  EXPECT_EQ(plain.strokes()[0].points()[1].x, 90);

  // The head sits at the end point: its arrow wings spread beside the line there only.
  const QuillaryXfdfInkMigration arrow =
      expanded(line(QStringLiteral("width=\"2\" head=\"OpenArrow\" tail=\"None\"")), false);
  ASSERT_EQ(kindsOf(arrow), (std::vector<QString>{"image"}));
  const QImage png = QImage::fromData(arrow.strokes()[0].imageBytes().value_or(QByteArray()), "PNG");
  ASSERT_FALSE(png.isNull());
  // Says whether anything at all is drawn at a page point, whatever its colour. The y axis is
  // flipped as in the circle test.
  const auto inked = [&](double x, double y) {
    return png.pixelColor(int(x / 100 * png.width()), int((100 - y) / 100 * png.height())).alpha() > 0;
  };
  EXPECT_TRUE(inked(50, 50));
  // The line is 2 wide and covers y 49 to 51, so ink at y 52.5 can only come from a wing of the
  // arrow. The next line checks the mirrored point 4 units from the start, which must be empty.
  EXPECT_TRUE(inked(86, 52.5));
  EXPECT_FALSE(inked(14, 52.5));

  // Dashes alone are enough to turn a line into an image, even without line ends.
  EXPECT_EQ(kindsOf(expanded(line(QStringLiteral("dashes=\"4,2\"")), false)), (std::vector<QString>{"image"}));
  struct Row {
    const char* name;
    QString annotation;
  };
  // The first row fails on the style name, the others on the points: x -1 is outside the rect, the
  // two ends coincide, or a coordinate list has three numbers where two are needed.
  const std::vector<Row> rows = {
      {"a line-end style outside the list", line(QStringLiteral("tail=\"Feather\""))},
      {"a start outside the rect", line(QString()).replace(QStringLiteral("10,50"), QStringLiteral("-1,50"))},
      {"equal points", line(QString()).replace(QStringLiteral("90,50"), QStringLiteral("10,50"))},
      {"a start of three numbers", line(QString()).replace(QStringLiteral("10,50"), QStringLiteral("10,50,1"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
  }
}

// ---- Polygons and polylines ----

TEST(XfdfExpandedPolygons, PlainAndRasterisedOutlines) {
  const QuillaryXfdfInkMigration plain = expanded(polygon(), false);
  ASSERT_EQ(kindsOf(plain), (std::vector<QString>{"polygon"}));
  EXPECT_EQ(plain.strokes()[0].points().size(), 3u);  // not closed

  // The %1 takes an extra attribute. A plain polyline fits an ink record, while a line end has to
  // be drawn into an image.
  const QString polyline = QStringLiteral("<polyline page=\"0\" rect=\"0,0,100,100\" vertices=\"10,10,50,10,50,50\" %1/>");
  EXPECT_EQ(kindsOf(expanded(polyline.arg(QString()), false)), (std::vector<QString>{"ink"}));
  EXPECT_EQ(kindsOf(expanded(polyline.arg(QStringLiteral("head=\"ClosedArrow\"")), false)),
            (std::vector<QString>{"image"}));

  // A filled polygon: rasterised, the fill inside its closed outline.
  const QuillaryXfdfInkMigration filled = expanded(
      QStringLiteral("<polygon page=\"0\" rect=\"0,0,100,100\" vertices=\"10,10,90,10,90,90\" "
                     "interior-color=\"#00FF00\" color=\"#000000\" width=\"2\"/>"),
      false);
  // Unlike a square, whose plain record holds its fill, a filled polygon has to be drawn.
  ASSERT_EQ(kindsOf(filled), (std::vector<QString>{"image"}));
  const QImage png = QImage::fromData(filled.strokes()[0].imageBytes().value_or(QByteArray()), "PNG");
  ASSERT_FALSE(png.isNull());
  const auto at = [&](double x, double y) {
    return png.pixelColor(int(x / 100 * png.width()), int((100 - y) / 100 * png.height()));
  };
  // The triangle (10, 10), (90, 10), (90, 90) lies below the diagonal y = x. So (70, 30) is inside
  // and filled, and (30, 70) on the next line is outside and clear.
  EXPECT_EQ(at(70, 30).green(), 255);
  EXPECT_EQ(at(30, 70).alpha(), 0);
  // The closing edge from (90, 90) back to (10, 10) is stroked.
  EXPECT_LT(at(50, 50).green(), 100);
  // Low green alone would also fit an empty pixel; the high alpha shows that the black stroke is
  // really there.
  EXPECT_GT(at(50, 50).alpha(), 200);

  struct Row {
    const char* name;
    QString vertices;
  };
  // The vertices are read strictly: a space at either end is refused, four numbers make only two
  // vertices, and seven cannot be paired. The last row puts a vertex at y 150, above the rect's
  // 100.
  const std::vector<Row> rows = {
      {"a trailing space", QStringLiteral("1,1,50,1,50,50 ")},
      {"a leading space", QStringLiteral(" 1,1,50,1,50,50")},
      {"two vertices", QStringLiteral("1,1,50,1")},
      {"an odd count", QStringLiteral("1,1,50,1,50,50,3")},
      {"a vertex outside", QStringLiteral("1,1,50,1,50,150")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(QStringLiteral("<polygon page=\"0\" rect=\"0,0,100,100\" vertices=\"") + row.vertices +
                      QStringLiteral("\"/>")),
              QStringLiteral("unsupported_legacy_annotation"));
  }
}

TEST(XfdfExpandedMigration, ContentsBecomeACommentBesideTheDrawing) {
  const QuillaryXfdfInkMigration migration =
      expanded(polygon(QStringLiteral("name=\"p\""), QStringLiteral("<contents>Line one\r\nline two</contents>")), false);
  ASSERT_EQ(kindsOf(migration), (std::vector<QString>{"polygon", "comment"}));
  const QuillaryLegacyInk& comment = migration.strokes()[1];
  ASSERT_TRUE(comment.textPayload());
  const QuillaryLegacyMap& payload = *comment.textPayload();
  // The payload is an ordered list of pairs, so the order of the keys is checked as well as their
  // names. The lookup of the text at place 0 below relies on it.
  std::vector<std::string> keys;
  for (const auto& entry : payload) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "fontFamily", "fontSize", "bold", "italic", "alignment", "color"}));
  // The line break in the source is a carriage return with a line feed; the comment keeps only the
  // line feed.
  EXPECT_EQ(std::get<std::string>(payload[0].second), "Line one\nline two");
  EXPECT_EQ(comment.points().size(), 4u);
  // The comment carries the metadata of the annotation it came from, here the name, but the next
  // line requires an identity different from the drawing's.
  EXPECT_EQ(comment.legacyMetadata(), (QuillaryLegacyInk::Metadata{{"name", "p"}}));
  EXPECT_NE(comment.id(), migration.strokes()[0].id());
  EXPECT_FALSE(isEngineImportable(comment));
  // Blank contents make no comment.
  EXPECT_EQ(kindsOf(expanded(polygon(QString(), QStringLiteral("<contents> \n </contents>")), false)),
            (std::vector<QString>{"polygon"}));
}

}  // namespace
}  // namespace quillary_vexa
