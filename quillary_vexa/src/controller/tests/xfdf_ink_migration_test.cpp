// Older XFDF notes into legacy ink records: the first pass over small documents, the record's
// map form, identities against digests computed outside this code, and the reader's driver.

#include "controller/xfdf_ink_migration.h"

#include "controller/codec_values.h"
#include "reader_errors/quillary_errors.h"
#include "testing/qt_test_support.h"
#include "xfdf_test_documents.h"
#include "xfdf/xfdf_xml.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using V = vexa::EncodableValue;

// Wraps the annotations in the shared test document, so a case needs to spell out only its own
// elements. An empty string gives annotation lists with nothing in them, which the driver test
// relies on.
QString inkDocument(const QString& annotations) {
  return testing_support::xfdfDocument(annotations);
}

// Runs the inventory and the first pass directly, without the driver's task. What the driver does
// on top, such as refusing a document or dropping records the engine can't import, therefore
// doesn't show in these results.
QuillaryXfdfInkMigration firstPass(const QString& text) {
  return QuillaryXfdfInkMigration::_prepare(QuillaryXfdfInventory::_inspect(text));
}

QString inkHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

// One ink annotation on page 0 holding the given number of equal strokes. A gesture becomes a
// record of its own, so the count is also the number of records expected from it.
QString gestures(int count) {
  QString out = QStringLiteral("<ink page=\"0\" width=\"1\" color=\"#000000\" rect=\"0,0,10,10\"><inklist>");
  for (int i = 0; i < count; ++i) out += QStringLiteral("<gesture>1,1;2,2</gesture>");
  return out + QStringLiteral("</inklist></ink>");
}

TEST(XfdfFirstPass, EdgeCasesOfOneAnnotation) {
  // A row holds one annotation, so its outcome is all or nothing: either its records come out and
  // the migration is complete, or none do and it is partial.
  struct Row {
    const char* name;
    QString annotation;
    int records;  // 0: skipped, the migration partial
  };
  // Page, colour and rect are already written here, so a row must not pass them again: XML forbids
  // an attribute twice on one element. Rows that need another value replace the text or write the
  // element out in full.
  const auto ink = [](const char* attributes, const QString& strokes) {
    return QStringLiteral("<ink page=\"0\" color=\"#FF0000\" rect=\"0,0,10,10\" ") + QLatin1String(attributes) +
           QStringLiteral("><inklist>") + strokes + QStringLiteral("</inklist></ink>");
  };
  // The second gesture of the longer text has a single point, so the row with two opaque gestures
  // also shows that one point is enough for a stroke.
  const QString one = QStringLiteral("<gesture>1,1;2,2</gesture>");
  const QString two = one + QStringLiteral("<gesture>3,3</gesture>");
  // Many rows come in pairs around a limit. Rect edges are inclusive: 10 passes, 10.01 doesn't. A
  // square 2 wide at width 2 leaves 2 - 2 = 0 inside its border and is skipped, while 2.5 leaves
  // 0.5 and passes. The upright and transposed quads have the same four corners with the second
  // and third swapped, and both orders are accepted; the rotated quad has no side parallel to an
  // axis. Even a rotation of 0 skips the ink, because the attribute itself isn't accepted there.
  const std::vector<Row> rows = {
      {"ink without width", ink("", one), 0},
      {"ink with width", ink("width=\"1\"", one), 1},
      {"two gestures at opacity 0.5", ink("width=\"1\" opacity=\"0.5\"", two), 0},
      {"two opaque gestures", ink("width=\"1\"", two), 2},
      {"rect with a leading space",
       QStringLiteral("<ink page=\"0\" width=\"1\" color=\"#FF0000\" rect=\" 0,0,10,10\"><inklist>") + one +
           QStringLiteral("</inklist></ink>"),
       0},
      {"gesture point on the rect's edge", ink("width=\"1\"", QStringLiteral("<gesture>0,0;10,10</gesture>")), 1},
      {"gesture point past the edge", ink("width=\"1\"", QStringLiteral("<gesture>0,0;10.01,10</gesture>")), 0},
      {"odd gesture numbers", ink("width=\"1\"", QStringLiteral("<gesture>1,1,2</gesture>")), 0},
      {"square 2 wide at width 2",
       QStringLiteral("<square page=\"0\" width=\"2\" rect=\"0,0,2,10\"/>"), 0},
      {"square 2.5 wide at width 2",
       QStringLiteral("<square page=\"0\" width=\"2\" rect=\"0,0,2.5,10\"/>"), 1},
      {"rotated highlight quad",
       QStringLiteral("<highlight page=\"0\" color=\"#FFFF00\" rect=\"0,0,10,10\" coords=\"1,2,3,1,0,4,2,3\"/>"), 0},
      {"upright highlight quad",
       QStringLiteral("<highlight page=\"0\" color=\"#FFFF00\" rect=\"0,0,10,10\" coords=\"1,5,4,5,1,2,4,2\"/>"), 1},
      {"transposed highlight quad",
       QStringLiteral("<highlight page=\"0\" color=\"#FFFF00\" rect=\"0,0,10,10\" coords=\"1,5,1,2,4,5,4,2\"/>"), 1},
      {"line of two equal points",
       QStringLiteral("<line page=\"0\" color=\"#000000\" rect=\"0,0,10,10\" start=\"2,2\" end=\"2,2\"/>"), 0},
      {"line without a colour", QStringLiteral("<line page=\"0\" rect=\"0,0,10,10\" start=\"2,2\" end=\"3,3\"/>"), 0},
      {"dashed style", ink("width=\"1\" style=\"dash\"", one), 0},
      {"flags other than print", ink("width=\"1\" flags=\"print,hidden\"", one), 0},
      {"an attribute of another kind", ink("width=\"1\" rotation=\"0\"", one), 0},
      {"text beside the ink list", ink("width=\"1\"", one).replace(QStringLiteral("</ink>"), QStringLiteral("x</ink>")), 0},
      {"page 10000", ink("width=\"1\"", one).replace(QStringLiteral("page=\"0\""), QStringLiteral("page=\"10000\"")), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QuillaryXfdfInkMigration migration = firstPass(inkDocument(row.annotation));
    EXPECT_EQ(migration.strokes().size(), std::size_t(row.records));
    // A skipped annotation must show in the flag; without it, a caller couldn't tell a loss from
    // an empty document.
    EXPECT_EQ(migration.partial(), row.records == 0);
  }
}

TEST(XfdfFirstPass, RecordsCarryTheirAnnotationsValues) {
  // The separators are mixed on purpose: the line's start uses a space and its end a comma, and
  // the gesture has both a semicolon and a space between its points. They must all parse, which
  // the point counts below confirm.
  const QuillaryXfdfInkMigration migration = firstPass(inkDocument(QStringLiteral(
      "<line page=\"3\" color=\"#336699\" opacity=\"0.5\" rect=\"0,0,10,10\" start=\"1 2\" "
      "end=\"3,4\" "
      "title=\"Sam\" name=\"n1\"/>"
      "<square page=\"0\" rect=\"0,0,10,10\" interior-color=\"#ff0000\"/>"
      "<ink page=\"1\" width=\"3\" opacity=\"0.5\" color=\"#000000\" rect=\"0,0,10,10\"><inklist>"
      "<gesture>1,1;2,2 3,3</gesture></inklist></ink>")));
  // Stops the test here on a wrong count, since the checks below index the list.
  ASSERT_EQ(migration.strokes().size(), 3u);
  EXPECT_FALSE(migration.partial());

  const QuillaryLegacyInk& line = migration.strokes()[0];
  EXPECT_TRUE(line.isLine());
  EXPECT_EQ(line.page(), 3);
  EXPECT_EQ(line.width(), 1.0);  // a line without width is drawn 1 wide
  EXPECT_EQ(line.alpha(), 0.5);
  // Exact comparison of doubles is fine here, because the expected side makes the same division by
  // 255; 0x33 is 51, so the first channel is 51 / 255 = 0.2.
  EXPECT_EQ(line.color(), (LegacyColor{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}));
  ASSERT_EQ(line.points().size(), 2u);
  EXPECT_EQ(line.points()[1].x, 3);
  // Metadata in the fixed order, not the inkDocument's.
  EXPECT_EQ(line.legacyMetadata(),
            (QuillaryLegacyInk::Metadata{{"name", "n1"}, {"title", "Sam"}}));

  // The square's element name comes out as the shape kind "rectangle". Its fill is written in
  // lower-case hex digits, which are accepted like the upper-case ones.
  const QuillaryLegacyInk& square = migration.strokes()[1];
  EXPECT_EQ(square.shapeKind(), QStringLiteral("rectangle"));
  EXPECT_EQ(square.color(), (LegacyColor{0, 0, 0}));  // black without a colour
  EXPECT_EQ(square.fillColor(), (LegacyColor{1, 0, 0}));
  // Counted from zero over the document's annotations, so the second one has index 1.
  EXPECT_EQ(square.annotationIndex(), 1);

  const QuillaryLegacyInk& ink = migration.strokes()[2];
  // A freehand stroke has no kind at all, unlike the line and the square.
  EXPECT_EQ(ink.effectiveKind(), std::nullopt);
  EXPECT_EQ(ink.alpha(), 0.5);  // one gesture may be translucent
  EXPECT_EQ(ink.points().size(), 3u);
  // A group id ties together the strokes of one ink, so an ink with a single gesture has none.
  EXPECT_FALSE(ink.groupId());
}

TEST(XfdfFirstPass, IdentitiesAreTheSeedsDigestsAndRepeat) {
  // The digests below were computed outside this code from the seed texts.
  const QString text =
      inkDocument(QStringLiteral("<ink page=\"0\" width=\"2\" color=\"#FF0000\" "
                                 "rect=\"0,0,100,100\"><inklist><gesture>1,1;2,2</gesture>"
                                 "<gesture>3,3;4,4</gesture></inklist></ink><line page=\"1\" "
                                 "color=\"#00FF00\" rect=\"0,0,50,50\" "
                                 "start=\"1,1\" end=\"9,9\"/>"));
  const QuillaryXfdfInkMigration migration = firstPass(text);
  ASSERT_EQ(migration.strokes().size(), 3u);
  // The digest comes first because the record ids are derived from it: if this line fails, the ids
  // below fail too. It depends on the exact text, so a change to the literals above, or to the
  // helper that wraps them, changes every value pinned here.
  EXPECT_EQ(migration.inventory()->digest(), "166f9a373084be52ce49fc121864c43971253ba00ffe8efaebc1de975f9b3334");
  EXPECT_EQ(inkHex(migration.strokes()[0].id()), "c88ed5870c5057e29e8e3d45c103d33a");
  EXPECT_EQ(inkHex(migration.strokes()[1].id()), "ead72fb5d92b577686b726471e3869ab");
  EXPECT_EQ(inkHex(*migration.strokes()[0].groupId()), "2ab9d108878551f7ae30f1c7d9dd7462");
  // Both strokes come from the same ink, so they share the group id while their own ids differ.
  EXPECT_EQ(migration.strokes()[1].groupId(), migration.strokes()[0].groupId());
  // The line is the third record, and its id is derived like those of the strokes before it.
  EXPECT_EQ(inkHex(migration.strokes()[2].id()), "67ad69f2d9f75cf8a03d90009350880f");

  const QuillaryXfdfInkMigration again = firstPass(text);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again.strokes()[i].id(), migration.strokes()[i].id());
  // One character more gives other identities.
  const QuillaryXfdfInkMigration other = firstPass(text + u' ');
  // The added space stands after the root element and changes no annotation, yet the ids differ:
  // they depend on the whole text and not just on the parsed content.
  EXPECT_NE(other.strokes()[0].id(), migration.strokes()[0].id());
}

TEST(XfdfFirstPass, TheRoomOf2000Records) {
  // 1998 records, then an ink of three strokes (one too many), then a one-stroke ink that fits.
  QString body;
  for (int i = 0; i < 1998; ++i) body += gestures(1);
  // These inks have annotation indexes 1998, 1999 and 2000. With 1998 records in place, the three
  // strokes would make 2001, so that ink is skipped whole instead of being cut to two. The next
  // two inks add one record each and bring the total to exactly 2000.
  body += gestures(3) + gestures(1) + gestures(1);
  const QuillaryXfdfInkMigration migration = firstPass(inkDocument(body));
  ASSERT_EQ(migration.strokes().size(), 2000u);
  EXPECT_TRUE(migration.partial());
  // Record 1998 comes from annotation 1999, which shows that the pass went on after the ink that
  // didn't fit.
  EXPECT_EQ(migration.strokes()[1998].annotationIndex(), 1999);
  // The last ink came when the room was full.
  EXPECT_EQ(migration.strokes().back().annotationIndex(), 2000);
  // Ink ids follow positions in the output, so the skipped strokes left no gap.
  const QString digest = migration.inventory()->digest();
  // The seed ends in 1999, the record's position in the output, although its annotation index is
  // 2000.
  EXPECT_EQ(migration.strokes()[1999].id(),
            legacyIdentity(QStringLiteral("Quillary XFDF ink v1:") + digest + QStringLiteral(":1999")));
}

TEST(XfdfLegacyRecord, MapFormOrderAndKindPrecedence) {
  // The map form is a sequence of pairs, so the order of its keys is part of what is tested, and
  // entries can be reached by position below.
  const auto keys = [](const QuillaryLegacyMap& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
  };
  // Sets every option at once, so that each optional key appears and the full order can be checked
  // in one go.
  QuillaryLegacyInk::Options all;
  all.kind = QStringLiteral("polygon");
  all.applicationDigest = QString(64, u'a');
  all.textPayload = QuillaryLegacyMap{{"text", V(std::string("hi"))}};
  all.appearancePayload = QuillaryLegacyMap{{"borderWidth", V(1.0)}};
  all.imageBytes = QByteArray("png");
  all.shapeKind = QStringLiteral("ellipse");
  all.isLine = all.isHighlight = true;
  all.fillColor = LegacyColor{1, 1, 1};
  all.groupIdentity = QByteArray(16, '\x02');
  // The annotation index 5 has no key in the map. The line, highlight and shape options have none
  // of their own either; they can only show through "kind", where the explicit "polygon" wins.
  const QuillaryLegacyInk full(2, 5, 1.5, 0.5, {0, 0, 1}, {{1, 2}, {3, 4}}, QByteArray(16, '\x01'),
                               {{"title", "t"}}, all);
  const QuillaryLegacyMap map = full._toMap();
  // Some keys differ from the option names: the appearance payload is written as "textAppearance"
  // and the group identity as "groupId". The numeric positions used below count along this list,
  // so a key added in the middle shifts them.
  EXPECT_EQ(keys(map), (std::vector<std::string>{"page", "kind", "applicationDigest", "textPayload", "imageBytes",
                                                 "textAppearance", "fillColor", "width", "alpha", "color", "points",
                                                 "id", "groupId", "legacyMetadata"}));
  EXPECT_TRUE(sameNativeValue(map[0].second, V(int64_t{2})));
  // The stored type is checked besides the value: the page is a 64-bit integer, the width a
  // double, and the id and image are byte vectors, not lists of numbers.
  EXPECT_TRUE(std::holds_alternative<int64_t>(map[0].second));
  EXPECT_TRUE(std::holds_alternative<double>(map[7].second));
  EXPECT_TRUE(std::holds_alternative<std::vector<uint8_t>>(map[11].second));
  EXPECT_TRUE(std::holds_alternative<std::vector<uint8_t>>(map[4].second));
  // Points become a list of two-element lists of doubles, so (1, 2) and (3, 4) give [[1.0, 2.0],
  // [3.0, 4.0]].
  EXPECT_TRUE(sameNativeValue(map[10].second, V(vexa::EncodableList{V(vexa::EncodableList{V(1.0), V(2.0)}),
                                                                   V(vexa::EncodableList{V(3.0), V(4.0)})})));

  // Looks the kind up by its key, since its position isn't fixed when optional entries are absent.
  // "(none)" stands for a map without that key.
  const auto kindOf = [](QuillaryLegacyInk::Options options) {
    const QuillaryLegacyInk record(0, 0, 1, 1, {0, 0, 0}, {{0, 0}}, QByteArray(16, '\x01'), {}, options);
    for (const auto& [key, value] : record._toMap())
      if (key == "kind") return std::get<std::string>(value);
    return std::string("(none)");
  };
  // The options pile up: each step sets one more and clears none, so each result shows that the
  // new option outranks those before it. From strongest to weakest: kind, shape kind, highlight,
  // line.
  QuillaryLegacyInk::Options options;
  EXPECT_EQ(kindOf(options), "(none)");
  options.isLine = true;
  EXPECT_EQ(kindOf(options), "line");
  options.isHighlight = true;
  EXPECT_EQ(kindOf(options), "highlight");
  options.shapeKind = QStringLiteral("rectangle");
  EXPECT_EQ(kindOf(options), "rectangle");
  options.kind = QStringLiteral("marker");
  EXPECT_EQ(kindOf(options), "marker");

  // A plain stroke: no optional key, no empty metadata.
  const QuillaryLegacyInk plain(0, 0, 1, 1, {0, 0, 0}, {{0, 0}}, QByteArray(16, '\x01'), {});
  EXPECT_EQ(keys(plain._toMap()), (std::vector<std::string>{"page", "width", "alpha", "color", "points", "id"}));
}

TEST(XfdfLegacyRecord, PlatformArgumentsWithAndWithoutRecords) {
  const QuillaryXfdfInkMigration none;
  const vexa::EncodableMap empty = none.toPlatformArguments("%PDF-1.7");
  // Compares the whole map, so without records the "strokes" key must still be there with an empty
  // list, and no further key may appear.
  EXPECT_TRUE(sameNativeValue(V(empty), V(codecMap({{"bytes", codecBytes("%PDF-1.7")},
                                                    {"strokes", V(vexa::EncodableList{})}}))));
  const QuillaryXfdfInkMigration migration = firstPass(inkDocument(gestures(2)));
  const vexa::EncodableMap arguments = migration.toPlatformArguments("%PDF");
  // A missing key or a value of another type throws here and fails the test, so the list needs no
  // separate check.
  const auto& strokes = std::get<vexa::EncodableList>(arguments.at(V("strokes")));
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_TRUE(sameNativeValue(strokes[1], V(toChannelMap(migration.strokes()[1]._toMap()))));
  EXPECT_EQ(toString(QuillaryLegacyImportPolicy::supportedOnly), "QuillaryLegacyImportPolicy.supportedOnly");
}

// ---- The driver ----

std::optional<QString> driverRefusal(const QString& text) {
  // Turns a refusal into its code, and a finished task into nullopt. Only the reader's own error
  // type is caught; any other exception escapes and fails the test that called this.
  try {
    talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text));
    return std::nullopt;
  } catch (const talvo::QuillaryXfdfError& error) {
    return error.code();
  }
}

TEST(XfdfMigrationDriver, CommandsFailIssuesAndFieldsAreEmptyAndPartialBlankIsEmpty) {
  // The ink sits in an add command, not in an annotation list, so the driver refuses the document
  // with a code instead of returning an empty result.
  EXPECT_EQ(driverRefusal(QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace +
                          QStringLiteral("\"><add><ink page=\"0\"/></add></xfdf>")),
            QStringLiteral("unsupported_legacy_content"));
  EXPECT_EQ(driverRefusal(QStringLiteral("<notxfdf/>")), QStringLiteral("not_xfdf"));

  // No row yields records; the flag alone separates content left out from a document that had
  // none.
  struct Row {
    const char* name;
    QString text;
    bool partial;
  };
  // The root is written by hand because two rows need elements outside the annotation lists.
  const QString root = QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace + QStringLiteral("\">");
  // The first two rows contain an ink that would pass by itself, yet it is dropped as well: an
  // inventory issue or a filled field empties the whole result. Blank text counts as an empty
  // document and isn't refused as something other than XFDF.
  const std::vector<Row> rows = {
      {"an inventory issue",
       root + QStringLiteral("<annots>") + gestures(1) + QStringLiteral("</annots><zzz/></xfdf>"),
       true},
      {"fields with content",
       root + QStringLiteral("<fields><field name=\"a\"/></fields><annots>") + gestures(1) +
           QStringLiteral("</annots></xfdf>"),
       true},
      {"blank text", QStringLiteral("  \n "), false},
      {"annotation lists without annotations", inkDocument(QString()), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QuillaryXfdfInkMigration migration = talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(row.text));
    EXPECT_TRUE(migration.strokes().empty());
    EXPECT_EQ(migration.partial(), row.partial);
  }
}

TEST(XfdfMigrationDriver, KeepsWhatTheEngineImportsAndMarksTheRestLeftOut) {
  // A polygon with a contents comment keeps its polygon; a dashed line becomes an image and
  // goes; a plain ink stays as it is.
  const QString text = inkDocument(
      QStringLiteral(
          "<polygon page=\"0\" rect=\"0,0,50,50\" vertices=\"1,1,40,1,40,40\"><contents>Look "
          "here</contents></polygon>"
          "<line page=\"0\" rect=\"0,0,50,50\" start=\"1,1\" end=\"40,40\" dashes=\"3,2\"/>") +
      gestures(1));
  const QuillaryXfdfInkMigration migration = talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text));
  ASSERT_EQ(migration.strokes().size(), 2u);
  EXPECT_EQ(migration.strokes()[0].kind(), QStringLiteral("polygon"));
  EXPECT_EQ(migration.strokes()[1].effectiveKind(), std::nullopt);
  EXPECT_TRUE(migration.partial());
  // Holds for whatever the driver returns here, not just for the two kinds checked above.
  for (const QuillaryLegacyInk& record : migration.strokes()) EXPECT_TRUE(isEngineImportable(record));

  // One stroke plus a group of three gives four records, so grouped strokes pass the driver too,
  // and with nothing dropped the result is complete.
  const QuillaryXfdfInkMigration plain = talvo::testing::runTask(
      QuillaryXfdfInkMigration::prepare(inkDocument(gestures(1) + gestures(3))));
  EXPECT_EQ(plain.strokes().size(), 4u);
  EXPECT_FALSE(plain.partial());
}

}  // namespace
}  // namespace quillary_vexa

namespace quillary_vexa {
namespace {

TEST(XfdfLegacyRecord, OnlyRecordsWithinTheirPagesBoxRemain) {
  // Page 0 has its box away from the origin, page 1 is turned; the book has no page 2.
  const std::vector<QuillaryLegacyPage> pages = {{10, 20, 610, 820, 0}, {0, 0, 400, 300, 90}};
  const auto record = [](int page, std::vector<LegacyPoint> points) {
    // Gives each record its own number, which also fills its 16-byte id, so the survivors can be
    // told apart below.
    static int serial = 0;
    const int id = ++serial;
    return QuillaryLegacyInk(page, id, 1, 1, {0, 0, 0}, std::move(points), QByteArray(16, char(id)), {});
  };
  struct Row {
    const char* name;
    QuillaryLegacyInk record;
    bool kept;
  };
  // Edges count as inside, and one point outside drops the whole record, even if its other point
  // is within the box. The turned page is measured unrotated: (400, 300) fits its 400 by 300 box,
  // but would fall outside if the sides were swapped to 300 by 400.
  const std::vector<Row> rows = {
      {"inside", record(0, {{20, 30}, {600, 800}}), true},
      {"on the box's edges", record(0, {{10, 20}, {610, 820}}), true},
      {"one unit left of the box", record(0, {{9, 30}, {100, 100}}), false},
      {"one unit above the box", record(0, {{100, 100}, {100, 821}}), false},
      {"inside the turned page", record(1, {{400, 300}}), true},
      {"on a page the book lacks", record(2, {{1, 1}}), false},
      {"on a negative page", record(-1, {{1, 1}}), false},
  };
  std::vector<QuillaryLegacyInk> all;
  for (const Row& row : rows) all.push_back(row.record);
  // Built directly from records, without an inventory and with the flag off, so a partial result
  // can only come from the page check.
  const QuillaryXfdfInkMigration placed = QuillaryXfdfInkMigration(std::nullopt, all, false).onPages(pages);
  std::vector<QByteArray> kept;
  for (const QuillaryLegacyInk& r : placed.strokes()) kept.push_back(r.id());
  std::vector<QByteArray> expected;
  for (const Row& row : rows)
    if (row.kept) expected.push_back(row.record.id());
  // Comparing the ids as lists checks the order of the remaining records as well as which ones
  // they are.
  EXPECT_EQ(kept, expected);
  EXPECT_TRUE(placed.partial());
  // Nothing left out: the migration stays as it was.
  const QuillaryXfdfInkMigration whole = QuillaryXfdfInkMigration(std::nullopt, {rows[0].record}, false).onPages(pages);
  EXPECT_EQ(whole.strokes().size(), 1u);
  EXPECT_FALSE(whole.partial());
}

}  // namespace
}  // namespace quillary_vexa
